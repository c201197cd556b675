#include "support/HistoryLocation.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// An installed program (even one run by root, who may write anywhere) keeps its history with the user.
bool IsInstalledLocation(const QString &AFolder)
{
    for (const char *prefix : {"/usr/", "/opt/", "/snap/", "/app/"})
        if (AFolder.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}
} // namespace

QString HistoryFolder()
{
    const QString chosen = qEnvironmentVariable("NEVARO_HISTORY_DIR");
    if (!chosen.isEmpty())
        return QDir::cleanPath(chosen);
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty() && !IsInstalledLocation(programFolder + QLatin1Char('/')) &&
        QFileInfo(programFolder).isWritable())
        return programFolder;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QLatin1String("/.local/share");
    const QString folder = data + QLatin1String("/Nevaro");
    QDir().mkpath(folder);
    return folder;
}

QString HistoryFileName(const QString &AMachine, const QString &AName)
{
    QString name = AMachine + QLatin1Char('_') + AName.toUpper() + QLatin1String(".qvd");
    // A name taken from a folder must not lead out of the history folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return HistoryFolder() + QLatin1Char('/') + name;
}
