#pragma once
#include "readers/chromium/ChromiumReader.h"

// Vivaldi (and Vivaldi Snapshot) keeps a Chromium "History" database in every profile.
class TQVT_Vivaldi : public TQVT_ChromiumReader {
public:
    explicit TQVT_Vivaldi(QObject *AOwner);
    // Empty APath: this user's standard places; otherwise APath is the folder searched.
    void ScanFiles(const QString &APath);
};
