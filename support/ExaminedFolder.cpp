#include "support/ExaminedFolder.h"
#include "platform/Logging.h"
#include <QDir>
#include <QFileInfo>

namespace {
thread_local QString tExamined;
// The folder as it was given, for paths built from it whose links are not resolved yet.
thread_local QString tExaminedName;

bool UnderFolder(const QString &APath, const QString &AFolder)
{
    return !AFolder.isEmpty() && (APath == AFolder || APath.startsWith(AFolder + QLatin1Char('/')));
}
}

TExaminedFolderScope::TExaminedFolderScope(const QString &AFolder) : FPrevious(tExamined), FPreviousName(tExaminedName)
{
    if (AFolder.isEmpty())
        return;
    tExaminedName = QDir::cleanPath(QFileInfo(AFolder).absoluteFilePath());
    const QString canonical = QFileInfo(AFolder).canonicalFilePath();
    tExamined = canonical.isEmpty() ? QFileInfo(AFolder).absoluteFilePath() : canonical;
}

TExaminedFolderScope::~TExaminedFolderScope()
{
    tExamined = FPrevious;
    tExaminedName = FPreviousName;
}

bool InExaminedFolderByName(const QString &APath)
{
    if (tExamined.isEmpty() || APath.isEmpty())
        return false;
    const QString path = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
    return UnderFolder(path, tExaminedName) || UnderFolder(path, tExamined);
}

bool InsideExaminedFolder(const QString &APath)
{
    if (tExamined.isEmpty() || APath.isEmpty())
        return true;
    const QFileInfo info(APath);
    // A path that does not exist yet is judged by its folder, which must exist.
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        resolved = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
    }
    if (UnderFolder(resolved, tExamined))
        return true;
    logging::Skipped(lcReaders, APath, QStringLiteral("leads outside the examined folder %1").arg(tExamined));
    return false;
}
