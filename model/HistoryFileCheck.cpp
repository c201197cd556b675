#include "model/HistoryFileCheck.h"
#include "model/Zentu_SS.h"
#include "platform/CompoundFile.h"
#include "platform/Errors.h"
#include <QFile>
#include <QFileInfo>
#include <exception>

QString HistoryFileOpenProblem(const QString &APath, int AWaitMs)
{
    const QFileInfo info(APath);
    if (!info.exists())
        return QStringLiteral("No such file.");
    if (info.isDir())
        return QStringLiteral("It is a folder, not a history file.");
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString() + QLatin1Char('.');
    file.close();
    if (!StgIsStorageFile(APath))
        return QStringLiteral("It is not a history file.");
    try {
        const StgReaderWait reader(AWaitMs);
        StgOpenStorage(APath, STGM_OPEN_READ);
    } catch (const EPlatformError &e) {
        if (e.Code() == STG_E_SHAREVIOLATION)
            return QStringLiteral("Another program (a scan, perhaps) is writing it; try again in a moment.");
        return QStringLiteral("The file is damaged: %1").arg(e.Message());
    } catch (const std::exception &e) {
        return QStringLiteral("The file is damaged: %1").arg(QString::fromUtf8(e.what()));
    }
    return QString();
}
