#pragma once
#include "support/CompactText.h"
#include <QString>
#include <QStringView>

// Looks for one text in many others without regard to case, with exactly the matches of Qt's
// case-insensitive contains() (every UTF-16 unit case-folded), fast enough to run over a million
// records at a keystroke: a field is scanned, several units at a time (a record's ASCII text as its
// bytes), for the places where the text's first two units occur in any of their case forms, and
// compared in full only there.
class TCaseInsensitiveFinder {
public:
    explicit TCaseInsensitiveFinder(const QString &AText);
    // False for an empty text or an empty field.
    bool FoundIn(QStringView AField) const;
    bool FoundIn(const TCompactText &AField) const;

private:
    static constexpr int kMaxFirst = 4;
    bool CaseForms(char16_t AFolded, char16_t (&AForms)[kMaxFirst]);
    // The scan over UTF-16 units, or over an ASCII field's bytes (each byte one unit).
    template <class Ch>
    bool Scan(const Ch *AField, qsizetype ASize) const;
    template <class Ch>
    const Ch *NextCandidate(const Ch *AFrom, const Ch *AEnd) const;
    template <class Ch>
    bool MatchesAt(const Ch *AAt) const;

    QString FText;
    QString FFolded;
    // The units that fold like the first and like the second unit of the text (the second set
    // is the first one again for a text of one unit).
    char16_t FFirst[kMaxFirst] = {};
    char16_t FSecond[kMaxFirst] = {};
    // Their forms among ASCII, as bytes (0xFF, which no ASCII field holds, where there are fewer),
    // and whether every unit of the text folds to one that an ASCII character folds to.
    char FFirstAscii[kMaxFirst] = {};
    char FSecondAscii[kMaxFirst] = {};
    bool FAsciiCanMatch = false;
    // A text with a surrogate, or whose first units have too many case forms, is left to Qt's
    // own search.
    bool FGeneric = false;
};
