#include "readers/common/SQLiteReader.h"
#include "readers/common/BrowserPlaces.h"
#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "tests/HistoryFixtures.h"
#include "tests/ReaderProbe.h"
#include <QTemporaryDir>

using namespace fixtures;

namespace {
// 2012-12-14 23:06:40 UTC in Chromium time.
constexpr qint64 kChromeTime2012 = 13000000000000000LL;

void MakeChromeHistory(const QString &APath)
{
    TestDb db(APath);
    db.Exec(kChromeSchema);
    db.Exec(QStringLiteral("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://a/','A',1,%1)")
                .arg(kChromeTime2012));
}

struct Work : ReaderWork {
    Work() : ReaderWork(QStringLiteral("Default/History")) {}
};

} // namespace

// The copy goes into a folder of its own inside Temp, mode 0700, and nothing is left behind:
// neither in Temp nor beside the source.
TEST(SQLiteReader, PrivateFolderInTempThenNothingLeft)
{
    Work work;
    MakeChromeHistory(work.Source());
    const QStringList profileBefore = Listing(work.Profile());
    const QByteArray hash = FileHash(work.Source());
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    QFileDevice::Permissions permissions;
    reader.WhileOpen = [&](const QString &AFile) { permissions = QFileInfo(QFileInfo(AFile).path()).permissions(); };
    reader.RefreshData();
    ASSERT_EQ(reader.Opened.size(), 1);
    const QFileInfo opened(reader.Opened[0]);
    EXPECT_EQ(opened.fileName(), QStringLiteral("History"));
    EXPECT_EQ(QFileInfo(opened.path()).path(), QDir(work.Temp()).absolutePath());
    EXPECT_TRUE(QFileInfo(opened.path()).fileName().startsWith(QStringLiteral("nevaro-")));
    EXPECT_EQ(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(reader.InPlace[0]);
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    EXPECT_EQ(Listing(work.Profile()), profileBefore);
    EXPECT_EQ(FileHash(work.Source()), hash);
}

// With Temp unusable the copy goes beside the source as History.bak when that name is free, and
// is removed afterwards.
TEST(SQLiteReader, BakBesideSourceWhenFreeAndRemoved)
{
    Work work;
    MakeChromeHistory(work.Source());
    const QStringList profileBefore = Listing(work.Profile());
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.SetTemp(work.Dir.path() + QStringLiteral("/no such folder"));
    reader.RefreshData();
    ASSERT_EQ(reader.Opened.size(), 1);
    EXPECT_EQ(reader.Opened[0], work.Profile() + QStringLiteral("/History.bak"));
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(Listing(work.Profile()), profileBefore);
}

// A History.bak that is already there is never written over or deleted: the copy goes to a
// private folder beside the program instead.
TEST(SQLiteReader, ExistingBakBesideSourceSurvives)
{
    Work work;
    MakeChromeHistory(work.Source());
    const QString bak = work.Profile() + QStringLiteral("/History.bak");
    WriteFile(bak, "the user's own backup");
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.SetTemp(work.Dir.path() + QStringLiteral("/no such folder"));
    // The fallback is a private folder in the user's cache, never the program's folder.
    const ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(work.Dir.path() + QStringLiteral("/cache")));
    reader.RefreshData();
    ASSERT_EQ(reader.Opened.size(), 1);
    const QString privateFolder = QFileInfo(reader.Opened[0]).path();
    EXPECT_EQ(QFileInfo(privateFolder).path(), work.Dir.path() + QStringLiteral("/cache/nevaro"));
    EXPECT_NE(QFileInfo(privateFolder).path(), ProgramFolder());
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(ReadFile(bak), QByteArray("the user's own backup"));
    // The private folder is gone. (Not a listing of the program's folder before and after:
    // tests running beside this one make and remove their own folders there.)
    EXPECT_FALSE(QFileInfo::exists(privateFolder));
}

// Files that are being examined get nothing written beside them.
TEST(SQLiteReader, NoBakWhenCopyingBesideSourceIsOff)
{
    Work work;
    MakeChromeHistory(work.Source());
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.SetTemp(work.Dir.path() + QStringLiteral("/no such folder"));
    reader.SetCopyBesideSource(false);
    reader.RefreshData();
    ASSERT_EQ(reader.Opened.size(), 1);
    EXPECT_NE(reader.Opened[0], work.Profile() + QStringLiteral("/History.bak"));
    EXPECT_EQ(reader.RecordCount(), 1);
}

// A source read in place is opened read-only and immutable: no journal, no lock file, no change.
TEST(SQLiteReader, InPlaceOpenWritesNothing)
{
    Work work;
    MakeChromeHistory(work.Source());
    const QStringList before = Listing(work.Profile());
    const QByteArray hash = FileHash(work.Source());
    Probe<TQVT_Chrome> reader(nullptr);
    sqlite3 *db = reader.OpenInPlace(work.Source());
    ASSERT_NE(db, nullptr);
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO urls(url,last_visit_time) VALUES('x',1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, kChromeQuery, -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(Listing(work.Profile()), before);
    EXPECT_EQ(FileHash(work.Source()), hash);
}
