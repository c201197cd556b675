#include "support/ExaminedFolder.h"
#include "platform/Logging.h"
#include <QFileInfo>

namespace {
thread_local QString tExamined;
}

TExaminedFolderScope::TExaminedFolderScope(const QString &AFolder) : FPrevious(tExamined)
{
    if (AFolder.isEmpty())
        return;
    const QString canonical = QFileInfo(AFolder).canonicalFilePath();
    tExamined = canonical.isEmpty() ? QFileInfo(AFolder).absoluteFilePath() : canonical;
}

TExaminedFolderScope::~TExaminedFolderScope()
{
    tExamined = FPrevious;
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
    if (!resolved.isEmpty() && (resolved == tExamined || resolved.startsWith(tExamined + QLatin1Char('/'))))
        return true;
    logging::Skipped(lcReaders, APath, QStringLiteral("leads outside the examined folder %1").arg(tExamined));
    return false;
}
