#pragma once
// Work shared by several threads: each runs AWork, which takes items until none is left.
#include <exception>
#include <functional>
#include <vector>

// The threads worth starting for AItems items: at most ALimit and what the machine runs at once,
// at least one (0 for ALimit means no limit of its own).
unsigned WorkerCount(unsigned AItems, unsigned ALimit = 0);

// Runs AWork on this thread and on AThreads - 1 more, and returns when all have finished. A
// thread that cannot be had is done without: the ones running do the rest.
void RunOnThreads(unsigned AThreads, const std::function<void()> &AWork);

// Rethrows the first failure recorded, in item order.
void RethrowFirst(const std::vector<std::exception_ptr> &AFailures);
