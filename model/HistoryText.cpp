#include "model/HistoryText.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/ZStream.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "support/FileHelpers.h"
#include "support/InputLimits.h"
#include "support/Threads.h"
#include <algorithm>
#include <atomic>
#include <QBuffer>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace historytext {

namespace {

constexpr qsizetype kChunk = 65536;
// Pending text is encoded in blocks of this many characters, always ending at a line break.
constexpr qsizetype kEncodeBlock = 1 << 20;

// Eight bytes at a time: most text is ASCII and this runs once for every field.
bool IsAscii(const char *p, qsizetype n)
{
    uint64_t bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        bits |= w;
    }
    for (; i < n; ++i)
        bits |= static_cast<unsigned char>(p[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

bool IsAscii(QStringView AText)
{
    const char *p = reinterpret_cast<const char *>(AText.utf16());
    const qsizetype n = AText.size() * 2;
    uint64_t bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        bits |= w;
    }
    for (; i < n; i += 2) {
        uint16_t u;
        std::memcpy(&u, p + i, 2);
        bits |= u;
    }
    return (bits & 0xFF80FF80FF80FF80ull) == 0;
}

} // namespace

// What the ANSI code page of this process allows the fast paths to assume.
struct TCodePage {
    // ASCII characters are single bytes of the same value, both ways.
    bool AsciiSafe = false;
    // Every byte stands for one character, whatever follows it; Table then maps bytes to text.
    bool SingleByte = false;
    char16_t Table[256] = {};
    // For a single-byte code page, the byte of each character that converts to it alone and
    // that normalisation leaves as it is (no combining mark, no composite): text made of these
    // converts character by character exactly as the conversion of the whole text would.
    // -1 for every other character, which takes the conversion's own path.
    std::vector<int16_t> Bytes;
};

namespace {

std::shared_ptr<const TCodePage> ProbeCodePage()
{
    auto cp = std::make_shared<TCodePage>();
    QByteArray ascii;
    QString asciiText;
    for (int b = 1; b < 0x80; ++b) {
        ascii.append(char(b));
        asciiText.append(QChar(b));
    }
    cp->AsciiSafe = WideToAnsi(asciiText) == ascii && AnsiToWide(ascii) == asciiText;
    if (!cp->AsciiSafe)
        return cp;
    // A lead byte of a multi-byte code page would take the "A" after it into its character.
    QByteArray pairs;
    for (int b = 0x80; b < 0x100; ++b) {
        pairs.append(char(b));
        pairs.append('A');
    }
    const QString decoded = AnsiToWide(pairs);
    if (decoded.size() != 256)
        return cp;
    for (int i = 0; i < 128; ++i)
        if (decoded.at(2 * i + 1) != QLatin1Char('A'))
            return cp;
    for (int b = 0; b < 0x80; ++b)
        cp->Table[b] = char16_t(b);
    for (int i = 0; i < 128; ++i)
        cp->Table[0x80 + i] = decoded.at(2 * i).unicode();
    cp->SingleByte = true;
    cp->Bytes.assign(65536, -1);
    for (int b = 0x80; b < 0x100; ++b) {
        const char16_t c = cp->Table[b];
        const QString one = QString(QChar(c));
        if (QChar::isSurrogate(c) || QChar::combiningClass(c) != 0 ||
            one.normalized(QString::NormalizationForm_C) != one || !CanEncodeInCodePage(one) ||
            WideToAnsi(one) != QByteArray(1, char(b)))
            continue;
        cp->Bytes[c] = int16_t(b);
    }
    return cp;
}

// The probe is kept for as long as the code page setting stays the same.
std::shared_ptr<const TCodePage> CurrentCodePage()
{
    static std::mutex lock;
    static QByteArray setting;
    static std::shared_ptr<const TCodePage> cached;
    const std::lock_guard<std::mutex> guard(lock);
    const QByteArray now = AnsiCodePageName();
    if (!cached || now != setting) {
        cached = ProbeCodePage();
        setting = now;
    }
    return cached;
}

// Appends AText in the code page through the character table; false (and nothing appended)
// when some character needs the conversion itself.
bool EncodeByTable(QStringView AText, const TCodePage &ACodePage, QByteArray &AOut)
{
    if (!ACodePage.SingleByte)
        return false;
    const qsizetype old = AOut.size();
    AOut.resize(old + AText.size());
    char *out = AOut.data() + old;
    const char16_t *p = reinterpret_cast<const char16_t *>(AText.utf16());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            out[i] = char(c);
            continue;
        }
        const int16_t b = ACodePage.Bytes[c];
        if (b < 0) {
            AOut.resize(old);
            return false;
        }
        out[i] = char(b);
    }
    return true;
}

bool InTable(QStringView AText, const TCodePage &ACodePage)
{
    if (!ACodePage.SingleByte)
        return false;
    for (const QChar c : AText)
        if (c.unicode() >= 0x80 && ACodePage.Bytes[c.unicode()] < 0)
            return false;
    return true;
}

QString DecodeSingleByte(const char *p, qsizetype n, const void *AContext)
{
    if (IsAscii(p, n))
        return QString::fromLatin1(p, n);
    const char16_t *table = static_cast<const char16_t *>(AContext);
    QString text(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < n; ++i)
        out[i] = table[static_cast<unsigned char>(p[i])];
    return text;
}

QString DecodeUtf8(const char *p, qsizetype n, const void *)
{
    return IsAscii(p, n) ? QString::fromLatin1(p, n) : QString::fromUtf8(p, n);
}

// A record's fields: UTF-8 is kept as it is, a code page's text is made UTF-8 once.
TCompactText CompactUtf8(const char *p, qsizetype n, const void *)
{
    return TCompactText::FromUtf8(p, n);
}

TCompactText CompactSingleByte(const char *p, qsizetype n, const void *AContext)
{
    if (IsAscii(p, n))
        return TCompactText::FromUtf8(p, n);
    return TCompactText(DecodeSingleByte(p, n, AContext));
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool IsValidUtf8(const char *AData, qsizetype n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(AData);
    qsizetype i = 0;
    auto cont = [&](qsizetype k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < n && p[k] >= lo && p[k] <= hi;
    };
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(i + 1))
                return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            if (!cont(i + 1, lo, hi) || !cont(i + 2))
                return false;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Whether every text handed to it can be written in an ASCII-compatible ANSI code page. Only
// texts with characters beyond ASCII need the conversion's verdict; they are asked in batches.
class TEncodableCheck {
public:
    explicit TEncodableCheck(const TCodePage &ACodePage) : FCodePage(ACodePage) {}
    void Add(QStringView AText)
    {
        if (!FResult || IsAscii(AText) || InTable(AText, FCodePage))
            return;
        FBatch.append(AText);
        // A line break keeps a mark at the start of one text from joining the end of another.
        FBatch.append(QLatin1Char('\n'));
        if (FBatch.size() >= kEncodeBlock)
            Check();
    }
    void Add(const TCompactText &AText)
    {
        if (FResult && !AText.IsAscii())
            Add(AText.View(FUnits));
    }
    bool Result()
    {
        Check();
        return FResult;
    }
private:
    void Check()
    {
        if (FResult && !FBatch.isEmpty())
            FResult = CanEncodeInCodePage(FBatch);
        FBatch.clear();
    }
    const TCodePage &FCodePage;
    bool FResult = true;
    QString FBatch;
    std::u16string FUnits;
};

// Collects text and turns it into bytes a block at a time.
class TTextEncoder {
public:
    // APrefix: bytes already in the chosen encoding, the byte-order mark included.
    // AMark: a UTF-8 text without a prefix starts with its byte-order mark.
    TTextEncoder(bool AUtf8, const TCodePage &ACodePage, qsizetype AExpected, QByteArray APrefix = QByteArray(),
                 bool AMark = true)
        : FUtf8(AUtf8), FCodePage(ACodePage), FBytes(std::move(APrefix))
    {
        FBytes.reserve(FBytes.size() + AExpected + 3);
        if (FUtf8 && FBytes.isEmpty() && AMark)
            FBytes.append("\xEF\xBB\xBF", 3);
        FPending.reserve(kEncodeBlock + 4096);
    }
    // The text to encode, one whole line at a time.
    QString &Pending() { return FPending; }
    void LineDone()
    {
        FPending.append(QLatin1StringView("\r\n"));
        if (FPending.size() >= kEncodeBlock)
            Flush();
    }
    QByteArray Finish()
    {
        Flush();
        return std::move(FBytes);
    }
private:
    void Flush()
    {
        if (FPending.isEmpty())
            return;
        if (FUtf8)
            FBytes.append(FPending.toUtf8());
        else if (FCodePage.AsciiSafe && IsAscii(FPending))
            FBytes.append(FPending.toLatin1());
        else if (!EncodeByTable(FPending, FCodePage, FBytes))
            FBytes.append(WideToAnsi(FPending));
        FPending.resize(0);
    }
    bool FUtf8;
    const TCodePage &FCodePage;
    QByteArray FBytes;
    QString FPending;
};

} // namespace

namespace {

// Records go to the encoders, and to the code-page check, in slices of this many.
constexpr qsizetype kSlice = 32768;

qsizetype ExpectedSize(const QStringList &AHead, const THistory &AData, qsizetype AStart)
{
    qsizetype expected = 0;
    for (const QString &line : AHead)
        expected += line.size() + 2;
    for (qsizetype i = AStart; i < AData.size(); ++i)
        expected += AData.at(i).Title.Utf8Size() + AData.at(i).URL.Utf8Size() + 40;
    return expected;
}

// Whether the lines and the records can all be written in the ANSI code page. Numbers,
// separators, escapes and line breaks are ASCII; only the texts can need more.
bool Encodable(const TCodePage &ACodePage, const QStringList &AHead, const THistory &AData, qsizetype AStart)
{
    if (ACodePage.AsciiSafe) {
        TEncodableCheck head(ACodePage);
        for (const QString &line : AHead)
            head.Add(line);
        if (!head.Result())
            return false;
        // Each text's verdict stands alone, so slices of records are asked on several threads.
        const size_t slices = size_t((AData.size() - AStart + kSlice - 1) / kSlice);
        std::atomic<bool> encodable{true};
        ForEachOnThreads(slices, WorkerCount(slices), [&](size_t p) {
            TEncodableCheck check(ACodePage);
            const qsizetype from = AStart + qsizetype(p) * kSlice, to = qMin(AData.size(), from + kSlice);
            for (qsizetype i = from; i < to && encodable.load(std::memory_order_relaxed); ++i) {
                check.Add(AData.at(i).Title);
                check.Add(AData.at(i).URL);
            }
            if (!check.Result())
                encodable = false;
        });
        return encodable;
    }
    // A code page that does not hold ASCII as it is: ask about the whole text.
    QString text;
    for (const QString &line : AHead)
        text.append(line).append(QLatin1StringView("\r\n"));
    for (qsizetype i = AStart; i < AData.size(); ++i) {
        AppendRecordLine(AData.at(i), text);
        text.append(QLatin1StringView("\r\n"));
    }
    return CanEncodeInCodePage(text);
}

QByteArray Render(bool AUtf8, const TCodePage &ACodePage, QByteArray APrefix, const QStringList &AHead,
                  const THistory &AData, qsizetype AStart)
{
    // Many records are rendered in slices on several threads; every slice ends at a line
    // break, where the encoders' own blocks end too, so the bytes are those of one encoder.
    const qsizetype count = AData.size() - AStart;
    const qsizetype slices = count > 2 * kSlice ? (count + kSlice - 1) / kSlice : 0;
    std::vector<QByteArray> parts(static_cast<size_t>(slices));
    if (slices > 0) {
        ForEachOnThreads(size_t(slices), WorkerCount(size_t(slices)), [&](size_t p) {
            const qsizetype from = AStart + qsizetype(p) * kSlice, to = qMin(AData.size(), from + kSlice);
            qsizetype expected = 0;
            for (qsizetype i = from; i < to; ++i)
                expected += AData.at(i).Title.Utf8Size() + AData.at(i).URL.Utf8Size() + 40;
            TTextEncoder part(AUtf8, ACodePage, expected, QByteArray(), false);
            for (qsizetype i = from; i < to; ++i) {
                AppendRecordLine(AData.at(i), part.Pending());
                part.LineDone();
            }
            parts[p] = part.Finish();
        });
    }
    qsizetype expected = 0;
    for (const QByteArray &part : parts)
        expected += part.size();
    TTextEncoder encoder(AUtf8, ACodePage, slices > 0 ? ExpectedSize(AHead, THistory(), 0) + expected
                                                      : ExpectedSize(AHead, AData, AStart),
                         std::move(APrefix));
    for (const QString &line : AHead) {
        encoder.Pending().append(line);
        encoder.LineDone();
    }
    if (slices == 0) {
        for (qsizetype i = AStart; i < AData.size(); ++i) {
            AppendRecordLine(AData.at(i), encoder.Pending());
            encoder.LineDone();
        }
    }
    QByteArray bytes = encoder.Finish();
    for (QByteArray &part : parts) {
        bytes.append(part);
        part = QByteArray();
    }
    return bytes;
}

} // namespace

QByteArray EncodeHistory(const QStringList &AHead, const THistory &AData, int AStart)
{
    const std::shared_ptr<const TCodePage> page = CurrentCodePage();
    const qsizetype start = qBound(qsizetype(0), qsizetype(AStart), AData.size());
    const bool ansi = Encodable(*page, AHead, AData, start);
    return Render(!ansi, *page, QByteArray(), AHead, AData, start);
}

std::shared_ptr<const TCodePage> HistoryCodePage()
{
    return CurrentCodePage();
}

std::shared_ptr<const TCodePage> EncodeReversed(const TURLRecord *ARecords, qsizetype ACount, bool AUtf8, QByteArray &AOut,
                                                bool &AAscii)
{
    std::shared_ptr<const TCodePage> page = CurrentCodePage();
    if (!page->AsciiSafe)
        return nullptr;
    TEncodableCheck check(*page);
    qsizetype expected = 0;
    for (qsizetype i = 0; i < ACount; ++i) {
        if (!AUtf8) {
            check.Add(ARecords[i].Title);
            check.Add(ARecords[i].URL);
        }
        expected += ARecords[i].Title.Utf8Size() + ARecords[i].URL.Utf8Size() + 40;
    }
    if (!check.Result())
        return nullptr;
    const qsizetype old = AOut.size();
    TTextEncoder encoder(AUtf8, *page, expected, std::move(AOut), false);
    for (qsizetype i = ACount - 1; i >= 0; --i) {
        AppendRecordLine(ARecords[i], encoder.Pending());
        encoder.LineDone();
    }
    AOut = encoder.Finish();
    AAscii = IsAscii(AOut.constData() + old, AOut.size() - old);
    return page;
}

QByteArray EncodeLines(const QStringList &ALines)
{
    return EncodeHistory(ALines, THistory(), 0);
}

// ---- reading ----

struct TLineReader::TState {
    enum TMode { Detect, SingleByte, Utf8, WholeAnsi, Utf16LE, Utf16BE };
    TMode Mode = Detect;
    std::shared_ptr<const TCodePage> CodePage;
    QByteArray Head;
    QByteArray Pending;
    bool SkipLF = false;
    bool Error = false;
    // The bytes and lines of text received so far, held against the limits.
    int64_t Received = 0;
    int64_t Lines = 0;
};

TLineReader::TLineReader(std::function<void()> AOnRestart, TOnLine AOnLine, int64_t AMaxText, int64_t AMaxLines)
    : FState(std::make_unique<TState>()), FOnRestart(std::move(AOnRestart)), FMaxText(AMaxText), FMaxLines(AMaxLines)
{
    FOnLine = [this, AOnLine = std::move(AOnLine)](const TLine &ALine) {
        if (++FState->Lines > FMaxLines)
            throw EInputTooLarge(QStringLiteral("A record stream of more than %1 lines").arg(FMaxLines));
        if (HistoryTextCost(FState->Received, FState->Lines) > FBudget)
            throw TooCostly();
        AOnLine(ALine);
    };
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TLineReader::~TLineReader() = default;

EInputTooLarge TLineReader::TooCostly() const
{
    return EInputTooLarge(QStringLiteral("The text of a record stream (%1 bytes counted for each line)").arg(kHistoryLineCost),
                          HistoryTextCost(FState->Received, FState->Lines), FBudget);
}

void TLineReader::Restart()
{
    *FState = TState();
    if (FOnRestart)
        FOnRestart();
}

bool TLineReader::ContinueText(const QByteArray &AHead)
{
    Restart();
    TState &s = *FState;
    if (AHead.size() < 3)
        return false;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(AHead.constData());
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        s.Mode = TState::Utf8;
        return true;
    }
    if ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))
        return false;
    s.CodePage = CurrentCodePage();
    if (!s.CodePage->SingleByte)
        return false;
    s.Mode = TState::SingleByte;
    return true;
}

namespace {

// Splits text at CR LF, at a lone CR and at a lone LF, in pieces: a line cut by the end of a
// piece waits in APending; a CR at the end of a piece may still be followed by its LF.
template <class Ch, class TPending, class TEmit>
void SplitLines(const Ch *p, const Ch *end, TPending &APending, bool &ASkipLF, TEmit AEmit)
{
    if (ASkipLF && p < end) {
        if (*p == Ch('\n'))
            ++p;
        ASkipLF = false;
    }
    // Bytes are searched with memchr: the next LF is remembered, and a CR is looked for only
    // before it, so text with lone CRs is not scanned again for every line.
    const Ch *nextLF = nullptr;
    while (p < end) {
        const Ch *q;
        if constexpr (sizeof(Ch) == 1) {
            if (nextLF < p) {
                const void *lf = std::memchr(p, '\n', size_t(end - p));
                nextLF = lf ? static_cast<const Ch *>(lf) : end;
            }
            const void *cr = std::memchr(p, '\r', size_t(nextLF - p));
            q = cr ? static_cast<const Ch *>(cr) : nextLF;
        } else {
            q = p;
            while (q < end && *q != Ch('\r') && *q != Ch('\n'))
                ++q;
        }
        if (q == end) {
            APending.append(p, end - p);
            return;
        }
        if (APending.isEmpty()) {
            AEmit(p, q - p);
        } else {
            APending.append(p, q - p);
            AEmit(APending.constData(), APending.size());
            APending.resize(0);
        }
        if (*q == Ch('\r')) {
            if (q + 1 == end) {
                ASkipLF = true;
                return;
            }
            p = q[1] == Ch('\n') ? q + 2 : q + 1;
        } else {
            p = q + 1;
        }
    }
}

} // namespace

qint64 TLineReader::writeData(const char *AData, qint64 ASize)
{
    TState &s = *FState;
    if (s.Error || ASize <= 0)
        return ASize;
    // A small stream may inflate to any size: the text is refused before it fills the memory.
    s.Received += ASize;
    if (s.Received > FMaxText)
        throw EInputTooLarge(QStringLiteral("The text of a record stream"), s.Received, FMaxText);
    if (HistoryTextCost(s.Received, s.Lines) > FBudget)
        throw TooCostly();
    const char *p = AData;
    const char *end = AData + ASize;
    QByteArray head;
    if (s.Mode == TState::Detect) {
        // The byte-order mark needs up to three bytes, which may come in more than one piece.
        if (s.Head.size() + ASize < 3) {
            s.Head.append(AData, ASize);
            return ASize;
        }
        if (!s.Head.isEmpty()) {
            s.Head.append(AData, ASize);
            head = std::move(s.Head);
            s.Head = QByteArray();
            p = head.constData();
            end = p + head.size();
        }
        const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
        if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
            s.Mode = TState::Utf8;
            p += 3;
        } else if (u[0] == 0xFF && u[1] == 0xFE) {
            s.Mode = TState::Utf16LE;
            p += 2;
        } else if (u[0] == 0xFE && u[1] == 0xFF) {
            s.Mode = TState::Utf16BE;
            p += 2;
        } else {
            s.CodePage = CurrentCodePage();
            s.Mode = s.CodePage->SingleByte ? TState::SingleByte : TState::WholeAnsi;
        }
    }
    switch (s.Mode) {
    case TState::SingleByte:
        SplitLines(p, end, s.Pending, s.SkipLF, [&](const char *l, qsizetype n) {
            TLine line;
            line.Bytes = l;
            line.Size = n;
            line.Decode = CompactSingleByte;
            line.Context = s.CodePage->Table;
            FOnLine(line);
        });
        break;
    case TState::Utf8:
        SplitLines(p, end, s.Pending, s.SkipLF, [&](const char *l, qsizetype n) {
            if (s.Error)
                return;
            if (!IsAscii(l, n) && !IsValidUtf8(l, n)) {
                s.Error = true;
                return;
            }
            TLine line;
            line.Bytes = l;
            line.Size = n;
            line.Decode = CompactUtf8;
            FOnLine(line);
        });
        break;
    default:
        // The rare encodings are decoded as one text at the end.
        s.Pending.append(p, end - p);
        break;
    }
    return ASize;
}

bool TLineReader::Finish()
{
    TState &s = *FState;
    if (s.Mode == TState::Detect) {
        // Fewer than three bytes in all: a two-byte mark, or ANSI text.
        const QByteArray head = std::move(s.Head);
        s.Head = QByteArray();
        if (head.size() == 2 && ((uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFE) ||
                                 (uchar(head[0]) == 0xFE && uchar(head[1]) == 0xFF)))
            return true;
        s.CodePage = CurrentCodePage();
        s.Mode = s.CodePage->SingleByte ? TState::SingleByte : TState::WholeAnsi;
        if (!head.isEmpty())
            QIODevice::write(head);
    }
    if (s.Error)
        return false;
    if (s.Mode == TState::SingleByte || s.Mode == TState::Utf8) {
        if (!s.Pending.isEmpty()) {
            const QByteArray last = std::move(s.Pending);
            s.Pending = QByteArray();
            if (s.Mode == TState::Utf8 && !IsAscii(last.constData(), last.size()) &&
                !IsValidUtf8(last.constData(), last.size()))
                s.Error = true;
            else {
                TLine line;
                line.Bytes = last.constData();
                line.Size = last.size();
                line.Decode = s.Mode == TState::Utf8 ? CompactUtf8 : CompactSingleByte;
                line.Context = s.Mode == TState::Utf8 ? nullptr : s.CodePage->Table;
                FOnLine(line);
            }
        }
        return !s.Error;
    }
    QString text;
    if (s.Mode == TState::WholeAnsi) {
        text = AnsiToWide(s.Pending);
    } else {
        // An odd last byte is no character and is dropped.
        const qsizetype units = s.Pending.size() / 2;
        text.resize(units);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(s.Pending.constData());
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        const bool little = s.Mode == TState::Utf16LE;
        for (qsizetype i = 0; i < units; ++i)
            out[i] = little ? char16_t(b[2 * i] | (b[2 * i + 1] << 8)) : char16_t((b[2 * i] << 8) | b[2 * i + 1]);
    }
    s.Pending = QByteArray();
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    std::u16string rest;
    bool skip = false;
    struct TTail {
        std::u16string &S;
        void append(const char16_t *a, qsizetype n) { S.append(a, size_t(n)); }
        bool isEmpty() const { return S.empty(); }
        const char16_t *constData() const { return S.data(); }
        qsizetype size() const { return qsizetype(S.size()); }
        void resize(qsizetype n) { S.resize(size_t(n)); }
    } tail{rest};
    auto emit = [&](const char16_t *l, qsizetype n) {
        TLine line;
        line.Text = QStringView(l, n);
        line.IsText = true;
        FOnLine(line);
    };
    SplitLines(p, p + text.size(), tail, skip, emit);
    if (!rest.empty())
        emit(rest.data(), qsizetype(rest.size()));
    return true;
}

namespace {
// A zlib header with a 32 KiB window, as the coder writes it: 'x' and a valid check. Record lines
// start with a digit, a sign or a byte-order mark.
bool LooksZlibCoded(QIODevice &AStream)
{
    unsigned char h[2] = {0, 0};
    if (!AStream.seek(0) || AStream.read(reinterpret_cast<char *>(h), 2) != 2)
        return false;
    return h[0] == 0x78 && (h[0] * 256 + h[1]) % 31 == 0;
}
} // namespace

bool ReadStreamText(QIODevice &AStream, TCodeStreamProcedure ACodeStream, TLineReader &AReader, bool ARefuseDamaged)
{
    AReader.Restart();
    if (AStream.size() == 0)
        return true;
    const int64_t budget = HistoryTextBudget(AStream.size());
    if (AStream.size() > budget)
        throw EInputTooLarge(QStringLiteral("The record stream"), AStream.size(), budget);
    AReader.SetBudget(budget);
    if (ACodeStream) {
        try {
            AStream.seek(0);
            if (ACodeStream == ZDecodeStream) {
                // The inflated text goes straight to the line splitter.
                ZDecodeStream(AStream, AReader);
            } else {
                QBuffer decoded;
                decoded.open(QIODevice::ReadWrite);
                ACodeStream(AStream, decoded);
                const QByteArray &bytes = decoded.data();
                for (qsizetype i = 0; i < bytes.size(); i += kChunk)
                    AReader.write(bytes.constData() + i, qMin(kChunk, bytes.size() - i));
            }
            return AReader.Finish();
        } catch (const EInputTooLarge &) {
            // Not a coding error: the raw bytes would be read as lines of garbage.
            throw;
        } catch (const std::exception &e) {
            if (ARefuseDamaged && LooksZlibCoded(AStream))
                throw EDamagedStream(e.what());
            // A stream written without coding still reads: as it is.
            AReader.Restart();
        }
    }
    AStream.seek(0);
    TStorageStream *storage = dynamic_cast<TStorageStream *>(&AStream);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        // A storage stream's own read raises the platform error of a damaged file.
        const qint64 n = storage ? storage->Read(chunk.data(), kChunk) : AStream.read(chunk.data(), kChunk);
        if (n <= 0)
            break;
        AReader.write(chunk.constData(), n);
    }
    return AReader.Finish();
}

// ---- the stored text of an append ----

void TStoredText::Clear()
{
    *this = TStoredText();
}

TURLRecord TStoredText::LastRecord() const
{
    if (Kind == Lines)
        return TextToRecord(TextLines.last());
    return BytesToRecord(Bytes.constData() + LastOffset, LastSize, Kind == Utf8 ? CompactUtf8 : CompactSingleByte,
                         CodePage ? CodePage->Table : nullptr);
}

QStringList TStoredText::ToLines() const
{
    if (Kind == Lines)
        return TextLines;
    QStringList lines;
    const char *p = Bytes.constData() + (Kind == Utf8 ? 3 : 0);
    const char *end = Bytes.constData() + Bytes.size();
    while (p < end) {
        // Every line was stored with its CR LF.
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)));
        if (!cr)
            break;
        lines.append(Kind == Utf8 ? DecodeUtf8(p, cr - p, nullptr) : DecodeSingleByte(p, cr - p, CodePage->Table));
        p = cr + 2;
    }
    return lines;
}

namespace {

// Every line of the stream, for an append.
bool ReadStoredLines(QIODevice &AStream, TCodeStreamProcedure ACodeStream, TStoredText &AText)
{
    AText.Clear();
    std::shared_ptr<const TCodePage> page = CurrentCodePage();
    auto check = std::make_unique<TEncodableCheck>(*page);
    TLineReader reader(
        [&] {
            AText.Clear();
            check = std::make_unique<TEncodableCheck>(*page);
        },
        [&](const TLineReader::TLine &ALine) {
            ++AText.Count;
            if (ALine.IsText) {
                AText.Kind = TStoredText::Lines;
                AText.TextLines.append(ALine.Text.toString());
                return;
            }
            if (AText.Kind == TStoredText::None) {
                AText.Kind = ALine.Decode == CompactUtf8 ? TStoredText::Utf8 : TStoredText::Ansi;
                AText.CodePage = page;
                if (AText.Kind == TStoredText::Utf8)
                    AText.Bytes.append("\xEF\xBB\xBF", 3);
            }
            AText.LastOffset = AText.Bytes.size();
            AText.LastSize = ALine.Size;
            AText.Bytes.append(ALine.Bytes, ALine.Size).append("\r\n", 2);
            if (IsAscii(ALine.Bytes, ALine.Size))
                return;
            if (AText.Kind == TStoredText::Ansi) {
                // A byte whose character does not convert back to it is rewritten through text.
                for (qsizetype i = 0; i < ALine.Size && AText.Exact; ++i) {
                    const unsigned char b = static_cast<unsigned char>(ALine.Bytes[i]);
                    if (b >= 0x80 && page->Bytes[page->Table[b]] != int16_t(b))
                        AText.Exact = false;
                }
            } else {
                check->Add(DecodeUtf8(ALine.Bytes, ALine.Size, nullptr));
            }
        });
    const bool ok = ReadStreamText(AStream, ACodeStream, reader, true);
    if (!ok) {
        AText.Clear();
        return false;
    }
    if (AText.Kind == TStoredText::Utf8)
        AText.Encodable = check->Result();
    return true;
}

// The lines of the stream's last stretch ATail, when it can be appended to as it is: the stretch
// is decoded alone, in the encoding that the start of the text (AHead) names.
bool TakeTail(zstream::TTail &ATail, const QByteArray &AHead, TStoredText &AText)
{
    if (!ATail.Text.endsWith("\r\n"))
        return false;
    const bool utf8 = AHead == QByteArray("\xEF\xBB\xBF", 3);
    if (!utf8 && (AHead.startsWith("\xFF\xFE") || AHead.startsWith("\xFE\xFF")))
        return false;
    QByteArray lines = ATail.Text;
    // A stretch at the start of the text holds the byte-order mark itself.
    const bool marked = lines.startsWith(QByteArray("\xEF\xBB\xBF", 3));
    if (utf8 && !marked)
        lines.prepend("\xEF\xBB\xBF", 3);
    if (!utf8 && (marked || lines.startsWith("\xFF\xFE") || lines.startsWith("\xFE\xFF")))
        return false;
    QBuffer stretch(&lines);
    stretch.open(QIODevice::ReadOnly);
    if (!ReadStoredLines(stretch, nullptr, AText) || AText.IsEmpty() || AText.Kind == TStoredText::Lines ||
        (AText.Kind == TStoredText::Utf8) != utf8 || !AText.Exact) {
        AText.Clear();
        return false;
    }
    AText.TailAt = ATail.CodedAt;
    AText.TailAdler = ATail.Adler;
    AText.KeptText = ATail.KeptText;
    AText.KeptLines = ATail.KeptLines;
    AText.Kept = std::move(ATail.Kept);
    AText.TailText = std::move(ATail.Text);
    return true;
}

// The same for a stream read whole: the stretch found after the last full flush point.
bool ReadStoredTail(const QByteArray &ACoded, TStoredText &AText, const QByteArray &AIndex)
{
    zstream::TTail tail;
    if (!zstream::FindTail(ACoded, tail, AIndex) || !TakeTail(tail, zstream::FirstBytes(ACoded, 3), AText))
        return false;
    AText.Coded = ACoded;
    return true;
}

// A stream's coded bytes, read whole.
QByteArray ReadCodedBytes(QIODevice &AStream)
{
    QByteArray coded(qsizetype(AStream.size()), Qt::Uninitialized);
    AStream.seek(0);
    TStorageStream *storage = dynamic_cast<TStorageStream *>(&AStream);
    qsizetype at = 0;
    while (at < coded.size()) {
        const qint64 n = storage ? storage->Read(coded.data() + at, coded.size() - at) : AStream.read(coded.data() + at, coded.size() - at);
        if (n <= 0)
            break;
        at += qsizetype(n);
    }
    coded.truncate(at);
    return coded;
}

} // namespace

bool ReadStoredText(QIODevice &AStream, TCodeStreamProcedure ACodeStream, TStoredText &AText, const QByteArray &AIndex,
                    const std::function<QByteArray()> &AReadAgain)
{
    AText.Clear();
    if (ACodeStream != ZDecodeStream || AStream.size() == 0)
        return ReadStoredLines(AStream, ACodeStream, AText);
    if (const int64_t budget = HistoryTextBudget(AStream.size()); AStream.size() > budget)
        throw EInputTooLarge(QStringLiteral("The record stream"), AStream.size(), budget);
    // A stream that its index checks is not held: its kept bytes are copied where they lie.
    if (TStorageStream *storage = dynamic_cast<TStorageStream *>(&AStream); storage && AReadAgain && !AIndex.isEmpty()) {
        const zstream::TStorageSource source(*storage);
        zstream::TTail tail;
        if (zstream::FindTailByIndex(source, AIndex, tail) && TakeTail(tail, zstream::FirstBytes(source, 3), AText)) {
            AText.ReadCoded = AReadAgain;
            return true;
        }
        AText.Clear();
    }
    // The coded bytes are read once: the stretch is decoded from them, or else the whole text.
    QByteArray coded = ReadCodedBytes(AStream);
    if (ReadStoredTail(coded, AText, AIndex))
        return true;
    QBuffer whole(&coded);
    whole.open(QIODevice::ReadOnly);
    return ReadStoredLines(whole, ACodeStream, AText);
}

namespace {

// The stream's coded bytes whole, also when they were left where they lie.
QByteArray TakeCoded(TStoredText &AText)
{
    if (AText.Coded.isEmpty() && AText.ReadCoded)
        return AText.ReadCoded();
    return std::move(AText.Coded);
}

// The stored text whole, for an append that cannot keep the coded bytes.
void ReadWholeText(TStoredText &AText)
{
    if (!AText.IsTail())
        return;
    QByteArray coded = TakeCoded(AText);
    QBuffer whole(&coded);
    whole.open(QIODevice::ReadOnly);
    if (!ReadStoredLines(whole, ZDecodeStream, AText))
        throw EDecompressionError(QStringLiteral("The stored text is not valid"));
}

} // namespace

QByteArray CodeAppend(TStoredText &AOld, const THistory &AData, int AStart, TCodeStreamProcedure ACodeStream,
                      QByteArray *AIndex, qint64 *AKept)
{
    if (AKept)
        *AKept = 0;
    const std::shared_ptr<const TCodePage> page = CurrentCodePage();
    const qsizetype start = qBound(qsizetype(0), qsizetype(AStart), AData.size());
    if (AOld.IsTail() && ACodeStream == ZCodeStream && page->AsciiSafe && AOld.CodePage == page) {
        // ANSI text stays ANSI while the new records can be written in it. UTF-8 text was
        // written so because some character could not be: it stays UTF-8.
        const bool utf8 = AOld.Kind == TStoredText::Utf8;
        if (utf8 || Encodable(*page, QStringList(), AData, start)) {
            const qsizetype old = AOld.Bytes.size();
            const QByteArray text = Render(utf8, *page, std::move(AOld.Bytes), QStringList(), AData, start);
            zstream::TTail tail;
            tail.CodedAt = AOld.TailAt;
            tail.Text = std::move(AOld.TailText);
            tail.Adler = AOld.TailAdler;
            tail.KeptText = AOld.KeptText;
            tail.KeptLines = AOld.KeptLines;
            tail.Kept = std::move(AOld.Kept);
            zstream::TBlockIndex blocks;
            if (AKept && AOld.Coded.isEmpty()) {
                // The kept bytes stay where they lie; only what follows them is made here.
                const QByteArray after = zstream::CodedAfterKept(tail, text.mid(old), AIndex ? &blocks : nullptr);
                AOld.Clear();
                *AKept = tail.CodedAt;
                if (AIndex)
                    *AIndex = zstream::IndexOf(tail.CodedAt, after, blocks);
                return after;
            }
            const QByteArray coded = zstream::AppendCoded(TakeCoded(AOld), tail, text.mid(old), AIndex ? &blocks : nullptr);
            AOld.Clear();
            if (AIndex)
                *AIndex = zstream::IndexOf(coded, blocks);
            return coded;
        }
    }
    return CodeStreamText(EncodeAppend(AOld, AData, AStart), ACodeStream, AIndex);
}

QByteArray CodeStreamText(QByteArray AText, TCodeStreamProcedure ACodeStream, QByteArray *AIndex)
{
    QByteArray coded;
    if (AIndex)
        AIndex->clear();
    if (ACodeStream == ZCodeStream && AIndex) {
        // ZCodeStream's bytes, with the facts of their blocks.
        zstream::TBlockIndex blocks;
        coded = zstream::CodeText(AText, &blocks);
        *AIndex = zstream::IndexOf(coded, blocks);
    } else if (ACodeStream) {
        QBuffer in(&AText);
        in.open(QIODevice::ReadOnly);
        QBuffer out(&coded);
        out.open(QIODevice::WriteOnly);
        ACodeStream(in, out);
        out.close();
    } else {
        coded = AText;
    }
    // Every line the load splits ends in LF here: the text was rendered with CR LF.
    const int64_t cost = HistoryTextCost(AText.size(), std::count(AText.cbegin(), AText.cend(), '\n'));
    if (const int64_t budget = HistoryTextBudget(coded.size()); !coded.isEmpty() && cost > budget)
        throw EInputTooLarge(QStringLiteral("The text of a record stream to be written"), cost, budget);
    return coded;
}

QByteArray EncodeAppend(TStoredText &AOld, const THistory &AData, int AStart)
{
    ReadWholeText(AOld);
    const std::shared_ptr<const TCodePage> page = CurrentCodePage();
    const qsizetype start = qBound(qsizetype(0), qsizetype(AStart), AData.size());
    // The stored bytes go back as they are when the text keeps its encoding: ANSI that
    // converts back byte for byte, or UTF-8 that stays UTF-8. Anything else is rewritten.
    if (page->AsciiSafe && AOld.CodePage == page && (AOld.Kind == TStoredText::Ansi || AOld.Kind == TStoredText::Utf8)) {
        const bool newAnsi = Encodable(*page, QStringList(), AData, start);
        if (AOld.Kind == TStoredText::Ansi && AOld.Exact && newAnsi)
            return Render(false, *page, std::move(AOld.Bytes), QStringList(), AData, start);
        if (AOld.Kind == TStoredText::Utf8 && !(AOld.Encodable && newAnsi))
            return Render(true, *page, std::move(AOld.Bytes), QStringList(), AData, start);
    }
    const QStringList lines = AOld.ToLines();
    AOld.Clear();
    return EncodeHistory(lines, AData, int(start));
}

} // namespace historytext

using namespace historytext;

void WriteStreamLines(const QStringList &AList, QIODevice &AStream, TCodeStreamProcedure ACodeStream)
{
    QByteArray text = EncodeLines(AList);
    if (ACodeStream) {
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        ACodeStream(buffer, AStream);
    } else {
        AStream.write(text);
    }
    AStream.seek(0);
}

namespace {

// The lines of a stream; false, with no lines, when its text is not valid.
bool ReadValidLines(QIODevice &AStream, QStringList &AList, TCodeStreamProcedure ACodeStream)
{
    AList.clear();
    TLineReader reader([&] { AList.clear(); }, [&](const TLineReader::TLine &ALine) { AList.append(ALine.ToString()); });
    if (ReadStreamText(AStream, ACodeStream, reader))
        return true;
    AList.clear();
    return false;
}

} // namespace

void ReadStreamLines(QIODevice &AStream, QStringList &AList, TCodeStreamProcedure ACodeStream)
{
    ReadValidLines(AStream, AList, ACodeStream);
}

namespace {

// A record stream's index is some tens of bytes a block: anything larger is no index of ours.
constexpr qint64 kMaxIndexSize = qint64(64) << 20;

// Calls AReader with the stream AStreamName of the sub-storage AFolder ("" or "\\" for the
// root), and that storage, when the file is a compound file and holds it.
template <class TReader>
void WithStorageStream(const QString &AFilename, const QString &AFolder, const QString &AStreamName, TReader AReader)
{
    if (!StgIsStorageFile(AFilename))
        return;
    TStructuredStorage root(nullptr, StgOpenStorage(AFilename, STGM_OPEN_READ));
    TStructuredStorage *folder = &root;
    if (!AFolder.isEmpty() && AFolder != QLatin1String("\\")) {
        try {
            folder = root.OpenSubStorage(AFolder, STGM_OPEN_READ, false);
        } catch (const EPlatformError &e) {
            logging::Skipped(lcStorage, AFilename, QStringLiteral("%1 does not open (%2): read as empty").arg(AFolder, e.Message()));
            folder = nullptr;
        }
        if (!folder)
            return;
    }
    std::unique_ptr<TStorageStream> stream(folder->OpenStream(AStreamName, STGM_OPEN_READ, false));
    try {
        if (stream)
            AReader(*stream, *folder);
    } catch (...) {
        stream.reset();
        if (folder != &root)
            folder->Close();
        throw;
    }
    stream.reset();
    if (folder != &root)
        folder->Close();
}

} // namespace

bool historytext::ReadStorageText(const QString &AFilename, const QString &AFolder, const QString &AStreamName,
                                  TCodeStreamProcedure ACodeStream, TStoredText &AText)
{
    AText.Clear();
    bool valid = true;
    WithStorageStream(AFilename, AFolder, AStreamName, [&](QIODevice &AStream, TStructuredStorage &AStorage) {
        QByteArray index;
        // A stream that cannot be had is no index; the record stream is then decoded.
        try {
            if (std::unique_ptr<TStorageStream> s{AStorage.OpenStream(IndexStreamName(AStreamName), STGM_OPEN_READ, false)};
                s && s->size() <= kMaxIndexSize)
                index = s->readAll();
        } catch (const EPlatformError &) {
            index.clear();
        }
        // Left where it lies only inside a transaction of the file, whose one image the commit
        // writes: the stream is then still as read when it is read again or copied.
        std::function<QByteArray()> again;
        if (StgTransaction::Holding(AFilename))
            again = [AFilename, AFolder, AStreamName] {
                QByteArray coded;
                WithStorageStream(AFilename, AFolder, AStreamName,
                                  [&](QIODevice &AAgain, TStructuredStorage &) { coded = ReadCodedBytes(AAgain); });
                return coded;
            };
        valid = ReadStoredText(AStream, ACodeStream, AText, index, again);
    });
    return valid;
}

QString historytext::IndexStreamName(const QString &AStreamName)
{
    return AStreamName + QStringLiteral("Index");
}

void ReadStorageLines(const QString &AFilename, const QString &AFolder, const QString &AStreamName,
                      TCodeStreamProcedure ACodeStream, QStringList &AList)
{
    AList.clear();
    WithStorageStream(AFilename, AFolder, AStreamName, [&](QIODevice &AStream, TStructuredStorage &) {
        if (!ReadValidLines(AStream, AList, ACodeStream))
            logging::Skipped(lcStorage, AFilename, QStringLiteral("%1/%2 is not valid text: no lines").arg(AFolder, AStreamName));
    });
}
