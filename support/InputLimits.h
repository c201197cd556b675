#pragma once
// The largest inputs that are read whole into memory. A file or stream above its limit is
// refused before anything is allocated for it: with EInputTooLarge where the reader's contract
// lets errors through, with the reader's quiet "no records" path where it does not.
//
// The limits leave room for far more history than any browser keeps (a Firefox history.dat of
// ten years is some tens of megabytes; a .qvd stream holds about 150 bytes a record, zlib-coded
// to a third of that) while keeping the memory a parse needs (a few times the input) within a
// desktop machine's reach.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

// One record stream ("History") of a history file, as stored (zlib-coded).
constexpr int64_t kMaxHistoryStreamSize = int64_t(256) << 20;
// The decoded text of one record stream: about three million records.
constexpr int64_t kMaxHistoryTextSize = int64_t(512) << 20;
// The lines of one record stream: each one becomes a record of some hundred bytes in memory,
// however short the line.
constexpr int64_t kMaxHistoryLines = int64_t(8) << 20;
// What a load reads of one record stream at most: the stored (coded) bytes, the decoded text and
// its lines. Every read of a stream takes its limits from here, and import writes no stream above
// them. NEVARO_MAX_STREAM_MB lowers the text's limit to that many MiB, the others with it (the
// lines in the same proportion); it never raises them, and lets what is refused be tried without
// gigabytes.
struct THistoryStreamLimits {
    int64_t Stored;
    int64_t Text;
    int64_t Lines;
};
inline THistoryStreamLimits HistoryStreamLimits()
{
    THistoryStreamLimits limits{kMaxHistoryStreamSize, kMaxHistoryTextSize, kMaxHistoryLines};
    bool ok = false;
    const int64_t mb = qEnvironmentVariable("NEVARO_MAX_STREAM_MB").toLongLong(&ok);
    if (ok && mb > 0 && mb < (limits.Text >> 20)) {
        limits.Lines = limits.Lines / (limits.Text >> 20) * mb;
        limits.Text = mb << 20;
        limits.Stored = std::min(limits.Stored, limits.Text);
    }
    return limits;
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
