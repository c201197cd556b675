#pragma once
#include "readers/chromium/ChromiumReader.h"

// Google Chrome keeps a "History" database in every profile; Beta, Dev, Canary ("Chrome SxS") and
// Chromium are read as Chrome.
class TQVT_Chrome : public TQVT_ChromiumReader {
public:
    explicit TQVT_Chrome(QObject *AOwner);
    // Empty APath: this user's standard places; otherwise APath is the local application-data folder.
    void ScanFiles(const QString &APath);
};
