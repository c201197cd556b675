#include "model/HistoryFileCheck.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "tests/TestBrowser.h"
#include "tests/TestSupport.h"
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <thread>

namespace {
QByteArray Read(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(HistoryFileCheck, ReasonsInTheStorageLayersWords)
{
    QTemporaryDir dir;
    const QString valid = dir.filePath(QStringLiteral("valid.qvd"));
    {
        TestBrowser empty(bidChrome);
        bool header = true;
        empty.SaveToStorage(valid, header, 1, QString(), ZCodeStream);
    }
    EXPECT_EQ(HistoryFileOpenProblem(valid), QString()) << "a history file without records opens";
    const QString text = dir.filePath(QStringLiteral("notes.qvd"));
    fixtures::WriteFile(text, "just text\n");
    EXPECT_EQ(HistoryFileOpenProblem(text), QStringLiteral("It is not a history file."));
    const QString truncated = dir.filePath(QStringLiteral("truncated.qvd"));
    fixtures::WriteFile(truncated, Read(valid).left(700));
    EXPECT_FALSE(HistoryFileOpenProblem(truncated).isEmpty()) << "a truncated file is refused";
    EXPECT_EQ(HistoryFileOpenProblem(dir.filePath(QStringLiteral("missing.qvd"))), QStringLiteral("No such file."));
    EXPECT_EQ(HistoryFileOpenProblem(dir.path()), QStringLiteral("It is a folder, not a history file."));
}

TEST(HistoryFileCheck, UnreadableFileSaysPermissionDenied)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("locked.qvd"));
    fixtures::WriteFile(file, "x");
    QFile::setPermissions(file, QFile::Permissions());
    QFile probe(file);
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads files of mode 000 (root)";
    EXPECT_EQ(HistoryFileOpenProblem(file), QStringLiteral("Permission denied."));
}

// A scan committing holds the file's lock: a reader waits for it instead of calling the file
// damaged, and says the file is busy when the writer outlasts the wait.
TEST(HistoryFileCheck, AWriterIsWaitedForNotTakenForDamage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("busy.qvd"));
    {
        TestBrowser empty(bidChrome);
        bool header = true;
        empty.SaveToStorage(file, header, 1, QString(), ZCodeStream);
    }
    QString problem;
    {
        TStorageTransaction writer(file);
        std::thread([&] { problem = HistoryFileOpenProblem(file, 50); }).join();
    }
    EXPECT_EQ(problem, QStringLiteral("Another program (a scan, perhaps) is writing it; try again in a moment."));
    // Let go while the reader may be waiting: whether it met the lock or not, the file opens.
    std::optional<TStorageTransaction> writer(std::in_place, file);
    std::thread reader([&] { problem = HistoryFileOpenProblem(file); });
    writer.reset();
    reader.join();
    EXPECT_EQ(problem, QString());
}
