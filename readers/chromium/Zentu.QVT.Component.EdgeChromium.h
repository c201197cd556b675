#pragma once
#include "readers/chromium/ChromiumReader.h"

// Chromium-based Edge keeps a "History" database in every profile (Default, "Profile 0" to
// "Profile 255", and those Local State names).
class TQVT_EdgeChromium : public TQVT_ChromiumReader {
public:
    explicit TQVT_EdgeChromium(QObject *AOwner);
    // Empty APath: this user's standard places; otherwise APath is the local application-data folder.
    void ScanFiles(const QString &APath);
};
