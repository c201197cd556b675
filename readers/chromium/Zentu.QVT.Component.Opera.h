#pragma once
#include "readers/chromium/ChromiumReader.h"

// Opera keeps a Chromium "History" database directly in its folder, old versions a ".dat" global
// history; GX, Beta and Developer are read as Opera. Its folders are searched whole.
class TQVT_Opera : public TQVT_ChromiumReader {
public:
    explicit TQVT_Opera(QObject *AOwner);
    // Empty APath: this user's standard places; otherwise APath is the roaming application-data folder.
    void ScanFiles(const QString &APath);
};
