#include "support/SystemInfo.h"
#include "tests/TestSupport.h"
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The output of a system tool, trimmed; the tests compare our answers with it.
QString Tool(const QString &AProgram, const QStringList &AArgs)
{
    QString out;
    if (RunProgram(AProgram, AArgs, &out) != 0)
        return QString();
    return out.trimmed();
}

} // namespace

struct TextCase {
    const char *input, *output;
};
const TextCase kShortenCases[] = {
    {"Microsoft Windows XP Professional Service Pack 3", "Windows XP Pro SP3"},
    {"Windows(R) Seven Enterprise Edition", "Windows 7 Ent"},
    {"Windows Server 2008 R2 Standard Full", "Windows Server 2008 R2 Std Full"},
    {"Microsoft\xC2\xAE Windows Server\xC2\xAE 2008 Standard", "Windows Server 2008 Std"},
    {"Windows(TM)7  NULL", "Windows 7"},
    {"windows xp PROFESSIONAL service pack 2", "windows xp Pro SP2"},
    {"Debian GNU/Linux 12 (bookworm) x64", "Debian GNU/Linux 12 (bookworm) x64"},
    {"", ""},
};

TEST(SystemInfoShortenOSName, Table)
{
    for (const auto &c : kShortenCases)
        EXPECT_EQ(ShortenOSName(QString::fromUtf8(c.input)), QString::fromUtf8(c.output)) << c.input;
}

TEST(SystemInfoSessionKindToText, Table)
{
    EXPECT_EQ(SessionKindToText(0x01), "Local");
    EXPECT_EQ(SessionKindToText(0x03), "Local+VMWare");
    EXPECT_EQ(SessionKindToText(0x60), "Terminal+Citrix");
    EXPECT_EQ(SessionKindToText(0x11), "Local+QEMU");
    EXPECT_EQ(SessionKindToText(0x2C), "Terminal+VirtualPC+VirtualBox");
    EXPECT_EQ(SessionKindToText(0), "");
}

struct SessionCase {
    bool remote;
    const char *vendor, *product;
    TSessionKind flags;
};
const SessionCase kSessionCases[] = {
    {false, "VMware, Inc.", "VMware Virtual Platform", 0x03},
    {false, "innotek GmbH", "VirtualBox", 0x09},
    {true, "Oracle Corporation", "VirtualBox", 0x28},
    {false, "Microsoft Corporation", "Virtual Machine", 0x05},
    {false, "QEMU", "Standard PC (Q35 + ICH9, 2009)", 0x11},
    {false, "Red Hat", "KVM", 0x11},
    {false, "Dell Inc.", "OptiPlex 7090", 0x01},
    {false, "Microsoft Corporation", "Surface Laptop 4", 0x01},
    {true, "", "", 0x20},
};

TEST(SystemInfoGetSessionKind, FromFacts)
{
    for (const auto &c : kSessionCases)
        EXPECT_EQ(SessionKindOf(c.remote, c.vendor, c.product), c.flags) << c.vendor << " / " << c.product;
}

TEST(SystemInfoGetSessionKind, RemoteWhenSshConnectionIsSet)
{
    {
        ScopedEnv ssh("SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22");
        const TSessionKind k = GetSessionKind();
        EXPECT_TRUE(k & skTerminal);
        EXPECT_FALSE(k & skLocal);
    }
    {
        ScopedEnv ssh("SSH_CONNECTION", nullptr);
        const TSessionKind k = GetSessionKind();
        EXPECT_TRUE(k & skLocal);
        EXPECT_FALSE(k & skTerminal);
        // The machine bit is what the firmware's names say.
        auto read = [](const char *name) {
            QFile f(QStringLiteral("/sys/class/dmi/id/") + name);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
        };
        EXPECT_EQ(k, SessionKindOf(false, read("sys_vendor"), read("product_name")));
    }
}

TEST(SystemInfoSidToText, Forms)
{
    TSecurityIdentifier system;
    system.Authority = 5;
    system.SubAuthorities = {18};
    EXPECT_EQ(SidToText(system), "S-1-5-18");
    TSecurityIdentifier admins;
    admins.Authority = 5;
    admins.SubAuthorities = {32, 544};
    EXPECT_EQ(SidToText(admins), "S-1-5-32-544");
    TSecurityIdentifier wide;
    wide.Authority = 0xFFFFFFFFFFFFULL;
    wide.SubAuthorities = {4294967295u};
    EXPECT_EQ(SidToText(wide), "S-1-281474976710655-4294967295");
    EXPECT_EQ(SidToText(UnixUserSid(1000)), "S-1-22-1-1000");

    TSecurityIdentifier bad = system;
    bad.Authority = 1ULL << 48;
    EXPECT_EQ(SidToText(bad), "");
    bad = system;
    bad.Revision = 2;
    EXPECT_EQ(SidToText(bad), "");
    bad = system;
    bad.SubAuthorities = QList<uint32_t>(16, 1);
    EXPECT_EQ(SidToText(bad), "");
}

TEST(SystemInfoAccounts, AgreeWithTheIdTool)
{
    const QString user = Tool("id", {"-un"});
    const QString uid = Tool("id", {"-u"});
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_EQ(GetCurrentUserName(), user);
    EXPECT_EQ(GetAccountSID(QString(), user), "S-1-22-1-" + uid);
    EXPECT_EQ(GetAccountSID(GetMachineName().toLower(), user), "S-1-22-1-" + uid);
    EXPECT_EQ(GetAccountSID(QString(), "no-such-user-nevaro"), "");
    EXPECT_EQ(GetAccountSID("SOME-OTHER-MACHINE", user), "");
    EXPECT_EQ(GetAccountSID(QString(), QString()), "");
}

TEST(SystemInfoIsAdministrator, FromFacts)
{
    EXPECT_TRUE(IsAdministratorOf(0, {}));
    EXPECT_TRUE(IsAdministratorOf(1000, {"users", "sudo"}));
    EXPECT_TRUE(IsAdministratorOf(1000, {"wheel"}));
    EXPECT_TRUE(IsAdministratorOf(1000, {"admin"}));
    EXPECT_FALSE(IsAdministratorOf(1000, {"adm", "sudoers", "users"}));
    EXPECT_FALSE(IsAdministratorOf(1000, {}));
}

TEST(SystemInfoIsAdministrator, AgreesWithTheIdTool)
{
    const QString user = Tool("id", {"-un"});
    QStringList groups = Tool("id", {"-Gn"}).split(' ', Qt::SkipEmptyParts);
    groups += Tool("id", {"-Gn", user}).split(' ', Qt::SkipEmptyParts);
    EXPECT_EQ(IsAdministrator(), IsAdministratorOf(Tool("id", {"-u"}).toUInt(), groups));
}

TEST(SystemInfoGetMachineName, FirstLabelInUpperCase)
{
    const QString host = Tool("uname", {"-n"});
    ASSERT_FALSE(host.isEmpty());
    EXPECT_EQ(GetMachineName(), host.section('.', 0, 0).toUpper());
}

struct ReleaseCase {
    const char *release, *text;
};
const ReleaseCase kReleaseCases[] = {
    {"6.1.0-18-amd64", "6.1.0"}, {"5.10", "5.10.0"},  {"4.19.94-ti-r42", "4.19.94"}, {"6.8.0.1-x", "6.8.0"},
    {"6", "6.0.0"},              {"6.1-rc1", "6.1.0"}, {"6..1", "6.0.0"},            {"abc", ""},
    {"", ""},
};

TEST(SystemInfoGetOSVersionText, FirstThreeNumbersOfTheRelease)
{
    for (const auto &c : kReleaseCases)
        EXPECT_EQ(VersionTextOfRelease(c.release), c.text) << c.release;
    EXPECT_EQ(GetOSVersionText(), VersionTextOfRelease(Tool("uname", {"-r"})));
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(GetOSVersionText()).hasMatch());
    EXPECT_EQ(QString::number(GetOSBuildNumber()), GetOSVersionText().section('.', 2, 2));
}

TEST(SystemInfoGetOSNameText, OsReleaseValues)
{
    const QByteArray content = "# comment\n"
                               "NAME=\"Debian GNU/Linux\"\n"
                               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                               "VERSION_ID='12'\n"
                               "ID=debian\n"
                               "ESCAPED=\"a \\\"q\\\" \\\\ b\"\n";
    EXPECT_EQ(OsReleaseValue(content, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(OsReleaseValue(content, "VERSION_ID"), "12");
    EXPECT_EQ(OsReleaseValue(content, "ID"), "debian");
    EXPECT_EQ(OsReleaseValue(content, "ESCAPED"), "a \"q\" \\ b");
    EXPECT_EQ(OsReleaseValue(content, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(OsReleaseValue(content, "MISSING"), "");

    EXPECT_EQ(OSNameOfRelease(content, PROCESSOR_ARCHITECTURE_AMD64), "Debian GNU/Linux 12 (bookworm) x64");
    EXPECT_EQ(OSNameOfRelease(content, PROCESSOR_ARCHITECTURE_ARM64), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(OSNameOfRelease("NAME=\"Fedora Linux\"\nVERSION_ID=39\n", PROCESSOR_ARCHITECTURE_AMD64),
              "Fedora Linux 39 x64");
    EXPECT_EQ(OSNameOfRelease("PRETTY_NAME=\"SUSE Linux Enterprise Server 15 SP5\"\n", 0),
              "SUSE Linux Ent Server 15 SP5");
    EXPECT_EQ(OSNameOfRelease(QByteArray(), PROCESSOR_ARCHITECTURE_AMD64), "Linux x64");
}

TEST(SystemInfoGetOSNameText, AgreesWithTheShell)
{
    const QString pretty = Tool("sh", {"-c", ". /etc/os-release 2>/dev/null || . /usr/lib/os-release; "
                                             "echo \"$PRETTY_NAME\""});
    if (pretty.isEmpty())
        GTEST_SKIP() << "no os-release with PRETTY_NAME here";
    const QString suffix = Tool("uname", {"-m"}) == "x86_64" ? " x64" : "";
    EXPECT_EQ(GetOSNameText(), ShortenOSName(pretty + suffix));
}

TEST(SystemInfoArchitectureOfMachine, Table)
{
    EXPECT_EQ(ArchitectureOfMachine("x86_64"), PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(ArchitectureOfMachine("i686"), PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(ArchitectureOfMachine("aarch64"), PROCESSOR_ARCHITECTURE_ARM64);
    EXPECT_EQ(ArchitectureOfMachine("armv7l"), PROCESSOR_ARCHITECTURE_ARM);
    EXPECT_EQ(ArchitectureOfMachine("riscv64"), PROCESSOR_ARCHITECTURE_UNKNOWN);
}

TEST(SystemInfoEditionName, Table)
{
    EXPECT_EQ(EditionName(48), "Professional");
    EXPECT_EQ(EditionName(1), "Ultimate");
    EXPECT_EQ(EditionName(54), "SB Solutions EM");
    EXPECT_EQ(EditionName(55), "SB Solutions EM");
    EXPECT_EQ(EditionName(133), "Mobile Enterprise");
    EXPECT_EQ(EditionName(0), "");
    EXPECT_EQ(EditionName(19), "");
    EXPECT_EQ(EditionName(134), "");
}

namespace {
TWindowsVersionFacts Win(uint32_t M, uint32_t m, uint32_t B, uint8_t T, uint16_t arch, int productInfo = -1,
                         uint16_t suite = 0)
{
    TWindowsVersionFacts f;
    f.ProductMajor = M;
    f.ProductMinor = m;
    f.ProductRelease = B;
    f.ProductType = T;
    f.ProcessorArchitecture = arch;
    f.HasProductInfo = productInfo >= 0;
    f.ProductInfoType = productInfo >= 0 ? uint32_t(productInfo) : 0;
    f.SuiteMask = suite;
    return f;
}
} // namespace

TEST(SystemInfoWindowsOSName, Table)
{
    struct {
        TWindowsVersionFacts facts;
        const char *name;
    } cases[] = {
        {Win(10, 0, 22621, 1, 9, 48), "Windows 11 Pro x64"},
        {Win(10, 0, 19045, 1, 0, 101), "Windows 10 Home"},
        {Win(10, 0, 20000, 1, 9, 4), "Windows 10 Ent x64"},
        {Win(10, 0, 17763, 3, 9, 8), "Windows Server 2019 Datacenter Full x64"},
        {Win(10, 0, 14393, 3, 9, 7), "Windows Server 2016 Std Full x64"},
        {Win(6, 0, 6002, 1, 0, 1), "Windows Vista Ultimate"},
        {Win(6, 1, 7601, 1, 9, 4), "Windows 7 Ent x64"},
        {Win(6, 1, 7601, 1, 0, -1, 0x40), "Windows 7 Embedded"},
        {Win(6, 3, 9600, 1, 0, 48), "Windows 8.1 Pro"},
        {Win(6, 3, 9600, 3, 9, 8), "Windows Server 2012 R2 Datacenter Full x64"},
        {Win(5, 1, 2600, 1, 0), "Windows XP Pro"},
        {Win(5, 1, 2600, 1, 0, -1, 0x200), "Windows XP Home"},
        {Win(5, 1, 2600, 1, 0, 48), "Windows XP Pro"}, // the edition is already in the name
        {Win(5, 2, 3790, 1, 9), "Windows XP Pro x64"},
        {Win(5, 2, 3790, 3, 0), "Windows Server 2003"},
        {Win(5, 2, 3790, 3, 0, -1, 0x2000), "Windows Storage Server 2003"},
        {Win(5, 2, 3790, 3, 0, -1, 0x8000), "Windows Home Server"},
        {Win(5, 0, 2195, 1, 0), "Windows 2000 Pro"},
        {Win(5, 0, 2195, 3, 0, -1, 0x80), "Windows 2000 Datacenter Server"},
        {Win(5, 0, 2195, 3, 0, -1, 0x02), "Windows 2000 Advanced Server Ent"},
        {Win(6, 4, 0, 1, 0), ""},
        {Win(4, 0, 1381, 1, 9), "x64"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowsOSName(c.facts), c.name) << c.name;

    TWindowsVersionFacts xp = Win(5, 1, 2600, 1, 0);
    xp.MetricTabletPC = xp.MetricMediaCenter = true;
    EXPECT_EQ(WindowsOSName(xp), "Windows XP Pro Tablet PC");
    xp.MetricStarter = true;
    EXPECT_EQ(WindowsOSName(xp), "Windows XP Pro Starter");
    TWindowsVersionFacts r2 = Win(5, 2, 3790, 3, 0, -1, 0x02);
    r2.MetricServerR2 = true;
    EXPECT_EQ(WindowsOSName(r2), "Windows Server 2003 R2 Ent");
    TWindowsVersionFacts pe = Win(10, 0, 22621, 1, 9, 48);
    pe.WinPE = true;
    EXPECT_EQ(WindowsOSName(pe), "WinPE");
}

TEST(SystemInfoReadVersionInfo, PreReleaseForms)
{
    TVersionInfo v;
    v.Major = 1, v.Minor = 2, v.Release = 3, v.Build = 4;
    v.ProductMajor = 1, v.ProductMinor = 2, v.ProductRelease = 3, v.ProductBuild = 9;
    SetVersionTexts(v);
    EXPECT_EQ(v.FileVersion, "1.2.3.4");
    EXPECT_EQ(v.ProductVersion, "1.2.3");
    v.PreReleaseBuild = true;
    v.Build = 7;
    SetVersionTexts(v);
    EXPECT_EQ(v.FileVersion, "1.2.3 BETA 7");
    v.Build = 0;
    SetVersionTexts(v);
    EXPECT_EQ(v.FileVersion, "1.2.3.0 BETA");
}

TEST(SystemInfoReadVersionInfo, OnlyTheRunningProgramHasOne)
{
    TVersionInfo v;
    v.ProductName = "stale";
    EXPECT_FALSE(ReadVersionInfo("/bin/sh", v));
    EXPECT_EQ(v.FileName, "/bin/sh");
    EXPECT_TRUE(v.FileVersion.isEmpty());
    EXPECT_TRUE(v.ProductName.isEmpty());
    EXPECT_EQ(v.Major, 0u);
    EXPECT_FALSE(ReadVersionInfo("/no/such/file", v));

    const QString self = QCoreApplication::applicationFilePath();
    ASSERT_TRUE(ReadVersionInfo(self, v));
    EXPECT_EQ(v.FileName, self);
    EXPECT_EQ(v.ProductName, "Nevaro");
    EXPECT_EQ(v.Major, uint32_t(NEVARO_VERSION_MAJOR));
    EXPECT_EQ(v.Minor, uint32_t(NEVARO_VERSION_MINOR));
    EXPECT_EQ(v.Release, uint32_t(NEVARO_VERSION_PATCH));
    EXPECT_EQ(v.FileVersion, QStringLiteral(NEVARO_VERSION ".0"));
    EXPECT_EQ(v.ProductVersion, QStringLiteral(NEVARO_VERSION));
    EXPECT_FALSE(v.Copyright.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC$"))
                    .match(v.BuildTimestamp)
                    .hasMatch())
        << v.BuildTimestamp.toStdString();
}

TEST(SystemInfoSnapshot, TakenAtStartAndConsistent)
{
    InitSystemInfo(); // already taken: changes nothing
    EXPECT_EQ(MachineName, GetMachineName());
    EXPECT_FALSE(MachineName.isEmpty());
    EXPECT_EQ(UserName, GetCurrentUserName());
    EXPECT_EQ(OSVersionText, GetOSVersionText());
    EXPECT_EQ(OSNameText, GetOSNameText());
    EXPECT_EQ(NativeSystemInfo.wProcessorArchitecture, ArchitectureOfMachine(Tool("uname", {"-m"})));
    EXPECT_EQ(IsWow64, false);
    EXPECT_EQ(ProgramVersion.ProductName, "Nevaro");
    EXPECT_EQ(ProgramVersion.FileVersion, QStringLiteral(NEVARO_VERSION ".0"));
    EXPECT_EQ(OSVersionInfo.dwMajorVersion, OSVersionText.section('.', 0, 0).toUInt());
    EXPECT_EQ(OSVersionInfo.wProductType, 1);
    const TSessionKind machineBits = SessionKindFlags & (skVMWare | skVirtualPC | skVirtualBox | skQEMU);
    EXPECT_EQ(machineBits & (machineBits - 1), 0) << "at most one machine bit";
    EXPECT_NE(bool(SessionKindFlags & skLocal), bool(SessionKindFlags & skTerminal));
}
