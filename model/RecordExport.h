#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include <QString>
#include <QStringList>
#include <functional>

// What the desktop program exports a view as: the csv and jsonl listings of nevaro-cli, or a page.
enum class TExportFormat { Csv, Jsonl, Html };

// The file name extension of a format ("csv", "jsonl", "html").
QString ExportExtension(TExportFormat AFormat);

// Writes ACount records, ARecord(i) for i from 0, to AFilename through the listing writers. The
// file is replaced only once it is whole: a failed export leaves an earlier file as it was.
// Returns the reason when it fails ("Permission denied"), else an empty text. ATitle heads a page.
QString ExportRecords(const QString &AFilename, TExportFormat AFormat, int ACount,
                      const std::function<const TURLRecord &(int)> &ARecord, const QString &ATitle = QString());

// The heading of an export: "VM_ALICE - 10 of 70 records (search "seite", Google Chrome)", or
// "VM_ALICE - 70 records" when all are shown and nothing narrows them.
QString ExportHeading(const QString &AName, int AShown, int ATotal, const QStringList &AConditions);
