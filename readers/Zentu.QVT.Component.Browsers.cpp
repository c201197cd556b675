#include "readers/Zentu.QVT.Component.Browsers.h"
#include "readers/chromium/Zentu.QVT.Component.Brave.h"
#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "readers/ie/Zentu.QVT.Component.Edge.h"
#include "readers/chromium/Zentu.QVT.Component.EdgeChromium.h"
#include "readers/mozilla/Zentu.QVT.Component.Firefox.h"
#include "readers/ie/Zentu.QVT.Component.IE.h"
#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "readers/mozilla/Zentu.QVT.Component.PaleMoon.h"
#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "readers/mozilla/Zentu.QVT.Component.SeaMonkey.h"
#include "readers/chromium/Zentu.QVT.Component.Vivaldi.h"
#include "readers/chromium/Zentu.QVT.Component.Yandex.h"
#include "platform/Logging.h"
#include "support/FileHelpers.h"
#include "support/WindowsProfile.h"
#include <QFileInfo>

TQVT_Browsers::TQVT_Browsers(QObject *AOwner) : TQVT_Browser(AOwner)
{
    FIE = new TQVT_IE(this);
    FE = new TQVT_Edge(this);
    FMF = new TQVT_Firefox(this);
    FGC = new TQVT_Chrome(this);
    FO = new TQVT_Opera(this);
    FAS = new TQVT_Safari(this);
    FV = new TQVT_Vivaldi(this);
    FY = new TQVT_Yandex(this);
    FSM = new TQVT_SeaMonkey(this);
    FPM = new TQVT_PaleMoon(this);
    FEC = new TQVT_EdgeChromium(this);
    FB = new TQVT_Brave(this);
}

TQVT_Browsers::~TQVT_Browsers()
{
    // Destructors do not throw (one that did would end the program), so no guard is needed.
    for (TQVT_Browser *member : Members())
        delete member;
}

QList<TQVT_Browser *> TQVT_Browsers::Members() const
{
    return {FIE, FE, FMF, FGC, FO, FAS, FV, FY, FSM, FPM, FEC, FB};
}

TQVT_Browser *TQVT_Browsers::Member(TBrowserID ABrowser) const
{
    for (TQVT_Browser *member : Members())
        if (member->BrowserID() == ABrowser)
            return member;
    return nullptr;
}

void TQVT_Browsers::Clear()
{
    TQVT_Browser::Clear();
    ClearMembers();
}

void TQVT_Browsers::ClearMembers()
{
    for (TQVT_Browser *member : Members())
        member->Clear();
}

void TQVT_Browsers::Progress(TBrowserID ABrowser)
{
    if (!FOnProgress)
        return;
    int total = 0;
    for (TQVT_Browser *member : Members())
        total += member->RecordCount();
    FOnProgress(ABrowser, total);
}

void TQVT_Browsers::RefreshData()
{
    Clear();
    // An empty profile folder means this user's own places; otherwise every member reads the
    // copied profile's folders, and nothing of this user's.
    const TWindowsProfile profile(FProfileFolder);
    const bool examine = !FProfileFolder.isEmpty();

    Progress(bidIE);
    // An examined profile keeps Internet Explorer's newer history in its WebCache database; the
    // URL history service would report this machine's user, not the profile's.
    if (examine)
        FIE->SetUseWebCache(true);
    FIE->SetProfileFolder(FProfileFolder);
    FIE->RefreshData();
    Progress(bidEdge);
    FE->SetProfileFolder(FProfileFolder);
    FE->RefreshData();

    const QString local = examine ? profile.LocalAppData() : QString();
    const QString roaming = examine ? profile.RoamingAppData() : QString();
    const auto scan = [this, examine](auto *AMember, const QString &APath) {
        Progress(AMember->BrowserID());
        AMember->ScanFiles(APath);
        if (examine && AMember->Files().isEmpty())
            logging::Skipped(lcReaders, APath,
                             QStringLiteral("%1 in the profile: nothing of %2 read")
                                 .arg(QFileInfo(APath).isDir() ? QStringLiteral("no history files found")
                                                               : QStringLiteral("no such folder"),
                                      BrowserNames[AMember->BrowserID()]));
        AMember->RefreshData();
    };
    scan(FMF, roaming);
    scan(FGC, local);
    scan(FO, roaming);
    scan(FAS, roaming);
    scan(FV, examine ? ResolveWindowsPath(local, QStringLiteral("Vivaldi\\User Data\\Default")) : QString());
    scan(FY, examine ? ResolveWindowsPath(local, QStringLiteral("Yandex\\YandexBrowser\\User Data\\Default")) : QString());
    scan(FSM, roaming);
    scan(FPM, roaming);
    scan(FEC, local);
    scan(FB, local);
    MergeMembers();
    Progress(bidNone);
}

void TQVT_Browsers::MergeMembers()
{
    qsizetype total = FData.size();
    for (const TQVT_Browser *member : Members())
        total += member->RecordCount();
    FData.reserve(total);
    for (const TQVT_Browser *member : Members())
        for (int i = 0; i < member->RecordCount(); ++i)
            AddRecord(member->RecordAt(i));
    Sort(false);
}

bool TQVT_Browsers::LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream)
{
    Clear();
    TQVT_Browser::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
    for (TQVT_Browser *member : Members())
        member->LoadFromStorage(AFilename, AReadHeader, ACodeStream);
    MergeMembers();
    return true;
}

void TQVT_Browsers::SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                  TCodeStreamProcedure ACodeStream)
{
    for (TQVT_Browser *member : Members())
        member->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
}

void TQVT_Browsers::AppendToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                    TCodeStreamProcedure ACodeStream, TCodeStreamProcedure ADeCodeStream)
{
    for (TQVT_Browser *member : Members())
        member->AppendToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream, ADeCodeStream);
}

int TQVT_Browsers::GetBRC(TBrowserID ABrowser) const
{
    if (ABrowser == bidNone)
        return 0;
    const TQVT_Browser *member = Member(ABrowser);
    return member ? member->RecordCount() : 0;
}

QString TQVT_Browsers::GetEXE(TBrowserID ABrowser) const
{
    if (ABrowser == bidNone)
        return QString();
    const TQVT_Browser *member = Member(ABrowser);
    return member ? member->BrowserEXE() : QString();
}

void TQVT_Browsers::SetSQLITEDLL(const QString &AValue)
{
    FSQLITEDLL = AValue;
    FMF->SetSQLITEDLL(AValue);
    FGC->SetSQLITEDLL(AValue);
    FO->SetSQLITEDLL(AValue);
    FV->SetSQLITEDLL(AValue);
    FY->SetSQLITEDLL(AValue);
    FSM->SetSQLITEDLL(AValue);
    FPM->SetSQLITEDLL(AValue);
    FEC->SetSQLITEDLL(AValue);
    FB->SetSQLITEDLL(AValue);
}

void TQVT_Browsers::SetMembersConvertTimeToLocal(bool AValue)
{
    for (TQVT_Browser *member : Members())
        member->SetConvertTimeToLocal(AValue);
    FIE->SetSourcesConvertTimeToLocal(AValue);
    FE->SetSourcesConvertTimeToLocal(AValue);
}
