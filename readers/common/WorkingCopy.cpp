#include "readers/common/WorkingCopy.h"
#include "readers/common/BrowserPlaces.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <vector>

namespace {
// What SQLite keeps beside a database: the two it needs from the source, and the shared-memory
// index it builds for a WAL file by itself.
const char *const kCopiedCompanions[] = {"-wal", "-journal"};
const char *const kAllCompanions[] = {"-wal", "-journal", "-shm"};

bool NameIsTaken(const QString &APath)
{
    const QFileInfo info(APath);
    return info.exists() || info.isSymLink();
}
} // namespace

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
    std::vector<char> buffer(64 * 1024);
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
    FOwned = names;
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
    if (AParent.isEmpty() || !QFileInfo(AParent).isDir())
        return false;
    // QTemporaryDir makes the folder the way mkdtemp does: a fresh name, mode 0700.
    QTemporaryDir dir(WithTrailingDelimiter(AParent) + QStringLiteral("nevaro-XXXXXX"));
    if (!dir.isValid())
        return false;
    dir.setAutoRemove(false);
    FFolder = dir.path();
    if (CopyWithCompanions(ASource, FFolder + QLatin1Char('/') + QFileInfo(ASource).fileName()))
        return true;
    Remove();
    return false;
}

bool TWorkingCopy::Make(const QString &ASource, const QString &ATempFolder, bool ABesideSource,
                        const QString &AProgramFolder)
{
    Remove();
    if (!QFileInfo(ASource).isFile())
        return false;
    if (MakeInPrivateFolder(ASource, ATempFolder))
        return true;
    if (ABesideSource && CopyWithCompanions(ASource, BackupName(ASource)))
        return true;
    return MakeInPrivateFolder(ASource, AProgramFolder);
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
