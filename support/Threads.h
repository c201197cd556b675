#pragma once
// Work shared by several threads.
#include <cstddef>
#include <functional>

// The threads worth starting for AItems items: at most ALimit and what the machine runs at once,
// at least one (0 for ALimit means no limit of its own).
unsigned WorkerCount(size_t AItems, unsigned ALimit = 0);

// Calls AItem(0) .. AItem(ACount - 1), each once, on this thread and up to AThreads - 1 more, and
// returns when all are done. A thread that cannot be had is done without. When items fail, every
// item still runs and the first failure in item order is rethrown.
void ForEachOnThreads(size_t ACount, unsigned AThreads, const std::function<void(size_t AIndex)> &AItem);
