#include "model/HistoryFileCheck.h"
#include "model/Zentu_SS.h"
#include "platform/CompoundFile.h"
#include "platform/Errors.h"
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <exception>
#include <thread>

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
    for (;;) {
        try {
            StgOpenStorage(APath, STGM_OPEN_READ);
            return QString();
        } catch (const EPlatformError &e) {
            if (e.Code() != STG_E_SHAREVIOLATION)
                return QStringLiteral("The file is damaged: %1").arg(QString::fromUtf8(e.what()));
            if (std::chrono::steady_clock::now() >= deadline)
                return QStringLiteral("Another program (a scan, perhaps) is writing it; try again in a moment.");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } catch (const std::exception &e) {
            return QStringLiteral("The file is damaged: %1").arg(QString::fromUtf8(e.what()));
        }
    }
}
