#include "support/FileHelpers.h"
#include <QDir>

QString GetTempFolder(bool ATrailing)
{
    QString path = QDir::tempPath();
    if (!path.isEmpty() && ATrailing && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString DequoteString(const QString &AText, QChar AQuote)
{
    if (AText.size() > 1 && AText.startsWith(AQuote) && AText.endsWith(AQuote))
        return AText.mid(1, AText.size() - 2);
    return AText;
}
