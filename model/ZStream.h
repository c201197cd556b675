#pragma once
// The stream code procedures of history files (TCodeStreamProcedure): one zlib stream.
#include <QByteArray>
#include <QIODevice>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <vector>

void ZCodeStream(QIODevice &InStream, QIODevice &OutStream);
void ZDecodeStream(QIODevice &InStream, QIODevice &OutStream);

// A stream coded from a text in memory is a chain of blocks of whole lines (about 1 MiB of text
// each), each after a full flush point and so decodable alone: a load decodes them on several
// threads. Its last block is a stretch (the lines of about its last 64 KiB), so that an append
// costs what it adds: it decodes that stretch only, keeps the coded bytes before it, codes the
// stretch and the added lines, and carries the Adler-32 on. Streams stay one zlib stream.
namespace zstream {

constexpr qsizetype kStretch = 65536;
// The text of a block before the stretch: about this much, in whole lines.
constexpr qsizetype kBlock = qsizetype(1) << 20;
// How far from the end, and how many places, the search for the flush point looks.
constexpr qsizetype kMaxTailCoded = qsizetype(4) << 20;
constexpr int kMaxCandidates = 64;
// A stretch that decodes to more than this is not taken (the whole stream is read instead).
constexpr qsizetype kMaxTailText = qsizetype(16) << 20;

// Where the last stretch of a text starts: the first line that starts at ASize - kStretch or
// after it (0 for a shorter text); -1 when there is none (an empty text, or a last line longer
// than the stretch).
qsizetype StretchStart(const char *AText, qsizetype ASize);

// The zlib stream of a text (level 9, 15-bit window, memory level 8), its last stretch after a
// full flush point.
QByteArray CodeText(const QByteArray &AText);

// Codes a text as CodeText does, the text given from its end backwards: each piece is whole lines
// that come before the pieces given so far (the piece given last may also be bytes that start the
// first line, such as a byte-order mark). A block is handed to APost to be coded (on another
// thread) as soon as the text given fixes its bounds; Finish codes the rest. Prepend and Finish
// are called one at a time; the work posted must have run, or have been dropped, before the
// coder goes.
class TCodingFromEnd {
public:
    using TPost = std::function<void(std::function<void()> ATask)>;
    explicit TCodingFromEnd(TPost APost = nullptr);
    ~TCodingFromEnd();
    TCodingFromEnd(const TCodingFromEnd &) = delete;
    TCodingFromEnd &operator=(const TCodingFromEnd &) = delete;

    void Prepend(QByteArray APiece);
    // The zlib stream of the whole text; raises ECompressionError.
    QByteArray Finish();
    // The raw deflate data alone, appended to AOut; gives the text's Adler-32.
    uint32_t FinishRaw(QByteArray &AOut);
    // The size of the text given so far.
    qsizetype TextSize() const { return FTotal; }

private:
    struct TBlock;
    void Cut(bool AWhole);
    void AddBlock(qsizetype AFrom, qsizetype ASize, bool ALast);
    void Code(TBlock &ABlock);

    TPost FPost;
    // The text before the blocks cut so far: the first FPendingSize bytes of FPending.
    QByteArray FPending;
    qsizetype FPendingSize = 0;
    qsizetype FTotal = 0;
    bool FStretchTaken = false, FHasStretch = false;
    bool FLastOpen = false;  // no stretch: the next block cut ends the stream
    std::vector<std::unique_ptr<TBlock>> FBlocks;  // the text's last block first
    std::mutex FDoneLock;
    std::condition_variable FDoneChanged;
    size_t FDone = 0;
};

struct TTail {
    qsizetype CodedAt = -1;  // where the stretch's coded data starts
    QByteArray Text;         // the stretch, decoded
    uint32_t Adler = 0;      // the whole text's Adler-32, from the trailer
    int64_t KeptText = 0;    // the size and the lines of the text before the stretch
    int64_t KeptLines = 0;
};
// Finds the last full flush point of a zlib stream after which the rest decodes alone, the
// bytes before it decoding to a text whose checksum agrees with the trailer, and
// decodes that rest. False when the stream has none (written elsewhere, or before such points
// were written).
bool FindTail(const QByteArray &ACoded, TTail &ATail);
// Decodes a whole zlib stream coded in blocks on several threads, handing each block's text to
// AOnBlock(index, text, size) on the thread that decoded it, in any order; AOnBlock may refuse a
// block. True when there are several blocks, every one decoded, none was refused or decoded to
// more than AMaxBlockText, and the whole text's checksum is the trailer's; ABlocks is then how
// many there were. False for a stream not coded so (one without a flush point included), or
// damaged: the caller drops what AOnBlock got and decodes serially.
using TOnBlock = std::function<bool(size_t AIndex, const char *AText, qsizetype ASize)>;
bool DecodeBlocks(const QByteArray &ACoded, qsizetype AMaxBlockText, const TOnBlock &AOnBlock, size_t &ABlocks);
// The first ACount bytes of the text of a zlib stream (fewer when it is shorter or damaged).
QByteArray FirstBytes(const QByteArray &ACoded, qsizetype ACount);
// The stream of the old text followed by AAdded: ACoded up to the stretch, then the stretch and
// AAdded coded (with a new stretch point), then the combined Adler-32. A result that a load would
// refuse (support/InputLimits.h) raises EInputTooLarge.
QByteArray AppendCoded(const QByteArray &ACoded, const TTail &ATail, const QByteArray &AAdded);

} // namespace zstream
