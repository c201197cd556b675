#include "model/Zentu.QVT.Lib.Common.h"
#include "platform/Errors.h"

namespace {
// Entry 0 is bidNone; entry i + 1 is identifier i.
const char *const kBrowserNames[BrowserIDCount + 1] = {
    "",
    "Microsoft Internet Explorer",
    "Microsoft Edge",
    "Mozilla Firefox",
    "Google Chrome",
    "Apple Safari",
    "Opera",
    "Vivaldi",
    "Yandex Browser",
    "Mozilla SeaMonkey",
    "Moonchild Productions Pale Moon",
    "Microsoft Edge (Chromium)",
    "Brave Browser",
};
const char *const kBrowserFolders[BrowserIDCount + 1] = {
    "Talvenor", "IE", "Edge", "Firefox", "Chrome", "Safari", "Opera",
    "Vivaldi", "Yandex", "SeaMonkey", "PaleMoon", "Edge-Chromium", "Brave",
};
const char *const kBrowserExeNames[BrowserIDCount + 1] = {
    "", "iexplore.exe", "MicrosoftEdge.exe", "firefox.exe", "chrome.exe", "safari.exe", "opera.exe",
    "vivaldi.exe", "browser.exe", "seamonkey.exe", "palemoon.exe", "msedge.exe", "brave.exe",
};
} // namespace

const TBrowserTable BrowserNames(kBrowserNames);
const TBrowserTable BrowserFolders(kBrowserFolders);
const TBrowserTable BrowserExeNames(kBrowserExeNames);

QString TBrowserTable::operator[](TBrowserID AID) const
{
    const int index = int(AID) + 1;
    if (index < 0 || index > BrowserIDCount)
        return QString();
    return QString::fromUtf8(FEntries[index]);
}

bool IsBrowserID(int AValue)
{
    return AValue >= bidNone && AValue < BrowserIDCount;
}

TQVT_Component::TQVT_Component(QObject *AOwner)
    : QObject(AOwner), FSIR(LocalStorageInfo())
{
}

void TQVT_Component::SetOnReadHeader(const THeaderReader &AHandler)
{
    FHeaderReader = AHandler;
}

void TQVT_Component::SetOnWriteHeader(const THeaderWriter &AHandler)
{
    FHeaderWriter = AHandler;
}

// The header step of every save.
void TQVT_Component::SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat,
                                   const QString &AComment, TCodeStreamProcedure)
{
    if (!FLiveData)
        throw EAbort();
    if (!AWriteHeader)
        return;
    if (FHeaderWriter) {
        FHeaderWriter(AFilename, AFormat, AComment);
    } else {
        FSIR.SIFFormat = AFormat;
        FSIR.Comment = AComment;
        if (FKeepConvention) {
            FSIR.TimeZone = FKeptConvention.TimeZone;
            FSIR.ZoneOffset = FKeptConvention.ZoneOffset;
            FSIR.TimeKind = FKeptConvention.TimeKind;
            FSIR.CodePage = FKeptConvention.CodePage;
        } else {
            SetWritingConvention(FSIR, FCTTL);
        }
        WriteStorageInfo(AFilename, FSIR);
    }
    AWriteHeader = false;
}

void TQVT_Component::KeepStorageConvention(bool AKeep, const TStorageInfoRecord &AFile)
{
    FKeepConvention = AKeep;
    FKeptConvention = AFile;
}

// The base step of every load: the component leaves the live state for good.
bool TQVT_Component::LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream)
{
    FCS = ACodeStream;
    FDA = false;
    FFilename = AFilename;
    FLiveData = false;
    if (AReadHeader) {
        LoadStorageInfo(AFilename, &FSIR);
        AReadHeader = false;
    }
    return true;
}

void TQVT_Component::LoadStorageInfo(const QString &AFilename, TStorageInfoRecord *AHeader)
{
    if (FHeaderReader)
        FHeaderReader(AFilename, AHeader);
    else
        ReadStorageInfo(AFilename, *AHeader);
}
