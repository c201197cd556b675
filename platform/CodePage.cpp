#include "platform/CodePage.h"
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>

namespace {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
const char *const kUtf16 = "UTF-16LE";
#else
const char *const kUtf16 = "UTF-16BE";
#endif

class TIconv {
public:
    TIconv(const char *ATo, const char *AFrom) : FHandle(iconv_open(ATo, AFrom)) {}
    ~TIconv()
    {
        if (Valid())
            iconv_close(FHandle);
    }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;
    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    // Converts as much as it can; returns the errno of the stop, 0 when all input was taken.
    int Convert(const char *&AIn, size_t &AInLeft, char *&AOut, size_t &AOutLeft)
    {
        char *in = const_cast<char *>(AIn);
        const size_t r = iconv(FHandle, &in, &AInLeft, &AOut, &AOutLeft);
        AIn = in;
        return r == static_cast<size_t>(-1) ? errno : 0;
    }
    // Writes the shift sequence that returns a stateful encoding to its initial state.
    void Flush(char *&AOut, size_t &AOutLeft) { iconv(FHandle, nullptr, nullptr, &AOut, &AOutLeft); }
    void Reset() { iconv(FHandle, nullptr, nullptr, nullptr, nullptr); }
private:
    iconv_t FHandle;
};

// Grows AResult so that at least ANeed more bytes fit after AUsed; AOut and AOutLeft follow.
void Reserve(QByteArray &AResult, size_t AUsed, size_t ANeed, char *&AOut, size_t &AOutLeft)
{
    if (AOutLeft >= ANeed)
        return;
    const size_t size = std::max<size_t>(static_cast<size_t>(AResult.size()) * 2, AUsed + ANeed + 16);
    AResult.resize(static_cast<qsizetype>(size));
    AOut = AResult.data() + AUsed;
    AOutLeft = size - AUsed;
}
// The bytes 0x80 to 0x9F that a single-byte character set leaves without a character. Windows'
// own tables give each of them the C1 control of the same number, both ways, so that any byte
// string survives a round trip; the same is done here. Empty for a set of several bytes per
// character, where such a byte may begin a longer sequence.
using TUndefinedC1 = std::array<bool, 32>;

TUndefinedC1 ProbeUndefinedC1(const char *ACharset)
{
    TUndefinedC1 undefined{};
    TIconv cd(kUtf16, ACharset);
    if (!cd.Valid())
        return undefined;
    TUndefinedC1 found{};
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = char(b);
        const char *in = &byte;
        size_t inLeft = 1;
        char out[16];
        char *o = out;
        size_t outLeft = sizeof out;
        const int err = cd.Convert(in, inLeft, o, outLeft);
        cd.Reset();
        // A byte that needs more after it: not a single-byte set.
        if (err == EINVAL || (err == 0 && sizeof out - outLeft != 2))
            return undefined;
        if (err == EILSEQ && b < 0xA0)
            found[size_t(b - 0x80)] = true;
    }
    return found;
}

const TUndefinedC1 &UndefinedC1(const char *ACharset)
{
    static std::mutex lock;
    static std::map<std::string, TUndefinedC1> known;
    const std::lock_guard<std::mutex> guard(lock);
    const auto at = known.find(ACharset);
    if (at != known.end())
        return at->second;
    return known.emplace(ACharset, ProbeUndefinedC1(ACharset)).first->second;
}
} // namespace

bool CharsetAvailable(const char *ACharset)
{
    return TIconv(ACharset, kUtf16).Valid();
}

bool EncodeCharset(const QString &AText, const char *ACharset, QByteArray &AResult, bool *ALossless)
{
    AResult.clear();
    if (ALossless)
        *ALossless = true;
    TIconv cd(ACharset, kUtf16);
    if (!cd.Valid()) {
        if (ALossless)
            *ALossless = false;
        return false;
    }
    const TUndefinedC1 &c1 = UndefinedC1(ACharset);
    const char16_t *units = reinterpret_cast<const char16_t *>(AText.utf16());
    const char *in = reinterpret_cast<const char *>(units);
    size_t inLeft = static_cast<size_t>(AText.size()) * 2;
    AResult.resize(AText.size() + 16);
    char *out = AResult.data();
    size_t outLeft = static_cast<size_t>(AResult.size());
    while (inLeft > 0) {
        const int err = cd.Convert(in, inLeft, out, outLeft);
        const size_t used = static_cast<size_t>(out - AResult.data());
        if (err == E2BIG) {
            Reserve(AResult, used, outLeft + 64, out, outLeft);
            continue;
        }
        if (err == 0)
            break;
        // EILSEQ or EINVAL: the character at the input position cannot be written.
        const size_t index = static_cast<size_t>(reinterpret_cast<const char16_t *>(in) - units);
        size_t skip = 1;
        const QChar c = AText.at(static_cast<qsizetype>(index));
        if (c.isHighSurrogate() && index + 1 < static_cast<size_t>(AText.size()) &&
            AText.at(static_cast<qsizetype>(index + 1)).isLowSurrogate())
            skip = 2;
        const char32_t code = skip == 2 ? QChar::surrogateToUcs4(c, AText.at(static_cast<qsizetype>(index + 1)))
                                        : c.unicode();
        if (code >= 0x80 && code < 0xA0 && c1[code - 0x80]) {
            // The C1 control that stands for a byte the set leaves undefined: that byte.
            Reserve(AResult, used, 16, out, outLeft);
            *out++ = char(code);
            --outLeft;
            in += 2;
            inLeft -= 2;
            continue;
        }
        if (ALossless)
            *ALossless = false;
        if (QChar::category(code) != QChar::Mark_NonSpacing) {
            // The "?" goes through the converter so that a stateful encoding stays consistent.
            static const char16_t question = u'?';
            const char *q = reinterpret_cast<const char *>(&question);
            size_t qLeft = 2;
            Reserve(AResult, used, 16, out, outLeft);
            if (cd.Convert(q, qLeft, out, outLeft) != 0) {
                *out++ = '?';
                --outLeft;
            }
        }
        in += skip * 2;
        inLeft -= skip * 2;
    }
    Reserve(AResult, static_cast<size_t>(out - AResult.data()), 16, out, outLeft);
    cd.Flush(out, outLeft);
    AResult.resize(out - AResult.data());
    return true;
}

bool DecodeCharset(const QByteArray &AText, const char *ACharset, QString &AResult)
{
    AResult.clear();
    TIconv cd(kUtf16, ACharset);
    if (!cd.Valid())
        return false;
    const TUndefinedC1 &c1 = UndefinedC1(ACharset);
    QByteArray buffer;
    buffer.resize(AText.size() * 2 + 16);
    const char *in = AText.constData();
    size_t inLeft = static_cast<size_t>(AText.size());
    char *out = buffer.data();
    size_t outLeft = static_cast<size_t>(buffer.size());
    while (inLeft > 0) {
        const int err = cd.Convert(in, inLeft, out, outLeft);
        const size_t used = static_cast<size_t>(out - buffer.data());
        if (err == E2BIG) {
            Reserve(buffer, used, outLeft + 64, out, outLeft);
            continue;
        }
        if (err == 0)
            break;
        // An undefined or cut-off sequence: one replacement character per byte passed over.
        Reserve(buffer, used, 2, out, outLeft);
        const uint8_t byte = static_cast<uint8_t>(*in);
        const char16_t replacement = byte >= 0x80 && byte < 0xA0 && c1[byte - 0x80] ? char16_t(byte) : u'\xFFFD';
        std::memcpy(out, &replacement, 2);
        out += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        cd.Reset();
    }
    AResult = QString(reinterpret_cast<const QChar *>(buffer.constData()), (out - buffer.data()) / 2);
    return true;
}
