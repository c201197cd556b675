// The stream code procedures of history files: one zlib stream (level 9, 15-bit window, memory
// level 8) fed and drained in 32 KiB pieces; a large text in memory is coded in blocks on
// several threads.
#include "model/ZStream.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include <QBuffer>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>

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

// Large texts are coded on several threads, as one zlib stream all the same: the text is cut
// into blocks of a fixed size, each coded as raw deflate primed with the 32 KiB before it and
// ended on a byte boundary by a sync flush (the last one finishes the stream). Any zlib reader
// reads the result as it reads the serial form. The blocks do not depend on the number of
// threads, so neither do the bytes written.
constexpr qsizetype kBlock = qsizetype(1) << 20;
constexpr qsizetype kWindow = 32768;

QByteArray DeflateBlock(const QByteArray &AText, qsizetype ABlock)
{
    const qsizetype from = ABlock * kBlock;
    const qsizetype size = qMin(kBlock, AText.size() - from);
    const bool last = from + size == AText.size();
    TDeflate d;
    int ret = deflateInit2(&d.Z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK)
        throw ECompressionError(ZText(ret));
    if (from > 0) {
        const qsizetype window = qMin(kWindow, from);
        ret = deflateSetDictionary(&d.Z, reinterpret_cast<const Bytef *>(AText.constData() + from - window), uInt(window));
        if (ret != Z_OK)
            throw ECompressionError(ZText(ret));
    }
    QByteArray out(qsizetype(deflateBound(&d.Z, uLong(size))) + 16, Qt::Uninitialized);
    d.Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AText.constData() + from));
    d.Z.avail_in = uInt(size);
    d.Z.next_out = reinterpret_cast<Bytef *>(out.data());
    d.Z.avail_out = uInt(out.size());
    ret = deflate(&d.Z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (ret != (last ? Z_STREAM_END : Z_OK) || d.Z.avail_in != 0)
        throw ECompressionError(ZText(ret == Z_OK || ret == Z_STREAM_END ? Z_BUF_ERROR : ret));
    out.truncate(out.size() - qsizetype(d.Z.avail_out));
    return out;
}

void ZCodeInBlocks(const QByteArray &AText, QIODevice &AOut)
{
    const qsizetype count = (AText.size() + kBlock - 1) / kBlock;
    std::vector<QByteArray> blocks(static_cast<size_t>(count));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype b; (b = next++) < count;) {
            try {
                blocks[size_t(b)] = DeflateBlock(AText, b);
            } catch (...) {
                failures[size_t(b)] = std::current_exception();
            }
        }
    };
    const unsigned threads = qBound(1u, std::thread::hardware_concurrency(), 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && t < unsigned(count); ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error &) {
            break;  // no more threads to be had: the ones running do the rest
        }
    }
    work();
    for (std::thread &t : pool)
        t.join();
    for (const std::exception_ptr &f : failures)
        if (f)
            std::rethrow_exception(f);
    // The header of a 32 KiB window at the highest level, then the blocks, then the checksum.
    WriteAll<ECompressionError>(AOut, "\x78\xDA", 2);
    for (QByteArray &block : blocks) {
        WriteAll<ECompressionError>(AOut, block.constData(), block.size());
        block = QByteArray();
    }
    uLong adler = adler32(0, nullptr, 0);
    for (qsizetype at = 0; at < AText.size(); at += kBlock)
        adler = adler32(adler, reinterpret_cast<const Bytef *>(AText.constData() + at), uInt(qMin(kBlock, AText.size() - at)));
    const char trailer[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    WriteAll<ECompressionError>(AOut, trailer, 4);
}

} // namespace

void ZCodeStream(QIODevice &InStream, QIODevice &OutStream)
{
    Rewind(InStream);
    Rewind(OutStream);
    // A text in memory that spans blocks is coded on several threads.
    if (const QBuffer *buffer = qobject_cast<const QBuffer *>(&InStream); buffer && buffer->data().size() > 2 * kBlock) {
        ZCodeInBlocks(buffer->data(), OutStream);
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
