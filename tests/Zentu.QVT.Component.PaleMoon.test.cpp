#include "readers/Zentu.QVT.Component.PaleMoon.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

TEST(PaleMoon, WindowsLayout)
{
    QTemporaryDir base;
    const QString root = base.path() + QStringLiteral("/Moonchild Productions/Pale Moon/");
    WriteFile(root + QStringLiteral("profiles.ini"), "[Profile0]\nPath=Profiles/x.default\n");
    WriteFile(root + QStringLiteral("Profiles/x.default/places.sqlite"), "x");
    TQVT_PaleMoon reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), QStringList{root + QStringLiteral("Profiles/x.default/places.sqlite")});
}

TEST(PaleMoon, LinuxPlace)
{
    ScopedHome home;
    const QString root = home.Path(QStringLiteral(".moonchild productions/pale moon/"));
    WriteFile(root + QStringLiteral("profiles.ini"), "[Profile0]\nPath=x.default\n");
    WriteFile(root + QStringLiteral("x.default/places.sqlite"), "x");
    TQVT_PaleMoon reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), QStringList{root + QStringLiteral("x.default/places.sqlite")});
}

// A profile holding only an old history.dat gives an empty list: only Firefox reads Mork files.
TEST(PaleMoon, NoMorkFallback)
{
    ScopedHome home;
    const QString root = home.Path(QStringLiteral(".moonchild productions/pale moon/"));
    WriteFile(root + QStringLiteral("profiles.ini"), "[Profile0]\nPath=x.default\n");
    WriteFile(root + QStringLiteral("x.default/history.dat"),
              MorkFile("<(B1=https://mork/)>[A1(^82^B1)(^86=1)]"));
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/profiles.ini")), "[Profile0]\nPath=x.default\n");
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/x.default/history.dat")),
              MorkFile("<(B1=https://mork/)>[A1(^82^B1)(^86=1)]"));
    TQVT_PaleMoon reader(nullptr);
    reader.ScanFiles(QString());
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 0);
    EXPECT_FALSE(reader.DataAvailable());
}
