#pragma once
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &AValue, std::ostream *AStream)
{
    *AStream << '"' << AValue.toStdString() << '"';
}

inline void PrintTo(const QStringList &AValue, std::ostream *AStream)
{
    *AStream << '{';
    for (qsizetype i = 0; i < AValue.size(); ++i)
        *AStream << (i ? ", \"" : "\"") << AValue[i].toStdString() << '"';
    *AStream << '}';
}
