#include "support/Threads.h"
#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

unsigned WorkerCount(size_t AItems, unsigned ALimit)
{
    size_t threads = std::max(1u, std::thread::hardware_concurrency());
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

