#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Session kind flags: at most one machine bit; exactly one of Local and Terminal.
enum : uint8_t {
    skLocal = 0x01,
    skVMWare = 0x02,
    skVirtualPC = 0x04,
    skVirtualBox = 0x08,
    skQEMU = 0x10,
    skTerminal = 0x20,
    skCitrix = 0x40,
};
using TSessionKind = uint8_t;

// Processor architectures as the Windows system information numbers them.
enum : uint16_t {
    PROCESSOR_ARCHITECTURE_INTEL = 0,
    PROCESSOR_ARCHITECTURE_ARM = 5,
    PROCESSOR_ARCHITECTURE_IA64 = 6,
    PROCESSOR_ARCHITECTURE_AMD64 = 9,
    PROCESSOR_ARCHITECTURE_ARM64 = 12,
    PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF,
};

// Only the architecture of the system information is used.
struct TSystemInfo {
    uint16_t wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
};

// The extended version record. Here it holds the kernel's release numbers (major, minor, patch
// as the build), a workstation product type and no platform identifier of Windows.
struct TOSVersionInfo {
    uint32_t dwMajorVersion = 0;
    uint32_t dwMinorVersion = 0;
    uint32_t dwBuildNumber = 0;
    uint32_t dwPlatformId = 0;
    QString szCSDVersion;
    uint16_t wServicePackMajor = 0;
    uint16_t wServicePackMinor = 0;
    uint16_t wSuiteMask = 0;
    uint8_t wProductType = 0;
};

// One file's version information.
struct TVersionInfo {
    QString FileName;
    QString FileVersion;
    QString ProductVersion;
    QString FileVersionText;
    QString ProductVersionText;
    QString ProductName;
    QString CompanyName;
    QString Description;
    QString Comments;
    QString Copyright;
    QString Trademarks;
    QString InternalName;
    QString OriginalFilename;
    uint32_t Major = 0, Minor = 0, Release = 0, Build = 0;
    uint32_t ProductMajor = 0, ProductMinor = 0, ProductRelease = 0, ProductBuild = 0;
    QString SpecialBuild;
    bool PreReleaseBuild = false;
    bool DebugBuild = false;
    bool PrivateBuild = false;
    QString BuildTimestamp;
};

// The start-up snapshot, read-only for everyone else. It is taken before main() runs (and
// InitSystemInfo() then finds it taken); it is never refreshed during a run.
extern const bool &IsWow64;
extern const TSystemInfo &NativeSystemInfo;
extern const TOSVersionInfo &OSVersionInfo;
extern const TSessionKind &SessionKindFlags;
extern const QString &MachineName;
extern const QString &UserName;
extern const TVersionInfo &ProgramVersion;
extern const QString &OSVersionText;
extern const QString &OSNameText;

void InitSystemInfo();

// Afresh on every call.
QString GetMachineName();
QString GetCurrentUserName();
QString GetAccountSID(const QString &AMachineName, const QString &AAccountName);
bool IsAdministrator();
TSessionKind GetSessionKind();
QString SessionKindToText(TSessionKind AFlags);
QString GetOSVersionText();
uint32_t GetOSBuildNumber();
QString GetOSNameText();
QString ShortenOSName(const QString &AText);

// The program's own executable gets the build's version; no other file carries version
// information here (false, with only FileName set).
bool ReadVersionInfo(const QString &AFileName, TVersionInfo &AInfo);
// FileVersion and ProductVersion from the numbers and the pre-release flag.
void SetVersionTexts(TVersionInfo &AInfo);

// A security identifier: revision 1, a 48-bit authority, up to 15 sub-authorities.
struct TSecurityIdentifier {
    uint8_t Revision = 1;
    uint64_t Authority = 0;
    QList<uint32_t> SubAuthorities;
};
// "S-1-5-18"; empty for an invalid identifier.
QString SidToText(const TSecurityIdentifier &ASid);

// ---- The decisions above as pure functions of the facts they read. ----

// A Unix user's identifier in the form Windows gives it: S-1-22-1-<uid>.
TSecurityIdentifier UnixUserSid(uint32_t AUid);
// True for the superuser and for members of the groups that may administer the machine.
bool IsAdministratorOf(uint32_t AUid, const QStringList &AGroupNames);
// The session kind from the remote-session test and the firmware's vendor and product names.
TSessionKind SessionKindOf(bool ARemote, const QString &ASysVendor, const QString &AProductName);
// "x.y.z" from the first three numbers of a kernel release; empty when it starts with none.
QString VersionTextOfRelease(const QString &ARelease);
// One value of an os-release file, its quoting and escapes undone; empty when absent.
QString OsReleaseValue(const QByteArray &AContent, const QString &AKey);
// The display name from an os-release file and the processor architecture.
QString OSNameOfRelease(const QByteArray &AContent, uint16_t AArchitecture);
// The architecture number of a kernel machine name ("x86_64" gives 9).
uint16_t ArchitectureOfMachine(const QString &AMachine);

// The edition text of a product type of the Windows product-information query; empty if unknown.
QString EditionName(uint32_t AProductType);

// What the Windows name decision reads.
struct TWindowsVersionFacts {
    bool WinPE = false;                  // the WinPE marker is present
    uint32_t ProductMajor = 0;           // kernel32.dll product version: M
    uint32_t ProductMinor = 0;           // m
    uint32_t ProductRelease = 0;         // B
    uint8_t ProductType = 0;             // T: 1 workstation, 2 domain controller, 3 server
    uint16_t SuiteMask = 0;              // S
    uint16_t ServicePackMajor = 0;
    uint16_t ServicePackMinor = 0;
    uint16_t ProcessorArchitecture = 0;  // 9 is x64
    bool HasProductInfo = false;         // the product-information query exists
    uint32_t ProductInfoType = 0;        // and answered this product type
    bool MetricStarter = false;          // system metric 0x58
    bool MetricTabletPC = false;         // 0x56
    bool MetricMediaCenter = false;      // 0x57
    bool MetricServerR2 = false;         // 0x59
};
// The Windows display name, shortened ("Windows 11 Pro x64").
QString WindowsOSName(const TWindowsVersionFacts &AFacts);
