#pragma once
#include "support/Timestamps.h"
#include <QString>
#include <QtGlobal>

// What a history file tells of the scans appended to it: when it was last written (the time its
// information header keeps, the wall clock of that write) and how many records it holds.
struct TLastScan {
    bool Exists = false;
    TDateTime Appended = 0; // 0: the header keeps no time
    qint64 Records = 0;
    QString Problem;        // "FILE: why it could not be read"; empty when it was
};

// The last scan of the history file AFilename; a missing file is no problem (Exists false).
TLastScan ReadLastScan(const QString &AFilename);

// "2026-12-31 08:15:02, 1234 records", "no scan yet", or the problem.
QString LastScanText(const TLastScan &AScan);
