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
class TStorageStream;

namespace zstream {

// What the index of a stream (IndexOf) keeps of one stretch of its coded bytes: where it lies,
// the CRC-32 of those bytes, and the Adler-32, size and line breaks of its text. An append checks
// the bytes it keeps by their CRC-32, which is fast, instead of decoding them.
struct TBlockFacts {
    int64_t CodedAt = 0, CodedSize = 0;
    uint32_t CodedCrc = 0, TextAdler = 1;
    int64_t TextSize = 0, Lines = 0;
    bool operator==(const TBlockFacts &) const = default;
};
using TBlockIndex = std::vector<TBlockFacts>;

// zlib's CRC-32 (crc32_z) of ASize bytes carried on from ACrc, with the processor's carry-less
// multiply where it has one: the index's CRC-32s are checked at the speed the bytes are read.
uint32_t Crc32(uint32_t ACrc, const char *AData, qsizetype ASize);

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
// AIndex (when given) receives the facts of its blocks.
QByteArray CodeText(const QByteArray &AText, TBlockIndex *AIndex = nullptr);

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
    // The zlib stream of the whole text; raises ECompressionError. AIndex (when given) receives
    // the facts of its blocks.
    QByteArray Finish(TBlockIndex *AIndex = nullptr);
    // The raw deflate data alone, appended to AOut; gives the text's Adler-32. AIndex (when
    // given) receives the facts of the blocks appended, placed where they stand in AOut.
    uint32_t FinishRaw(QByteArray &AOut, TBlockIndex *AIndex = nullptr);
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
    TBlockIndex Kept;        // the facts of the coded bytes before the stretch
};
// Finds the last full flush point of a zlib stream after which the rest decodes alone, the
// bytes before it decoding to a text whose checksum agrees with the trailer, and
// decodes that rest. False when the stream has none (written elsewhere, or before such points
// were written). With AIndex, the stream's index (IndexOf) as stored beside it, the bytes before
// the stretch are checked against their CRC-32s instead of decoded; an index that does not agree
// with the stream in every fact it can be checked by is not used, and the stream is decoded.
bool FindTail(const QByteArray &ACoded, TTail &ATail, const QByteArray &AIndex = QByteArray());

// A stream's coded bytes where they lie, read a piece at a time instead of held whole. ReadAt
// may be called from several threads at once.
class TCodedSource {
public:
    virtual ~TCodedSource() = default;
    virtual qint64 Size() const = 0;
    // The bytes [AOffset, AOffset + ACount) into AData; false when they cannot all be had.
    virtual bool ReadAt(qint64 AOffset, char *AData, qint64 ACount) const = 0;
    // The bytes themselves when they are in memory, else nullptr.
    virtual const char *Bytes() const { return nullptr; }
};
// Coded bytes in memory.
class TCodedBytes : public TCodedSource {
public:
    explicit TCodedBytes(const QByteArray &ABytes) : FBytes(ABytes) {}
    qint64 Size() const override { return FBytes.size(); }
    bool ReadAt(qint64 AOffset, char *AData, qint64 ACount) const override;
    const char *Bytes() const override { return FBytes.constData(); }
private:
    const QByteArray &FBytes;
};
// The coded bytes of a history file's stream, read through the engine (StgStream::ReadAt); its
// chain is checked when the source is made (raises EPlatformError for a damaged one).
class TStorageSource : public TCodedSource {
public:
    explicit TStorageSource(TStorageStream &AStream);
    qint64 Size() const override { return FSize; }
    bool ReadAt(qint64 AOffset, char *AData, qint64 ACount) const override;
private:
    TStorageStream &FStream;
    qint64 FSize = 0;
};
// FindTail by the stream's index alone, the stream read where it lies: the bytes before the
// stretch through a small buffer for each thread, to check their CRC-32s, and the stretch itself.
// False when the index does not agree with the stream in any fact it can be checked by (the
// caller then reads the stream and calls FindTail, which also says what is wrong with it).
bool FindTailByIndex(const TCodedSource &ASource, const QByteArray &AIndex, TTail &ATail);

// The index of a stream coded in blocks (ABlocks, in order, covering its deflate data): its
// size, its trailer, every block's facts and a CRC-32 of the index itself. Empty when the coded
// bytes before the last block are too few to be worth it, or ABlocks do not cover the stream.
QByteArray IndexOf(const QByteArray &ACoded, const TBlockIndex &ABlocks);
// The same for a stream of AKept bytes not held here followed by AAfter (which ends in the trailer).
QByteArray IndexOf(qint64 AKept, const QByteArray &AAfter, const TBlockIndex &ABlocks);
// The blocks an index gives, when it is intact and fits ACoded: its size, its trailer, blocks that
// cover the deflate data and whose text checksums combine to the trailer. Their CRC-32s are not
// checked here.
bool ReadIndex(const QByteArray &AIndex, const QByteArray &ACoded, TBlockIndex &ABlocks);
// The coded bytes before the stretch that are worth an index.
constexpr qsizetype kIndexFrom = qsizetype(64) << 10;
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
QByteArray FirstBytes(const TCodedSource &ASource, qsizetype ACount);
// The stream of the old text followed by AAdded: ACoded up to the stretch, then the stretch and
// AAdded coded (with a new stretch point), then the combined Adler-32. A result that a load would
// refuse (support/InputLimits.h) raises EInputTooLarge. AIndex (when given) receives the facts of
// the result's blocks: ATail's kept ones, then the new ones.
QByteArray AppendCoded(QByteArray ACoded, const TTail &ATail, const QByteArray &AAdded,
                       TBlockIndex *AIndex = nullptr);
// What AppendCoded puts after the ATail.CodedAt bytes it keeps (the stretch and AAdded coded,
// then the trailer), for a stream whose kept bytes are copied where they lie instead of held.
QByteArray CodedAfterKept(const TTail &ATail, const QByteArray &AAdded, TBlockIndex *AIndex = nullptr);

} // namespace zstream
