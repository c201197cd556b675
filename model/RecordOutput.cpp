#include "model/RecordOutput.h"
#include "model/RecordInstant.h"
#include "support/Threads.h"
#include "support/Timestamps.h"
#include <QStringEncoder>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Appends AText as UTF-8 and returns where it starts. The listings' special characters are all
// ASCII, and UTF-8 never uses ASCII bytes inside a longer sequence, so escapes can work on bytes.
qsizetype AppendUtf8(QByteArray &AOut, QStringView AText)
{
    const qsizetype at = AOut.size();
    if (AText.isEmpty())
        return at;
    // Each field on its own: a lone surrogate at the end of one cannot reach into the next.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    AOut.resize(at + encoder.requiredSpace(AText.size()));
    char *end = encoder.appendToBuffer(AOut.data() + at, AText);
    AOut.truncate(end - AOut.constData());
    return at;
}

// A record's text is UTF-8 already.
qsizetype AppendUtf8(QByteArray &AOut, const TCompactText &AText)
{
    const qsizetype at = AOut.size();
    AOut.append(AText.Utf8Data(), AText.Utf8Size());
    return at;
}

void AppendTime(QByteArray &AOut, TDateTime AValue)
{
    char text[24];
    AOut.append(text, FormatDateTimeTo(text, AValue));
}

bool HasAny(const QByteArray &AOut, qsizetype AFrom, const char *ABytes)
{
    const char *begin = AOut.constData() + AFrom, *end = AOut.constData() + AOut.size();
    for (const char *b = ABytes; *b; ++b)
        if (std::memchr(begin, *b, size_t(end - begin)))
            return true;
    return false;
}

// Replaces AOut from AFrom on by its escaped form; AEscape appends one byte's form.
template <class TEscape>
void Rewrite(QByteArray &AOut, qsizetype AFrom, TEscape AEscape)
{
    const QByteArray plain = AOut.mid(AFrom);
    AOut.truncate(AFrom);
    for (const char c : plain)
        AEscape(c);
}

// The escapes work on what was appended from AAt on.
void EscapeTsvFrom(QByteArray &AOut, qsizetype AAt)
{
    // Most texts need no escape.
    if (!HasAny(AOut, AAt, "\\\t\r\n"))
        return;
    Rewrite(AOut, AAt, [&AOut](char c) {
        switch (c) {
        case '\\': AOut += "\\\\"; break;
        case '\t': AOut += "\\t"; break;
        case '\r': AOut += "\\r"; break;
        case '\n': AOut += "\\n"; break;
        default: AOut += c;
        }
    });
}

void QuoteCsvFrom(QByteArray &AOut, qsizetype AAt)
{
    if (!HasAny(AOut, AAt, ",\"\r\n"))
        return;
    AOut.insert(AAt, '"');
    Rewrite(AOut, AAt + 1, [&AOut](char c) {
        if (c == '"')
            AOut += '"';
        AOut += c;
    });
    AOut += '"';
}

void QuoteJsonFrom(QByteArray &AOut, qsizetype AAt)
{
    bool special = false;
    for (qsizetype i = AAt; i < AOut.size() && !special; ++i)
        special = uchar(AOut[i]) < 0x20 || AOut[i] == '"' || AOut[i] == '\\';
    if (special) {
        Rewrite(AOut, AAt, [&AOut](char c) {
            switch (c) {
            case '"': AOut += "\\\""; break;
            case '\\': AOut += "\\\\"; break;
            case '\n': AOut += "\\n"; break;
            case '\r': AOut += "\\r"; break;
            case '\t': AOut += "\\t"; break;
            default:
                if (uchar(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", unsigned(uchar(c)));
                    AOut += code;
                } else {
                    AOut += c;
                }
            }
        });
    }
    AOut.insert(AAt, '"');
    AOut += '"';
}

bool IsC1At(const QByteArray &AOut, qsizetype AI)
{
    return uchar(AOut[AI]) == 0xC2 && AI + 1 < AOut.size() && uchar(AOut[AI + 1]) >= 0x80 && uchar(AOut[AI + 1]) <= 0x9F;
}

// A csv cell that a spreadsheet would take as a formula gets a leading '.
void GuardFormulaFrom(QByteArray &AOut, qsizetype AAt)
{
    if (AOut.size() > AAt && std::strchr("=+-@\t\r", AOut[AAt]))
        AOut.insert(AAt, '\'');
}

// Text that cannot drive the terminal that shows it: control characters (C0 other than tab, CR
// and LF; DEL; C1) as \xHH, or \u00HH for jsonl. Runs on a cell already in its format's form,
// so that its own backslashes are not escaped again.
void NeutralizeCellFrom(QByteArray &AOut, qsizetype AAt, TOutputFormat AFormat)
{
    bool control = false;
    for (qsizetype i = AAt; i < AOut.size() && !control; ++i) {
        const uchar c = uchar(AOut[i]);
        control = (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F || IsC1At(AOut, i);
    }
    if (control) {
        const QByteArray plain = AOut.mid(AAt);
        AOut.truncate(AAt);
        const char *form = AFormat == TOutputFormat::Jsonl ? "\\u%04x" : "\\x%02x";
        for (qsizetype i = 0; i < plain.size(); ++i) {
            const uchar c = uchar(plain[i]);
            unsigned code = 0x100;
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
                code = c;
            else if (IsC1At(plain, i))
                code = uchar(plain[++i]);
            if (code == 0x100) {
                AOut += char(c);
                continue;
            }
            char text[8];
            std::snprintf(text, sizeof text, form, code);
            AOut += text;
        }
    }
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
        // \xHH: a control character the listing escaped.
        if (n == QLatin1Char('x') && i + 2 < AText.size()) {
            bool ok = false;
            const uint code = AText.mid(i + 1, 2).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 2;
                continue;
            }
        }
        switch (n.unicode()) {
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'n': out += QLatin1Char('\n'); break;
        default: out += n;
        }
    }
    return out;
}

// 1601-01-01 00:00 UTC, the FILETIME of 0, is where a source that has no time for a visit lands.
constexpr TDateTime kFileTimeEpoch = -109205;

// The time to show, or 0 (shown empty) where the record has none.
TDateTime ShownTime(TDateTime AStored, TDateTime AInstant)
{
    return AStored == kFileTimeEpoch || AInstant == kFileTimeEpoch ? 0 : AStored;
}

// The browser's folder name, or its number where it has none; made once for the listings and
// appended as bytes: a copy of the shared text would touch its count from every thread that lists.
void AppendBrowserText(QByteArray &AOut, TBrowserID AID)
{
    static const std::array<QByteArray, BrowserIDCount + 1> texts = [] {
        std::array<QByteArray, BrowserIDCount + 1> t;
        for (int id = bidNone; id < BrowserIDCount; ++id) {
            const QString folder = BrowserFolders[TBrowserID(id)];
            t[size_t(id + 1)] = folder.isEmpty() ? QByteArray::number(id) : folder.toUtf8();
        }
        return t;
    }();
    if (!IsBrowserID(AID)) {
        AOut += QByteArray::number(int(AID));
        return;
    }
    const QByteArray &text = texts[size_t(AID + 1)];
    AOut.append(text.constData(), text.size());
}

void AppendNumber(QByteArray &AOut, uint32_t AValue)
{
    char text[16];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, AValue);
    AOut.append(text, end.ptr - text);
}

// The bytes after which a cell of tsv or csv may need its escapes: what the format quotes or
// escapes, control characters, and 0xC2, the lead byte of the C1 controls.
struct TSpecialBytes {
    bool Tsv[256] = {};
    bool Csv[256] = {};
    bool Json[256] = {};
    constexpr TSpecialBytes()
    {
        for (int c = 0; c < 0x20; ++c)
            Tsv[c] = Csv[c] = Json[c] = true;
        Tsv[0x7F] = Csv[0x7F] = Json[0x7F] = Tsv[0xC2] = Csv[0xC2] = Json[0xC2] = true;
        Tsv[int('\\')] = Json[int('\\')] = true;
        Csv[int(',')] = Csv[int('"')] = Json[int('"')] = true;
    }
};
constexpr TSpecialBytes kSpecialBytes;

bool IsPlainFrom(const QByteArray &AOut, qsizetype AAt, const bool (&ASpecial)[256])
{
    const uchar *p = reinterpret_cast<const uchar *>(AOut.constData()) + AAt;
    const uchar *end = reinterpret_cast<const uchar *>(AOut.constData()) + AOut.size();
    bool special = false;
    for (; p != end; ++p)
        special |= ASpecial[*p];
    return !special;
}

// A jsonl string from what AAppend appends: most texts need neither the escapes nor the control
// characters' forms, and are quoted as they come.
template <class TAppend>
void AppendJsonWith(QByteArray &AOut, TAppend AAppend)
{
    AOut += '"';
    const qsizetype at = AOut.size();
    AAppend();
    if (IsPlainFrom(AOut, at, kSpecialBytes.Json)) {
        AOut += '"';
        return;
    }
    AOut.remove(at - 1, 1);
    QuoteJsonFrom(AOut, at - 1);
    NeutralizeCellFrom(AOut, at - 1, TOutputFormat::Jsonl);
}

template <class TText>
void AppendJson(QByteArray &AOut, const TText &AText)
{
    AppendJsonWith(AOut, [&] { AppendUtf8(AOut, AText); });
}

// The fields of tsv and csv, in the header's order; AQuoteFrom escapes one field in place.
void AppendDelimited(QByteArray &AOut, const TURLRecord &ARecord, char ASeparator, const char *AEnd,
                     void (*AQuoteFrom)(QByteArray &, qsizetype), TOutputFormat AFormat)
{
    const qsizetype browser = AOut.size();
    AppendBrowserText(AOut, ARecord.Browser);
    AQuoteFrom(AOut, browser);
    AOut += ASeparator;
    AppendNumber(AOut, ARecord.VisitCount);
    AOut += ASeparator;
    AppendTime(AOut, ShownTime(ARecord.FirstVisited, FirstInstant(ARecord)));
    AOut += ASeparator;
    AppendTime(AOut, ShownTime(ARecord.LastVisited, LastInstant(ARecord)));
    for (const TCompactText *text : {&ARecord.Title, &ARecord.URL, &ARecord._ID, &ARecord.Profile}) {
        AOut += ASeparator;
        const qsizetype at = AppendUtf8(AOut, *text);
        if (AFormat == TOutputFormat::Csv)
            GuardFormulaFrom(AOut, at);
        // Most cells need neither the format's escapes nor the control characters'.
        if (IsPlainFrom(AOut, at, AFormat == TOutputFormat::Csv ? kSpecialBytes.Csv : kSpecialBytes.Tsv))
            continue;
        AQuoteFrom(AOut, at);
        NeutralizeCellFrom(AOut, at, AFormat);
    }
    AOut += AEnd;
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

void AppendRecordsHeader(QByteArray &AOut, TOutputFormat AFormat)
{
    switch (AFormat) {
    case TOutputFormat::Tsv:
        AOut += "browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile\n";
        break;
    case TOutputFormat::Csv:
        AOut += "browser,visit_count,first_visited,last_visited,title,url,id,profile\r\n";
        break;
    case TOutputFormat::Jsonl:
        break;
    }
}

void AppendRecord(QByteArray &AOut, const TURLRecord &ARecord, TOutputFormat AFormat)
{
    switch (AFormat) {
    case TOutputFormat::Tsv:
        AppendDelimited(AOut, ARecord, '\t', "\n", &EscapeTsvFrom, AFormat);
        break;
    case TOutputFormat::Csv:
        AppendDelimited(AOut, ARecord, ',', "\r\n", &QuoteCsvFrom, AFormat);
        break;
    case TOutputFormat::Jsonl: {
        const TDateTime utc = LastInstant(ARecord);
        AOut += "{\"browser\":";
        AppendJsonWith(AOut, [&] { AppendBrowserText(AOut, ARecord.Browser); });
        AOut += ",\"visit_count\":";
        AppendNumber(AOut, ARecord.VisitCount);
        AOut += ",\"first_visited\":\"";
        AppendTime(AOut, ShownTime(ARecord.FirstVisited, FirstInstant(ARecord)));
        AOut += "\",\"last_visited\":\"";
        AppendTime(AOut, ShownTime(ARecord.LastVisited, utc));
        AOut += "\",\"title\":";
        AppendJson(AOut, ARecord.Title);
        AOut += ",\"url\":";
        AppendJson(AOut, ARecord.URL);
        AOut += ",\"id\":";
        AppendJson(AOut, ARecord._ID);
        AOut += ",\"profile\":";
        AppendJson(AOut, ARecord.Profile);
        AOut += ",\"message\":";
        // "URL (title)", or the URL alone, quoted as one text.
        AppendJsonWith(AOut, [&] {
            AppendUtf8(AOut, ARecord.URL);
            if (!ARecord.Title.isEmpty()) {
                AOut += " (";
                AppendUtf8(AOut, ARecord.Title);
                AOut += ')';
            }
        });
        AOut += ",\"datetime\":\"";
        char text[24];
        AOut.append(text, FormatDateTimeIsoTo(text, ShownTime(utc, utc)));
        AOut += "\",\"timestamp_desc\":\"Last Visited\"}\n";
        break;
    }
    }
}

TListingWriter::TListingWriter(FILE *AFile, TOutputFormat AFormat)
    : FFile(AFile), FFormat(AFormat)
{
    FBuffer.reserve(kFlushSize + 4096);
    AppendRecordsHeader(FBuffer, FFormat);
}

void TListingWriter::Add(const TURLRecord &ARecord)
{
    AppendRecord(FBuffer, ARecord, FFormat);
    if (FBuffer.size() >= kFlushSize)
        Flush();
}

void TListingWriter::Add(const std::vector<const TURLRecord *> &ARecords)
{
    // Slices rendered on several threads, a batch of them at a time so that the text in memory
    // stays bounded, and written in their order.
    constexpr size_t kSlice = 2048;
    const size_t slices = (ARecords.size() + kSlice - 1) / kSlice;
    const unsigned threads = WorkerCount(slices);
    const size_t batch = size_t(threads) * 4;
    std::vector<QByteArray> texts(batch);
    for (size_t first = 0; first < slices; first += batch) {
        const size_t count = std::min(batch, slices - first);
        ForEachOnThreads(count, threads, [&](size_t AIndex) {
            const size_t begin = (first + AIndex) * kSlice, end = std::min(ARecords.size(), begin + kSlice);
            QByteArray &text = texts[AIndex];
            text.truncate(0);
            text.reserve(qsizetype(kSlice) * 256);
            for (size_t i = begin; i < end; ++i)
                AppendRecord(text, *ARecords[i], FFormat);
        });
        Flush();
        for (size_t i = 0; i < count; ++i)
            Write(texts[i]);
    }
}

QString TListingWriter::Finish()
{
    Flush();
    if (std::fflush(FFile) != 0 && FError.isEmpty())
        FError = QString::fromLocal8Bit(std::strerror(errno));
    return FError.isEmpty() ? QString() : QStringLiteral("cannot write the listing: %1").arg(FError);
}

void TListingWriter::Write(const QByteArray &AText)
{
    if (!AText.isEmpty() && std::fwrite(AText.constData(), 1, size_t(AText.size()), FFile) != size_t(AText.size()) &&
        FError.isEmpty())
        FError = QString::fromLocal8Bit(std::strerror(errno));
}

void TListingWriter::Flush()
{
    Write(FBuffer);
    FBuffer.truncate(0);  // keeps the room made for it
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
    // The eighth field, the profile, is accepted and not kept: history files have no place for it.
    if (f.size() != 7 && f.size() != 8)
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

namespace {
// Escapes for text and attribute values alike; C0 controls other than tab, which a page may not
// hold, become U+FFFD.
template <class TText>
void AppendHtml(QByteArray &AOut, const TText &AText)
{
    const qsizetype at = AppendUtf8(AOut, AText);
    if (!HasAny(AOut, at, "&<>\"'") && [&] {
            for (qsizetype i = at; i < AOut.size(); ++i)
                if (uchar(AOut[i]) < 0x20 && AOut[i] != '\t')
                    return false;
            return true;
        }())
        return;
    Rewrite(AOut, at, [&AOut](char c) {
        switch (c) {
        case '&': AOut += "&amp;"; break;
        case '<': AOut += "&lt;"; break;
        case '>': AOut += "&gt;"; break;
        case '"': AOut += "&quot;"; break;
        case '\'': AOut += "&#39;"; break;
        default:
            if (uchar(c) < 0x20 && c != '\t')
                AOut += "\xEF\xBF\xBD";
            else
                AOut += c;
        }
    });
}

bool LinkableUrl(const QString &AURL)
{
    const QString lower = AURL.left(8).toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
           lower.startsWith(QLatin1String("ftp://"));
}
} // namespace

void AppendHtmlHeader(QByteArray &AOut, const QString &ATitle)
{
    AOut += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
            "<title>";
    AppendHtml(AOut, ATitle);
    AOut += "</title>\n<style>\n"
            "body{font-family:sans-serif;font-size:10pt;margin:1em}\n"
            "table{border-collapse:collapse;width:100%}\n"
            "th,td{text-align:left;padding:2px 6px;border-bottom:1px solid #ddd;vertical-align:top}\n"
            "th{background:#0080c0;color:#fff}\n"
            "td.d,td.t{white-space:nowrap;color:#505050}\n"
            "td.b{white-space:nowrap}\n"
            "td.u{word-break:break-all}\n"
            "a{color:#000080}\n"
            "</style></head><body>\n<h1>";
    AppendHtml(AOut, ATitle);
    AOut += "</h1>\n<table>\n<thead><tr><th>Day</th><th>Time</th><th>Browser</th><th>Title</th><th>Address</th></tr></thead>\n"
            "<tbody>\n";
}

void AppendHtmlRecord(QByteArray &AOut, const TURLRecord &ARecord)
{
    const QString when = FormatDateTime(ARecord.LastVisited);
    AOut += "<tr><td class=\"d\">";
    AppendHtml(AOut, QStringView(when).left(10));
    AOut += "</td><td class=\"t\">";
    AppendHtml(AOut, QStringView(when).mid(11, 8));
    AOut += "</td><td class=\"b\">";
    AppendHtml(AOut, QStringView(BrowserNames[ARecord.Browser]));
    AOut += "</td><td>";
    AppendHtml(AOut, ARecord.Title);
    AOut += "</td><td class=\"u\">";
    if (LinkableUrl(ARecord.URL.ToString())) {
        AOut += "<a href=\"";
        AppendHtml(AOut, ARecord.URL);
        AOut += "\" rel=\"noreferrer\">";
        AppendHtml(AOut, ARecord.URL);
        AOut += "</a>";
    } else {
        AppendHtml(AOut, ARecord.URL);
    }
    AOut += "</td></tr>\n";
}

void AppendHtmlFooter(QByteArray &AOut)
{
    AOut += "</tbody>\n</table>\n</body></html>\n";
}
