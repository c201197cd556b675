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

TEST(Brave, WindowsLayoutDefaultOnly)
{
    QTemporaryDir base;
    const QString file = base.path() + QStringLiteral("/BraveSoftware/Brave-Browser/User Data/Default/History");
    WriteFile(file, "x");
    WriteFile(base.path() + QStringLiteral("/BraveSoftware/Brave-Browser/User Data/Profile 1/History"), "x");
    TQVT_Brave reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), QStringList{file});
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
