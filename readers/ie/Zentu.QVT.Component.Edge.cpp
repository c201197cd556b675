#include "readers/ie/Zentu.QVT.Component.Edge.h"
#include "readers/ie/Zentu.QVT.Lib.WebCache.h"

TQVT_Edge::TQVT_Edge(QObject *AOwner) : TQVT_Browser(AOwner)
{
    FWC = new TQVT_WebCache(this);
    FWC->SetBID(bidEdge);
    SetBrowserID(bidEdge);
}

TQVT_Edge::~TQVT_Edge()
{
    delete FWC;
}

bool TQVT_Edge::CheckWebCacheDB() const
{
    return FWC->CheckDB();
}

void TQVT_Edge::SetCheckWebCacheDB(bool AValue)
{
    FWC->SetCheckDB(AValue);
}

void TQVT_Edge::SetSourcesConvertTimeToLocal(bool AValue)
{
    FWC->SetConvertTimeToLocal(AValue);
}

void TQVT_Edge::RefreshData()
{
    FWC->ScanFiles(WebCacheFolderOf(FProfileFolder));
    FWC->RefreshData();
    CollectRecords();
    FWC->Clear();
}

void TQVT_Edge::CollectRecords()
{
    Clear();
    FData.reserve(FWC->RecordCount());
    for (int i = 0; i < FWC->RecordCount(); ++i)
        AddRecord(FWC->RecordAt(i));
}
