#include "support/HistoryLocation.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Only a marker makes a folder portable: a writable program folder alone says nothing, since a
// program installed with a prefix in the user's home (~/.local/bin) or staged under a DESTDIR is
// writable too, and root may write anywhere.
bool PortableFolder(const QString &AFolder)
{
    return !AFolder.isEmpty() && QFileInfo(AFolder + QLatin1Char('/') + QLatin1String(PortableMarkerName)).isFile() &&
           QFileInfo(AFolder).isWritable();
}

QString HistoryFolderFor(const QString &AProgramFolder)
{
    const QString chosen = qEnvironmentVariable("NEVARO_HISTORY_DIR");
    if (!chosen.isEmpty())
        return QDir::cleanPath(chosen);
    if (PortableFolder(AProgramFolder))
        return AProgramFolder;
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data))
        data = QDir::homePath() + QLatin1String("/.local/share");
    const QString folder = QDir::cleanPath(data + QLatin1String("/Nevaro"));
    QDir().mkpath(folder);
    return folder;
}

QString HistoryFolder()
{
    return HistoryFolderFor(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

QString HistoryFileName(const QString &AMachine, const QString &AName)
{
    QString name = AMachine + QLatin1Char('_') + AName.toUpper() + QLatin1String(".qvd");
    // A name taken from a folder must not lead out of the history folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return HistoryFolder() + QLatin1Char('/') + name;
}
