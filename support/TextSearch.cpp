#include "support/TextSearch.h"
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
char16_t FoldUnit(char16_t AUnit)
{
    if (AUnit < 0x80)
        return AUnit >= u'A' && AUnit <= u'Z' ? char16_t(AUnit + 32) : AUnit;
    return char16_t(QChar::toCaseFolded(char32_t(AUnit)));
}
} // namespace

TCaseInsensitiveFinder::TCaseInsensitiveFinder(const QString &AText) : FText(AText)
{
    FGeneric = AText.isEmpty();
    FFolded.reserve(AText.size());
    for (QChar c : AText) {
        FGeneric = FGeneric || c.isSurrogate();
        FFolded.append(QChar(FoldUnit(c.unicode())));
    }
    if (FGeneric)
        return;
    FGeneric = !CaseForms(FFolded[0].unicode(), FFirst) ||
               !CaseForms(FFolded[FFolded.size() > 1 ? 1 : 0].unicode(), FSecond);
    FAsciiCanMatch = true;
    for (QChar c : std::as_const(FFolded))
        FAsciiCanMatch = FAsciiCanMatch && c.unicode() < 0x80;
    for (int i = 0; i < kMaxFirst; ++i) {
        FFirstAscii[i] = FFirst[i] < 0x80 ? char(FFirst[i]) : char(0xFF);
        FSecondAscii[i] = FSecond[i] < 0x80 ? char(FSecond[i]) : char(0xFF);
    }
}

// Every unit whose folded form is AFolded ("k", "K" and the Kelvin sign); false when there are
// more than the scan can test at once.
bool TCaseInsensitiveFinder::CaseForms(char16_t AFolded, char16_t (&AForms)[kMaxFirst])
{
    int count = 0;
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (QChar::isSurrogate(u) || FoldUnit(char16_t(u)) != AFolded)
            continue;
        if (count == kMaxFirst)
            return false;
        AForms[count++] = char16_t(u);
    }
    for (int i = count; i < kMaxFirst; ++i)
        AForms[i] = AForms[0];
    return count > 0;
}

namespace {
bool IsOneOf(char16_t AUnit, const char16_t (&AForms)[4])
{
    return AUnit == AForms[0] || AUnit == AForms[1] || AUnit == AForms[2] || AUnit == AForms[3];
}

#if defined(__SSE2__)
__m128i EqualsAny(__m128i AData, const __m128i (&AForms)[4])
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(AData, AForms[0]), _mm_cmpeq_epi16(AData, AForms[1])),
                        _mm_or_si128(_mm_cmpeq_epi16(AData, AForms[2]), _mm_cmpeq_epi16(AData, AForms[3])));
}
#endif
} // namespace

// The next place at or after AFrom, before AEnd, where the first unit and the one after it
// (which exists there, for AEnd leaves room for the whole text) could begin the text.
const char16_t *TCaseInsensitiveFinder::NextCandidate(const char16_t *AFrom, const char16_t *AEnd) const
{
    const char16_t *q = AFrom;
    const qsizetype second = FText.size() > 1 ? 1 : 0;
#if defined(__SSE2__)
    const __m128i first[4] = {_mm_set1_epi16(short(FFirst[0])), _mm_set1_epi16(short(FFirst[1])),
                              _mm_set1_epi16(short(FFirst[2])), _mm_set1_epi16(short(FFirst[3]))};
    const __m128i next[4] = {_mm_set1_epi16(short(FSecond[0])), _mm_set1_epi16(short(FSecond[1])),
                             _mm_set1_epi16(short(FSecond[2])), _mm_set1_epi16(short(FSecond[3]))};
    auto hits = [&](const char16_t *AAt) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt + second));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(EqualsAny(a, first), EqualsAny(b, next))));
    };
    if (AEnd - q >= 8) {
        for (; AEnd - q >= 8; q += 8)
            if (const unsigned mask = hits(q))
                return q + (std::countr_zero(mask) >> 1);
        if (q == AEnd)
            return AEnd;
        // The last few places: one more block that ends at AEnd, without the places already seen.
        const char16_t *last = AEnd - 8;
        const unsigned mask = hits(last) & ~((1u << ((q - last) * 2)) - 1);
        return mask != 0 ? last + (std::countr_zero(mask) >> 1) : AEnd;
    }
#endif
    while (q < AEnd && !(IsOneOf(q[0], FFirst) && IsOneOf(q[second], FSecond)))
        ++q;
    return q;
}

bool TCaseInsensitiveFinder::MatchesAt(const char16_t *AAt) const
{
    const char16_t *text = reinterpret_cast<const char16_t *>(FText.constData());
    const char16_t *folded = reinterpret_cast<const char16_t *>(FFolded.constData());
    for (qsizetype j = 1; j < FText.size(); ++j) {
        const char16_t h = AAt[j];
        if (h == text[j])
            continue;
        // A surrogate pair folds as one character: that rare case is left to Qt.
        if (QChar::isSurrogate(h))
            return QStringView(AAt, FText.size()).compare(FText, Qt::CaseInsensitive) == 0;
        if (FoldUnit(h) != folded[j])
            return false;
    }
    return true;
}

bool TCaseInsensitiveFinder::FoundIn(QStringView AField) const
{
    const qsizetype n = FText.size();
    if (n == 0 || AField.size() < n)
        return false;
    if (FGeneric)
        return AField.contains(FText, Qt::CaseInsensitive);
    const char16_t *q = AField.utf16();
    const char16_t *const end = q + (AField.size() - n) + 1;
    for (;; ++q) {
        q = NextCandidate(q, end);
        if (q == end)
            return false;
        if (MatchesAt(q))
            return true;
    }
}

namespace {
bool IsOneOf(char AByte, const char (&AForms)[4])
{
    return AByte == AForms[0] || AByte == AForms[1] || AByte == AForms[2] || AByte == AForms[3];
}

#if defined(__SSE2__)
__m128i EqualsAny8(__m128i AData, const __m128i (&AForms)[4])
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(AData, AForms[0]), _mm_cmpeq_epi8(AData, AForms[1])),
                        _mm_or_si128(_mm_cmpeq_epi8(AData, AForms[2]), _mm_cmpeq_epi8(AData, AForms[3])));
}
#endif
} // namespace

const char *TCaseInsensitiveFinder::NextCandidate(const char *AFrom, const char *AEnd) const
{
    const char *q = AFrom;
    const qsizetype second = FText.size() > 1 ? 1 : 0;
#if defined(__SSE2__)
    const __m128i first[4] = {_mm_set1_epi8(FFirstAscii[0]), _mm_set1_epi8(FFirstAscii[1]),
                              _mm_set1_epi8(FFirstAscii[2]), _mm_set1_epi8(FFirstAscii[3])};
    const __m128i next[4] = {_mm_set1_epi8(FSecondAscii[0]), _mm_set1_epi8(FSecondAscii[1]),
                             _mm_set1_epi8(FSecondAscii[2]), _mm_set1_epi8(FSecondAscii[3])};
    auto hits = [&](const char *AAt) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt + second));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(EqualsAny8(a, first), EqualsAny8(b, next))));
    };
    if (AEnd - q >= 16) {
        for (; AEnd - q >= 16; q += 16)
            if (const unsigned mask = hits(q))
                return q + std::countr_zero(mask);
        if (q == AEnd)
            return AEnd;
        const char *last = AEnd - 16;
        const unsigned mask = hits(last) & ~((1u << (q - last)) - 1);
        return mask != 0 ? last + std::countr_zero(mask) : AEnd;
    }
#endif
    while (q < AEnd && !(IsOneOf(q[0], FFirstAscii) && IsOneOf(q[second], FSecondAscii)))
        ++q;
    return q;
}

bool TCaseInsensitiveFinder::MatchesAt(const char *AAt) const
{
    const char16_t *text = reinterpret_cast<const char16_t *>(FText.constData());
    const char16_t *folded = reinterpret_cast<const char16_t *>(FFolded.constData());
    for (qsizetype j = 1; j < FText.size(); ++j) {
        const char16_t h = char16_t(uchar(AAt[j]));
        if (h != text[j] && FoldUnit(h) != folded[j])
            return false;
    }
    return true;
}

bool TCaseInsensitiveFinder::FoundInAscii(const char *AField, qsizetype ASize) const
{
    const qsizetype n = FText.size();
    if (!FAsciiCanMatch || ASize < n)
        return false;
    const char *q = AField;
    const char *const end = q + (ASize - n) + 1;
    for (;; ++q) {
        q = NextCandidate(q, end);
        if (q == end)
            return false;
        if (MatchesAt(q))
            return true;
    }
}

bool TCaseInsensitiveFinder::FoundIn(const TCompactText &AField) const
{
    // A text has no more UTF-16 units than UTF-8 bytes.
    if (FText.isEmpty() || AField.Utf8Size() < FText.size())
        return false;
    if (AField.IsAscii() && !FGeneric)
        return FoundInAscii(AField.Utf8Data(), AField.Utf8Size());
    thread_local std::u16string units;
    return FoundIn(AField.View(units));
}
