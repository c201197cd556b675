#include "support/HistoryLocation.h"
#include "platform/NativeNames.h"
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

namespace {
bool IsUtf8(const QByteArray &ABytes)
{
    return QString::fromUtf8(ABytes).toUtf8() == ABytes;
}

// A name's bytes as text: UTF-8 as it is; otherwise each sequence that decodes alone as its
// character and every other byte, and "%", as %HH, which tells any two such names apart.
QString NameFromBytes(const QByteArray &ABytes)
{
    if (IsUtf8(ABytes))
        return QString::fromUtf8(ABytes);
    QString name;
    for (qsizetype i = 0; i < ABytes.size();) {
        const uchar lead = uchar(ABytes[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const QByteArray run = ABytes.mid(i, length);
        if (lead != '%' && run.size() == length && IsUtf8(run)) {
            name += QString::fromUtf8(run);
            i += length;
        } else {
            name += QStringLiteral("%%1").arg(unsigned(lead), 2, 16, QLatin1Char('0')).toUpper();
            ++i;
        }
    }
    return name;
}
} // namespace

QString ProfileHistoryFileName(const QString &AMachine, const QString &AFolder)
{
    QByteArray path = NativePath(QDir::cleanPath(AFolder));
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return HistoryFileName(AMachine, NameFromBytes(path.mid(path.lastIndexOf('/') + 1)));
}
