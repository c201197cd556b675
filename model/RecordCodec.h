#pragma once
// The text form of one history record: "%d;%d;%1.10f;%1.10f;%s;%s" with escaped texts, "." as the
// decimal separator whatever the locale.
#include "model/Zentu.QVT.Lib.Common.h"
#include <QString>
#include <QStringList>
#include <QStringView>

namespace historytext {

// Appends one record line, without its line break.
void AppendRecordLine(const TURLRecord &ARecord, QString &AOut);

// A record line's fields as a decoder hands them over: the line's bytes in an ASCII-compatible
// encoding, with the routine that turns a range of them into text.
using TBytesToText = TCompactText (*)(const char *AData, qsizetype ASize, const void *AContext);
TURLRecord BytesToRecord(const char *AData, qsizetype ASize, TBytesToText ADecode, const void *AContext);
TURLRecord TextToRecord(QStringView ALine);

} // namespace historytext

void RecordsToLines(const THistory &AData, QStringList &AList, int AStart);
TURLRecord LineToRecord(const QString &ALine);
