#pragma once
#include <QtGlobal>

// Whether a process of this id runs (one that this user may not signal counts as running).
bool ProcessRunning(qint64 APid);
