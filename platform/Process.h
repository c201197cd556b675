#pragma once
#include <QtGlobal>

// Whether a process of this id runs (one that this user may not signal counts as running).
bool ProcessRunning(qint64 APid);

// Makes the calling thread, and the threads it starts from now on, yield to the others of the
// process: for work done ahead while other threads still do what is waited for.
void YieldToOtherThreads();
