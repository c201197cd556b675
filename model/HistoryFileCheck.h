#pragma once
#include "model/Zentu_SS.h"
#include <QString>

// Why a history file cannot be opened, in the storage layer's words ("Permission denied", "not a
// history file", the compound file's own error for a damaged one); empty when it opens. A valid
// file without records passes. A writer that holds the file (a scan committing) is waited for up
// to AWaitMs, as writers wait for each other; after that the file is said to be busy, not damaged.
QString HistoryFileOpenProblem(const QString &APath, int AWaitMs = kHistoryWriterWaitMs);
