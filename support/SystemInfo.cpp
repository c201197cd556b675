#include "support/SystemInfo.h"
#include "platform/FileSystem.h"
#include "platform/SystemFacts.h"
#include "support/FileHelpers.h"
#include <QFile>
#include <QFileInfo>

namespace {
struct TSnapshot {
    bool Taken = false;
    bool IsWow64 = false;
    TSystemInfo NativeSystemInfo;
    TOSVersionInfo OSVersionInfo;
    TSessionKind SessionKindFlags = 0;
    QString MachineName;
    QString UserName;
    TVersionInfo ProgramVersion;
    QString OSVersionText;
    QString OSNameText;
};
TSnapshot Snapshot;

// A small system file (os-release, the firmware's names); empty when it cannot be read.
QByteArray ReadSmallFile(const QString &APath, qint64 ALimit = 65536)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(ALimit);
}

QString FirmwareText(const char *AName)
{
    return QString::fromUtf8(ReadSmallFile(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(AName), 4096))
        .trimmed();
}

bool Contains(const QString &AText, const char *APattern)
{
    return SearchText(QLatin1String(APattern), AText, false, false) > 0;
}

// The kernel release's numbers, missing ones as 0; false when it starts with no number.
bool ReleaseNumbers(const QString &ARelease, uint32_t (&ANumbers)[3])
{
    ANumbers[0] = ANumbers[1] = ANumbers[2] = 0;
    qsizetype i = 0;
    int count = 0;
    while (count < 3 && i < ARelease.size() && ARelease[i].isDigit()) {
        uint64_t value = 0;
        while (i < ARelease.size() && ARelease[i].isDigit()) {
            value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(ARelease[i].digitValue()), UINT32_MAX);
            ++i;
        }
        ANumbers[count++] = static_cast<uint32_t>(value);
        if (i + 1 < ARelease.size() && ARelease[i] == QLatin1Char('.') && ARelease[i + 1].isDigit())
            ++i;
        else
            break;
    }
    return count > 0;
}

void FillProgramVersion(const QString &AFileName, TVersionInfo &AInfo);

QByteArray ReadOsRelease()
{
    QByteArray content = ReadSmallFile(QStringLiteral("/etc/os-release"));
    if (content.isEmpty())
        content = ReadSmallFile(QStringLiteral("/usr/lib/os-release"));
    return content;
}
} // namespace

const bool &IsWow64 = Snapshot.IsWow64;
const TSystemInfo &NativeSystemInfo = Snapshot.NativeSystemInfo;
const TOSVersionInfo &OSVersionInfo = Snapshot.OSVersionInfo;
const TSessionKind &SessionKindFlags = Snapshot.SessionKindFlags;
const QString &MachineName = Snapshot.MachineName;
const QString &UserName = Snapshot.UserName;
const TVersionInfo &ProgramVersion = Snapshot.ProgramVersion;
const QString &OSVersionText = Snapshot.OSVersionText;
const QString &OSNameText = Snapshot.OSNameText;

void InitSystemInfo()
{
    if (Snapshot.Taken)
        return;
    Snapshot.Taken = true;
    // A 32-bit build on a 64-bit kernel is this platform's WOW64.
    const uint16_t native = ArchitectureOfMachine(KernelMachine());
    Snapshot.IsWow64 = sizeof(void *) == 4 &&
                       (native == PROCESSOR_ARCHITECTURE_AMD64 || native == PROCESSOR_ARCHITECTURE_ARM64);
    Snapshot.NativeSystemInfo.wProcessorArchitecture = native;
    Snapshot.SessionKindFlags = GetSessionKind();
    uint32_t numbers[3];
    if (ReleaseNumbers(KernelRelease(), numbers)) {
        Snapshot.OSVersionInfo.dwMajorVersion = numbers[0];
        Snapshot.OSVersionInfo.dwMinorVersion = numbers[1];
        Snapshot.OSVersionInfo.dwBuildNumber = numbers[2];
    }
    Snapshot.OSVersionInfo.wProductType = 1; // a workstation
    Snapshot.MachineName = GetMachineName();
    Snapshot.UserName = GetCurrentUserName();
    // The program's version is known even where the system cannot name the executable.
    FillProgramVersion(ExecutablePath(), Snapshot.ProgramVersion);
    Snapshot.OSVersionText = GetOSVersionText();
    Snapshot.OSNameText = GetOSNameText();
}

namespace {
// The snapshot is taken while the modules initialise, before main() runs.
struct TSnapshotAtStart {
    TSnapshotAtStart() { InitSystemInfo(); }
} SnapshotAtStart;
} // namespace

// The first label of the host name; only ASCII letters are raised, as NetBIOS names are.
QString GetMachineName()
{
    QString name = HostName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    for (QChar &c : name)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return name;
}

QString GetCurrentUserName()
{
    return UserNameOfId(EffectiveUserId());
}

// Only local accounts can be looked up here.
QString GetAccountSID(const QString &AMachineName, const QString &AAccountName)
{
    if (!AMachineName.isEmpty() && AMachineName.compare(GetMachineName(), Qt::CaseInsensitive) != 0)
        return QString();
    uint32_t uid = 0;
    if (!UserIdOfName(AAccountName, uid))
        return QString();
    return SidToText(UnixUserSid(uid));
}

QString SidToText(const TSecurityIdentifier &ASid)
{
    if (ASid.Revision != 1 || ASid.Authority > 0xFFFFFFFFFFFFULL || ASid.SubAuthorities.size() > 15)
        return QString();
    QString text = QStringLiteral("S-1-") + QString::number(ASid.Authority);
    for (uint32_t sub : ASid.SubAuthorities)
        text += QLatin1Char('-') + QString::number(sub);
    return text;
}

TSecurityIdentifier UnixUserSid(uint32_t AUid)
{
    TSecurityIdentifier sid;
    sid.Authority = 22;
    sid.SubAuthorities = {1, AUid};
    return sid;
}

bool IsAdministrator()
{
    return IsAdministratorOf(EffectiveUserId(), CurrentGroupNames());
}

bool IsAdministratorOf(uint32_t AUid, const QStringList &AGroupNames)
{
    if (AUid == 0)
        return true;
    for (const char *group : {"sudo", "wheel", "admin"})
        if (AGroupNames.contains(QLatin1String(group)))
            return true;
    return false;
}

TSessionKind GetSessionKind()
{
    return SessionKindOf(!qgetenv("SSH_CONNECTION").isEmpty(), FirmwareText("sys_vendor"),
                         FirmwareText("product_name"));
}

// The first machine test that holds sets its bit.
TSessionKind SessionKindOf(bool ARemote, const QString &ASysVendor, const QString &AProductName)
{
    TSessionKind flags = 0;
    if (Contains(ASysVendor, "VMware") || Contains(AProductName, "VMware"))
        flags = skVMWare;
    else if (Contains(AProductName, "VirtualBox") || Contains(ASysVendor, "innotek"))
        flags = skVirtualBox;
    else if (Contains(ASysVendor, "Microsoft") && Contains(AProductName, "Virtual Machine"))
        flags = skVirtualPC;
    else if (Contains(ASysVendor, "QEMU") || Contains(AProductName, "QEMU") || Contains(AProductName, "KVM") ||
             AProductName.startsWith(QLatin1String("Standard PC (")))
        flags = skQEMU;
    return flags | (ARemote ? skTerminal : skLocal);
}

QString SessionKindToText(TSessionKind AFlags)
{
    static const struct {
        TSessionKind Bit;
        const char *Text;
    } kTexts[] = {{skLocal, "Local"},         {skTerminal, "Terminal"},     {skCitrix, "Citrix"},
                  {skVMWare, "VMWare"},       {skVirtualPC, "VirtualPC"}, {skVirtualBox, "VirtualBox"},
                  {skQEMU, "QEMU"}};
    QStringList parts;
    for (const auto &t : kTexts)
        if (AFlags & t.Bit)
            parts.append(QLatin1String(t.Text));
    return parts.join(QLatin1Char('+'));
}

QString GetOSVersionText()
{
    return VersionTextOfRelease(KernelRelease());
}

QString VersionTextOfRelease(const QString &ARelease)
{
    uint32_t n[3];
    if (!ReleaseNumbers(ARelease, n))
        return QString();
    return QStringLiteral("%1.%2.%3").arg(n[0]).arg(n[1]).arg(n[2]);
}

uint32_t GetOSBuildNumber()
{
    uint32_t n[3];
    return ReleaseNumbers(KernelRelease(), n) ? n[2] : 0;
}

QString GetOSNameText()
{
    return OSNameOfRelease(ReadOsRelease(), ArchitectureOfMachine(KernelMachine()));
}

// Values are shell words: double quotes take backslash escapes, single quotes none.
QString OsReleaseValue(const QByteArray &AContent, const QString &AKey)
{
    QString result;
    const QByteArray key = AKey.toUtf8() + '=';
    for (const QByteArray &rawLine : AContent.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(key))
            continue;
        const QByteArray raw = line.mid(key.size());
        QByteArray value;
        char quote = 0;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else if (quote != '\'' && c == '\\' && i + 1 < raw.size()) {
                value += raw[++i];
            } else {
                value += c;
            }
        }
        result = QString::fromUtf8(value);
    }
    return result;
}

QString OSNameOfRelease(const QByteArray &AContent, uint16_t AArchitecture)
{
    QString name = OsReleaseValue(AContent, QStringLiteral("PRETTY_NAME"));
    if (name.isEmpty()) {
        name = OsReleaseValue(AContent, QStringLiteral("NAME"));
        const QString version = OsReleaseValue(AContent, QStringLiteral("VERSION_ID"));
        if (!name.isEmpty() && !version.isEmpty())
            name += QLatin1Char(' ') + version;
    }
    if (name.isEmpty())
        name = QStringLiteral("Linux"); // what os-release promises when it names nothing
    if (AArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        name += QStringLiteral(" x64");
    return ShortenOSName(name);
}

uint16_t ArchitectureOfMachine(const QString &AMachine)
{
    const QString m = AMachine.toLower();
    if (m == QLatin1String("x86_64") || m == QLatin1String("amd64"))
        return PROCESSOR_ARCHITECTURE_AMD64;
    if (m == QLatin1String("aarch64") || m == QLatin1String("arm64"))
        return PROCESSOR_ARCHITECTURE_ARM64;
    if (m == QLatin1String("x86") || (m.size() == 4 && m.startsWith(QLatin1Char('i')) && m.endsWith(QLatin1String("86"))))
        return PROCESSOR_ARCHITECTURE_INTEL;
    if (m == QLatin1String("ia64"))
        return PROCESSOR_ARCHITECTURE_IA64;
    if (m.startsWith(QLatin1String("arm")))
        return PROCESSOR_ARCHITECTURE_ARM;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

QString ShortenOSName(const QString &AText)
{
    static const struct {
        const char *From;
        const char *To;
    } kReplacements[] = {
        {"Service Pack ", "SP"}, {"Standard", "Std"}, {"Professional", "Pro"}, {"Enterprise", "Ent"},
        {"Edition", ""},         {"(R)", ""},         {"NULL", ""},           {"\xC2\xAE", ""},
        {"(TM)", " "},           {"Microsoft", ""},   {"Seven", "7"},
    };
    QString text = AText;
    for (const auto &r : kReplacements)
        text.replace(QString::fromUtf8(r.From), QString::fromUtf8(r.To), Qt::CaseInsensitive);
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (c != QLatin1Char(' ') || (!result.isEmpty() && !result.endsWith(QLatin1Char(' '))))
            result += c;
    if (result.endsWith(QLatin1Char(' ')))
        result.chop(1);
    return result;
}

void SetVersionTexts(TVersionInfo &AInfo)
{
    AInfo.FileVersion =
        QStringLiteral("%1.%2.%3.%4").arg(AInfo.Major).arg(AInfo.Minor).arg(AInfo.Release).arg(AInfo.Build);
    AInfo.ProductVersion =
        QStringLiteral("%1.%2.%3").arg(AInfo.ProductMajor).arg(AInfo.ProductMinor).arg(AInfo.ProductRelease);
    if (AInfo.PreReleaseBuild) {
        if (AInfo.Build != 0)
            AInfo.FileVersion = QStringLiteral("%1.%2.%3 BETA %4")
                                    .arg(AInfo.Major)
                                    .arg(AInfo.Minor)
                                    .arg(AInfo.Release)
                                    .arg(AInfo.Build);
        else
            AInfo.FileVersion += QStringLiteral(" BETA");
    }
}

namespace {
// The version information of this build, as the program's own executable carries it.
void FillProgramVersion(const QString &AFileName, TVersionInfo &AInfo)
{
    AInfo = TVersionInfo();
    AInfo.FileName = AFileName;
    AInfo.Major = AInfo.ProductMajor = NEVARO_VERSION_MAJOR;
    AInfo.Minor = AInfo.ProductMinor = NEVARO_VERSION_MINOR;
    AInfo.Release = AInfo.ProductRelease = NEVARO_VERSION_PATCH;
    AInfo.FileVersionText = AInfo.ProductVersionText = QStringLiteral(NEVARO_VERSION);
    AInfo.ProductName = QStringLiteral("Nevaro");
    AInfo.CompanyName = QStringLiteral("Nevaro developers");
    AInfo.Description = QStringLiteral("Nevaro web-browsing history viewer");
    AInfo.Copyright = QStringLiteral("Copyright (C) 2026 Nevaro developers");
    AInfo.InternalName = AInfo.OriginalFilename = QFileInfo(AFileName).fileName();
    AInfo.BuildTimestamp = QStringLiteral(NEVARO_BUILD_TIMESTAMP);
#ifdef NDEBUG
    AInfo.DebugBuild = false;
#else
    AInfo.DebugBuild = true;
#endif
    SetVersionTexts(AInfo);
}
} // namespace

// ELF files carry no version resource; the running program knows its own from the build.
bool ReadVersionInfo(const QString &AFileName, TVersionInfo &AInfo)
{
    TFileIdentity file, self;
    if (AFileName.isEmpty() || !GetFileIdentity(AFileName, file) || !GetFileIdentity(ExecutablePath(), self) ||
        !(file == self)) {
        AInfo = TVersionInfo();
        AInfo.FileName = AFileName;
        return false;
    }
    FillProgramVersion(AFileName, AInfo);
    return true;
}

QString EditionName(uint32_t AProductType)
{
    static const struct {
        uint32_t Type;
        const char *Text;
    } kEditions[] = {
        {1, "Ultimate"},
        {2, "Home Basic"},
        {3, "Home Premium"},
        {4, "Enterprise"},
        {5, "Home Basic N"},
        {6, "Business"},
        {7, "Standard Full"},
        {8, "Datacenter Full"},
        {9, "Small Business"},
        {10, "Enterprise Full"},
        {11, "Starter"},
        {12, "Datacenter Core"},
        {13, "Standard Core"},
        {14, "Enterprise Core"},
        {15, "Enterprise for Itanium-based Systems"},
        {16, "Business N"},
        {17, "Web Server Full"},
        {18, "HPC Edition"},
        {20, "Storage Server Express"},
        {21, "Storage Server Standard"},
        {22, "Storage Server Workgroup"},
        {23, "Storage Server Enterprise"},
        {24, "Essential Solutions"},
        {25, "Small Business Server Premium"},
        {26, "Home Premium N"},
        {27, "Enterprise N"},
        {28, "Ultimate N"},
        {29, "Web Server Core"},
        {30, "Windows Essential Business Server Management Server"},
        {31, "Windows Essential Business Server Security Server"},
        {32, "Windows Essential Business Server Messaging Server"},
        {33, "Foundation"},
        {35, "without Hyper-V for Windows Essential Server Solutions"},
        {36, "Standard without Hyper-V Full"},
        {37, "Datacenter without Hyper-V Full"},
        {38, "Enterprise without Hyper-V Full"},
        {39, "Datacenter without Hyper-V Core"},
        {40, "Standard without Hyper-V Core"},
        {41, "Enterprise without Hyper-V Core"},
        {42, "Microsoft Hyper-V Server"},
        {47, "Starter N"},
        {48, "Professional"},
        {49, "Professional N"},
        {50, "Small Business Essentials"},
        {51, "SB Solutions"},
        {52, "Solutions Premium"},
        {53, "Solutions Premium (core installation)"},
        {54, "SB Solutions EM"},
        {55, "SB Solutions EM"},
        {56, "MultiPoint"},
        {59, "Essential Solution Management"},
        {60, "Essential Solution Additional"},
        {61, "Essential Solution Management SVC"},
        {62, "Essential Solution Additional SVC"},
        {63, "Small Business Server Premium (core installation)"},
        {66, "Starter E"},
        {67, "Home Basic E"},
        {68, "Home Premium E"},
        {69, "Professional E"},
        {70, "Enterprise E"},
        {71, "Ultimate E"},
        {79, "Standard (evaluation installation)"},
        {98, "Home N"},
        {99, "Home China"},
        {100, "Home Single Language"},
        {101, "Home"},
        {103, "Professional with Media Center"},
        {104, "Mobile"},
        {121, "Education"},
        {122, "Education N"},
        {133, "Mobile Enterprise"},
    };
    for (const auto &e : kEditions)
        if (e.Type == AProductType)
            return QString::fromLatin1(e.Text);
    return QString();
}

namespace {
QString WindowsBaseName(const TWindowsVersionFacts &F)
{
    const bool server = F.ProductType >= 2;
    if (F.ProductMajor == 5 && F.ProductMinor == 0) {
        QString n = QStringLiteral("Windows 2000");
        if (F.ProductType > 1)
            n += (F.SuiteMask & 0x80)   ? QStringLiteral(" Datacenter Server")
                 : (F.SuiteMask & 0x02) ? QStringLiteral(" Advanced Server")
                                        : QStringLiteral(" Server");
        else
            n += QStringLiteral(" Professional");
        return n;
    }
    if (F.ProductMajor == 5 && F.ProductMinor == 1) {
        QString n = QStringLiteral("Windows XP");
        n += (F.SuiteMask & 0x200) ? QStringLiteral(" Home") : QStringLiteral(" Professional");
        if (F.MetricStarter)
            n += QStringLiteral(" Starter");
        else if (F.MetricTabletPC)
            n += QStringLiteral(" Tablet PC");
        else if (F.MetricMediaCenter)
            n += QStringLiteral(" Media Center");
        return n;
    }
    if (F.ProductMajor == 5 && F.ProductMinor == 2) {
        if (F.ProductType < 2 && F.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            return QStringLiteral("Windows XP Professional");
        if (F.MetricServerR2)
            return QStringLiteral("Windows Server 2003 R2");
        if (F.SuiteMask & 0x2000)
            return QStringLiteral("Windows Storage Server 2003");
        if (F.SuiteMask & 0x8000)
            return QStringLiteral("Windows Home Server");
        return QStringLiteral("Windows Server 2003");
    }
    if (F.ProductMajor == 6) {
        switch (F.ProductMinor) {
        case 0: return server ? QStringLiteral("Windows Server 2008") : QStringLiteral("Windows Vista");
        case 1: return server ? QStringLiteral("Windows Server 2008 R2") : QStringLiteral("Windows 7");
        case 2: return server ? QStringLiteral("Windows Server 2012") : QStringLiteral("Windows 8");
        case 3: return server ? QStringLiteral("Windows Server 2012 R2") : QStringLiteral("Windows 8.1");
        default: return QString();
        }
    }
    if (F.ProductMajor == 10) {
        if (F.ProductType == 1)
            return F.ProductRelease <= 20000 ? QStringLiteral("Windows 10") : QStringLiteral("Windows 11");
        return F.ProductRelease < 17663 ? QStringLiteral("Windows Server 2016") : QStringLiteral("Windows Server 2019");
    }
    return QString();
}
} // namespace

QString WindowsOSName(const TWindowsVersionFacts &AFacts)
{
    if (AFacts.WinPE)
        return QStringLiteral("WinPE");
    QString edition = AFacts.HasProductInfo ? EditionName(AFacts.ProductInfoType) : QString();
    if (edition.isEmpty()) {
        if (AFacts.SuiteMask & 0x40)
            edition = QStringLiteral("Embedded");
        else if (AFacts.SuiteMask & 0x02)
            edition = QStringLiteral("Enterprise");
    }
    QString name = WindowsBaseName(AFacts);
    if (!edition.isEmpty() && !name.contains(edition, Qt::CaseSensitive))
        name += QLatin1Char(' ') + edition;
    if (AFacts.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        name += QStringLiteral(" x64");
    return ShortenOSName(name);
}
