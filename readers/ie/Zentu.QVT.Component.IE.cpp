#include "readers/ie/Zentu.QVT.Component.IE.h"
#include "readers/ie/Zentu.QVT.Lib.IndexDAT.h"
#include "readers/ie/Zentu.QVT.Lib.URLHistory.h"
#include "readers/ie/Zentu.QVT.Lib.WebCache.h"

TQVT_IE::TQVT_IE(QObject *AOwner) : TQVT_Browser(AOwner)
{
    IEID = new TQVT_IE_IndexDAT(this);
    IEUH = new TQVT_IE_URLHist(this);
    IEWC = new TQVT_WebCache(this);
    IEWC->SetBID(bidIE);
    SetBrowserID(bidIE);
}

TQVT_IE::~TQVT_IE()
{
    delete IEID;
    delete IEUH;
    delete IEWC;
}

void TQVT_IE::SetUseURLHistoryAPI(bool AValue)
{
    FURLH = AValue;
    if (AValue && FWC)
        FWC = false;
}

void TQVT_IE::SetUseWebCache(bool AValue)
{
    FWC = AValue;
    if (AValue && FURLH)
        FURLH = false;
}

bool TQVT_IE::CheckWebCacheDB() const
{
    return IEWC->CheckDB();
}

void TQVT_IE::SetCheckWebCacheDB(bool AValue)
{
    IEWC->SetCheckDB(AValue);
}

void TQVT_IE::SetSourcesConvertTimeToLocal(bool AValue)
{
    IEID->SetConvertTimeToLocal(AValue);
    IEUH->SetConvertTimeToLocal(AValue);
    IEWC->SetConvertTimeToLocal(AValue);
}

void TQVT_IE::RefreshData()
{
    const bool examine = !FProfileFolder.isEmpty();
    if (FURLH && !examine)
        IEUH->RefreshData();
    if (FWC) {
        // A profile scan reads the legacy Edge's containers for Edge: here they would be listed twice.
        IEWC->SetSkipEdgeContainers(examine);
        IEWC->ScanFiles(WebCacheFolderOf(FProfileFolder));
        IEWC->RefreshData();
    }
    // index.dat only when the enabled sources gave nothing.
    if (IEUH->RecordCount() + IEWC->RecordCount() == 0) {
        IEID->ScanAllIndexFiles(HistoryFolderOf(FProfileFolder));
        IEID->RefreshData();
    }
    CollectRecords();
    // The records are now held here only.
    IEID->Clear();
    IEWC->Clear();
    IEUH->Clear();
}

// One source's records, never a mix; they come sorted from their source.
void TQVT_IE::CollectRecords()
{
    Clear();
    const TQVT_Browser *source = IEWC->RecordCount() > 0   ? static_cast<TQVT_Browser *>(IEWC)
                                 : IEUH->RecordCount() > 0 ? static_cast<TQVT_Browser *>(IEUH)
                                                           : static_cast<TQVT_Browser *>(IEID);
    FData.reserve(source->RecordCount());
    for (int i = 0; i < source->RecordCount(); ++i)
        AddRecord(source->RecordAt(i));
}
