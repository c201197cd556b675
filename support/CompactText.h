#pragma once
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <cstring>
#include <string>

// A record's text as UTF-8 in memory shared by many texts: about half what a QString holds for
// the Latin letters of addresses and titles, and no heap block of its own. Each thread fills a
// chunk of its own with the texts it makes; a chunk is freed when its last text goes, so a list
// of a million records is released as a few hundred blocks. A text never changes once made, so a
// copy only counts one more user of its chunk. Conversions keep every character: the text of a
// QString comes back as it was, but for a lone surrogate, which no UTF-8 can hold (U+FFFD then,
// as the listings have always written it).
class TCompactText {
public:
    TCompactText() noexcept = default;
    explicit TCompactText(const QString &AText) : TCompactText(QStringView(AText)) {}
    explicit TCompactText(QStringView AText);
    explicit TCompactText(QLatin1StringView AText);
    // UTF-8, as QString::fromUtf8 reads it (a leading byte order mark dropped, a malformed
    // sequence replaced).
    explicit TCompactText(const char *AUtf8) : TCompactText(FromUtf8(AUtf8, AUtf8 ? qsizetype(std::strlen(AUtf8)) : 0)) {}
    static TCompactText FromUtf8(const char *AData, qsizetype ASize);
    static TCompactText FromUtf8(QByteArrayView AData) { return FromUtf8(AData.data(), AData.size()); }

    TCompactText(const TCompactText &AOther) noexcept;
    TCompactText(TCompactText &&AOther) noexcept
        : FSlot(AOther.FSlot), FOffset(AOther.FOffset), FSizeAndFlag(AOther.FSizeAndFlag)
    {
        AOther.FSlot = 0;
        AOther.FOffset = AOther.FSizeAndFlag = 0;
    }
    TCompactText &operator=(const TCompactText &AOther) noexcept;
    TCompactText &operator=(TCompactText &&AOther) noexcept;
    TCompactText &operator=(const QString &AText) { return *this = TCompactText(AText); }
    TCompactText &operator=(QStringView AText) { return *this = TCompactText(AText); }
    TCompactText &operator=(const char *AUtf8) { return *this = TCompactText(AUtf8); }
    ~TCompactText();

    bool isEmpty() const { return Utf8Size() == 0; }
    qsizetype Utf8Size() const { return qsizetype(FSizeAndFlag & kSizeMask); }
    // No byte above 127: each byte is one UTF-16 unit.
    bool IsAscii() const { return !(FSizeAndFlag & kNotAscii); }
    const char *Utf8Data() const;
    QByteArrayView Utf8() const { return QByteArrayView(Utf8Data(), Utf8Size()); }

    QString ToString() const;
    operator QString() const { return ToString(); }
    // The UTF-16 units of the text in ABuffer (grown as needed), for the searches that run over
    // many texts without making a QString of each.
    QStringView View(std::u16string &ABuffer) const;

    friend bool operator==(const TCompactText &A, const TCompactText &B) noexcept { return A.Utf8() == B.Utf8(); }
    friend bool operator!=(const TCompactText &A, const TCompactText &B) noexcept { return !(A == B); }
    bool Equals(QStringView AText) const;
    friend bool operator==(const TCompactText &A, QStringView B) { return A.Equals(B); }
    friend bool operator==(QStringView A, const TCompactText &B) { return B == A; }
    friend bool operator!=(const TCompactText &A, QStringView B) { return !(A == B); }
    friend bool operator!=(QStringView A, const TCompactText &B) { return !(B == A); }
    friend bool operator==(const TCompactText &A, const QString &B) { return A == QStringView(B); }
    friend bool operator==(const QString &A, const TCompactText &B) { return B == QStringView(A); }
    friend bool operator!=(const TCompactText &A, const QString &B) { return !(A == QStringView(B)); }
    friend bool operator!=(const QString &A, const TCompactText &B) { return !(B == QStringView(A)); }
    friend bool operator==(const TCompactText &A, const char *B) { return A == TCompactText(B); }
    friend bool operator!=(const TCompactText &A, const char *B) { return !(A == TCompactText(B)); }

private:
    static constexpr uint32_t kNotAscii = 0x80000000u;
    static constexpr uint32_t kSizeMask = 0x7FFFFFFFu;
    // Bytes already checked to be well-formed UTF-8 (or ASCII), copied into a chunk.
    static TCompactText FromCheckedUtf8(const char *AData, qsizetype ASize, bool AAscii);

    // The chunk by its number in the table of chunks (0: none), which takes half a pointer.
    uint32_t FSlot = 0;
    uint32_t FOffset = 0;
    uint32_t FSizeAndFlag = 0;
};
static_assert(sizeof(TCompactText) == 12, "a compact text is 12 bytes");

size_t qHash(const TCompactText &AText, size_t ASeed = 0) noexcept;
