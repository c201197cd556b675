// The text form of one history record: "%d;%d;%1.10f;%1.10f;%s;%s" with escaped texts, "." as the
// decimal separator whatever the locale.
#include "model/RecordCodec.h"
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

void AppendInt(QString &AOut, int32_t AValue)
{
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, AValue);
    AOut.append(QLatin1StringView(text, r.ptr - text));
}

// Fixed notation with exactly ten decimals; to_chars ignores the locale.
void AppendFixed10(QString &AOut, double AValue)
{
    if (std::isnan(AValue)) {
        AOut.append(QLatin1StringView("NAN"));
        return;
    }
    if (std::isinf(AValue)) {
        AOut.append(AValue < 0 ? QLatin1StringView("-INF") : QLatin1StringView("INF"));
        return;
    }
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, AValue, std::chars_format::fixed, 10);
    const char *begin = text;
    // A value that rounds to zero is written without a sign.
    if (text[0] == '-') {
        bool zero = true;
        for (const char *p = text + 1; p < r.ptr && zero; ++p)
            zero = *p == '0' || *p == '.';
        if (zero)
            ++begin;
    }
    AOut.append(QLatin1StringView(begin, r.ptr - begin));
}

void AppendEscaped(QString &AOut, const QString &AText);

// An ASCII text is appended in runs of bytes, without a QString of its own.
void AppendEscaped(QString &AOut, const TCompactText &AText)
{
    if (!AText.IsAscii()) {
        AppendEscaped(AOut, AText.ToString());
        return;
    }
    const char *p = AText.Utf8Data();
    const char *end = p + AText.Utf8Size();
    const char *run = p;
    for (; p < end; ++p) {
        const char c = *p;
        if (c != '\r' && c != '\n' && c != ';')
            continue;
        AOut.append(QLatin1StringView(run, p - run));
        AOut.append(c == '\r' ? QLatin1StringView("<CR>") : c == '\n' ? QLatin1StringView("<LF>")
                                                                      : QLatin1StringView("<SEMI>"));
        run = p + 1;
    }
    AOut.append(QLatin1StringView(run, end - run));
}

void AppendEscaped(QString &AOut, const QString &AText)
{
    const QChar *p = AText.constData();
    const QChar *end = p + AText.size();
    const QChar *run = p;
    for (; p < end; ++p) {
        const char16_t c = p->unicode();
        if (c != u'\r' && c != u'\n' && c != u';')
            continue;
        AOut.append(run, p - run);
        AOut.append(c == u'\r' ? QLatin1StringView("<CR>") : c == u'\n' ? QLatin1StringView("<LF>")
                                                                          : QLatin1StringView("<SEMI>"));
        run = p + 1;
    }
    AOut.append(run, end - run);
}

// Letters compare after the platform's upper-casing, so the dotless i and the long s count too.
bool MatchesUpper(const QChar *AText, const char *AUpper, qsizetype ALength)
{
    for (qsizetype i = 0; i < ALength; ++i)
        if (QChar::toUpper(AText[i].unicode()) != char16_t(AUpper[i]))
            return false;
    return true;
}

// "<CR>", "<LF>" and "<SEMI>" back to their characters, in any letter case. None of the three
// can overlap another or arise from a replacement, so one pass does what three in turn would.
void Unescape(QString &AText)
{
    const QChar *p = AText.constData();
    const qsizetype n = AText.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0, run = 0;
    while (i < n) {
        if (p[i] != QLatin1Char('<')) {
            ++i;
            continue;
        }
        QChar replacement;
        qsizetype length = 0;
        if (i + 3 < n && p[i + 3] == QLatin1Char('>') && MatchesUpper(p + i + 1, "CR", 2)) {
            replacement = QLatin1Char('\r');
            length = 4;
        } else if (i + 3 < n && p[i + 3] == QLatin1Char('>') && MatchesUpper(p + i + 1, "LF", 2)) {
            replacement = QLatin1Char('\n');
            length = 4;
        } else if (i + 5 < n && p[i + 5] == QLatin1Char('>') && MatchesUpper(p + i + 1, "SEMI", 4)) {
            replacement = QLatin1Char(';');
            length = 6;
        }
        if (!length) {
            ++i;
            continue;
        }
        out.append(p + run, i - run);
        out.append(replacement);
        i += length;
        run = i;
    }
    if (run == 0)
        return;
    out.append(p + run, n - run);
    AText = std::move(out);
}

template <class Ch>
int DigitValue(Ch c, bool AHex)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (AHex && c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (AHex && c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// A 32-bit integer as the Pascal run-time reads one: leading blanks, a sign, decimal digits or a
// hexadecimal number after "$", "x" or "0x"; nothing may follow.
template <class Ch>
bool ParseInt32(const Ch *p, qsizetype n, int32_t &AValue)
{
    qsizetype i = 0;
    while (i < n && p[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && p[i] == '$') {
        hex = true;
        ++i;
    } else if (i < n && (p[i] == 'x' || p[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return false;
    uint64_t value = 0;
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        const int d = DigitValue(p[i], hex);
        if (d < 0)
            return false;
        value = value * (hex ? 16 : 10) + uint64_t(d);
        if (value > limit)
            return false;
    }
    const uint32_t bits = uint32_t(value);
    AValue = int32_t(negative ? 0u - bits : bits);
    return true;
}

// A decimal number with "." as separator and an optional exponent, blanks around it allowed.
template <class Ch>
bool ParseFloat(const Ch *p, qsizetype n, double &AValue)
{
    qsizetype b = 0, e = n;
    while (b < e && p[b] == ' ')
        ++b;
    while (e > b && p[e - 1] == ' ')
        --e;
    // The stored form, digits, a point and up to 22 decimals without an exponent, is read by an
    // exact division when the digits fit a double's mantissa: the same correctly rounded value
    // as the general path gives, at a fraction of its cost.
    {
        qsizetype i = b;
        const bool negative = i < e && p[i] == '-';
        if (i < e && (p[i] == '-' || p[i] == '+'))
            ++i;
        uint64_t mantissa = 0;
        int digits = 0, decimals = 0;
        bool point = false, plain = true;
        for (; i < e && plain; ++i) {
            const Ch c = p[i];
            if (c >= '0' && c <= '9') {
                if (++digits > 19)
                    plain = false;
                mantissa = mantissa * 10 + uint64_t(c - '0');
                decimals += point;
            } else if (c == '.' && !point) {
                point = true;
            } else {
                plain = false;
            }
        }
        static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (plain && digits > 0 && decimals <= 22 && mantissa <= (uint64_t(1) << 53)) {
            const double value = double(mantissa) / kPowers[decimals];
            AValue = negative ? -value : value;
            return true;
        }
    }
    char local[128];
    std::string heap;
    char *text = local;
    if (e - b >= qsizetype(sizeof local)) {
        heap.resize(size_t(e - b));
        text = heap.data();
    }
    qsizetype m = 0, digits = 0;
    qsizetype i = b;
    if (i < e && (p[i] == '+' || p[i] == '-')) {
        if (p[i] == '-')
            text[m++] = '-';
        ++i;
    }
    for (; i < e && p[i] >= '0' && p[i] <= '9'; ++i, ++digits)
        text[m++] = char(p[i]);
    if (i < e && p[i] == '.') {
        text[m++] = '.';
        for (++i; i < e && p[i] >= '0' && p[i] <= '9'; ++i, ++digits)
            text[m++] = char(p[i]);
    }
    if (digits == 0)
        return false;
    if (i < e && (p[i] == 'e' || p[i] == 'E')) {
        text[m++] = 'e';
        ++i;
        if (i < e && (p[i] == '+' || p[i] == '-'))
            text[m++] = char(p[i++]);
        qsizetype expDigits = 0;
        for (; i < e && p[i] >= '0' && p[i] <= '9'; ++i, ++expDigits)
            text[m++] = char(p[i]);
        if (expDigits == 0)
            return false;
    }
    if (i != e)
        return false;
    double value = 0;
    const auto r = std::from_chars(text, text + m, value);
    if (r.ec != std::errc() || r.ptr != text + m)
        return false;
    AValue = value;
    return true;
}

template <class Ch>
bool HasLessThan(const Ch *p, qsizetype n)
{
    if constexpr (sizeof(Ch) == 1) {
        return std::memchr(p, '<', size_t(n)) != nullptr;
    } else {
        for (qsizetype i = 0; i < n; ++i)
            if (p[i] == '<')
                return true;
        return false;
    }
}

template <class Ch>
const Ch *FindSemicolon(const Ch *p, const Ch *end)
{
    if constexpr (sizeof(Ch) == 1) {
        const void *found = std::memchr(p, ';', size_t(end - p));
        return found ? static_cast<const Ch *>(found) : end;
    } else {
        while (p < end && *p != ';')
            ++p;
        return p;
    }
}

// A field's text; only one with a "<" can hold an escape.
template <class Ch, class TText>
TCompactText FieldText(const Ch *p, qsizetype n, TText AText)
{
    if (!HasLessThan(p, n))
        return AText(p, n);
    QString text = AText(p, n).ToString();
    Unescape(text);
    return TCompactText(text);
}

// The field walk: each of the first five fields runs to the next ";" and is removed with it;
// once no ";" is left, the remaining fields are empty and the rest of the line stays for the URL.
template <class Ch, class TText>
TURLRecord ParseLine(const Ch *p, qsizetype n, TText AText)
{
    TURLRecord r;
    r.Browser = TBrowserID(0);
    const Ch *end = p + n;
    const Ch *rest = p;
    const Ch *field[5];
    qsizetype size[5];
    for (int k = 0; k < 5; ++k) {
        const Ch *semi = FindSemicolon(rest, end);
        if (semi == end) {
            if (k == 0)
                return r;
            field[k] = rest;
            size[k] = 0;
            continue;
        }
        field[k] = rest;
        size[k] = semi - rest;
        rest = semi + 1;
    }
    int32_t number = 0;
    // Only the low eight bits of the identifier count.
    r.Browser = TBrowserID(int8_t(uint8_t(ParseInt32(field[0], size[0], number) ? uint32_t(number) : 0xFFu)));
    r.VisitCount = ParseInt32(field[1], size[1], number) ? uint32_t(number) : 0u;
    double value = 0;
    r.FirstVisited = ParseFloat(field[2], size[2], value) ? value : 0.0;
    value = 0;
    r.LastVisited = ParseFloat(field[3], size[3], value) ? value : 0.0;
    r.URL = FieldText(rest, end - rest, AText);
    r.Title = FieldText(field[4], size[4], AText);
    return r;
}

} // namespace

namespace historytext {

void AppendRecordLine(const TURLRecord &ARecord, QString &AOut)
{
    AppendInt(AOut, int32_t(ARecord.Browser));
    AOut.append(QLatin1Char(';'));
    AppendInt(AOut, int32_t(ARecord.VisitCount));
    AOut.append(QLatin1Char(';'));
    AppendFixed10(AOut, ARecord.FirstVisited);
    AOut.append(QLatin1Char(';'));
    AppendFixed10(AOut, ARecord.LastVisited);
    AOut.append(QLatin1Char(';'));
    AppendEscaped(AOut, ARecord.Title);
    AOut.append(QLatin1Char(';'));
    AppendEscaped(AOut, ARecord.URL);
}

TURLRecord BytesToRecord(const char *AData, qsizetype ASize, TBytesToText ADecode, const void *AContext)
{
    return ParseLine(AData, ASize,
                     [&](const char *p, qsizetype n) { return n ? ADecode(p, n, AContext) : TCompactText(); });
}

TURLRecord TextToRecord(QStringView ALine)
{
    return ParseLine(reinterpret_cast<const char16_t *>(ALine.utf16()), ALine.size(),
                     [](const char16_t *p, qsizetype n) { return TCompactText(QStringView(p, n)); });
}

} // namespace historytext

void RecordsToLines(const THistory &AData, QStringList &AList, int AStart)
{
    // One buffer for the formatting; each line then gets a string of its exact size.
    QString line;
    for (qsizetype i = qMax(AStart, 0); i < AData.size(); ++i) {
        line.resize(0);
        historytext::AppendRecordLine(AData.at(i), line);
        AList.append(QString(line.constData(), line.size()));
    }
}

TURLRecord LineToRecord(const QString &ALine)
{
    return historytext::TextToRecord(ALine);
}
