#include "readers/Zentu.QVT.Component.Vivaldi.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

TEST(Vivaldi, Identity)
{
    TQVT_Vivaldi reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidVivaldi);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Vivaldi"));
}

// The folder given is the one searched, nothing appended and no subfolder; only "History" matches.
TEST(Vivaldi, GivenFolderIsSearchedItself)
{
    QTemporaryDir base;
    const QString file = base.path() + QStringLiteral("/History");
    WriteFile(file, "x");
    WriteFile(base.path() + QStringLiteral("/History-journal"), "x");
    WriteFile(base.path() + QStringLiteral("/History.bak"), "x");
    WriteFile(base.path() + QStringLiteral("/global_history.dat"), "x");
    WriteFile(base.path() + QStringLiteral("/Default/History"), "x");
    TQVT_Vivaldi reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), QStringList{file});
    EXPECT_FALSE(reader.CopyBesideSource());
}

TEST(Vivaldi, LinuxPlaces)
{
    ScopedHome home;
    const QStringList files{home.Path(QStringLiteral(".config/vivaldi/Default/History")),
                            home.Path(QStringLiteral(".config/vivaldi-snapshot/Default/History"))};
    for (const QString &file : files)
        WriteFile(file, "x");
    TQVT_Vivaldi reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), files);
    EXPECT_TRUE(reader.CopyBesideSource());
}
