// Appends as transactions: two writers of one file, failures halfway, refused files.
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include "tests/TestBrowser.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Sets only a few fields and leaves the rest at their defaults. ALast matters most, because an
// append decides by the last visit which records are new.
TURLRecord Rec(TDateTime ALast, const QString &AURL)
{
    TURLRecord r;
    r.VisitCount = 1;
    r.LastVisited = ALast;
    r.Title = QStringLiteral("t");
    r.URL = AURL;
    return r;
}

QByteArray Bytes(const QString &AFile)
{
    QFile f(AFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Loads through a fresh component with the header step switched off. The result is a set, so it
// tells whether a record arrived, not in which order or how often.
QSet<QString> StoredUrls(const QString &AFile, TBrowserID AID)
{
    TestBrowser b(AID);
    bool header = false;
    b.LoadFromStorage(AFile, header, ZDecodeStream);
    QSet<QString> urls;
    for (int i = 0; i < b.RecordCount(); ++i)
        urls.insert(b.RecordAt(i).URL);
    return urls;
}

// Uses a component that has loaded nothing, since a loaded one refuses to append. While the caller
// holds a TStorageTransaction on the file, the append joins it and reaches the disk only with its
// Commit; otherwise it commits by itself. Errors pass to the caller.
void Append(const QString &AFile, TBrowserID AID, const THistory &ARecords)
{
    TestBrowser b(AID);
    for (const TURLRecord &r : ARecords)
        b.AddRecord(r);
    bool header = true;
    b.AppendToStorage(AFile, header, 1, QString(), ZCodeStream, ZDecodeStream);
}

// A child process that appends one record per round when told to through a pipe and answers
// with '1' (reported success) or '0'.
struct Writer {
    // Stays -1 when a pipe cannot be made, and a failed fork gives -1 too, so one check for a
    // positive Pid covers both.
    pid_t Pid = -1;
    int Go = -1;
    int Done = -1;
};

Writer StartWriter(const QString &AFile, int AWriter)
{
    int go[2], done[2];
    if (::pipe(go) != 0 || ::pipe(done) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        ::close(done[0]);
        char c;
        // The read blocks until the parent sends a byte and returns 0 once the write end is closed
        // everywhere, which ends the loop. In round 3 writer 0 appends day 45003 and writer 1 day
        // 45003.5; half a day apart, neither is taken for the other's record.
        for (int round = 0; ::read(go[0], &c, 1) == 1; ++round) {
            char ok = '1';
            try {
                // Each writer's records are its own and later than any before.
                Append(AFile, bidChrome,
                       {Rec(45000 + round + AWriter * 0.5, QStringLiteral("https://w%1.example/%2").arg(AWriter).arg(round))});
            } catch (...) {
                ok = '0';
            }
            if (::write(done[1], &ok, 1) != 1)
                break;
        }
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);
    return {pid, go[1], done[0]};
}

} // namespace

TEST(BrowserAppend, TwoWritersLoseNoRecord)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    Append(file, bidChrome, {Rec(40000, QStringLiteral("https://first.example/"))});
    Writer w[2] = {StartWriter(file, 0), StartWriter(file, 1)};
    ASSERT_GT(w[0].Pid, 0);
    ASSERT_GT(w[1].Pid, 0);
    QSet<QString> reported;
    int successes = 0;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // Both are released at once; each round's appends race for the same stream.
        for (const Writer &x : w)
            ASSERT_EQ(::write(x.Go, "g", 1), 1);
        // Both answers are collected before the next release, so neither writer can run a round
        // ahead and every round has two competing appends.
        for (int n = 0; n < 2; ++n) {
            char ok = 0;
            ASSERT_EQ(::read(w[n].Done, &ok, 1), 1);
            if (ok == '1') {
                reported.insert(QStringLiteral("https://w%1.example/%2").arg(n).arg(round));
                ++successes;
            }
        }
    }
    // Each child holds a copy of the other's pipe ends: all are closed before the waits.
    for (Writer &x : w)
        ::close(x.Go);
    // The second child was forked while the parent held the first one's write end, so the first
    // sees end of input only after the second has exited. Waiting for the first with the second
    // still running would hang.
    for (Writer &x : w) {
        int status = 0;
        ::waitpid(x.Pid, &status, 0);
        ::close(x.Done);
    }
    // A writer waits for the other's commit (milliseconds here), so all of them succeed.
    EXPECT_EQ(successes, 2 * kRounds);
    const QSet<QString> stored = StoredUrls(file, bidChrome);
    for (const QString &url : reported)
        EXPECT_TRUE(stored.contains(url)) << url.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("https://first.example/")));
}

TEST(BrowserAppend, SecondWriterIsRefusedAfterItsWait)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    Append(file, bidChrome, {Rec(40000, QStringLiteral("u"))});
    TStorageTransaction holder(file);
    // Another thread stands for another writer: the lock is the file's, not the thread's.
    uint32_t code = 0;
    // The exception is caught inside the thread, because one that leaves a thread function ends
    // the process. If nothing is thrown, code stays 0 and the comparison fails.
    std::thread other([&] {
        try {
            TStorageTransaction second(file, 50);
        } catch (const EPlatformError &e) {
            code = e.Code();
        }
    });
    other.join();
    EXPECT_EQ(code, STG_E_SHAREVIOLATION);
}

TEST(BrowserAppend, FailureBetweenTwoBrowsersLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    Append(file, bidChrome, {Rec(40000, QStringLiteral("https://old.example/"))});
    const QByteArray before = Bytes(file);
    try {
        TStorageTransaction transaction(file);
        // This append succeeds, but only within the transaction. The throw then destroys the
        // transaction without a Commit, which drops the new record.
        Append(file, bidChrome, {Rec(40001, QStringLiteral("https://new.example/"))});
        throw EPlatformError(STG_E_MEDIUMFULL, QStringLiteral("injected"));
    } catch (const EPlatformError &) {
    }
    EXPECT_EQ(Bytes(file), before);
}

TEST(BrowserAppend, FullDiskAtTheCommitLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    Append(file, bidChrome, {Rec(40000, QStringLiteral("https://old.example/"))});
    const QByteArray before = Bytes(file);
    const pid_t pid = ::fork();
    // A child is used because the signal setting and the size limit apply to a whole process. It
    // leaves through _exit, so the parent's temporary directory is not removed by its copy. Exit
    // code 0 means the expected error, 1 a commit that went through, 2 another platform error and
    // 3 any other exception.
    if (pid == 0) {
        // Writes past the old file's size fail as on a full disk (EFBIG instead of SIGXFSZ).
        ::signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are both the old size, so a write may reach that length but not
        // grow beyond it.
        const rlimit limit{rlim_t(before.size()), rlim_t(before.size())};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        THistory many;
        for (int i = 0; i < 5000; ++i)
            many.append(Rec(40001 + i, QStringLiteral("https://new.example/%1").arg(i)));
        try {
            TStorageTransaction transaction(file);
            Append(file, bidChrome, many);
            Append(file, bidFirefox, many);
            transaction.Commit();
        } catch (const EPlatformError &e) {
            ::_exit(e.Code() == STG_E_MEDIUMFULL ? 0 : 2);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Bytes(file), before);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(BrowserAppend, OneWholeFileWritePerAppend)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    Append(file, bidChrome, {Rec(40000, QStringLiteral("a"))});
    // Taken after the first append, which writes the file as well; only the difference counts.
    const uint64_t before = StgWholeFileWrites();
    {
        TStorageTransaction transaction(file);
        for (TBrowserID id : {bidChrome, bidFirefox, bidOpera, bidBrave})
            Append(file, id, {Rec(40001, QStringLiteral("b"))});
        transaction.Commit();
    }
    EXPECT_EQ(StgWholeFileWrites() - before, 1u);
    for (TBrowserID id : {bidChrome, bidFirefox, bidOpera, bidBrave})
        EXPECT_TRUE(StoredUrls(file, id).contains(QStringLiteral("b")));
}

// The file does not exist before the transaction, so restoring the earlier state means removing
// it, not leaving an empty storage behind.
TEST(BrowserAppend, FailedFirstAppendRemovesTheFileItCreated)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new.qvd"));
    try {
        TStorageTransaction transaction(file);
        Append(file, bidChrome, {Rec(40000, QStringLiteral("a"))});
        throw std::runtime_error("injected");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(QFile::exists(file));
}
