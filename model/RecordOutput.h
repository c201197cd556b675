#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
// EscapeForTerminal: a text as a tsv cell is written, for the lines that are not listings.
#include "platform/TerminalText.h"
#include <QByteArray>
#include <cstdio>
#include <vector>

// The record listings of nevaro-cli and the desktop program's export: tsv (with escapes), csv (RFC 4180) and jsonl for timeline tools.
enum class TOutputFormat { Tsv, Csv, Jsonl };

bool ParseOutputFormat(const QString &AText, TOutputFormat &AFormat);
// The listing goes out as UTF-8 bytes, appended to AOut.
void AppendRecordsHeader(QByteArray &AOut, TOutputFormat AFormat);
// The times of tsv and csv are the record's as it holds them; the jsonl datetime is the true UTC
// instant of the last visit, by the record's time kind (local, local standard time or UTC).
void AppendRecord(QByteArray &AOut, const TURLRecord &ARecord, TOutputFormat AFormat);

// A listing written to a file in large blocks: the header at once, then record by record.
class TListingWriter {
public:
    TListingWriter(FILE *AFile, TOutputFormat AFormat);
    void Add(const TURLRecord &ARecord);
    // Many records, rendered on several threads, the listing's bytes as Add of each in turn.
    void Add(const std::vector<const TURLRecord *> &ARecords);
    // Writes what is left; the reason when any write failed, else empty.
    QString Finish();
private:
    static constexpr qsizetype kFlushSize = qsizetype(1) << 18;
    void Flush();
    void Write(const QByteArray &AText);
    FILE *FFile;
    TOutputFormat FFormat;
    QString FError;
    QByteArray FBuffer;
};
// The inverse of the tsv line; false when the line does not have the seven fields (or eight, the
// profile, which is not kept).
bool ParseTsvRecord(const QString &ALine, TURLRecord &ARecord);
// A browser named by its identifier, its display name or its folder name, case-insensitively.
bool ParseBrowserID(const QString &AText, TBrowserID &AID);

// A self-contained HTML page of records (no scripts, nothing loaded from elsewhere): a table of
// day, time, browser, title and address. Every text is escaped; only http, https and ftp
// addresses become links. ATitle heads the page.
void AppendHtmlHeader(QByteArray &AOut, const QString &ATitle);
void AppendHtmlRecord(QByteArray &AOut, const TURLRecord &ARecord);
void AppendHtmlFooter(QByteArray &AOut);
