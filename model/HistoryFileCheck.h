#pragma once
#include <QString>

// Why a history file cannot be opened, in the storage layer's words ("Permission denied", "not a
// history file", the compound file's own error for a damaged one); empty when it opens. A valid
// file without records passes.
QString HistoryFileOpenProblem(const QString &APath);
