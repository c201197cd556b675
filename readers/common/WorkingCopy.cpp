#include "readers/common/WorkingCopy.h"
#include "readers/common/BrowserPlaces.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "platform/SystemFacts.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <vector>

namespace {
// What SQLite keeps beside a database: the two it needs from the source, and the shared-memory
// index it builds for a WAL file by itself.
const char *const kCopiedCompanions[] = {"-wal", "-journal"};
const char *const kAllCompanions[] = {"-wal", "-journal", "-shm"};
// How long a source read in place must have been left alone: more than the coarsest clock of a
// file system's times (FAT's two seconds), so that a write during the read cannot leave them as
// they were.
constexpr qint64 kQuietMs = 3000;
// Inside a private folder: the process id of the program that made it.
const char kOwnerFileName[] = ".nevaro-owner";

bool NameIsTaken(const QString &APath)
{
    const QFileInfo info(APath);
    return info.exists() || info.isSymLink();
}

// The bytes a copy of ASource takes: the file and the companions that go along.
qint64 CopySize(const QString &ASource)
{
    qint64 size = QFileInfo(ASource).size();
    for (const char *suffix : kCopiedCompanions) {
        const QFileInfo companion(ASource + QLatin1String(suffix));
        if (companion.isFile())
            size += companion.size();
    }
    return size;
}

// Room for the copy and a little more, so that the copy never fills the disk to its last byte.
bool HasRoomFor(const QString &AFolder, qint64 ASize)
{
    const QStorageInfo volume(AFolder);
    return !volume.isValid() || volume.bytesAvailable() < 0 || volume.bytesAvailable() > ASize + (qint64(64) << 20);
}
} // namespace

qint64 TWorkingCopy::SizeLimit()
{
    bool ok = false;
    const qint64 mb = qEnvironmentVariable("NEVARO_MAX_COPY_MB").toLongLong(&ok);
    return ok && mb > 0 ? mb << 20 : qint64(2) << 30;
}

QString TWorkingCopy::CacheFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/nevaro");
    if (!QDir().mkpath(folder))
        return QString();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

TWorkingCopy::~TWorkingCopy()
{
    Remove();
}

bool TWorkingCopy::CopyToNewFile(const QString &ASource, const QString &ATarget)
{
    // Only regular files: opening a FIFO or a device could block for ever.
    if (!QFileInfo(ASource).isFile())
        return false;
    QFile in(ASource);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(ATarget);
    // NewOnly fails on any existing name, a dangling link included, in the one call that creates it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // Large blocks: a database of some hundred MiB is copied in a few hundred calls each way.
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
        if (n <= 0)
            break;
        if (out.write(buffer.data(), n) != n) {
            out.close();
            out.remove();
            return false;
        }
    }
    if (!out.flush()) {
        out.close();
        out.remove();
        return false;
    }
    return true;
}

QString TWorkingCopy::BackupName(const QString &AFilename)
{
    const QFileInfo info(AFilename);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString folder = AFilename.left(AFilename.size() - name.size());
    return folder + base + QStringLiteral(".bak");
}

namespace {
// A file this user made: nothing another user put there, no link to anything else.
bool IsOwnFile(const QFileInfo &AInfo)
{
    return AInfo.isFile() && !AInfo.isSymLink() && AInfo.ownerId() == EffectiveUserId();
}

// The 16 bytes that open every SQLite database, then its page size (two bytes): a copy has its
// source's, cut short or not.
constexpr char kSQLiteHeader[] = "SQLite format 3";
constexpr qsizetype kSQLiteHeaderSize = 18;

QByteArray SQLiteHeaderOf(const QString &AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray head = file.read(kSQLiteHeaderSize);
    return head.size() == kSQLiteHeaderSize && head.startsWith(QByteArray(kSQLiteHeader, sizeof kSQLiteHeader)) ? head
                                                                                                              : QByteArray();
}
} // namespace

bool TWorkingCopy::RemoveOldBackup(const QString &ASource)
{
    const QString backup = BackupName(ASource);
    const QFileInfo info(backup), source(ASource);
    // A copy is no larger than its source (one cut short is smaller).
    if (!IsOwnFile(info) || !source.isFile() || info.size() > source.size())
        return false;
    const QByteArray head = SQLiteHeaderOf(backup);
    if (head.isEmpty() || head != SQLiteHeaderOf(ASource) || !QFile::remove(backup))
        return false;
    // SQLite's companions of that copy are of no use without it.
    for (const char *suffix : kAllCompanions)
        if (IsOwnFile(QFileInfo(backup + QLatin1String(suffix))))
            QFile::remove(backup + QLatin1String(suffix));
    return true;
}

bool TWorkingCopy::CopyWithCompanions(const QString &ASource, const QString &ATarget)
{
    QStringList names{ATarget};
    for (const char *suffix : kAllCompanions)
        names << ATarget + QLatin1String(suffix);
    for (const QString &name : names)
        if (NameIsTaken(name))
            return false;
    if (!CopyToNewFile(ASource, ATarget))
        return false;
    FFile = ATarget;
    FOwned << names;
    // A companion that cannot be copied is left out: the database alone is still readable.
    for (const char *suffix : kCopiedCompanions) {
        const QString companion = ASource + QLatin1String(suffix);
        if (QFileInfo(companion).isFile())
            CopyToNewFile(companion, ATarget + QLatin1String(suffix));
    }
    return true;
}

bool TWorkingCopy::MakeInPrivateFolder(const QString &ASource, const QString &AParent)
{
    if (AParent.isEmpty() || !QFileInfo(AParent).isDir() || !HasRoomFor(AParent, CopySize(ASource)))
        return false;
    // QTemporaryDir makes the folder the way mkdtemp does: a fresh name, mode 0700.
    QTemporaryDir dir(WithTrailingDelimiter(AParent) + QStringLiteral("nevaro-XXXXXX"));
    if (!dir.isValid())
        return false;
    dir.setAutoRemove(false);
    FFolder = dir.path();
    // The owner's process id, so that a start-up after a killed scan knows the folder is litter.
    const QString owner = FFolder + QLatin1Char('/') + QLatin1String(kOwnerFileName);
    QFile ownerFile(owner);
    if (ownerFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        ownerFile.write(QByteArray::number(QCoreApplication::applicationPid()));
        ownerFile.close();
        FOwned << owner;
    }
    if (CopyWithCompanions(ASource, FFolder + QLatin1Char('/') + QFileInfo(ASource).fileName()))
        return true;
    Remove();
    return false;
}

bool TWorkingCopy::Make(const QString &ASource, const QString &ATempFolder, const QString &AFallbackFolder)
{
    Remove();
    FSkipReason.clear();
    if (!QFileInfo(ASource).isFile())
        return false;
    // The apparent size: a sparse file of some GiB would be copied whole.
    if (const qint64 size = CopySize(ASource); size > SizeLimit()) {
        FSkipReason = QStringLiteral("%1 bytes, above the copy limit of %2 bytes (NEVARO_MAX_COPY_MB)")
                          .arg(size)
                          .arg(SizeLimit());
        return false;
    }
    // Never beside the source: a copy killed there stays in the browser's folder for good.
    return MakeInPrivateFolder(ASource, ATempFolder) || MakeInPrivateFolder(ASource, AFallbackFolder);
}

void TWorkingCopy::Remove()
{
    for (const QString &name : std::as_const(FOwned))
        QFile::remove(name);
    FOwned.clear();
    FFile.clear();
    if (!FFolder.isEmpty()) {
        // rmdir, not a recursive removal: the folder goes only when nothing else is in it.
        QDir().rmdir(FFolder);
        FFolder.clear();
    }
}

int TWorkingCopy::RemoveStale(const QString &AFolder)
{
    if (AFolder.isEmpty())
        return 0;
    int removed = 0;
    const QFileInfoList entries =
        QDir(AFolder).entryInfoList({QStringLiteral("nevaro-??????")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A shared temporary folder can hold anything another user put there.
        if (entry.isSymLink() || entry.ownerId() != EffectiveUserId())
            continue;
        QFile owner(entry.filePath() + QLatin1Char('/') + QLatin1String(kOwnerFileName));
        if (QFileInfo(owner.fileName()).isSymLink() || !owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = owner.read(32).trimmed().toLongLong(&ok);
        owner.close();
        if (!ok || ProcessRunning(pid))
            continue;
        // Only plain files are removed, then the folder if that emptied it.
        QDir dir(entry.filePath());
        for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(f.filePath());
        if (QDir().rmdir(entry.filePath()))
            ++removed;
    }
    return removed;
}

TQuietSource::TState TQuietSource::StateOf(const QString &AFile)
{
    const QFileInfo info(AFile);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

bool TQuietSource::Take(const QString &ASource)
{
    FSource = ASource;
    FState = StateOf(ASource);
    if (FState.Size < 0 || !QFileInfo(ASource).isFile())
        return false;
    for (const char *suffix : kCopiedCompanions)
        if (StateOf(ASource + QLatin1String(suffix)).Size > 0)
            return false;
    // A WAL database's connections hold their locks on its "-shm".
    const QString shm = ASource + QLatin1String("-shm");
    if (filelock::RecordLockedByOthers(ASource) || (QFileInfo(shm).isFile() && filelock::RecordLockedByOthers(shm)))
        return false;
    // Every write sets the modification time, so a write during the read shows in it; the change
    // time, compared too, shows one whose modification time was then set back.
    return QDateTime::currentMSecsSinceEpoch() - FState.Modified >= kQuietMs;
}

bool TQuietSource::Unchanged() const
{
    return FState.Size >= 0 && StateOf(FSource) == FState;
}
