// The stream code procedures of history files: one zlib stream (level 9, 15-bit window, memory
// level 8) fed and drained in 32 KiB pieces; a large text in memory is coded in blocks on
// several threads.
#include "model/ZStream.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include "support/InputLimits.h"
#include "support/Threads.h"
#include <QBuffer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>
#include <zlib.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

constexpr int kChunk = 32768;

void Rewind(QIODevice &AStream)
{
    if (!AStream.isSequential())
        AStream.seek(0);
}

QString ZText(int ACode)
{
    return QString::fromLatin1(zError(ACode));
}

// A storage stream's own calls raise the platform error; other devices report a short count.
template <class TError>
qint64 ReadSome(QIODevice &AStream, char *AData, qint64 ASize)
{
    if (TStorageStream *s = dynamic_cast<TStorageStream *>(&AStream))
        return s->Read(AData, ASize);
    const qint64 n = AStream.read(AData, ASize);
    if (n < 0)
        throw TError(AStream.errorString());
    return n;
}

template <class TError>
void WriteAll(QIODevice &AStream, const char *AData, qint64 ASize)
{
    if (ASize <= 0)
        return;
    qint64 n;
    if (TStorageStream *s = dynamic_cast<TStorageStream *>(&AStream))
        n = s->Write(AData, ASize);
    else
        n = AStream.write(AData, ASize);
    if (n != ASize)
        throw TError(AStream.errorString().isEmpty() ? QStringLiteral("write error") : AStream.errorString());
}

struct TDeflate {
    z_stream Z{};
    ~TDeflate() { deflateEnd(&Z); }
};

struct TInflate {
    z_stream Z{};
    ~TInflate() { inflateEnd(&Z); }
};

// A text in memory is coded in blocks of whole lines, on several threads when there are several,
// as one zlib stream all the same: each block is raw deflate of its own, ended on a byte boundary
// by an empty stored block (00 00 FF FF), so that it decodes without what came before. A load
// decodes the blocks on several threads, and an append checks the bytes it keeps the same way.
// The last stretch of the text (the lines of about its last 64 KiB) is a block of its own: an
// append decodes only that stretch and copies the coded bytes before it. The blocks are laid out
// from the end of the text backwards, so that a text read from its end (a list read newest
// first) can be coded while it is read. Any zlib reader reads the result as it reads the serial
// form. The blocks do not depend on the number of threads, nor on the pieces the text came in,
// so neither do the bytes written.
constexpr qsizetype kBlock = zstream::kBlock;

QByteArray DeflateRange(const char *AText, qsizetype ASize, bool ALast)
{
    TDeflate d;
    int ret = deflateInit2(&d.Z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK)
        throw ECompressionError(ZText(ret));
    const int flush = ALast ? Z_FINISH : Z_FULL_FLUSH;
    QByteArray out(qsizetype(deflateBound(&d.Z, uLong(ASize))) + 16, Qt::Uninitialized);
    d.Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AText));
    d.Z.avail_in = uInt(ASize);
    d.Z.next_out = reinterpret_cast<Bytef *>(out.data());
    d.Z.avail_out = uInt(out.size());
    ret = deflate(&d.Z, flush);
    if (ret != (ALast ? Z_STREAM_END : Z_OK) || d.Z.avail_in != 0)
        throw ECompressionError(ZText(ret == Z_OK || ret == Z_STREAM_END ? Z_BUF_ERROR : ret));
    out.truncate(out.size() - qsizetype(d.Z.avail_out));
    return out;
}

// Where the block that ends at AEnd starts: at the first line that starts kBlock or fewer bytes
// before AEnd, or, when a line longer than that stands there, at the start of that line.
// AText starts a line; with more text before it, the answer holds when AEnd > kBlock.
qsizetype BlockStart(const char *AText, qsizetype AEnd)
{
    const qsizetype target = AEnd - kBlock;
    if (target <= 0)
        return 0;
    if (const void *lf = std::memchr(AText + target - 1, '\n', size_t(AEnd - target)))
        return static_cast<const char *>(lf) - AText + 1;
    if (const void *lf = memrchr(AText, '\n', size_t(target - 1)))
        return static_cast<const char *>(lf) - AText + 1;
    return 0;
}

// The line breaks of a piece of text.
int64_t CountLines(const char *AText, qsizetype ASize)
{
    int64_t lines = 0;
    const char *end = AText + ASize;
    for (const char *p = AText; p < end && (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        ++lines;
    return lines;
}

int64_t CountLines(const Bytef *AText, uInt ASize)
{
    return CountLines(reinterpret_cast<const char *>(AText), qsizetype(ASize));
}

void AppendTrailer(QByteArray &AOut, uLong AAdler)
{
    const char trailer[4] = {char(AAdler >> 24), char(AAdler >> 16), char(AAdler >> 8), char(AAdler)};
    AOut.append(trailer, 4);
}

} // namespace

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NEVARO_CLMUL_CRC 1
// Folds 16-byte lanes by carry-less multiplication, four at a time, then reduces them to the
// CRC-32 (Gopal, Ozturk et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction", Intel, 2009; the constants of the reflected polynomial are the paper's). ASize
// is at least 64 and a multiple of 16; ACrc and the result are the register, not inverted.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load16(const unsigned char *AAt)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt));
}

// AX carried 128 bits on (by AK), and ANext added.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold16(__m128i AX, __m128i AK, __m128i ANext)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(AX, AK, 0x11), _mm_clmulepi64_si128(AX, AK, 0x00)), ANext);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCrc(const unsigned char *AData, size_t ASize, uint32_t ACrc)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(Load16(AData), _mm_cvtsi32_si128(int(ACrc)));
    __m128i x2 = Load16(AData + 16), x3 = Load16(AData + 32), x4 = Load16(AData + 48);
    AData += 64;
    ASize -= 64;
    for (; ASize >= 64; AData += 64, ASize -= 64) {
        x1 = Fold16(x1, k1k2, Load16(AData));
        x2 = Fold16(x2, k1k2, Load16(AData + 16));
        x3 = Fold16(x3, k1k2, Load16(AData + 32));
        x4 = Fold16(x4, k1k2, Load16(AData + 48));
    }
    x1 = Fold16(x1, k3k4, x2);
    x1 = Fold16(x1, k3k4, x3);
    x1 = Fold16(x1, k3k4, x4);
    for (; ASize >= 16; AData += 16, ASize -= 16)
        x1 = Fold16(x1, k3k4, Load16(AData));
    // 128 bits to 64, then the Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, low32), poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, x2b), 1));
}

bool HasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

} // namespace

namespace zstream {

uint32_t Crc32(uint32_t ACrc, const char *AData, qsizetype ASize)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(AData);
    size_t size = size_t(qMax<qsizetype>(ASize, 0));
#ifdef NEVARO_CLMUL_CRC
    if (size >= 64 && HasClmul()) {
        const size_t folded = size & ~size_t(15);
        ACrc = ~FoldCrc(at, folded, ~ACrc);
        at += folded;
        size -= folded;
    }
#endif
    return uint32_t(crc32_z(ACrc, at, size));
}

} // namespace zstream

namespace zstream {

struct TCodingFromEnd::TBlock {
    QByteArray Text;  // shares the piece the block was cut from
    qsizetype From = 0, Size = 0;
    bool Last = false;  // ends the stream; the others end in the empty stored block
    std::atomic<bool> Claimed{false};
    bool Done = false;
    QByteArray Coded;
    uLong Adler = 0, Crc = 0;
    int64_t Lines = 0;
    std::exception_ptr Failure;
};

TCodingFromEnd::TCodingFromEnd(TPost APost) : FPost(std::move(APost)) {}

TCodingFromEnd::~TCodingFromEnd() = default;

void TCodingFromEnd::Prepend(QByteArray APiece)
{
    if (APiece.isEmpty())
        return;
    FTotal += APiece.size();
    if (FPendingSize > 0)
        APiece.append(FPending.constData(), FPendingSize);
    FPending = std::move(APiece);
    FPendingSize = FPending.size();
    Cut(false);
}

// Cuts what the text known so far fixes: first the stretch, then blocks from its start back.
void TCodingFromEnd::Cut(bool AWhole)
{
    const char *text = FPending.constData();
    if (!FStretchTaken && (FPendingSize > kStretch || AWhole)) {
        FStretchTaken = true;
        const qsizetype stretch = StretchStart(text, FPendingSize);
        if (stretch >= 0) {
            AddBlock(stretch, FPendingSize - stretch, true);
            FPendingSize = stretch;
            FHasStretch = true;
        } else {
            FLastOpen = true;
        }
    }
    if (!FStretchTaken)
        return;
    while (FPendingSize > kBlock || (AWhole && FPendingSize > 0)) {
        const qsizetype start = BlockStart(text, FPendingSize);
        // A block that would start where the text known so far starts waits for what comes
        // before it: the last piece given may be no line of its own (a byte-order mark).
        if (start == 0 && !AWhole)
            break;
        AddBlock(start, FPendingSize - start, FLastOpen);
        FLastOpen = false;
        FPendingSize = start;
    }
    // A text whose stretch is all of it still has a first block, an empty one.
    if (AWhole && FBlocks.size() == (FHasStretch ? 1 : 0))
        AddBlock(0, 0, !FHasStretch);
}

void TCodingFromEnd::AddBlock(qsizetype AFrom, qsizetype ASize, bool ALast)
{
    TBlock &block = *FBlocks.emplace_back(std::make_unique<TBlock>());
    block.Text = FPending;
    block.From = AFrom;
    block.Size = ASize;
    block.Last = ALast;
    if (FPost)
        FPost([this, b = &block] { Code(*b); });
}

void TCodingFromEnd::Code(TBlock &ABlock)
{
    if (ABlock.Claimed.exchange(true))
        return;
    try {
        const char *text = ABlock.Text.constData() + ABlock.From;
        ABlock.Coded = DeflateRange(text, ABlock.Size, ABlock.Last);
        ABlock.Adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(text), uInt(ABlock.Size));
        ABlock.Crc = zstream::Crc32(0, ABlock.Coded.constData(), ABlock.Coded.size());
        ABlock.Lines = CountLines(text, ABlock.Size);
    } catch (...) {
        ABlock.Failure = std::current_exception();
    }
    ABlock.Text = QByteArray();
    const std::lock_guard<std::mutex> guard(FDoneLock);
    ABlock.Done = true;
    ++FDone;
    FDoneChanged.notify_all();
}

uint32_t TCodingFromEnd::FinishRaw(QByteArray &AOut, TBlockIndex *AIndex)
{
    Cut(true);
    const size_t count = FBlocks.size();
    // Even an append's few blocks (the stretch and what comes before it) are coded side by side:
    // deflate at its highest level takes far longer than a thread to start.
    ForEachOnThreads(count, WorkerCount(count), [this](size_t b) { Code(*FBlocks[b]); });
    {
        std::unique_lock<std::mutex> guard(FDoneLock);
        FDoneChanged.wait(guard, [this, count] { return FDone == count; });
    }
    qsizetype total = 0;
    for (const std::unique_ptr<TBlock> &block : FBlocks) {
        if (block->Failure)
            std::rethrow_exception(block->Failure);
        total += block->Coded.size();
    }
    AOut.reserve(AOut.size() + total + 4);
    uLong adler = adler32(0, nullptr, 0);
    for (auto b = FBlocks.rbegin(); b != FBlocks.rend(); ++b) {
        if (AIndex)
            AIndex->push_back(TBlockFacts{AOut.size(), (*b)->Coded.size(), uint32_t((*b)->Crc), uint32_t((*b)->Adler),
                                          (*b)->Size, (*b)->Lines});
        AOut.append((*b)->Coded);
        (*b)->Coded = QByteArray();
        adler = adler32_combine(adler, (*b)->Adler, z_off_t((*b)->Size));
    }
    return adler;
}

QByteArray TCodingFromEnd::Finish(TBlockIndex *AIndex)
{
    // The header of a 32 KiB window at the highest level, the deflate data, the checksum.
    QByteArray out("\x78\xDA", 2);
    AppendTrailer(out, FinishRaw(out, AIndex));
    return out;
}

} // namespace zstream

namespace {

// Raw deflate data of the whole text, appended to AOut; gives the text's Adler-32.
uLong DeflateText(const QByteArray &AText, QByteArray &AOut, zstream::TBlockIndex *AIndex = nullptr)
{
    zstream::TCodingFromEnd coder;
    coder.Prepend(AText);
    return coder.FinishRaw(AOut, AIndex);
}

// The Adler-32 of a text, a block at a time on several threads for a large one.
uLong Adler(const char *AText, qsizetype ASize)
{
    const size_t blocks = size_t((ASize + kBlock - 1) / kBlock);
    std::vector<uLong> adlers(blocks);
    ForEachOnThreads(blocks, blocks > 4 ? WorkerCount(blocks) : 1, [&](size_t b) {
        const qsizetype at = qsizetype(b) * kBlock;
        adlers[b] = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(AText + at), uInt(qMin(kBlock, ASize - at)));
    });
    uLong adler = adler32(0, nullptr, 0);
    for (size_t b = 0; b < blocks; ++b)
        adler = adler32_combine(adler, adlers[b], z_off_t(qMin(kBlock, ASize - qsizetype(b) * kBlock)));
    return adler;
}

uint32_t TrailerOf(const char *ALast4)
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(ALast4);
    return (uint32_t(t[0]) << 24) | (uint32_t(t[1]) << 16) | (uint32_t(t[2]) << 8) | uint32_t(t[3]);
}

uint32_t ReadTrailer(const QByteArray &ACoded)
{
    return TrailerOf(ACoded.constData() + ACoded.size() - 4);
}

// Raw inflate of ACoded from AFrom; true when the data ends exactly before the 4-byte trailer.
bool InflateRawToEnd(const QByteArray &ACoded, qsizetype AFrom, qsizetype AMaxText, QByteArray &AText)
{
    TInflate z;
    if (inflateInit2(&z.Z, -15) != Z_OK)
        return false;
    const qsizetype end = ACoded.size() - 4;
    z.Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(ACoded.constData() + AFrom));
    z.Z.avail_in = uInt(end - AFrom);
    AText.clear();
    char out[kChunk];
    for (;;) {
        z.Z.next_out = reinterpret_cast<Bytef *>(out);
        z.Z.avail_out = kChunk;
        const int ret = inflate(&z.Z, Z_NO_FLUSH);
        const qsizetype got = kChunk - qsizetype(z.Z.avail_out);
        if (AText.size() + got > AMaxText)
            return false;
        AText.append(out, got);
        if (ret == Z_STREAM_END)
            return z.Z.avail_in == 0;
        if (ret != Z_OK)
            return false;
        if (got == 0 && z.Z.avail_in == 0)
            return false;
    }
}

// The places in ACoded[AFrom, ATo) just after an empty stored block's lengths (00 00 FF FF):
// where a block that decodes alone may start. The same bytes may stand inside coded data by
// chance; a chain through such a place does not check and is not taken.
std::vector<qsizetype> FlushPoints(const QByteArray &ACoded, qsizetype AFrom, qsizetype ATo)
{
    std::vector<qsizetype> points;
    const char *data = ACoded.constData();
    // A zero byte is rare in coded data, and memchr finds it fast.
    for (qsizetype at = AFrom; at + 4 < ATo;) {
        const void *hit = std::memchr(data + at, 0, size_t(ATo - 4 - at));
        if (!hit)
            break;
        const qsizetype p = static_cast<const char *>(hit) - data;
        if (data[p + 1] == 0 && uchar(data[p + 2]) == 0xFF && uchar(data[p + 3]) == 0xFF) {
            points.push_back(p + 4);
            at = p + 4;
        } else {
            at = p + 1;
        }
    }
    return points;
}

// One block of a chain, decoded alone: raw deflate from AFrom that ends exactly at ATo, either
// in the stream's final block (ALast) or on a block boundary with no bits pending (after an empty
// stored block), as the serial decoder would stand there. A reference to text before the block
// fails the decode, so a block that decodes gives the text the serial decoder gives. AText
// (when given) receives the text; the Adler-32 and size of the text are returned.
bool InflateBlock(const QByteArray &ACoded, qsizetype AFrom, qsizetype ATo, bool ALast, qsizetype AMaxText,
                  const std::atomic<bool> &AStop, QByteArray *AText, uLong &AAdler, qsizetype &ASize,
                  int64_t *ALines = nullptr)
{
    TInflate z;
    if (inflateInit2(&z.Z, -15) != Z_OK)
        return false;
    // Only a stop at a block boundary tells where the decoder stands, and stopping at every one
    // costs: the last bytes, which hold the empty stored block, are decoded so.
    const qsizetype tail = ALast ? 0 : qMin<qsizetype>(ATo - AFrom, 16);
    bool tailGiven = tail == 0;
    int flush = Z_NO_FLUSH;
    z.Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(ACoded.constData() + AFrom));
    z.Z.avail_in = uInt(ATo - AFrom - tail);
    AAdler = adler32(0, nullptr, 0);
    ASize = 0;
    std::vector<Bytef> scratch(AText ? 0 : size_t(kChunk) * 2);
    // History text codes to about an eighth of its size.
    if (AText)
        AText->resize(qMin<qsizetype>(AMaxText, qMax<qsizetype>(8 * (ATo - AFrom), kChunk)));
    for (;;) {
        if (AStop.load(std::memory_order_relaxed))
            return false;
        if (z.Z.avail_in == 0 && !tailGiven) {
            z.Z.avail_in = uInt(tail);
            tailGiven = true;
            flush = Z_BLOCK;
        }
        Bytef *out;
        uInt room;
        if (AText) {
            if (ASize == AText->size()) {
                if (ASize >= AMaxText)
                    return false;
                AText->resize(qMin(AMaxText, 2 * ASize));
            }
            out = reinterpret_cast<Bytef *>(AText->data() + ASize);
            room = uInt(qMin<qsizetype>(AText->size() - ASize, qsizetype(1) << 30));
        } else {
            out = scratch.data();
            room = uInt(scratch.size());
        }
        z.Z.next_out = out;
        z.Z.avail_out = room;
        const int ret = inflate(&z.Z, flush);
        const uInt got = room - z.Z.avail_out;
        AAdler = adler32(AAdler, out, got);
        if (ALines)
            *ALines += CountLines(out, got);
        ASize += qsizetype(got);
        if (!AText && ASize > AMaxText)
            return false;
        if (ret == Z_STREAM_END) {
            if (AText)
                AText->truncate(ASize);
            return ALast && z.Z.avail_in == 0;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return false;
        if (!tailGiven)
            continue;
        if (z.Z.avail_in == 0 && z.Z.avail_out > 0) {
            if (AText)
                AText->truncate(ASize);
            // At a block boundary (128), not in the final block (64), no bits left over (0-7).
            return !ALast && z.Z.data_type == 128;
        }
        if (ret == Z_BUF_ERROR)
            return false;
    }
}

// The CRC-32 of some coded bytes.
uint32_t Crc(const char *AData, qsizetype ASize)
{
    return zstream::Crc32(0, AData, ASize);
}

// Decodes ACoded[AFrom, ATo) as a chain of at least AMinBlocks blocks that each decode alone, on
// several threads. AOnBlock, when given, gets each block's text on the thread that decoded it and
// may refuse it. False when the data is not such a chain: the caller then decodes it serially.
// AFacts (when given, without AOnBlock) receives the facts of the blocks.
bool InflateChain(const QByteArray &ACoded, qsizetype AFrom, qsizetype ATo, bool ALast, size_t AMinBlocks,
                  qsizetype AMaxBlockText, const zstream::TOnBlock &AOnBlock, uLong &AAdler, qsizetype &ASize,
                  size_t &ABlocks, zstream::TBlockIndex *AFacts = nullptr)
{
    std::vector<qsizetype> starts{AFrom};
    for (qsizetype point : FlushPoints(ACoded, AFrom, ATo))
        starts.push_back(point);
    const size_t count = starts.size();
    if (count < AMinBlocks)
        return false;
    std::vector<uLong> adlers(count);
    std::vector<qsizetype> sizes(count);
    std::vector<int64_t> lines(count, 0);
    std::vector<uint32_t> crcs(count, 0);
    const bool facts = AFacts && !AOnBlock;
    std::atomic<bool> stop{false};
    ForEachOnThreads(count, WorkerCount(count), [&](size_t b) {
        const qsizetype to = b + 1 < count ? starts[b + 1] : ATo;
        const bool last = ALast && b + 1 == count;
        QByteArray text;
        const bool ok = InflateBlock(ACoded, starts[b], to, last, AMaxBlockText, stop, AOnBlock ? &text : nullptr,
                                     adlers[b], sizes[b], facts ? &lines[b] : nullptr) &&
                        (!AOnBlock || AOnBlock(b, text.constData(), text.size()));
        if (!ok)
            stop = true;
        else if (facts)
            crcs[b] = Crc(ACoded.constData() + starts[b], to - starts[b]);
    });
    if (stop)
        return false;
    AAdler = adler32(0, nullptr, 0);
    ASize = 0;
    for (size_t b = 0; b < count; ++b) {
        AAdler = adler32_combine(AAdler, adlers[b], z_off_t(sizes[b]));
        ASize += sizes[b];
        if (facts) {
            const qsizetype to = b + 1 < count ? starts[b + 1] : ATo;
            AFacts->push_back(zstream::TBlockFacts{starts[b], to - starts[b], crcs[b], uint32_t(adlers[b]), sizes[b], lines[b]});
        }
    }
    ABlocks = count;
    return true;
}

// A zlib header without a preset dictionary.
bool ValidHeader(const char *AFirst2)
{
    const unsigned char c0 = uchar(AFirst2[0]), c1 = uchar(AFirst2[1]);
    return (c0 & 0x0F) == 8 && (c0 >> 4) <= 7 && ((c0 << 8) | c1) % 31 == 0 && !(c1 & 0x20);
}

bool ValidHeader(const QByteArray &ACoded)
{
    return ACoded.size() >= 2 && ValidHeader(ACoded.constData());
}

} // namespace

void ZCodeStream(QIODevice &InStream, QIODevice &OutStream)
{
    Rewind(InStream);
    Rewind(OutStream);
    // A text in memory is coded in blocks, with its last stretch after a full flush.
    if (const QBuffer *buffer = qobject_cast<const QBuffer *>(&InStream)) {
        const QByteArray coded = zstream::CodeText(buffer->data());
        WriteAll<ECompressionError>(OutStream, coded.constData(), coded.size());
        Rewind(InStream);
        Rewind(OutStream);
        return;
    }
    TDeflate d;
    int ret = deflateInit2(&d.Z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK)
        throw ECompressionError(ZText(ret));
    char in[kChunk];
    char out[kChunk];
    auto drain = [&](int AFlush) {
        do {
            d.Z.next_out = reinterpret_cast<Bytef *>(out);
            d.Z.avail_out = kChunk;
            ret = deflate(&d.Z, AFlush);
            if (ret == Z_STREAM_ERROR)
                throw ECompressionError(ZText(ret));
            WriteAll<ECompressionError>(OutStream, out, kChunk - qint64(d.Z.avail_out));
        } while (d.Z.avail_out == 0);
    };
    for (;;) {
        const qint64 n = ReadSome<ECompressionError>(InStream, in, kChunk);
        if (n <= 0)
            break;
        d.Z.next_in = reinterpret_cast<Bytef *>(in);
        d.Z.avail_in = uInt(n);
        drain(Z_NO_FLUSH);
    }
    d.Z.next_in = nullptr;
    d.Z.avail_in = 0;
    drain(Z_FINISH);
    if (ret != Z_STREAM_END)
        throw ECompressionError(ZText(ret));
    Rewind(InStream);
    Rewind(OutStream);
}

void ZDecodeStream(QIODevice &InStream, QIODevice &OutStream)
{
    Rewind(InStream);
    Rewind(OutStream);
    TInflate z;
    int ret = inflateInit(&z.Z);
    if (ret != Z_OK)
        throw EDecompressionError(ZText(ret));
    char in[kChunk];
    char out[kChunk];
    ret = Z_OK;
    while (ret != Z_STREAM_END) {
        const qint64 n = ReadSome<EDecompressionError>(InStream, in, kChunk);
        if (n <= 0)
            break;
        z.Z.next_in = reinterpret_cast<Bytef *>(in);
        z.Z.avail_in = uInt(n);
        do {
            z.Z.next_out = reinterpret_cast<Bytef *>(out);
            z.Z.avail_out = kChunk;
            ret = inflate(&z.Z, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT)
                ret = Z_DATA_ERROR;
            if (ret < 0 && ret != Z_BUF_ERROR)
                throw EDecompressionError(ZText(ret));
            WriteAll<EDecompressionError>(OutStream, out, kChunk - qint64(z.Z.avail_out));
        } while (z.Z.avail_out == 0 && ret != Z_STREAM_END);
    }
    // An empty input, or one that ends before the stream does, cannot be finished.
    if (ret != Z_STREAM_END)
        throw EDecompressionError(ZText(Z_BUF_ERROR));
    Rewind(InStream);
    Rewind(OutStream);
}

namespace zstream {

qsizetype StretchStart(const char *AText, qsizetype ASize)
{
    if (ASize <= 0)
        return -1;
    const qsizetype target = ASize - kStretch;
    if (target <= 0)
        return 0;
    // The first line that starts at the target or after it.
    const void *lf = std::memchr(AText + target - 1, '\n', size_t(ASize - target + 1));
    if (!lf)
        return -1;
    const qsizetype start = static_cast<const char *>(lf) - AText + 1;
    return start < ASize ? start : -1;
}

QByteArray CodeText(const QByteArray &AText, TBlockIndex *AIndex)
{
    TCodingFromEnd coder;
    coder.Prepend(AText);
    return coder.Finish(AIndex);
}

namespace {

// The coded bytes before the stretch decode without error, and their text's checksum carried on
// over the stretch is the trailer's: only then are they copied as they are, since a stream
// damaged there would take the appended lines past a point no reader gets beyond. A stream coded
// in blocks is checked on several threads; one coded elsewhere, or damaged, serially. AKept
// receives the facts of the bytes before the stretch (one stretch of them when read serially).
bool PrefixIntact(const QByteArray &ACoded, qsizetype ACodedAt, const QByteArray &AStretch, uint32_t ATrailer,
                  TBlockIndex &AKept)
{
    const uLong stretch = Adler(AStretch.constData(), AStretch.size());
    uLong adler;
    qsizetype size;
    size_t blocks;
    AKept.clear();
    if (InflateChain(ACoded, 2, ACodedAt, false, 1, HistoryTextBudget(ACoded.size()), nullptr, adler, size, blocks,
                     &AKept))
        return adler32_combine(adler, stretch, z_off_t(AStretch.size())) == ATrailer;
    AKept.clear();
    TInflate z;
    if (inflateInit(&z.Z) != Z_OK)
        return false;
    z.Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(ACoded.constData()));
    z.Z.avail_in = uInt(ACodedAt);
    std::vector<Bytef> scratch(kChunk);
    TBlockFacts kept{2, ACodedAt - 2, Crc(ACoded.constData() + 2, ACodedAt - 2), 1, 0, 0};
    while (z.Z.avail_in > 0) {
        z.Z.next_out = scratch.data();
        z.Z.avail_out = uInt(scratch.size());
        const int ret = inflate(&z.Z, Z_NO_FLUSH);
        const uInt got = uInt(scratch.size()) - z.Z.avail_out;
        kept.TextSize += got;
        kept.Lines += CountLines(scratch.data(), got);
        if (ret != Z_OK && !(ret == Z_BUF_ERROR && z.Z.avail_in == 0))
            return false;
    }
    kept.TextAdler = uint32_t(z.Z.adler);
    AKept.push_back(kept);
    return adler32_combine(z.Z.adler, stretch, z_off_t(AStretch.size())) == ATrailer;
}

// The index's form: "NVIX", its version, the stream's size and trailer, the number of blocks, each
// block's facts, then the CRC-32 of all that; numbers little-endian.
constexpr char kIndexMagic[4] = {'N', 'V', 'I', 'X'};
constexpr uint32_t kIndexVersion = 1;
constexpr qsizetype kIndexHead = 4 + 4 + 8 + 4 + 4, kIndexEntry = 8 + 8 + 4 + 4 + 8 + 8;

void Put(QByteArray &AOut, uint64_t AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AOut.append(char(AValue >> (8 * i)));
}

uint64_t Get(const char *&AAt, int ABytes)
{
    uint64_t value = 0;
    for (int i = 0; i < ABytes; ++i)
        value |= uint64_t(uchar(AAt[i])) << (8 * i);
    AAt += ABytes;
    return value;
}

// The blocks lie one after another over the deflate data of a stream of ASize bytes, each
// holding some bytes and a text of no fewer bytes than line breaks.
bool CoverStream(qint64 ASize, const TBlockIndex &ABlocks)
{
    if (ABlocks.empty() || ASize < 2 + 4)
        return false;
    int64_t at = 2;
    for (const TBlockFacts &b : ABlocks) {
        if (b.CodedAt != at || b.CodedSize <= 0 || b.CodedSize > ASize || b.TextSize < 0 || b.Lines < 0 ||
            b.Lines > b.TextSize)
            return false;
        at += b.CodedSize;
    }
    return at == ASize - 4;
}

// ReadIndex for a stream known by its header's soundness, its size and its trailer.
bool IndexBlocks(const QByteArray &AIndex, bool AHeaderValid, qint64 ASize, uint32_t ATrailer, TBlockIndex &ABlocks)
{
    ABlocks.clear();
    if (AIndex.size() < kIndexHead + 4 || std::memcmp(AIndex.constData(), kIndexMagic, 4) != 0)
        return false;
    const char *at = AIndex.constData() + 4;
    if (Get(at, 4) != kIndexVersion)
        return false;
    const uint64_t size = Get(at, 8);
    const uint32_t trailer = uint32_t(Get(at, 4));
    const uint64_t count = Get(at, 4);
    if (uint64_t(AIndex.size()) != uint64_t(kIndexHead) + count * uint64_t(kIndexEntry) + 4)
        return false;
    const char *end = AIndex.constData() + AIndex.size() - 4;
    if (Get(end, 4) != Crc(AIndex.constData(), AIndex.size() - 4))
        return false;
    if (!AHeaderValid || size != uint64_t(ASize) || ASize < 2 + 4 || trailer != ATrailer)
        return false;
    TBlockIndex blocks(count);
    uLong adler = adler32(0, nullptr, 0);
    for (TBlockFacts &b : blocks) {
        b.CodedAt = int64_t(Get(at, 8));
        b.CodedSize = int64_t(Get(at, 8));
        b.CodedCrc = uint32_t(Get(at, 4));
        b.TextAdler = uint32_t(Get(at, 4));
        b.TextSize = int64_t(Get(at, 8));
        b.Lines = int64_t(Get(at, 8));
        if (b.TextSize < 0)
            return false;
        adler = adler32_combine(adler, b.TextAdler, z_off_t(b.TextSize));
    }
    if (!CoverStream(ASize, blocks) || uint32_t(adler) != trailer)
        return false;
    ABlocks = std::move(blocks);
    return true;
}

// The coded bytes of ABlocks have the CRC-32s the index gives: pieces checked on several threads,
// each thread reading its run of pieces through one buffer of its own (the bytes themselves when
// they are in memory).
bool BlocksIntact(const TCodedSource &ASource, const TBlockIndex &ABlocks)
{
    constexpr qsizetype kPiece = qsizetype(256) << 10;
    struct TPiece {
        size_t Block;
        qsizetype From, Size;
    };
    std::vector<TPiece> pieces;
    for (size_t b = 0; b < ABlocks.size(); ++b)
        for (qsizetype from = 0; from < ABlocks[b].CodedSize; from += kPiece)
            pieces.push_back(TPiece{b, ABlocks[b].CodedAt + from, qMin(kPiece, qsizetype(ABlocks[b].CodedSize) - from)});
    std::vector<uint32_t> crcs(pieces.size());
    const char *bytes = ASource.Bytes();
    const unsigned threads = pieces.size() > 16 ? WorkerCount(pieces.size() / 16) : 1;
    std::atomic<bool> failed{false};
    ForEachOnThreads(threads, threads, [&](size_t AWorker) {
        const size_t first = pieces.size() * AWorker / threads, last = pieces.size() * (AWorker + 1) / threads;
        std::unique_ptr<char[]> buffer(bytes ? nullptr : new char[size_t(kPiece)]);
        for (size_t p = first; p < last && !failed.load(std::memory_order_relaxed); ++p) {
            const char *at = bytes ? bytes + pieces[p].From : buffer.get();
            if (!bytes && !ASource.ReadAt(pieces[p].From, buffer.get(), pieces[p].Size)) {
                failed = true;
                return;
            }
            crcs[p] = Crc(at, pieces[p].Size);
        }
    });
    if (failed)
        return false;
    std::vector<uLong> crc(ABlocks.size(), crc32(0, nullptr, 0));
    for (size_t p = 0; p < pieces.size(); ++p)
        crc[pieces[p].Block] = crc32_combine(crc[pieces[p].Block], crcs[p], z_off_t(pieces[p].Size));
    for (size_t b = 0; b < ABlocks.size(); ++b)
        if (uint32_t(crc[b]) != ABlocks[b].CodedCrc)
            return false;
    return true;
}

} // namespace

bool TCodedBytes::ReadAt(qint64 AOffset, char *AData, qint64 ACount) const
{
    if (AOffset < 0 || ACount < 0 || AOffset > FBytes.size() - ACount)
        return false;
    std::memcpy(AData, FBytes.constData() + AOffset, size_t(ACount));
    return true;
}

TStorageSource::TStorageSource(TStorageStream &AStream) : FStream(AStream)
{
    // Checked here, once: the reads on several threads then only read.
    FSize = qint64(AStream._IStream()->VerifiedSize());
}

bool TStorageSource::ReadAt(qint64 AOffset, char *AData, qint64 ACount) const
{
    if (AOffset < 0 || ACount < 0 || AOffset > FSize - ACount)
        return false;
    // The engine's own read raises the platform error of a damaged file.
    return qint64(FStream._IStream()->ReadAt(uint64_t(AOffset), AData, uint64_t(ACount))) == ACount;
}

// The tail by the stream's index: the coded bytes before the last block have the CRC-32s that
// the index gives, and the last block, after a full flush point, decodes alone to the text the
// index gives. Any disagreement leaves the stream to be decoded.
bool FindTailByIndex(const TCodedSource &ASource, const QByteArray &AIndex, TTail &ATail)
{
    ATail = TTail();
    const qint64 size = ASource.Size();
    char head[2], trailer[4];
    if (size < 2 + 5 + 4 || !ASource.ReadAt(0, head, 2) || !ASource.ReadAt(size - 4, trailer, 4))
        return false;
    TBlockIndex blocks;
    if (!IndexBlocks(AIndex, ValidHeader(head), size, TrailerOf(trailer), blocks) || blocks.size() < 2)
        return false;
    const TBlockFacts last = blocks.back();
    blocks.pop_back();
    if (last.CodedAt < 2 + 4 || last.CodedSize > kMaxTailCoded || last.TextSize > kMaxTailText)
        return false;
    // The stretch with the flush point's last four bytes before it and the trailer after it.
    QByteArray stretch(qsizetype(size - last.CodedAt + 4), Qt::Uninitialized);
    if (!ASource.ReadAt(last.CodedAt - 4, stretch.data(), stretch.size()) ||
        std::memcmp(stretch.constData(), "\0\0\xFF\xFF", 4) != 0)
        return false;
    QByteArray text;
    if (!InflateRawToEnd(stretch, 4, kMaxTailText, text) || text.size() != last.TextSize ||
        uint32_t(Adler(text.constData(), text.size())) != last.TextAdler ||
        CountLines(text.constData(), text.size()) != last.Lines || !BlocksIntact(ASource, blocks))
        return false;
    ATail.CodedAt = last.CodedAt;
    ATail.Text = std::move(text);
    ATail.Adler = TrailerOf(trailer);
    for (const TBlockFacts &b : blocks) {
        ATail.KeptText += b.TextSize;
        ATail.KeptLines += b.Lines;
    }
    ATail.Kept = std::move(blocks);
    return true;
}

QByteArray IndexOf(const QByteArray &ACoded, const TBlockIndex &ABlocks)
{
    return IndexOf(0, ACoded, ABlocks);
}

QByteArray IndexOf(qint64 AKept, const QByteArray &AAfter, const TBlockIndex &ABlocks)
{
    const qint64 size = AKept + AAfter.size();
    if (AAfter.size() < 4 || !CoverStream(size, ABlocks) || ABlocks.back().CodedAt - 2 < kIndexFrom)
        return QByteArray();
    const uint32_t trailer = ReadTrailer(AAfter);
    QByteArray out;
    out.reserve(kIndexHead + qsizetype(ABlocks.size()) * kIndexEntry + 4);
    out.append(kIndexMagic, 4);
    Put(out, kIndexVersion, 4);
    Put(out, uint64_t(size), 8);
    Put(out, trailer, 4);
    Put(out, ABlocks.size(), 4);
    for (const TBlockFacts &b : ABlocks) {
        Put(out, uint64_t(b.CodedAt), 8);
        Put(out, uint64_t(b.CodedSize), 8);
        Put(out, b.CodedCrc, 4);
        Put(out, b.TextAdler, 4);
        Put(out, uint64_t(b.TextSize), 8);
        Put(out, uint64_t(b.Lines), 8);
    }
    Put(out, Crc(out.constData(), out.size()), 4);
    return out;
}

bool ReadIndex(const QByteArray &AIndex, const QByteArray &ACoded, TBlockIndex &ABlocks)
{
    return IndexBlocks(AIndex, ValidHeader(ACoded), ACoded.size(), ACoded.size() >= 4 ? ReadTrailer(ACoded) : 0, ABlocks);
}

bool DecodeBlocks(const QByteArray &ACoded, qsizetype AMaxBlockText, const TOnBlock &AOnBlock, size_t &ABlocks)
{
    // The header, at least an empty final block, the trailer.
    if (!ValidHeader(ACoded) || ACoded.size() < 2 + 2 + 4)
        return false;
    uLong adler;
    qsizetype size;
    // A stream without a flush point is one block: the serial decoder reads it as well, and
    // parses while it inflates.
    return InflateChain(ACoded, 2, ACoded.size() - 4, true, 2, AMaxBlockText, AOnBlock, adler, size, ABlocks) &&
           uint32_t(adler) == ReadTrailer(ACoded);
}

bool FindTail(const QByteArray &ACoded, TTail &ATail, const QByteArray &AIndex)
{
    ATail = TTail();
    // A zlib header without a preset dictionary, some deflate data, the trailer.
    if (ACoded.size() < 2 + 5 + 4 || !ValidHeader(ACoded))
        return false;
    if (!AIndex.isEmpty() && FindTailByIndex(TCodedBytes(ACoded), AIndex, ATail))
        return true;
    ATail = TTail();
    // The full flush ends in an empty stored block, whose lengths read 00 00 FF FF on a byte
    // boundary. The same bytes may stand inside coded data by chance, or end a sync flush
    // after which the data still refers back: a place counts only when the rest decodes alone,
    // ending exactly at the trailer. The nearest such place to the end is the one written last.
    const qsizetype end = ACoded.size() - 4;
    const qsizetype lowest = qMax(qsizetype(2), end - kMaxTailCoded);
    int tried = 0;
    for (qsizetype at = end - 4; at >= lowest && tried < kMaxCandidates; --at) {
        if (ACoded[at] != 0 || ACoded[at + 1] != 0 || uchar(ACoded[at + 2]) != 0xFF || uchar(ACoded[at + 3]) != 0xFF)
            continue;
        ++tried;
        QByteArray text;
        if (!InflateRawToEnd(ACoded, at + 4, kMaxTailText, text))
            continue;
        const uint32_t trailer = ReadTrailer(ACoded);
        if (!PrefixIntact(ACoded, at + 4, text, trailer, ATail.Kept))
            return false;
        for (const TBlockFacts &b : ATail.Kept) {
            ATail.KeptText += b.TextSize;
            ATail.KeptLines += b.Lines;
        }
        ATail.CodedAt = at + 4;
        ATail.Text = std::move(text);
        ATail.Adler = trailer;
        return true;
    }
    return false;
}

QByteArray FirstBytes(const QByteArray &ACoded, qsizetype ACount)
{
    TInflate z;
    if (inflateInit(&z.Z) != Z_OK)
        return QByteArray();
    QByteArray out(ACount, Qt::Uninitialized);
    z.Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(ACoded.constData()));
    z.Z.avail_in = uInt(ACoded.size());
    z.Z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.Z.avail_out = uInt(ACount);
    while (z.Z.avail_out > 0) {
        const int ret = inflate(&z.Z, Z_NO_FLUSH);
        if (ret != Z_OK)
            break;
    }
    out.truncate(ACount - qsizetype(z.Z.avail_out));
    return out;
}

QByteArray FirstBytes(const TCodedSource &ASource, qsizetype ACount)
{
    // The first block's code lengths and first lines lie within its first bytes, mostly.
    for (qint64 take = qsizetype(64) << 10;; take *= 4) {
        const qint64 size = qMin(take, ASource.Size());
        QByteArray head(qsizetype(size), Qt::Uninitialized);
        if (!ASource.ReadAt(0, head.data(), size))
            return QByteArray();
        QByteArray first = FirstBytes(head, ACount);
        if (first.size() == ACount || size == ASource.Size())
            return first;
    }
}

QByteArray CodedAfterKept(const TTail &ATail, const QByteArray &AAdded, TBlockIndex *AIndex)
{
    QByteArray text = ATail.Text;
    text.append(AAdded);
    QByteArray out;
    out.reserve(text.size() / 4 + 64);
    TBlockIndex added;
    DeflateText(text, out, AIndex ? &added : nullptr);
    // A load of the result must not refuse it (support/InputLimits.h).
    const int64_t lines = ATail.KeptLines + std::count(text.cbegin(), text.cend(), '\n');
    const int64_t cost = HistoryTextCost(ATail.KeptText + text.size(), lines);
    if (const int64_t budget = HistoryTextBudget(ATail.CodedAt + out.size() + 4); cost > budget)
        throw EInputTooLarge(QStringLiteral("The text of a record stream after an append"), cost, budget);
    // The old text's checksum carried on over the added bytes.
    const uLong adler = Adler(AAdded.constData(), AAdded.size());
    AppendTrailer(out, adler32_combine(uLong(ATail.Adler), adler, z_off_t(AAdded.size())));
    if (AIndex) {
        *AIndex = ATail.Kept;
        for (TBlockFacts b : added) {
            b.CodedAt += ATail.CodedAt;
            AIndex->push_back(b);
        }
    }
    return out;
}

QByteArray AppendCoded(QByteArray ACoded, const TTail &ATail, const QByteArray &AAdded, TBlockIndex *AIndex)
{
    const QByteArray after = CodedAfterKept(ATail, AAdded, AIndex);
    // The kept bytes stay where they are when the caller gives them up: no copy of them is made.
    QByteArray out = std::move(ACoded);
    out.truncate(ATail.CodedAt);
    out.append(after);
    return out;
}

} // namespace zstream
