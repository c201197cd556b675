/*
 * Builds throwaway folder trees, points the Brave reader at them with ScanFiles and compares
 * Files() as an ordered list. A folder passed to ScanFiles selects the Windows layout below it,
 * while an empty string selects the Linux places below the home that ScopedHome sets up. The
 * history files hold just the letter x, since these tests stop after the scan and read no records.
 */
#include "readers/chromium/Zentu.QVT.Component.Brave.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

TEST(Brave, Identity)
{
    TQVT_Brave reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidBrave);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Brave"));
}

// Every profile of every channel: Default, the numbered ones, then those only Local State names;
// never the guest or system profile.
TEST(Brave, WindowsLayoutEveryProfileOfEveryChannel)
{
    QTemporaryDir base;
    const QString stable = base.path() + QStringLiteral("/BraveSoftware/Brave-Browser/User Data/");
    const QString nightly = base.path() + QStringLiteral("/BraveSoftware/Brave-Browser-Nightly/User Data/");
    for (const QString &f : {stable + "Default/History", stable + "Profile 1/History", stable + "Guest Profile/History",
                             stable + "System Profile/History", nightly + "Work/History"})
        WriteFile(f, "x");
    // Work is neither Default nor a numbered folder, so this entry is what leads the scan to it.
    WriteFile(nightly + "Local State",
              R"({"profile":{"info_cache":{"Work":{"name":"Day job"},"Guest Profile":{"name":"Guest"},"../Escape":{"name":"x"}}}})");
    WriteFile(base.path() + QStringLiteral("/BraveSoftware/Escape/History"), "x");
    TQVT_Brave reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), (QStringList{stable + "Default/History", stable + "Profile 1/History", nightly + "Work/History"}));
    // The stable channel has no Local State here, so the folder name serves as the profile name;
    // Work below gets its display name, Day job.
    EXPECT_EQ(reader.ProfileOf(stable + "Profile 1/History"), QStringLiteral("Profile 1"));
    EXPECT_EQ(reader.ProfileOf(nightly + "Work/History"), QStringLiteral("Day job"));
}

TEST(Brave, LinuxPlacesInOrder)
{
    ScopedHome home;
    const QStringList files{
        home.Path(QStringLiteral(".config/BraveSoftware/Brave-Browser/Default/History")),
        home.Path(QStringLiteral("snap/brave/current/.config/BraveSoftware/Brave-Browser/Default/History")),
        home.Path(QStringLiteral(".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/History")),
    };
    for (const QString &file : files)
        WriteFile(file, "x");
    TQVT_Brave reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), files);
}
