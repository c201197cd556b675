#include "model/Zentu_SIF.h"
#include "model/Zentu.QVT.Lib.Common.h"
#include "model/Zentu_SS.h"
#include "platform/Logging.h"
#include "support/FileHelpers.h"
#include "support/SystemInfo.h"
#include "platform/TimeZone.h"
#include <QCoreApplication>
#include <memory>

QString ComponentSuiteName()
{
    return QStringLiteral("Zentu QVT Component Suite");
}

bool IsOurHistoryFile(const PStorage &ARoot)
{
    const QString header = FmtIdToPropStgName(FMTID_SummaryInformation);
    PEnumElements e = ARoot->EnumElements();
    std::vector<STATSTG> items;
    while (e->Next(64, items) > 0) {
    }
    bool onlyBrowsers = true;
    bool hasHeader = false;
    for (const STATSTG &item : items) {
        if (item.pwcsName == header) {
            hasHeader = true;
            continue;
        }
        bool browser = false;
        if (item.type == STGTY_STORAGE)
            for (int id = bidNone; id < BrowserIDCount && !browser; ++id)
                browser = item.pwcsName.compare(BrowserFolders[TBrowserID(id)], Qt::CaseInsensitive) == 0;
        onlyBrowsers = onlyBrowsers && browser;
    }
    if (onlyBrowsers)
        return true;
    if (!hasHeader)
        return false;
    try {
        const PPropertyStorage set = ARoot->OpenPropertySet(FMTID_SummaryInformation, STGM_READ | STGM_SHARE_EXCLUSIVE);
        return ReadNamedString(set, QStringLiteral("CS.Name")) == ComponentSuiteName();
    } catch (const EPlatformError &) {
        return false;
    }
}

TStorageInfoRecord LocalStorageInfo()
{
    InitSystemInfo();
    TStorageInfoRecord r;
    r.LoggedUser = UserName;
    r.CSVersion = QStringLiteral("1.5.0");
    r.CSName = ComponentSuiteName();
    r.OSName = OSNameText;
    r.OSVersion = OSVersionText;
    r.SessionID = 4294967295u;
    r.LoggedUserSID = GetAccountSID(QString(), r.LoggedUser);
    r.Session = SessionKindToText(SessionKindFlags);
    r.EXEBits = 32;
    return r;
}

namespace {
const QString kTimeZone = QStringLiteral("Nevaro.TimeZone");
const QString kZoneOffset = QStringLiteral("Nevaro.TimeZoneOffset");
const QString kTimeKind = QStringLiteral("Nevaro.Times");
const QString kCodePage = QStringLiteral("Nevaro.CodePage");

void WriteConvention(TStructuredStorage &ARoot, const TStorageInfoRecord &AInfo)
{
    ARoot.DeletePropertySet(FMTID_UserDefinedProperties);
    if (AInfo.TimeKind.isEmpty())
        return;
    std::unique_ptr<TStoragePropertySet> set(ARoot.OpenPropertySet(FMTID_UserDefinedProperties, STGM_OPEN_READWRITE, true));
    if (!set)
        StgRaise(STG_E_INVALIDPARAMETER, QStringLiteral("DocumentSummaryInformation"));
    const PPropertyStorage ps = set->_IPropertyStorage();
    WriteNamedString(ps, kTimeZone, QString::fromLatin1(AInfo.TimeZone));
    WriteNamedInt64(ps, kZoneOffset, AInfo.ZoneOffset);
    WriteNamedString(ps, kTimeKind, AInfo.TimeKind);
    WriteNamedString(ps, kCodePage, QString::fromLatin1(AInfo.CodePage));
    set->Commit();
}

// A header without these properties, or with a value that does not read, says nothing of them.
void ReadConvention(TStructuredStorage &ARoot, const QString &AFilename, TStorageInfoRecord &AInfo)
{
    AInfo.TimeZone.clear();
    AInfo.ZoneOffset = 0;
    AInfo.TimeKind.clear();
    AInfo.CodePage.clear();
    std::unique_ptr<TStoragePropertySet> set(ARoot.OpenPropertySet(FMTID_UserDefinedProperties, STGM_OPEN_READ, false));
    if (!set)
        return;
    const PPropertyStorage ps = set->_IPropertyStorage();
    try {
        const QString kind = ReadNamedString(ps, kTimeKind);
        if (kind != QLatin1String("local") && kind != QLatin1String("utc"))
            return;
        AInfo.TimeZone = ReadNamedString(ps, kTimeZone).toLatin1();
        AInfo.ZoneOffset = int32_t(ReadNamedInt64(ps, kZoneOffset));
        AInfo.CodePage = ReadNamedString(ps, kCodePage).toLatin1();
        AInfo.TimeKind = kind;
    } catch (const std::exception &e) {
        logging::Skipped(lcStorage, AFilename,
                         QStringLiteral("how the streams were written does not read (%1): taken as written here")
                             .arg(QString::fromLocal8Bit(e.what())));
    }
}
} // namespace

void SetWritingConvention(TStorageInfoRecord &AInfo, bool ATimesAreLocal)
{
    AInfo.TimeZone = CurrentZoneId();
    int32_t offset = 0;
    TZoneClock().OffsetAt(CurrentUtcMilliseconds() / 1000, offset);
    AInfo.ZoneOffset = offset / 60;
    AInfo.TimeKind = ATimesAreLocal ? QStringLiteral("local") : QStringLiteral("utc");
    AInfo.CodePage = AnsiCodePageName();
}

void WriteStorageInfo(const QString &AFilename, const TStorageInfoRecord &AInfo)
{
    // Everything is gathered first, so that nothing but the writes runs while the file is open.
    const QString product = ProgramVersion.ProductName;
    const QString application = QStringLiteral("%1 %2").arg(product, ProgramVersion.FileVersion);
    const QString keywords = QStringLiteral("%1 %2").arg(OSNameText, OSVersionText);
    const QString machine = MachineName.toUpper();
    const QString security = IsAdministrator() ? QStringLiteral("Admin") : QString();
    const QString account = GetCurrentUserName();
    // The wall clock, stored as if it were UTC.
    const TDateTime now = NowLocal();

    // Joins the caller's transaction when there is one; alone, it refuses a file of another kind.
    TStorageTransaction transaction(AFilename);
    TStructuredStorage root(nullptr, StgOpenStorage(AFilename, STGM_OPEN_READWRITE));
    // The header is always written whole, never merged with an older one.
    root.DeletePropertySet(FMTID_SummaryInformation);
    std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, true));
    if (!set)
        StgRaise(STG_E_INVALIDPARAMETER, AFilename);
    const PPropertyStorage ps = set->_IPropertyStorage();
    WritePropString(ps, PIDSI_TITLE, product);
    WritePropString(ps, PIDSI_APPNAME, application);
    WritePropString(ps, PIDSI_AUTHOR, ProgramVersion.Copyright);
    WritePropString(ps, PIDSI_COMMENTS, AInfo.Comment);
    WritePropString(ps, PIDSI_KEYWORDS, keywords);
    WritePropString(ps, PIDSI_SUBJECT, machine);
    WritePropFileTime(ps, PIDSI_CREATE_DTM, now);
    WritePropString(ps, PIDSI_DOC_SECURITY, security);
    WriteNamedInt64(ps, QStringLiteral("SIFVersion"), 2);
    WriteNamedInt64(ps, QStringLiteral("SIFFormat"), int64_t(AInfo.SIFFormat));
    WriteNamedString(ps, QStringLiteral("OS.LoggedUser"), AInfo.LoggedUser);
    WriteNamedString(ps, QStringLiteral("OS.LoggedUserSID"), AInfo.LoggedUserSID);
    WriteNamedString(ps, QStringLiteral("OS.Account"), account);
    WriteNamedInt64(ps, QStringLiteral("OS.Platform"), int64_t(OSVersionInfo.dwPlatformId));
    WriteNamedString(ps, QStringLiteral("OS.Version"), AInfo.OSVersion);
    WriteNamedString(ps, QStringLiteral("OS.Name"), AInfo.OSName);
    WriteNamedInt64(ps, QStringLiteral("ParentProcessPID"), int64_t(uint64_t(QCoreApplication::applicationPid())));
    WriteNamedString(ps, QStringLiteral("Session"), AInfo.Session);
    WriteNamedInt64(ps, QStringLiteral("SessionID"), int64_t(uint64_t(AInfo.SessionID)));
    WriteNamedString(ps, QStringLiteral("IP"), AInfo.IP);
    WriteNamedString(ps, QStringLiteral("CS.Name"), AInfo.CSName);
    WriteNamedString(ps, QStringLiteral("CS.Version"), AInfo.CSVersion);
    WriteNamedInt64(ps, QStringLiteral("EXE.Bits"), 32);
    set->Commit();
    set.reset();
    WriteConvention(root, AInfo);
    // Raises when the file cannot be written; the old one then stays as it was.
    root.Commit();
    transaction.Commit();
}

void ReadStorageInfo(const QString &AFilename, TStorageInfoRecord &AInfo)
{
    if (!StgIsStorageFile(AFilename))
        return;
    TStructuredStorage root(nullptr, StgOpenStorage(AFilename, STGM_OPEN_READ));
    std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READ, false));
    // Without the set every read gives an empty string or 0.
    if (!set)
        logging::Skipped(lcStorage, AFilename, QStringLiteral("no information header: its fields read as empty"));
    const PPropertyStorage ps = set ? set->_IPropertyStorage() : PPropertyStorage();
    auto named = [&](const char *AName) { return ReadNamedString(ps, QString::fromLatin1(AName)); };
    auto number = [&](const char *AName) { return int32_t(ReadNamedInt64(ps, QString::fromLatin1(AName))); };
    try {
        AInfo.SIFVersion = number("SIFVersion");
        AInfo.SIFFormat = number("SIFFormat");
        AInfo.Machine = ReadPropString(ps, PIDSI_SUBJECT);
        AInfo.Application = ReadPropString(ps, PIDSI_APPNAME);
        AInfo.Copyright = ReadPropString(ps, PIDSI_AUTHOR);
        AInfo.Title = ReadPropString(ps, PIDSI_TITLE);
        AInfo.Timestamp = ReadPropDateTime(ps, PIDSI_CREATE_DTM);
        AInfo.Comment = ReadPropString(ps, PIDSI_COMMENTS);
        AInfo.LoggedUser = named("OS.LoggedUser");
        AInfo.LoggedUserSID = named("OS.LoggedUserSID");
        AInfo.Account = named("OS.Account");
        QString version = named("OS.Version");
        if (version.isEmpty())
            version = QString::asprintf("%d.%d.%d", number("OS.MajorVersion"), number("OS.MinorVersion"),
                                        number("OS.BuildNumber"));
        AInfo.OSVersion = version;
        AInfo.OSName = named("OS.Name");
        AInfo.Session = named("Session");
        AInfo.SessionID = uint32_t(number("SessionID"));
        AInfo.IP = named("IP");
        AInfo.Security = ReadPropString(ps, PIDSI_DOC_SECURITY);
        AInfo.CSVersion = named("CS.Version");
        AInfo.CSName = named("CS.Name");
        AInfo.EXEBits = number("EXE.Bits");
    } catch (const std::exception &e) {
        // A read that fails ends the reading; what was read so far stays.
        logging::Skipped(lcStorage, AFilename,
                         QStringLiteral("the information header stops at a value that does not read (%1)")
                             .arg(QString::fromLocal8Bit(e.what())));
    }
    ReadConvention(root, AFilename, AInfo);
}
