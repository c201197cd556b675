#include "cli/RecordOutput.h"
#include "support/Timestamps.h"
#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace {
QString EscapeTsv(const QString &AText)
{
    // Most texts need no escape: they are passed on shared, without a copy. The test runs without
    // an early exit so that the compiler can vectorise it.
    const char16_t *text = reinterpret_cast<const char16_t *>(AText.constData());
    bool special = false;
    for (qsizetype i = 0; i < AText.size(); ++i)
        special |= (text[i] == u'\\') | (text[i] == u'\t') | (text[i] == u'\r') | (text[i] == u'\n');
    if (!special)
        return AText;
    QString out;
    out.reserve(AText.size());
    for (QChar c : AText) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        default: out += c;
        }
    }
    return out;
}

QString UnescapeTsv(QStringView AText)
{
    QString out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c != QLatin1Char('\\') || i + 1 == AText.size()) {
            out += c;
            continue;
        }
        const QChar n = AText[++i];
        switch (n.unicode()) {
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'n': out += QLatin1Char('\n'); break;
        default: out += n;
        }
    }
    return out;
}

QString QuoteCsv(const QString &AText)
{
    if (!AText.contains(QLatin1Char(',')) && !AText.contains(QLatin1Char('"')) &&
        !AText.contains(QLatin1Char('\r')) && !AText.contains(QLatin1Char('\n')))
        return AText;
    QString quoted = AText;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString JsonString(const QString &AText)
{
    QString out = QStringLiteral("\"");
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20)
                out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// A local wall-clock value taken by this machine's zone rules for that moment.
TDateTime LocalToUtc(TDateTime AValue)
{
    if (AValue == 0)
        return 0;
    const TSystemTime st = DecodeDateTime(AValue);
    const QDateTime local(QDate(st.wYear, st.wMonth, st.wDay),
                          QTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds), Qt::LocalTime);
    if (!local.isValid())
        return AValue;
    const QDateTime utc = local.toUTC();
    TDateTime result;
    if (!TryEncodeDateTime(utc.date().year(), utc.date().month(), utc.date().day(), utc.time().hour(),
                           utc.time().minute(), utc.time().second(), utc.time().msec(), result))
        return AValue;
    return result;
}

QString BrowserText(TBrowserID AID)
{
    const QString folder = BrowserFolders[AID];
    return folder.isEmpty() ? QString::number(int(AID)) : folder;
}
} // namespace

bool ParseOutputFormat(const QString &AText, TOutputFormat &AFormat)
{
    const QString t = AText.toLower();
    if (t == QLatin1String("tsv"))
        AFormat = TOutputFormat::Tsv;
    else if (t == QLatin1String("csv"))
        AFormat = TOutputFormat::Csv;
    else if (t == QLatin1String("jsonl"))
        AFormat = TOutputFormat::Jsonl;
    else
        return false;
    return true;
}

bool ParseBrowserID(const QString &AText, TBrowserID &AID)
{
    bool ok = false;
    const int number = AText.toInt(&ok);
    if (ok) {
        if (!IsBrowserID(number))
            return false;
        AID = TBrowserID(number);
        return true;
    }
    for (int id = bidNone; id < BrowserIDCount; ++id) {
        const TBrowserID b = TBrowserID(id);
        if ((!BrowserNames[b].isEmpty() && AText.compare(BrowserNames[b], Qt::CaseInsensitive) == 0) ||
            AText.compare(BrowserFolders[b], Qt::CaseInsensitive) == 0) {
            AID = b;
            return true;
        }
    }
    return false;
}

void WriteRecordsHeader(QTextStream &AOut, TOutputFormat AFormat)
{
    switch (AFormat) {
    case TOutputFormat::Tsv:
        AOut << "browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\n";
        break;
    case TOutputFormat::Csv:
        AOut << "browser,visit_count,first_visited,last_visited,title,url,id\r\n";
        break;
    case TOutputFormat::Jsonl:
        break;
    }
}

void WriteRecord(QTextStream &AOut, const TURLRecord &ARecord, TOutputFormat AFormat, bool ATimesAreUtc)
{
    const QString browser = BrowserText(ARecord.Browser);
    const QString count = QString::number(ARecord.VisitCount);
    const QString first = FormatDateTime(ARecord.FirstVisited);
    const QString last = FormatDateTime(ARecord.LastVisited);
    switch (AFormat) {
    case TOutputFormat::Tsv:
        AOut << browser << '\t' << count << '\t' << first << '\t' << last << '\t' << EscapeTsv(ARecord.Title)
             << '\t' << EscapeTsv(ARecord.URL) << '\t' << EscapeTsv(ARecord._ID) << '\n';
        break;
    case TOutputFormat::Csv:
        AOut << QuoteCsv(browser) << ',' << count << ',' << first << ',' << last << ',' << QuoteCsv(ARecord.Title)
             << ',' << QuoteCsv(ARecord.URL) << ',' << QuoteCsv(ARecord._ID) << "\r\n";
        break;
    case TOutputFormat::Jsonl: {
        const TDateTime utc = ATimesAreUtc ? ARecord.LastVisited : LocalToUtc(ARecord.LastVisited);
        const QString message = ARecord.Title.isEmpty() ? ARecord.URL : ARecord.URL + QLatin1String(" (") + ARecord.Title + QLatin1Char(')');
        AOut << "{\"browser\":" << JsonString(browser) << ",\"visit_count\":" << count
             << ",\"first_visited\":" << JsonString(first) << ",\"last_visited\":" << JsonString(last)
             << ",\"title\":" << JsonString(ARecord.Title) << ",\"url\":" << JsonString(ARecord.URL)
             << ",\"id\":" << JsonString(ARecord._ID) << ",\"message\":" << JsonString(message)
             << ",\"datetime\":" << JsonString(FormatDateTimeIso(utc))
             << ",\"timestamp_desc\":\"Last Visited\"}\n";
        break;
    }
    }
}

namespace {
bool ParseTime(QStringView AText, TDateTime &AValue)
{
    if (AText.isEmpty()) {
        AValue = 0;
        return true;
    }
    // YYYY-MM-DD HH:MM:SS.mmm
    if (AText.size() != 23)
        return false;
    bool ok[7];
    const int y = AText.mid(0, 4).toInt(&ok[0]), mo = AText.mid(5, 2).toInt(&ok[1]), d = AText.mid(8, 2).toInt(&ok[2]);
    const int h = AText.mid(11, 2).toInt(&ok[3]), mi = AText.mid(14, 2).toInt(&ok[4]);
    const int s = AText.mid(17, 2).toInt(&ok[5]), ms = AText.mid(20, 3).toInt(&ok[6]);
    for (bool b : ok)
        if (!b)
            return false;
    return TryEncodeDateTime(y, mo, d, h, mi, s, ms, AValue);
}
} // namespace

bool ParseTsvRecord(const QString &ALine, TURLRecord &ARecord)
{
    const QList<QStringView> f = QStringView(ALine).split(QLatin1Char('\t'));
    if (f.size() != 7)
        return false;
    TBrowserID id;
    if (!ParseBrowserID(f[0].toString(), id))
        return false;
    bool ok = false;
    const uint count = f[1].toUInt(&ok);
    if (!ok)
        return false;
    TURLRecord r;
    if (!ParseTime(f[2], r.FirstVisited) || !ParseTime(f[3], r.LastVisited))
        return false;
    r.Browser = id;
    r.VisitCount = count;
    r.Title = UnescapeTsv(f[4]);
    r.URL = UnescapeTsv(f[5]);
    r._ID = UnescapeTsv(f[6]);
    ARecord = r;
    return true;
}
