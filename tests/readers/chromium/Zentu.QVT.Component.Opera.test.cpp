/*
 * Exercises the Opera reader, which has to handle both text history files and the newer database.
 * Under a Windows base it searches folder by folder and mask by mask; on Linux it takes History
 * straight from the configuration folder, with no Default below it. The last test carries both
 * formats through ScanFiles and RefreshData into one record list.
 */
#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

TEST(Opera, Identity)
{
    TQVT_Opera reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidOpera);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Opera"));
}

// Folder by folder, mask by mask: Global.dat, global_history.dat, then the database "History"
// (and not History-journal or History.bak), searched recursively.
TEST(Opera, WindowsLayoutFoldersThenMasks)
{
    QTemporaryDir base;
    const QString root = base.path();
    const QString global = root + QStringLiteral("/Opera/Global.dat");
    const QString old = root + QStringLiteral("/Opera/profile/deeper/global_history.dat");
    const QString stable = root + QStringLiteral("/Opera Software/Opera Stable/History");
    // The nested file is written first but expected second, so the result has to come from the
    // order of the masks and not from creation.
    for (const QString &file : {old, global, stable})
        WriteFile(file, "x");
    WriteFile(root + QStringLiteral("/Opera Software/Opera Stable/History-journal"), "x");
    WriteFile(root + QStringLiteral("/Opera Software/Opera Stable/History.bak"), "x");
    WriteFile(root + QStringLiteral("/Opera Software/Opera Stable/Visited Links"), "x");
    TQVT_Opera reader(nullptr);
    reader.ScanFiles(root);
    EXPECT_EQ(reader.Files(), (QStringList{global, old, stable}));
}

TEST(Opera, WindowsLayoutIgnoresCaseOfFoldersAndMasks)
{
    QTemporaryDir base;
    // Here even the file name is in lower case, so the mask itself has to match without regard to
    // case.
    const QString file = base.path() + QStringLiteral("/opera software/OPERA STABLE/history");
    WriteFile(file, "x");
    TQVT_Opera reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), QStringList{file});
}

TEST(Opera, LinuxPlaces)
{
    ScopedHome home;
    const QStringList files{home.Path(QStringLiteral(".config/opera/History")),
                            home.Path(QStringLiteral(".config/opera-beta/History"))};
    for (const QString &file : files)
        WriteFile(file, "x");
    TQVT_Opera reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), files);
}

TEST(Opera, ScanThenRefreshReadsDatabaseAndTextHistory)
{
    QTemporaryDir base, temp;
    const QString root = base.path();
    // The entry takes four lines, with the title first and the URL second; that URL is what record
    // 0 must return.
    WriteFile(root + QStringLiteral("/Opera/global_history.dat"), "Old\nhttps://old/\n1000000000\n-1\n");
    {
        TestDb db(root + QStringLiteral("/Opera Software/Opera Stable/History"));
        db.Exec(kChromeSchema);
        db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://new/','New',1,13300000000000000)");
    }
    TQVT_Opera reader(nullptr);
    reader.SetTemp(temp.path());
    // With conversion on, the expected time below would depend on the time zone of the machine
    // running the test.
    reader.SetConvertTimeToLocal(false);
    reader.ScanFiles(root);
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 2);
    // The text file comes first because the Opera folder is searched before Opera Software, and
    // records keep the order of the files.
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://old/"));
    EXPECT_EQ(reader.RecordAt(1).URL, QStringLiteral("https://new/"));
    // 13,300,000,000,000,000 us from 1601 is 2022-06-18 04:26:40 UTC (read from 1970 it lands after this year).
    EXPECT_EQ(reader.RecordAt(1).LastVisited, Dt(2022, 6, 18, 4, 26, 40));
}
