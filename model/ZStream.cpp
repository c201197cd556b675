// The stream code procedures of history files: one zlib stream (level 9, 15-bit window, memory
// level 8) fed and drained in 32 KiB pieces.
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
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

} // namespace

void ZCodeStream(QIODevice &InStream, QIODevice &OutStream)
{
    Rewind(InStream);
    Rewind(OutStream);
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
