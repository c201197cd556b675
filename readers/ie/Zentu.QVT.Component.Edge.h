#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"

class TQVT_WebCache;

// The legacy (pre-Chromium) Edge: the WebCache database, its "History" containers whose
// directory names "edge".
class TQVT_Edge : public TQVT_Browser {
public:
    explicit TQVT_Edge(QObject *AOwner);
    ~TQVT_Edge() override;

    // Copies and reads the WebCache database: under ProfileFolder when it is set, else in this
    // user's place.
    void RefreshData() override;

    bool CheckWebCacheDB() const;
    void SetCheckWebCacheDB(bool AValue);
    // A Windows user profile folder whose WebCache is read instead of this user's.
    QString ProfileFolder() const { return FProfileFolder; }
    void SetProfileFolder(const QString &AValue) { FProfileFolder = AValue; }
    void SetSourcesConvertTimeToLocal(bool AValue);

    TQVT_WebCache *WebCache() const { return FWC; }

private:
    void CollectRecords();

    TQVT_WebCache *FWC;
    QString FProfileFolder;
};
