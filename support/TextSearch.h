#pragma once
#include "support/CompactText.h"
#include <QString>
#include <QStringView>

// Looks for one text in many others without regard to case, with exactly the matches of Qt's
// case-insensitive contains() (every UTF-16 unit case-folded), fast enough to run over a million
// records at a keystroke: a field is scanned, several units at a time, for the places where the
// text's first two units occur in any of their case forms, and compared in full only there.
class TCaseInsensitiveFinder {
public:
    explicit TCaseInsensitiveFinder(const QString &AText);
    // False for an empty text or an empty field.
    bool FoundIn(QStringView AField) const;
    bool FoundIn(const TCompactText &AField) const;

private:
    static constexpr int kMaxFirst = 4;
    bool CaseForms(char16_t AFolded, char16_t (&AForms)[kMaxFirst]);
    const char16_t *NextCandidate(const char16_t *AFrom, const char16_t *AEnd) const;
    bool MatchesAt(const char16_t *AAt) const;
    // The same search over an ASCII field's bytes, each one UTF-16 unit.
    bool FoundInAscii(const char *AField, qsizetype ASize) const;
    const char *NextCandidate(const char *AFrom, const char *AEnd) const;
    bool MatchesAt(const char *AAt) const;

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
