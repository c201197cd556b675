#include "support/Threads.h"
#include "platform/Process.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {
thread_local unsigned tShare = 0;
} // namespace

TThreadShare::TThreadShare(unsigned AThreads) : FOuter(tShare)
{
    tShare = std::max(1u, FOuter ? std::min(FOuter, AThreads) : AThreads);
}

TThreadShare::~TThreadShare()
{
    tShare = FOuter;
}

unsigned WorkerCount(size_t AItems, unsigned ALimit)
{
    size_t threads = UsableProcessors();
    if (tShare)
        threads = std::min<size_t>(threads, tShare);
    if (ALimit)
        threads = std::min<size_t>(threads, ALimit);
    return unsigned(std::max<size_t>(1, std::min(threads, AItems)));
}

void ForEachOnThreads(size_t ACount, unsigned AThreads, const std::function<void(size_t AIndex)> &AItem)
{
    std::vector<std::exception_ptr> failures(ACount);
    std::atomic<size_t> next{0};
    // Nothing escapes a worker, so every thread started is joined.
    const auto work = [&] {
        for (size_t i; (i = next++) < ACount;) {
            try {
                AItem(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < AThreads && t < ACount; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error &) {
            break;  // the threads running do the rest
        }
    }
    work();
    for (std::thread &t : pool)
        t.join();
    for (const std::exception_ptr &f : failures)
        if (f)
            std::rethrow_exception(f);
}


struct TTaskPool::TState {
    unsigned Limit;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::function<void()>> Queue;
    std::vector<std::thread> Threads;
    unsigned Running = 0;
    bool Stopping = false;

    // Takes the next task under the lock; false when there is none.
    bool Next(std::unique_lock<std::mutex> &AGuard, std::function<void()> &ATask)
    {
        (void)AGuard;
        if (Queue.empty())
            return false;
        ATask = std::move(Queue.front());
        Queue.pop_front();
        ++Running;
        return true;
    }
    void Done(std::unique_lock<std::mutex> &AGuard)
    {
        (void)AGuard;
        --Running;
        if (Queue.empty() && Running == 0)
            Changed.notify_all();
    }
    void Work()
    {
        YieldToOtherThreads();
        std::unique_lock<std::mutex> guard(Lock);
        for (;;) {
            Changed.wait(guard, [this] { return Stopping || !Queue.empty(); });
            if (Stopping)
                return;
            std::function<void()> task;
            Next(guard, task);
            guard.unlock();
            task();
            task = nullptr;
            guard.lock();
            Done(guard);
        }
    }
};

TTaskPool::TTaskPool(unsigned AThreads) : FState(std::make_unique<TState>())
{
    FState->Limit = std::max(1u, AThreads);
}

TTaskPool::~TTaskPool()
{
    {
        const std::lock_guard<std::mutex> guard(FState->Lock);
        FState->Stopping = true;
        FState->Queue.clear();
    }
    FState->Changed.notify_all();
    for (std::thread &t : FState->Threads)
        t.join();
}

void TTaskPool::Post(std::function<void()> ATask)
{
    std::unique_lock<std::mutex> guard(FState->Lock);
    // A task that a task posts while the pool goes is dropped with the rest.
    if (FState->Stopping)
        return;
    FState->Queue.push_back(std::move(ATask));
    // A thread is started while every one there is has work.
    if (FState->Threads.size() < FState->Limit && FState->Running + FState->Queue.size() > FState->Threads.size()) {
        try {
            FState->Threads.emplace_back([state = FState.get()] { state->Work(); });
        } catch (const std::system_error &) {
            if (FState->Threads.empty()) {
                std::function<void()> task = std::move(FState->Queue.back());
                FState->Queue.pop_back();
                guard.unlock();
                task();
                return;
            }
        }
    }
    FState->Changed.notify_all();
}

void TTaskPool::Drain()
{
    std::unique_lock<std::mutex> guard(FState->Lock);
    for (std::function<void()> task; FState->Next(guard, task);) {
        guard.unlock();
        task();
        task = nullptr;
        guard.lock();
        FState->Done(guard);
    }
    FState->Changed.wait(guard, [this] { return FState->Queue.empty() && FState->Running == 0; });
}
