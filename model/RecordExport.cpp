#include "model/RecordExport.h"
#include "model/RecordOutput.h"
#include <QByteArray>
#include <QSaveFile>

namespace {
constexpr qsizetype kFlushSize = qsizetype(1) << 18;
} // namespace

QString ExportExtension(TExportFormat AFormat)
{
    switch (AFormat) {
    case TExportFormat::Csv: return QStringLiteral("csv");
    case TExportFormat::Jsonl: return QStringLiteral("jsonl");
    case TExportFormat::Html: return QStringLiteral("html");
    }
    return QString();
}

QString ExportRecords(const QString &AFilename, TExportFormat AFormat, int ACount,
                      const std::function<const TURLRecord &(int)> &ARecord, const QString &ATitle)
{
    QSaveFile file(AFilename);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QByteArray buffer;
    buffer.reserve(kFlushSize + 4096);
    bool ok = true;
    auto flush = [&] {
        ok = ok && file.write(buffer) == buffer.size();
        buffer.clear();
    };
    switch (AFormat) {
    case TExportFormat::Csv: AppendRecordsHeader(buffer, TOutputFormat::Csv); break;
    case TExportFormat::Jsonl: AppendRecordsHeader(buffer, TOutputFormat::Jsonl); break;
    case TExportFormat::Html: AppendHtmlHeader(buffer, ATitle); break;
    }
    for (int i = 0; i < ACount && ok; ++i) {
        const TURLRecord &r = ARecord(i);
        switch (AFormat) {
        case TExportFormat::Csv: AppendRecord(buffer, r, TOutputFormat::Csv); break;
        case TExportFormat::Jsonl: AppendRecord(buffer, r, TOutputFormat::Jsonl); break;
        case TExportFormat::Html: AppendHtmlRecord(buffer, r); break;
        }
        if (buffer.size() >= kFlushSize)
            flush();
    }
    if (AFormat == TExportFormat::Html)
        AppendHtmlFooter(buffer);
    flush();
    if (!ok) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

QString ExportHeading(const QString &AName, int AShown, int ATotal, const QStringList &AConditions)
{
    QString heading = AShown == ATotal ? QStringLiteral("%1 - %2 records").arg(AName).arg(ATotal)
                                       : QStringLiteral("%1 - %2 of %3 records").arg(AName).arg(AShown).arg(ATotal);
    if (!AConditions.isEmpty())
        heading += QStringLiteral(" (%1)").arg(AConditions.join(QStringLiteral(", ")));
    return heading;
}
