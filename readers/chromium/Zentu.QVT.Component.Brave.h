#pragma once
#include "readers/chromium/ChromiumReader.h"

// Brave keeps a Chromium "History" database in every profile (Beta and Nightly go here too).
class TQVT_Brave : public TQVT_ChromiumReader {
public:
    explicit TQVT_Brave(QObject *AOwner);
    // Empty APath: this user's standard places; otherwise APath is the local application-data folder.
    void ScanFiles(const QString &APath);
};
