#pragma once
// Work shared by several threads.
#include <cstddef>
#include <functional>
#include <memory>

// The threads worth starting for AItems items: at most ALimit and the processors the process may
// use (its affinity, not the machine's count),
// at least one (0 for ALimit means no limit of its own).
unsigned WorkerCount(size_t AItems, unsigned ALimit = 0);

// While it lives, WorkerCount on this thread gives at most AThreads: its share of the machine,
// for work done beside other work that has threads of its own (several streams loaded at once,
// each of which would otherwise start as many threads as the machine runs).
class TThreadShare {
public:
    explicit TThreadShare(unsigned AThreads);
    ~TThreadShare();
    TThreadShare(const TThreadShare &) = delete;
    TThreadShare &operator=(const TThreadShare &) = delete;
private:
    unsigned FOuter;
};

// Calls AItem(0) .. AItem(ACount - 1), each once, on this thread and up to AThreads - 1 more, and
// returns when all are done. A thread that cannot be had is done without. When items fail, every
// item still runs and the first failure in item order is rethrown.
void ForEachOnThreads(size_t ACount, unsigned AThreads, const std::function<void(size_t AIndex)> &AItem);

// Runs work posted to it on up to AThreads threads of its own, started as the work comes, each
// yielding to the other threads of the process: work done ahead while they do what is waited for.
// A task handles its own failures. Work still queued when the pool goes is dropped, and so is
// work posted then; the tasks running are waited for.
class TTaskPool {
public:
    explicit TTaskPool(unsigned AThreads);
    ~TTaskPool();
    TTaskPool(const TTaskPool &) = delete;
    TTaskPool &operator=(const TTaskPool &) = delete;

    // Without a thread to be had, the task runs on the calling thread.
    void Post(std::function<void()> ATask);
    // Runs the queued work on the calling thread too, tasks posted meanwhile included, and
    // returns once nothing is queued or running.
    void Drain();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
