#include "readers/Zentu.QVT.Component.EdgeChromium.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

TEST(EdgeChromium, Identity)
{
    TQVT_EdgeChromium reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidEdgeChromium);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Edge-Chromium"));
}

// Default first, then Profile 0 to Profile 255 ascending, missing numbers skipped, 256 never.
TEST(EdgeChromium, DefaultThenProfilesInOrder)
{
    QTemporaryDir base;
    const QString data = base.path() + QStringLiteral("/Microsoft/Edge/User Data/");
    QStringList expected{data + QStringLiteral("Default/History")};
    for (int n : {0, 1, 2, 10, 99, 255})
        expected << data + QStringLiteral("Profile %1/History").arg(n);
    for (const QString &file : expected)
        WriteFile(file, "x");
    WriteFile(data + QStringLiteral("Profile 256/History"), "x");
    WriteFile(data + QStringLiteral("Profile -1/History"), "x");
    WriteFile(data + QStringLiteral("Guest Profile/History"), "x");
    TQVT_EdgeChromium reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), expected);
}

TEST(EdgeChromium, LinuxPlacesInOrder)
{
    ScopedHome home;
    const QStringList files{
        home.Path(QStringLiteral(".config/microsoft-edge/Default/History")),
        home.Path(QStringLiteral(".config/microsoft-edge/Profile 3/History")),
        home.Path(QStringLiteral(".config/microsoft-edge-beta/Default/History")),
        home.Path(QStringLiteral(".config/microsoft-edge-dev/Profile 0/History")),
        home.Path(QStringLiteral(".var/app/com.microsoft.Edge/config/microsoft-edge/Default/History")),
    };
    for (const QString &file : files)
        WriteFile(file, "x");
    TQVT_EdgeChromium reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), files);
}
