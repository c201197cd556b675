#pragma once
// Suites are named after their file X.test.cpp: X without its Zentu.QVT.Component., Zentu.QVT.Lib.,
// Zentu.Control. or Zentu_ prefix and dots (IE, IndexDAT, SS, BrowserStorage), plus a topic when a
// file has several suites (MainLocale).
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

// The FILETIME (100 ns ticks since 1601) of a Unix time, plus some ticks.
constexpr uint64_t FileTime(int64_t AUnixSeconds, uint64_t AExtraTicks = 0)
{
    return uint64_t(AUnixSeconds + 11644473600LL) * 10000000ULL + AExtraTicks;
}

// The status code of the platform error AAction raises; 0 when it raises none.
uint32_t CodeOf(const std::function<void()> &AAction);

// The folder of real files written by other programs; empty when it is absent.
QString FixturesDir();
// The path of one fixture, or empty (the caller skips) when it is absent.
QString FixturePath(const QString &ARelative);
// The nevaro-cli program that ctest built.
QString CliPath();

#define NEVARO_FIXTURE_OR_SKIP(var, relative)                                       \
    const QString var = FixturePath(relative);                                      \
    if (var.isEmpty())                                                              \
        GTEST_SKIP() << "fixture " << (relative) << " is absent (set NEVARO_FIXTURES)"

// Sets an environment variable for one scope (a null value unsets it) and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *AName, const QByteArray &AValue);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
private:
    const char *FName;
    QByteArray FOld;
    bool FHadOld;
};

// Pins the process time zone for one test and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *ATZ);
    ~ScopedTimeZone();
private:
    std::optional<ScopedEnv> FTZ;
};

// What a finished program left: its exit code (-1 when it did not start, ran out of time or
// crashed) and everything it wrote.
struct ProgramRun {
    int Status = -1;
    QString Out, Err;
};

// Runs a program with no input and the given variables set (an empty value removes one).
ProgramRun RunWith(const QString &AProgram, const QStringList &AArgs, const QMap<QString, QString> &AEnv = {},
                   int ATimeoutMs = 120000);

// Runs a program and returns its exit code; standard output and error go to the given strings.
int RunProgram(const QString &AProgram, const QStringList &AArgs, QString *AStdout = nullptr,
               QString *AStderr = nullptr, int ATimeoutMs = 120000);

// Files of the tests, read and written whole.
// Starts python3 with AScript and AFile as its argument, and waits until the script prints
// "locked": it then holds what it holds (a lock, a transaction) until its standard input closes.
// False when it did not get there.
bool StartHolder(QProcess &AHolder, const QString &AScript, const QString &AFile);

namespace fixtures {

inline void WriteFile(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << APath.toStdString();
    ASSERT_EQ(f.write(AData), AData.size());
}

inline QByteArray ReadFile(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline QByteArray FileHash(const QString &APath)
{
    return QCryptographicHash::hash(ReadFile(APath), QCryptographicHash::Sha256).toHex();
}

// Every entry below AFolder, relative to it, sorted.
inline QStringList Listing(const QString &AFolder)
{
    QStringList names;
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(AFolder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// The files of ASource copied below ATarget, writable by their owner as on a mounted copy; false
// when one does not copy.
inline bool CopyTree(const QString &ASource, const QString &ATarget)
{
    QDirIterator it(ASource, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = ATarget + QLatin1Char('/') + QDir(ASource).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target))
            return false;
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

} // namespace fixtures
