#pragma once
#include "readers/chromium/ChromiumReader.h"

// Yandex Browser keeps a Chromium "History" database in every profile.
class TQVT_Yandex : public TQVT_ChromiumReader {
public:
    explicit TQVT_Yandex(QObject *AOwner);
    // Empty APath: this user's standard places; otherwise APath is the folder searched.
    void ScanFiles(const QString &APath);
};
