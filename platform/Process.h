#pragma once
#include <QtGlobal>
#include <cstddef>

// Whether a process of this id runs (one that this user may not signal counts as running).
bool ProcessRunning(qint64 APid);

// Makes the calling thread, and the threads it starts from now on, yield to the others of the
// process: for work done ahead while other threads still do what is waited for.
void YieldToOtherThreads();

// The processors this process may run on (its affinity mask), at least one: fewer than the
// machine has under taskset or a container's cpuset.
unsigned UsableProcessors();

// The size of a huge page that AdviseHugePages asks for.
constexpr size_t kHugePageBytes = size_t(2) << 20;
// Asks that the whole huge pages inside the ASize bytes at AData be backed by huge pages where the
// system does that on request: a large block filled once then costs a fault per 2 MiB instead of
// one per 4 KiB. Nothing happens where the system does not.
void AdviseHugePages(void *AData, size_t ASize);
