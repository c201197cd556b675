#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include <QTextStream>

// The listings of nevaro-cli: tsv (with escapes), csv (RFC 4180) and jsonl for timeline tools.
enum class TOutputFormat { Tsv, Csv, Jsonl };

bool ParseOutputFormat(const QString &AText, TOutputFormat &AFormat);
void WriteRecordsHeader(QTextStream &AOut, TOutputFormat AFormat);
// ATimesAreUtc: the record holds UTC times; otherwise local times, converted for the jsonl datetime.
void WriteRecord(QTextStream &AOut, const TURLRecord &ARecord, TOutputFormat AFormat, bool ATimesAreUtc = false);
// The inverse of the tsv line; false when the line does not have the seven fields.
bool ParseTsvRecord(const QString &ALine, TURLRecord &ARecord);
// A browser named by its identifier, its display name or its folder name, case-insensitively.
bool ParseBrowserID(const QString &AText, TBrowserID &AID);
