#include "readers/mozilla/Zentu.QVT.Component.Firefox.h"
#include "readers/mozilla/Zentu.QVT.Lib.Mork.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

namespace {
const QByteArray kMorkBody = "<(80=LE)(B1=https://mork.example/)>\n"
                             "{1:^80 {(k^81:c)(s=9)[1(^BA=LE)]}\n"
                             "  [-A8(^82^B1)(^84=1183456789000000)(^86=3)]}\n";

void MakePlaces(const QString &APath, const char *AUrl, qint64 ATime = 1600000000000000)
{
    TestDb db(APath);
    db.Exec(kFirefoxSchema);
    db.Exec(QStringLiteral("INSERT INTO moz_places(id,url,title,visit_count) VALUES(1,'%1','T',1);"
                           "INSERT INTO moz_historyvisits(place_id,visit_date) VALUES(1,%2)")
                .arg(QLatin1String(AUrl))
                .arg(ATime));
}
} // namespace

// Path=Profiles/abc.default under the base C:\R\ lists C:\R\Mozilla\Firefox\Profiles\abc.default\places.sqlite.
TEST(Firefox, WindowsLayoutRelativeProfile)
{
    QTemporaryDir base;
    const QString firefox = base.path() + QStringLiteral("/Mozilla/Firefox/");
    WriteFile(firefox + QStringLiteral("profiles.ini"),
              "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\n"
              "Path=Profiles/abc.default\r\nDefault=1\r\n");
    WriteFile(firefox + QStringLiteral("Profiles/abc.default/places.sqlite"), "x");
    TQVT_Firefox reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), QStringList{firefox + QStringLiteral("Profiles/abc.default/places.sqlite")});
    EXPECT_FALSE(reader.RemovesOldCopies());
}

// Profile0 and Profile2 without Profile1: only Profile0. A missing profile folder is skipped;
// section and key names are matched without regard to case; junk lines are passed over.
TEST(Firefox, WindowsLayoutContiguousProfilesOnly)
{
    QTemporaryDir base;
    const QString firefox = base.path() + QStringLiteral("/mozilla/firefox/");
    WriteFile(firefox + QStringLiteral("Profiles.INI"),
              "junk without equals\n[PROFILE0]\nPATH=Profiles\\one\n=no key\n[profile1]\npath=Profiles/missing\n"
              "[Profile2]\nPath=Profiles/three\n[Profile3]\nPath=Profiles/two\n[Profile5]\nPath=Profiles/five\n");
    for (const char *p : {"Profiles/one", "Profiles/two", "Profiles/three", "Profiles/five"})
        WriteFile(firefox + QLatin1String(p) + QStringLiteral("/places.sqlite"), "x");
    TQVT_Firefox reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), (QStringList{firefox + QStringLiteral("Profiles/one/places.sqlite"),
                                           firefox + QStringLiteral("Profiles/three/places.sqlite"),
                                           firefox + QStringLiteral("Profiles/two/places.sqlite")}));
}

// A path that holds ":" is used unchanged, without the Mozilla root; here such a path can name a
// file only when it is absolute on this system (a Windows drive path names nothing).
TEST(Firefox, WindowsLayoutPathWithColonIsAbsolute)
{
    QTemporaryDir base;
    const QString outside = base.path() + QStringLiteral("/elsewhere/odd:name");
    const QString firefox = base.path() + QStringLiteral("/Mozilla/Firefox/");
    WriteFile(outside + QStringLiteral("/places.sqlite"), "x");
    WriteFile(firefox + QStringLiteral("C:/Users/x/places.sqlite"), "x");
    WriteFile(firefox + QStringLiteral("profiles.ini"),
              QStringLiteral("[Profile0]\nPath=%1\n[Profile1]\nPath=C:\\Users\\x\n[Profile2]\nIsRelative=0\nPath=%2\n")
                  .arg(outside, outside)
                  .toUtf8());
    TQVT_Firefox reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), (QStringList{outside + QStringLiteral("/places.sqlite"),
                                           outside + QStringLiteral("/places.sqlite")}));
}

TEST(Firefox, NoProfilesIniLeavesFilesEmpty)
{
    QTemporaryDir base;
    TQVT_Firefox reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_TRUE(reader.Files().isEmpty());
}

// Relative to the folder of that profiles.ini, absolute when the path starts with "/".
TEST(Firefox, LinuxPlaces)
{
    ScopedHome home;
    const QString own = home.Path(QStringLiteral(".mozilla/firefox/"));
    const QString snap = home.Path(QStringLiteral("snap/firefox/common/.mozilla/firefox/"));
    const QString absolute = home.Path(QStringLiteral("custom/profile"));
    WriteFile(own + QStringLiteral("profiles.ini"),
              QStringLiteral("[Profile0]\nName=a\nIsRelative=1\nPath=a1b2.default-release\n\n"
                             "[Profile1]\nIsRelative=0\nPath=%1\n").arg(absolute).toUtf8());
    WriteFile(snap + QStringLiteral("profiles.ini"), "[Profile0]\nPath=s.default\n");
    WriteFile(own + QStringLiteral("a1b2.default-release/places.sqlite"), "x");
    WriteFile(absolute + QStringLiteral("/places.sqlite"), "x");
    WriteFile(snap + QStringLiteral("s.default/places.sqlite"), "x");
    TQVT_Firefox reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), (QStringList{own + QStringLiteral("a1b2.default-release/places.sqlite"),
                                           absolute + QStringLiteral("/places.sqlite"),
                                           snap + QStringLiteral("s.default/places.sqlite")}));
    EXPECT_TRUE(reader.RemovesOldCopies());
}

// Each record carries its profile's Name from profiles.ini (in UTF-8; the first Name of a
// section wins, its case and quotes as Windows reads them).
TEST(Firefox, EveryListedProfileIsRead)
{
    QTemporaryDir base, temp;
    const QString firefox = base.path() + QStringLiteral("/Mozilla/Firefox/");
    WriteFile(firefox + QStringLiteral("profiles.ini"), "[Profile0]\nNAME=\"alpha\"\nName=not this\nPath=Profiles/a\n"
                                                         "[Profile1]\nPath=Profiles/b\nName=\xD0\x91\xD0\xB5\xD1\x82\xD0\xB0\n");
    // b's visit is the newer, so the sorted list shows that b was read too.
    MakePlaces(firefox + QStringLiteral("Profiles/a/places.sqlite"), "https://a/", 1600000000000000);
    MakePlaces(firefox + QStringLiteral("Profiles/b/places.sqlite"), "https://b/", 1600000009000000);
    const QStringList before = Listing(base.path());
    TQVT_Firefox reader(nullptr);
    reader.SetTemp(temp.path());
    reader.ScanFiles(base.path());
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://a/"));
    EXPECT_EQ(reader.RecordAt(1).URL, QStringLiteral("https://b/"));
    EXPECT_EQ(reader.RecordAt(0).Profile, QStringLiteral("alpha"));
    EXPECT_EQ(reader.RecordAt(1).Profile, QStringLiteral("Бета"));
    EXPECT_EQ(Listing(base.path()), before);
    EXPECT_TRUE(Listing(temp.path()).isEmpty());
}

// No places.sqlite anywhere, an old history.dat in a profile: the Mork file is read, its records
// carry the Firefox identifier.
TEST(Firefox, MorkFallbackWhenNoDatabaseIsListed)
{
    ScopedHome home;
    const QString own = home.Path(QStringLiteral(".mozilla/firefox/"));
    WriteFile(own + QStringLiteral("profiles.ini"), "[Profile0]\nPath=old.default\nName=old\n");
    WriteFile(own + QStringLiteral("old.default/history.dat"), MorkFile(kMorkBody));
    TQVT_Firefox reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_TRUE(reader.Files().isEmpty());
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://mork.example/"));
    EXPECT_EQ(reader.RecordAt(0).Browser, bidFirefox);
    EXPECT_EQ(reader.RecordAt(0)._ID, QStringLiteral("A8"));
    EXPECT_EQ(reader.RecordAt(0).Profile, QStringLiteral("old"));
    EXPECT_TRUE(reader.DataAvailable());
    EXPECT_EQ(reader.Mork()->RecordCount(), 0);
    EXPECT_TRUE(reader.Mork()->Files().isEmpty());
}

// A Windows profile being examined gives its own history.dat, not the examiner's.
TEST(Firefox, MorkFallbackOfAnExaminedProfile)
{
    ScopedHome home;
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/profiles.ini")), "[Profile0]\nPath=mine\n");
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/mine/history.dat")),
              MorkFile("<(B1=https://examiner/)>[A1(^82^B1)(^86=1)]"));
    QTemporaryDir base;
    const QString firefox = base.path() + QStringLiteral("/Mozilla/Firefox/");
    WriteFile(firefox + QStringLiteral("profiles.ini"), "[Profile0]\nPath=Profiles/old\n");
    WriteFile(firefox + QStringLiteral("Profiles/old/history.dat"), MorkFile(kMorkBody));
    TQVT_Firefox reader(nullptr);
    reader.ScanFiles(base.path());
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://mork.example/"));
}

TEST(Firefox, NoMorkWhenADatabaseIsListed)
{
    ScopedHome home;
    QTemporaryDir temp;
    const QString own = home.Path(QStringLiteral(".mozilla/firefox/"));
    WriteFile(own + QStringLiteral("profiles.ini"), "[Profile0]\nPath=p\n");
    WriteFile(own + QStringLiteral("p/history.dat"), MorkFile(kMorkBody));
    MakePlaces(own + QStringLiteral("p/places.sqlite"), "https://places/");
    TQVT_Firefox reader(nullptr);
    reader.SetTemp(temp.path());
    reader.ScanFiles(QString());
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://places/"));

    // Without the library the database is skipped, and still no Mork: Files is not empty.
    SetSQLiteLibraryWithdrawn(true);
    struct Restore {
        ~Restore() { SetSQLiteLibraryWithdrawn(false); }
    } restore;
    TQVT_Firefox without(nullptr);
    without.ScanFiles(QString());
    without.RefreshData();
    EXPECT_EQ(without.RecordCount(), 0);
    EXPECT_FALSE(without.DataAvailable());
}
