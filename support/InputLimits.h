#pragma once
// The largest inputs that are read whole into memory. A file or stream above its limit is
// refused before anything is allocated for it: with EInputTooLarge where the reader's contract
// lets errors through, with the reader's quiet "no records" path where it does not.
//
// The fixed limits leave room for far more than any browser keeps (a Firefox history.dat of ten
// years is some tens of megabytes) while keeping the memory a parse needs (a few times the
// input) within a desktop machine's reach. A history file's streams grow with every scan: their
// limit is a budget of this machine's memory instead.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

// One record stream ("History") of a history file. A load holds the stream's coded bytes and
// makes a record of every line, so what a stream costs is its decoded text with kHistoryLineCost
// more bytes for every line, however short. Its budget is a quarter of this machine's physical
// memory, and never more than deflate can give from ACodedSize stored bytes (1,032 to 1, every
// byte a line at worst): a stream that inflates without end is stopped there, and one whose
// coded bytes alone are above the budget is refused before it is read. Nothing is written
// above it either (a save, an import, an append), so what this machine writes it loads.
// NEVARO_HISTORY_BUDGET (bytes) lowers the memory's part, never raises it: for tests.
constexpr int64_t kHistoryLineCost = 128;
int64_t HistoryTextBudget(int64_t ACodedSize);
constexpr int64_t HistoryTextCost(int64_t AText, int64_t ALines)
{
    return AText + ALines * kHistoryLineCost;
}
// A Mork file (old Firefox's history.dat).
constexpr int64_t kMaxMorkFileSize = int64_t(256) << 20;
// A property list (Safari's History.plist), binary or XML.
constexpr int64_t kMaxPropertyListSize = int64_t(256) << 20;
// Old Opera's text history (global_history.dat).
constexpr int64_t kMaxTextHistorySize = int64_t(256) << 20;

// An input above its limit, where the caller must hear of it.
class EInputTooLarge : public std::runtime_error {
public:
    EInputTooLarge(const QString &AWhat, int64_t ASize, int64_t ALimit)
        : std::runtime_error(Message(AWhat, ASize, ALimit).toStdString()) {}
    // A limit that is not a byte count: AWhat says it all.
    explicit EInputTooLarge(const QString &AWhat)
        : std::runtime_error(QStringLiteral("%1 is too large to read").arg(AWhat).toStdString()) {}
    static QString Message(const QString &AWhat, int64_t ASize, int64_t ALimit)
    {
        return QStringLiteral("%1 is too large to read: %2 bytes, more than the %3 MB this program reads")
            .arg(AWhat).arg(ASize).arg(ALimit >> 20);
    }
};
