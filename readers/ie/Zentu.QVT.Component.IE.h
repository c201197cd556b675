#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"

class TQVT_IE_IndexDAT;
class TQVT_IE_URLHist;
class TQVT_WebCache;

// Internet Explorer: the records of one of three sources, in this order of preference:
// the WebCache database (when UseWebCache), the URL history service (when UseURLHistoryAPI),
// and the History.IE5 index.dat files, which are read only when the others gave nothing.
class TQVT_IE : public TQVT_Browser {
public:
    explicit TQVT_IE(QObject *AOwner);
    ~TQVT_IE() override;

    // Runs the sources and keeps the records of one of them. The sources find their files
    // themselves: under ProfileFolder when it is set, else in this user's places.
    void RefreshData() override;

    bool UseURLHistoryAPI() const { return FURLH; }
    // True also turns UseWebCache off.
    void SetUseURLHistoryAPI(bool AValue);
    bool UseWebCache() const { return FWC; }
    // True also turns UseURLHistoryAPI off.
    void SetUseWebCache(bool AValue);
    bool CheckWebCacheDB() const;
    void SetCheckWebCacheDB(bool AValue);

    // A Windows user profile folder (a copied C:\Users\<name> or Documents and Settings\<name>)
    // whose files are read instead of this user's. The URL history service, which knows only
    // the running system's user, is not asked while one is set, and the WebCache source leaves
    // out the legacy Edge's containers, which the Edge component lists.
    QString ProfileFolder() const { return FProfileFolder; }
    void SetProfileFolder(const QString &AValue) { FProfileFolder = AValue; }
    // The sources keep their own time setting; this sets it on all three.
    void SetSourcesConvertTimeToLocal(bool AValue);

    TQVT_IE_IndexDAT *IndexDAT() const { return IEID; }
    TQVT_IE_URLHist *URLHistory() const { return IEUH; }
    TQVT_WebCache *WebCache() const { return IEWC; }

private:
    void CollectRecords();

    TQVT_IE_IndexDAT *IEID;
    TQVT_IE_URLHist *IEUH;
    TQVT_WebCache *IEWC;
    bool FURLH = true;
    bool FWC = false;
    QString FProfileFolder;
};
