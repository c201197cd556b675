#include "model/Zentu.QVT.Lib.Browser.h"
#include "platform/Registry.h"
#include "support/FileHelpers.h"
#include "support/TextSearch.h"
#include <QStandardPaths>
#include <cmath>

TQVT_Browser::TQVT_Browser(QObject *AOwner)
    : TQVT_Component(AOwner), FStorageFolder(BrowserFolders[bidNone]), FTemp(GetTempFolder(true))
{
}

TQVT_Browser::~TQVT_Browser()
{
    TQVT_Browser::Clear();
}

void TQVT_Browser::SetBrowserID(TBrowserID AID)
{
    FBID = AID;
    FStorageFolder = BrowserFolders[AID];
}

void TQVT_Browser::Clear()
{
    FData.clear();
    FFiles.clear();
}

void TQVT_Browser::SetTemp(const QString &AValue)
{
    if (AValue.isEmpty())
        return;
    FTemp = AValue.endsWith(QLatin1Char('/')) ? AValue : AValue + QLatin1Char('/');
}

void TQVT_Browser::AddRecord(const TURLRecord &ARecord)
{
    FData.append(ARecord);
    TURLRecord &r = FData.last();
    if (FBID != bidNone)
        r.Browser = FBID;
    r._Marked = false;
    r._Checked = false;
}

void TQVT_Browser::SetChecked(int AIndex, bool AValue)
{
    FData[AIndex]._Checked = AValue;
}

int TQVT_Browser::FindRecord(const TURLRecord &ARecord) const
{
    for (int i = 0; i < FData.size(); ++i) {
        const TURLRecord &r = FData[i];
        if (r.LastVisited == ARecord.LastVisited && r.URL == ARecord.URL)
            return i;
    }
    return -1;
}

namespace {
constexpr double kMsPerDay = 86400000.0;

int64_t MillisecondOfDay(TDateTime AValue)
{
    return std::llround(std::fabs(AValue - std::trunc(AValue)) * kMsPerDay);
}
} // namespace

// Millisecond resolution: two values on one day compare by their millisecond of the day;
// across days the smaller number is the smaller unless both round to the same moment.
int TQVT_Browser::CompareRecords(int AI, int AP, bool ADescending) const
{
    const TDateTime a = FData[AI].LastVisited;
    const TDateTime b = FData[AP].LastVisited;
    int result;
    if (std::trunc(a) == std::trunc(b)) {
        const int64_t ma = MillisecondOfDay(a), mb = MillisecondOfDay(b);
        result = ma < mb ? -1 : (ma > mb ? 1 : 0);
    } else if (std::llround(a * kMsPerDay) == std::llround(b * kMsPerDay)) {
        result = 0;
    } else {
        result = a < b ? -1 : 1;
    }
    return ADescending ? -result : result;
}

void TQVT_Browser::ExchangeRecords(int AI, int AJ)
{
    FData.swapItemsAt(AI, AJ);
}

void TQVT_Browser::Sort(bool ADescending)
{
    QuickSortIndexes(
        RecordCount(), [this, ADescending](int I, int P) { return CompareRecords(I, P, ADescending); },
        [this](int I, int J) { ExchangeRecords(I, J); });
}

void TQVT_Browser::Search(const QString &AText)
{
    // An empty text or field never matches, so an empty search clears every mark.
    const TCaseInsensitiveFinder finder(AText);
    for (TURLRecord &r : FData)
        r._Marked = finder.FoundIn(r.URL) || finder.FoundIn(r.Title);
}

namespace {
// The executables of this platform, for the App Paths lookup that has no registry here.
const char *LinuxExecutable(TBrowserID AID)
{
    switch (AID) {
    case bidChrome: return "google-chrome:google-chrome-stable:chromium:chromium-browser";
    case bidFirefox: return "firefox:firefox-esr";
    case bidOpera: return "opera";
    case bidVivaldi: return "vivaldi:vivaldi-stable";
    case bidYandex: return "yandex-browser:yandex-browser-stable";
    case bidSeaMonkey: return "seamonkey";
    case bidPaleMoon: return "palemoon";
    case bidEdgeChromium: return "microsoft-edge:microsoft-edge-stable";
    case bidBrave: return "brave-browser:brave";
    default: return "";
    }
}

QString ReadAppPath(HKEY ARoot, const QString &AExeName)
{
    std::unique_ptr<TRegistry> reg = CreateRegistryReader(ARoot);
    if (!reg->OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\%1").arg(AExeName)))
        return QString();
    return DequoteString(reg->ReadString(QString()), QLatin1Char('"'));
}
} // namespace

QString TQVT_Browser::GetBrowserEXE() const
{
    if (FBID == bidEdge)
        return QStringLiteral("C:\\Windows\\SystemApps\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\MicrosoftEdge.exe");
    const QString exeName = BrowserExeNames[FBID];
    QString result = ReadAppPath(HKEY::LOCAL_MACHINE, exeName);
    const QString user = ReadAppPath(HKEY::CURRENT_USER, exeName);
    if (!user.isEmpty())
        result = user;
    if (result.isEmpty()) {
        // No registry here: the browser's own executable on PATH stands in.
        for (const QString &name : QString::fromLatin1(LinuxExecutable(FBID)).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            result = QStandardPaths::findExecutable(name);
            if (!result.isEmpty())
                break;
        }
    }
    return result;
}

// ---- Storage half: the history file operations and the record codec. ----
// Placeholders until the history file engine lands.
void TQVT_Browser::SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                 TCodeStreamProcedure ACodeStream)
{
    TQVT_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
}

bool TQVT_Browser::LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream)
{
    FData.clear();
    return TQVT_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
}

void TQVT_Browser::AppendToStorage(const QString &, bool &, int, const QString &, TCodeStreamProcedure,
                                   TCodeStreamProcedure)
{
}
