/*
 * Checks which Edge profiles the reader lists, in which order, and that the databases of several
 * profiles end up in one record list. The scan tests write placeholder files and compare Files()
 * exactly, so a missing, extra or misplaced path fails. The reading test goes on from ScanFiles to
 * RefreshData with real databases, and relies on records following the order of the file list.
 */
#include "readers/chromium/Zentu.QVT.Component.EdgeChromium.h"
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
    // The gaps show that the search does not stop at the first missing number. Having 10 after 2
    // asks for numeric order, as sorting by text would put Profile 10 before Profile 2.
    for (int n : {0, 1, 2, 10, 99, 255})
        expected << data + QStringLiteral("Profile %1/History").arg(n);
    for (const QString &file : expected)
        WriteFile(file, "x");
    // These lie just outside the accepted range of 0 to 255 on both sides, plus a named folder
    // that is not a numbered profile.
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

// Every profile's database is read; nothing is left in the temporary folder or beside the files.
TEST(EdgeChromium, SeveralProfilesAreRead)
{
    QTemporaryDir base, temp;
    const QString data = base.path() + QStringLiteral("/Microsoft/Edge/User Data/");
    const char *profiles[] = {"Default", "Profile 1", "Profile 7"};
    int n = 0;
    for (const char *profile : profiles) {
        ++n;
        TestDb db(data + QLatin1String(profile) + QStringLiteral("/History"));
        db.Exec(kChromeSchema);
        db.Exec(QStringLiteral("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://%1/','%1',1,%2)")
                    .arg(n)
                    .arg(13000000000000000LL + n * 1000000LL));
    }
    const QStringList before = Listing(base.path());
    TQVT_EdgeChromium reader(nullptr);
    reader.SetTemp(temp.path());
    reader.ScanFiles(base.path());
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reader.RecordAt(i).URL, QStringLiteral("https://%1/").arg(i + 1));
        EXPECT_EQ(reader.RecordAt(i).Browser, bidEdgeChromium);
    }
    EXPECT_EQ(Listing(base.path()), before);
    EXPECT_TRUE(Listing(temp.path()).isEmpty());
}
