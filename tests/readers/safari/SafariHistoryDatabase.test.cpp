#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "readers/safari/SafariHistoryDatabase.h"
#include "tests/SafariFixtures.h"

using namespace fixtures;

namespace {
THistory ReadSafari(const QString &AFile, const QString &ATemp, bool AToLocal = false)
{
    TQVT_Safari reader(nullptr);
    reader.SetConvertTimeToLocal(AToLocal);
    reader.SetTemp(ATemp);
    reader.LoadFromFile(AFile);
    THistory list;
    for (int i = 0; i < reader.RecordCount(); ++i)
        list << reader.GetRecord(i);
    return list;
}
} // namespace

// One record per visit, oldest first: time and title the visit's, address and count the page's.
TEST(SafariHistoryDatabase, OneRecordPerVisit)
{
    ReaderWork work(QStringLiteral("Library/Safari/History.db"));
    {
        TestDb db(work.Source());
        FillSafariHistory(db);
    }
    const THistory list = ReadSafari(work.Source(), work.Temp());
    ASSERT_EQ(list.size(), 3);
    struct Expected { const char *id, *url, *title; uint32_t count; };
    const Expected expected[] = {
        {"10", "https://example.org/a", "A, first", 2},
        {"11", "https://example.org/a", "A, renamed", 2},
        {"12", "https://example.org/b?q='x'", "", 1},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i]._ID, QString::fromLatin1(expected[i].id));
        EXPECT_EQ(list[i].URL, QString::fromUtf8(expected[i].url));
        EXPECT_EQ(list[i].Title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(list[i].VisitCount, expected[i].count);
        EXPECT_EQ(list[i].FirstVisited, 0.0);
        EXPECT_EQ(list[i].Browser, bidSafari);
        EXPECT_EQ(list[i]._TimeKind, TTimeKind::Utc);
    }
    // 2026-01-01 00:00:00.250 UTC (worked out beside FillSafariHistory); the first visit 399.75 s
    // before it, the third 99.75 s after.
    EXPECT_EQ(FormatDateTime(list[1].LastVisited), QStringLiteral("2026-01-01 00:00:00.250"));
    EXPECT_NEAR(list[1].LastVisited, 36892.0 + 9131.0 + 0.25 / 86400.0, 1e-9);
    EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2025-12-31 23:53:20.500"));
    EXPECT_EQ(FormatDateTime(list[2].LastVisited), QStringLiteral("2026-01-01 00:01:40.000"));
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

TEST(SafariHistoryDatabase, LocalTimeFollowsTheReaderSetting)
{
    ScopedTimeZone zone("Asia/Tokyo");  // UTC+9, no daylight saving
    ReaderWork work(QStringLiteral("History.db"));
    {
        TestDb db(work.Source());
        FillSafariHistory(db);
    }
    const THistory list = ReadSafari(work.Source(), work.Temp(), true);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(FormatDateTime(list[1].LastVisited), QStringLiteral("2026-01-01 09:00:00.250"));
    EXPECT_EQ(list[1]._TimeKind, TTimeKind::Local);
}

// Safari keeps History.db in WAL mode: visits not yet checkpointed live only in History.db-wal.
TEST(SafariHistoryDatabase, VisitsStillInTheWalFileAreRead)
{
    ReaderWork work(QStringLiteral("History.db"));
    TestDb writer(work.Source());
    FillSafariHistory(writer);
    writer.Exec("PRAGMA journal_mode=WAL");
    writer.Exec("PRAGMA wal_autocheckpoint=0");
    writer.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    AddSafariVisit(writer, 13, 2, "788919000", QStringLiteral("B again"));
    ASSERT_GT(QFileInfo(work.Source() + QStringLiteral("-wal")).size(), 0);

    const QStringList before = Listing(work.Profile());
    const QByteArray mainHash = FileHash(work.Source());
    const QByteArray walHash = FileHash(work.Source() + QStringLiteral("-wal"));
    const THistory list = ReadSafari(work.Source(), work.Temp());
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.last().Title, QStringLiteral("B again"));
    EXPECT_EQ(Listing(work.Profile()), before);
    EXPECT_EQ(FileHash(work.Source()), mainHash);
    EXPECT_EQ(FileHash(work.Source() + QStringLiteral("-wal")), walHash);
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

// The form is told by the first bytes, whatever the file is called.
TEST(SafariHistoryDatabase, FormIsToldByContent)
{
    ReaderWork work(QStringLiteral("History.plist"));
    {
        TestDb db(work.Source());  // a database under the property list's name
        FillSafariHistory(db);
    }
    EXPECT_TRUE(TQVT_SafariDatabase::IsSQLiteFile(work.Source()));
    EXPECT_EQ(ReadSafari(work.Source(), work.Temp()).size(), 3);

    NEVARO_FIXTURE_OR_SKIP(plist, "safari/History.plist");
    EXPECT_FALSE(TQVT_SafariDatabase::IsSQLiteFile(plist));
    EXPECT_FALSE(TQVT_SafariDatabase::IsSQLiteFile(work.Dir.path()));
    EXPECT_GT(ReadSafari(plist, work.Temp()).size(), 0);
}

// A database of another shape gives no records and no error.
TEST(SafariHistoryDatabase, DatabaseWithoutSafariTablesGivesNothing)
{
    ReaderWork work(QStringLiteral("History.db"));
    {
        TestDb db(work.Source());
        db.Exec(kChromeSchema);
    }
    EXPECT_TRUE(ReadSafari(work.Source(), work.Temp()).isEmpty());
}

// The join checked against the sqlite3 command's.
TEST(SafariHistoryDatabase, AgreesWithTheSqlite3Command)
{
    if (!HaveSqlite3Command())
        GTEST_SKIP() << "no sqlite3 command";
    ReaderWork work(QStringLiteral("History.db"));
    {
        TestDb db(work.Source());
        FillSafariHistory(db);
    }
    QString out, err;
    ASSERT_EQ(RunProgram(QStringLiteral("sqlite3"),
                         {QStringLiteral("file:%1?mode=ro").arg(work.Source()),
                          QStringLiteral("SELECT v.id, i.url, v.title, i.visit_count, "
                                         "strftime('%Y-%m-%d %H:%M:%f', v.visit_time + 978307200, 'unixepoch') "
                                         "FROM history_visits v JOIN history_items i ON i.id = v.history_item "
                                         "ORDER BY v.visit_time")},
                         &out, &err),
              0)
        << err.toStdString();
    const THistory list = ReadSafari(work.Source(), work.Temp());
    QStringList ours;
    for (const TURLRecord &r : list)
        ours << QStringList{r._ID, r.URL, r.Title, QString::number(r.VisitCount), FormatDateTime(r.LastVisited)}.join('|');
    EXPECT_EQ(ours, out.split('\n', Qt::SkipEmptyParts));
}

// A file that begins as a database and then is not one: no records, no error, no copy left.
TEST(SafariHistoryDatabase, DamagedDatabaseGivesNothing)
{
    ReaderWork work(QStringLiteral("History.db"));
    {
        TestDb db(work.Source());
        FillSafariHistory(db);
    }
    QByteArray bytes = ReadFile(work.Source());
    ASSERT_GT(bytes.size(), 1024);
    for (qsizetype i = 100; i < bytes.size(); ++i)
        bytes[i] = char(i * 37);
    WriteFile(work.Source(), bytes);
    EXPECT_TRUE(TQVT_SafariDatabase::IsSQLiteFile(work.Source()));
    EXPECT_TRUE(ReadSafari(work.Source(), work.Temp()).isEmpty());
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}
