#include "support/TextSearch.h"
#include <bit>
#include <type_traits>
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
template <class Ch>
bool IsOneOf(Ch AUnit, const Ch (&AForms)[4])
{
    return AUnit == AForms[0] || AUnit == AForms[1] || AUnit == AForms[2] || AUnit == AForms[3];
}

#if defined(__SSE2__)
template <class Ch>
__m128i Splat(Ch AUnit)
{
    if constexpr (sizeof(Ch) == 1)
        return _mm_set1_epi8(char(AUnit));
    else
        return _mm_set1_epi16(short(AUnit));
}

template <class Ch>
__m128i EqualsAny(__m128i AData, const __m128i (&AForms)[4])
{
    const auto equal = [](__m128i A, __m128i B) {
        if constexpr (sizeof(Ch) == 1)
            return _mm_cmpeq_epi8(A, B);
        else
            return _mm_cmpeq_epi16(A, B);
    };
    return _mm_or_si128(_mm_or_si128(equal(AData, AForms[0]), equal(AData, AForms[1])),
                        _mm_or_si128(equal(AData, AForms[2]), equal(AData, AForms[3])));
}
#endif
} // namespace

// The next place at or after AFrom, before AEnd, where the first unit and the one after it
// (which exists there, for AEnd leaves room for the whole text) could begin the text.
template <class Ch>
const Ch *TCaseInsensitiveFinder::NextCandidate(const Ch *AFrom, const Ch *AEnd) const
{
    const auto &firstForms = [this]() -> const Ch(&)[kMaxFirst] {
        if constexpr (sizeof(Ch) == 1)
            return FFirstAscii;
        else
            return FFirst;
    }();
    const auto &secondForms = [this]() -> const Ch(&)[kMaxFirst] {
        if constexpr (sizeof(Ch) == 1)
            return FSecondAscii;
        else
            return FSecond;
    }();
    const Ch *q = AFrom;
    const qsizetype second = FText.size() > 1 ? 1 : 0;
#if defined(__SSE2__)
    // A block of 16 bytes holds kPer units; the byte mask has sizeof(Ch) bits for each.
    constexpr qsizetype kPer = 16 / sizeof(Ch);
    constexpr int kShift = sizeof(Ch) - 1;
    const __m128i first[4] = {Splat(firstForms[0]), Splat(firstForms[1]), Splat(firstForms[2]), Splat(firstForms[3])};
    const __m128i next[4] = {Splat(secondForms[0]), Splat(secondForms[1]), Splat(secondForms[2]), Splat(secondForms[3])};
    auto hits = [&](const Ch *AAt) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt + second));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(EqualsAny<Ch>(a, first), EqualsAny<Ch>(b, next))));
    };
    if (AEnd - q >= kPer) {
        for (; AEnd - q >= kPer; q += kPer)
            if (const unsigned mask = hits(q))
                return q + (std::countr_zero(mask) >> kShift);
        if (q == AEnd)
            return AEnd;
        // The last few places: one more block that ends at AEnd, without the places already seen.
        const Ch *last = AEnd - kPer;
        const unsigned mask = hits(last) & ~((1u << ((q - last) << kShift)) - 1);
        return mask != 0 ? last + (std::countr_zero(mask) >> kShift) : AEnd;
    }
#endif
    while (q < AEnd && !(IsOneOf(q[0], firstForms) && IsOneOf(q[second], secondForms)))
        ++q;
    return q;
}

template <class Ch>
bool TCaseInsensitiveFinder::MatchesAt(const Ch *AAt) const
{
    const char16_t *text = reinterpret_cast<const char16_t *>(FText.constData());
    const char16_t *folded = reinterpret_cast<const char16_t *>(FFolded.constData());
    for (qsizetype j = 1; j < FText.size(); ++j) {
        const char16_t h = char16_t(std::make_unsigned_t<Ch>(AAt[j]));
        if (h == text[j])
            continue;
        // A surrogate pair folds as one character: that rare case is left to Qt.
        if constexpr (sizeof(Ch) == 2)
            if (QChar::isSurrogate(h))
                return QStringView(AAt, FText.size()).compare(FText, Qt::CaseInsensitive) == 0;
        if (FoldUnit(h) != folded[j])
            return false;
    }
    return true;
}

template <class Ch>
bool TCaseInsensitiveFinder::Scan(const Ch *AField, qsizetype ASize) const
{
    const qsizetype n = FText.size();
    const Ch *q = AField;
    const Ch *const end = q + (ASize - n) + 1;
    for (;; ++q) {
        q = NextCandidate(q, end);
        if (q == end)
            return false;
        if (MatchesAt(q))
            return true;
    }
}

bool TCaseInsensitiveFinder::FoundIn(QStringView AField) const
{
    const qsizetype n = FText.size();
    if (n == 0 || AField.size() < n)
        return false;
    if (FGeneric)
        return AField.contains(FText, Qt::CaseInsensitive);
    return Scan(AField.utf16(), AField.size());
}

bool TCaseInsensitiveFinder::FoundIn(const TCompactText &AField) const
{
    // A text has no more UTF-16 units than UTF-8 bytes.
    if (FText.isEmpty() || AField.Utf8Size() < FText.size())
        return false;
    if (AField.IsAscii() && !FGeneric)
        return FAsciiCanMatch && Scan(AField.Utf8Data(), AField.Utf8Size());
    thread_local std::u16string units;
    return FoundIn(AField.View(units));
}
