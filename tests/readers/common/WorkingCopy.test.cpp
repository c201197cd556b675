#include "readers/common/WorkingCopy.h"
#include "tests/HistoryFixtures.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include "tests/TestSupport.h"
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;

namespace {
// Gives a test its own source file, temporary folder and program folder. They lie side by side
// under one QTemporaryDir, so each can be listed separately and all vanish with the object.
struct Folders {
    QTemporaryDir Dir;
    QString Source() const { return Dir.path() + QStringLiteral("/src/History"); }
    QString Temp() const { return Dir.path() + QStringLiteral("/temp"); }
    QString Program() const { return Dir.path() + QStringLiteral("/program"); }
    Folders()
    {
        QDir().mkpath(Temp());
        QDir().mkpath(Program());
        WriteFile(Source(), "database");
    }
};
} // namespace

TEST(WorkingCopy, CompanionsGoAlongIntoAPrivateFolder)
{
    Folders f;
    WriteFile(f.Source() + QStringLiteral("-wal"), "wal");
    WriteFile(f.Source() + QStringLiteral("-journal"), "journal");
    WriteFile(f.Source() + QStringLiteral("-shm"), "shm");
    TWorkingCopy copy;
    ASSERT_TRUE(copy.Make(f.Source(), f.Temp(), f.Program()));
    const QFileInfo file(copy.FileName());
    EXPECT_EQ(file.fileName(), QStringLiteral("History"));
    EXPECT_EQ(QFileInfo(file.path()).path(), f.Temp());
    // Mode 0700: everything for the owner, nothing for group and others.
    const QFileDevice::Permissions mode = QFileInfo(file.path()).permissions();
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(mode & owner, owner);
    EXPECT_EQ(mode & others, QFileDevice::Permissions());
    EXPECT_EQ(ReadFile(copy.FileName()), QByteArray("database"));
    EXPECT_EQ(ReadFile(copy.FileName() + QStringLiteral("-wal")), QByteArray("wal"));
    EXPECT_EQ(ReadFile(copy.FileName() + QStringLiteral("-journal")), QByteArray("journal"));
    // The shared-memory index is SQLite's to rebuild, not copied.
    EXPECT_FALSE(QFileInfo::exists(copy.FileName() + QStringLiteral("-shm")));
    // What SQLite makes beside the copy goes with it.
    WriteFile(copy.FileName() + QStringLiteral("-shm"), "made by sqlite");
    copy.Remove();
    EXPECT_TRUE(Listing(f.Temp()).isEmpty());
    EXPECT_EQ(Listing(f.Dir.path() + QStringLiteral("/src")),
              (QStringList{QStringLiteral("History"), QStringLiteral("History-journal"), QStringLiteral("History-shm"),
                           QStringLiteral("History-wal")}));
}

TEST(WorkingCopy, DestructorRemoves)
{
    Folders f;
    {
        TWorkingCopy copy;
        ASSERT_TRUE(copy.Make(f.Source(), f.Temp(), QString()));
    }
    EXPECT_TRUE(Listing(f.Temp()).isEmpty());
}

// Neither the temporary folder nor the fallback: no copy, and nothing beside the source, whatever
// names are free there.
TEST(WorkingCopy, NeverBesideSource)
{
    Folders f;
    TWorkingCopy copy;
    ASSERT_TRUE(copy.Make(f.Source(), f.Dir.path() + QStringLiteral("/missing"), f.Program()));
    EXPECT_EQ(QFileInfo(QFileInfo(copy.FileName()).path()).path(), f.Program());
    copy.Remove();
    EXPECT_FALSE(copy.Make(f.Source(), f.Dir.path() + QStringLiteral("/missing"), QString()));
    EXPECT_EQ(Listing(f.Dir.path() + QStringLiteral("/src")), QStringList{QStringLiteral("History")});
}

TEST(WorkingCopy, NoTargetNoCopy)
{
    Folders f;
    TWorkingCopy copy;
    EXPECT_FALSE(copy.Make(f.Source(), QString(), QString()));
    EXPECT_TRUE(copy.FileName().isEmpty());
    EXPECT_FALSE(copy.Make(f.Dir.path() + QStringLiteral("/none"), f.Temp(), f.Program()));
    EXPECT_TRUE(Listing(f.Temp()).isEmpty());
    EXPECT_TRUE(Listing(f.Program()).isEmpty());
}

// A FIFO or a folder is never opened: that could block for ever.
TEST(WorkingCopy, OnlyRegularFilesAreCopied)
{
    Folders f;
    const QString fifo = f.Dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(RunProgram(QStringLiteral("mkfifo"), {fifo}), 0);
    TWorkingCopy copy;
    EXPECT_FALSE(copy.Make(fifo, f.Temp(), f.Program()));
    EXPECT_FALSE(copy.Make(f.Temp(), f.Temp(), f.Program()));
    EXPECT_FALSE(TWorkingCopy::CopyToNewFile(fifo, f.Temp() + QStringLiteral("/x")));
    EXPECT_TRUE(Listing(f.Temp()).isEmpty());
}

TEST(WorkingCopy, CopyToNewFileNeverWritesOver)
{
    Folders f;
    const QString target = f.Temp() + QStringLiteral("/target");
    WriteFile(target, "old");
    EXPECT_FALSE(TWorkingCopy::CopyToNewFile(f.Source(), target));
    EXPECT_EQ(ReadFile(target), QByteArray("old"));
    // Nor through a link, dangling or not.
    const QString link = f.Temp() + QStringLiteral("/link");
    // QFileInfo::exists follows links and reports false for a dangling one, so asking whether the
    // target exists would not notice it. Writing through the link would create the file nowhere.
    ASSERT_TRUE(QFile::link(f.Temp() + QStringLiteral("/nowhere"), link));
    EXPECT_FALSE(TWorkingCopy::CopyToNewFile(f.Source(), link));
    EXPECT_FALSE(QFileInfo::exists(f.Temp() + QStringLiteral("/nowhere")));
    // An empty file copies to an empty file; a large one byte for byte.
    WriteFile(f.Dir.path() + QStringLiteral("/empty"), QByteArray());
    EXPECT_TRUE(TWorkingCopy::CopyToNewFile(f.Dir.path() + QStringLiteral("/empty"), f.Temp() + QStringLiteral("/e")));
    EXPECT_EQ(QFileInfo(f.Temp() + QStringLiteral("/e")).size(), 0);
    // Byte i is i * 7919 mod 251, giving 0, 138, 25 and so on. The pattern repeats after 251
    // bytes, which does not line up with power-of-two block sizes, so a block lost, repeated or
    // swapped would change the result. The largest product is about 2.4 billion and fits uint32_t.
    QByteArray big(300000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(uint32_t(i) * 7919u % 251u);
    WriteFile(f.Dir.path() + QStringLiteral("/big"), big);
    EXPECT_TRUE(TWorkingCopy::CopyToNewFile(f.Dir.path() + QStringLiteral("/big"), f.Temp() + QStringLiteral("/b")));
    EXPECT_EQ(ReadFile(f.Temp() + QStringLiteral("/b")), big);
}

// The last extension of the file name is replaced, or .bak is appended when there is none. In
// /p/a.b.c just the .c goes, and the dot in the folder name /p.d must not be mistaken for the
// start of an extension.
TEST(WorkingCopy, BackupName)
{
    const struct {
        const char *In, *Out;
    } cases[] = {
        {"/p/Default/History", "/p/Default/History.bak"},
        {"/p/places.sqlite", "/p/places.bak"},
        {"/p/a.b.c", "/p/a.b.bak"},
        {"/p.d/History", "/p.d/History.bak"},
        {"History", "History.bak"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TWorkingCopy::BackupName(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(WorkingCopy, SourceAboveTheLimitIsSkipped)
{
    Folders f;
    const ScopedEnv limit("NEVARO_MAX_COPY_MB", "1");
    // A sparse file of 3 MiB: its apparent size counts, not the blocks it uses.
    {
        QFile big(f.Source());
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(qint64(3) << 20));
    }
    TWorkingCopy copy;
    EXPECT_FALSE(copy.Make(f.Source(), f.Temp(), f.Program()));
    EXPECT_TRUE(copy.SkipReason().contains(QStringLiteral("above the copy limit"))) << copy.SkipReason().toStdString();
    EXPECT_TRUE(Listing(f.Temp()).isEmpty());
    EXPECT_TRUE(Listing(f.Program()).isEmpty());
    EXPECT_EQ(Listing(f.Dir.path() + QStringLiteral("/src")), QStringList{QStringLiteral("History")});
}

TEST(WorkingCopy, LeftoversOfEndedProcessesAreRemoved)
{
    Folders f;
    // The id of a process that has ended, and this one's.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 dead = ended.processId() > 0 ? ended.processId() : 999999;
    const struct {
        const char *Name;
        QByteArray Owner;
        bool Removed;
    } cases[] = {
        {"nevaro-dead01", QByteArray::number(dead), true},
        {"nevaro-live01", QByteArray::number(QCoreApplication::applicationPid()), false},
        {"nevaro-noown1", QByteArray(), false},   // no owner recorded: not ours to judge
        {"other-dead001", QByteArray::number(dead), false},
    };
    for (const auto &c : cases) {
        const QString folder = f.Temp() + QLatin1Char('/') + QLatin1String(c.Name);
        QDir().mkpath(folder);
        WriteFile(folder + QStringLiteral("/History"), "copy");
        if (!c.Owner.isEmpty())
            WriteFile(folder + QStringLiteral("/.nevaro-owner"), c.Owner);
    }
    EXPECT_EQ(TWorkingCopy::RemoveStale(f.Temp()), 1);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(f.Temp() + QLatin1Char('/') + QLatin1String(c.Name)), !c.Removed) << c.Name;
    // A copy being made records this process, and its removal takes the record along.
    TWorkingCopy copy;
    ASSERT_TRUE(copy.Make(f.Source(), f.Program(), QString()));
    EXPECT_EQ(ReadFile(QFileInfo(copy.FileName()).path() + QStringLiteral("/.nevaro-owner")),
              QByteArray::number(QCoreApplication::applicationPid()));
    copy.Remove();
    EXPECT_TRUE(Listing(f.Program()).isEmpty());
}

namespace {
// A small SQLite database of 4096-byte pages, some pages long.
void MakeDatabase(const QString &APath)
{
    TestDb db(APath);
    db.Exec("PRAGMA page_size=4096");
    db.Exec("CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO t SELECT printf('%0100d', i) FROM n;");
}
} // namespace

// Only a working copy that an older version left beside the source is removed (with its
// companions): a file of this user's own, no link, no larger than the source, that begins as an
// SQLite database with the source's page size. Anything else may be the user's own and stays.
TEST(WorkingCopy, OldBackupBesideSourceRemovedOnlyWhenSurelyOurs)
{
    enum TKind { FullCopy, CutShort, NotSQLite, Larger, OtherPageSize, Link, Folder, OtherOwner };
    const struct {
        const char *Name;
        TKind Kind;
        bool Removed;
    } cases[] = {
        {"a whole copy", FullCopy, true},
        {"a copy cut short by a kill", CutShort, true},
        {"the user's own text", NotSQLite, false},
        {"larger than the source", Larger, false},
        {"another page size", OtherPageSize, false},
        {"a link to a copy", Link, false},
        {"a folder", Folder, false},
        {"another user's file", OtherOwner, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString source = dir.path() + QStringLiteral("/History");
        const QString bak = dir.path() + QStringLiteral("/History.bak");
        MakeDatabase(source);
        const QByteArray copy = ReadFile(source);
        ASSERT_GT(copy.size(), 8192);
        switch (c.Kind) {
        case FullCopy: WriteFile(bak, copy); break;
        case CutShort: WriteFile(bak, copy.left(4096)); break;
        case NotSQLite: WriteFile(bak, "the user's own backup"); break;
        case Larger: WriteFile(bak, copy + QByteArray(4096, '\0')); break;
        case OtherPageSize: {
            // Big-endian page size at offset 16: 1024 in place of 4096.
            QByteArray other = copy.left(4096);
            other[16] = 0x04;
            other[17] = 0x00;
            WriteFile(bak, other);
            break;
        }
        case Link:
            WriteFile(dir.path() + QStringLiteral("/elsewhere"), copy);
            ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/elsewhere"), bak));
            break;
        case Folder: QDir().mkpath(bak); break;
        case OtherOwner:
            WriteFile(bak, copy);
            if (geteuid() != 0 || ::chown(QFile::encodeName(bak).constData(), 65534, 65534) != 0)
                continue;  // only root can give a file away
            break;
        }
        WriteFile(bak + QStringLiteral("-wal"), "wal");
        WriteFile(bak + QStringLiteral("-shm"), "shm");
        EXPECT_EQ(TWorkingCopy::RemoveOldBackup(source), c.Removed);
        EXPECT_EQ(QFileInfo(bak).exists() || QFileInfo(bak).isSymLink(), !c.Removed);
        EXPECT_EQ(QFileInfo::exists(bak + QStringLiteral("-wal")), !c.Removed);
        EXPECT_EQ(QFileInfo::exists(bak + QStringLiteral("-shm")), !c.Removed);
        EXPECT_EQ(ReadFile(source), copy);
        if (c.Kind == Link) {
            EXPECT_EQ(ReadFile(dir.path() + QStringLiteral("/elsewhere")), copy);
        }
    }
}

// ---- reading a source where it is -----------------------------------------------------------------

// In place only where a copy would read nothing more: no bytes waiting in the -wal or the -journal
// (visits SQLite applies in a copy, or a transaction it undoes there), the source left alone a while.
TEST(QuietSource, InPlaceOnlyWhereACopyWouldReadNothingMore)
{
    struct Case {
        const char *Name;
        int Age;                // seconds since the source was last written
        const char *Companion;  // beside the source, or nullptr
        QByteArray Bytes;       // the companion's
        bool InPlace;
    };
    const Case cases[] = {
        {"left alone a minute", 60, nullptr, {}, true},
        {"written just now", 0, nullptr, {}, false},
        {"written a second ago", 1, nullptr, {}, false},
        {"an empty -journal (journal_mode TRUNCATE)", 60, "-journal", "", true},
        {"a -journal that holds bytes", 60, "-journal", "x", false},
        {"an empty -wal", 60, "-wal", "", true},
        {"a -wal that holds bytes", 60, "-wal", "x", false},
        {"a -shm that nobody holds", 60, "-shm", "x", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Folders f;
        if (c.Companion)
            WriteFile(f.Source() + QLatin1String(c.Companion), c.Bytes);
        SetModifiedAgo(f.Source(), c.Age);
        TQuietSource source;
        EXPECT_EQ(source.Take(f.Source()), c.InPlace);
    }
}

TEST(QuietSource, OnlyARegularFileIsReadInPlace)
{
    Folders f;
    const QString folder = f.Dir.path() + QStringLiteral("/folder");
    QDir().mkpath(folder);
    const QString fifo = f.Dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {folder, fifo, f.Dir.path() + QStringLiteral("/missing")})
        EXPECT_FALSE(TQuietSource().Take(path)) << path.toStdString();
}

// A lock another process holds (as a running browser holds its database's, or a WAL database's
// connections their -shm's) keeps the source from being read in place; once let go, it may be.
TEST(QuietSource, AnotherProcessesLockKeepsTheSourceFromBeingReadInPlace)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    for (const char *locked : {"", "-shm"}) {
        SCOPED_TRACE(locked);
        Folders f;
        WriteFile(f.Source() + QStringLiteral("-shm"), "shm");
        SetModifiedAgo(f.Source(), 60);
        QProcess holder;
        ASSERT_TRUE(StartHolder(holder,
                                QStringLiteral("import fcntl, sys\n"
                                               "f = open(sys.argv[1], 'rb')\n"
                                               "fcntl.lockf(f, fcntl.LOCK_SH, 1, 1073741826)\n"
                                               "print('locked', flush=True)\n"
                                               "sys.stdin.read()\n"),
                                f.Source() + QLatin1String(locked)));
        EXPECT_FALSE(TQuietSource().Take(f.Source()));
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(30000));
        EXPECT_TRUE(TQuietSource().Take(f.Source()));
    }
}

// Whatever a write during the read does shows: a new size, a new modification time, or a change
// time that moved although the modification time was set back.
TEST(QuietSource, AWriteDuringTheReadShows)
{
    const auto append = [](const QString &APath) {
        QFile file(APath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    };
    const auto rewrite = [](const QString &APath) { WriteFile(APath, "DATABASE"); };
    const auto rewriteAndSetBack = [](const QString &APath) {
        const QDateTime modified = QFileInfo(APath).lastModified();
        const QDateTime changed = QFileInfo(APath).metadataChangeTime();
        // The change time moves only with the file system's clock: written until it has.
        while (QFileInfo(APath).metadataChangeTime() == changed)
            WriteFile(APath, "DATABASE");
        QFile file(APath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char *Name;
        std::function<void(const QString &)> Write;
    };
    const Case cases[] = {
        {"nothing", nullptr},
        {"bytes added", append},
        {"the same size written anew", rewrite},
        {"written, its modification time set back", rewriteAndSetBack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Folders f;
        SetModifiedAgo(f.Source(), 60);
        TQuietSource source;
        ASSERT_TRUE(source.Take(f.Source()));
        if (c.Write)
            c.Write(f.Source());
        EXPECT_EQ(source.Unchanged(), !c.Write);
    }
}
