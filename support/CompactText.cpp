#include "support/CompactText.h"
#include <QHashFunctions>
#include <QStringDecoder>
#include <QStringEncoder>
#include <atomic>
#include <mutex>
#include <vector>
#include <cstdlib>
#include <new>

namespace {

struct TChunk {
    // The texts in the chunk, and the thread filling it while it does.
    std::atomic<uint64_t> Users{1};
    size_t Capacity = 0;
    uint32_t Slot = 0;
    char *Bytes() { return reinterpret_cast<char *>(this + 1); }
};

// The table of chunks: a text names its chunk by a 32-bit slot instead of a pointer. Pages of
// slots are made as they are needed and kept; a freed chunk's slot is taken by a later one.
constexpr uint32_t kSlotsPerPage = 4096;
constexpr uint32_t kPages = 1u << 14;
std::atomic<std::atomic<TChunk *> *> gPages[kPages];

struct TSlots {
    std::mutex Lock;
    std::vector<uint32_t> Free;
    uint32_t Next = 1;
};

// Never destroyed: a text held by a static object may go after every destructor has run.
TSlots &Slots()
{
    static TSlots *slots = new TSlots;
    return *slots;
}

TChunk *ChunkAt(uint32_t ASlot)
{
    return gPages[ASlot / kSlotsPerPage].load(std::memory_order_acquire)[ASlot % kSlotsPerPage].load(std::memory_order_acquire);
}

uint32_t TakeSlot(TChunk *AChunk)
{
    TSlots &slots = Slots();
    const std::lock_guard<std::mutex> guard(slots.Lock);
    uint32_t slot;
    if (!slots.Free.empty()) {
        slot = slots.Free.back();
        slots.Free.pop_back();
    } else {
        if (slots.Next / kSlotsPerPage >= kPages)
            throw std::bad_alloc();
        slot = slots.Next++;
        if (!gPages[slot / kSlotsPerPage].load(std::memory_order_relaxed))
            gPages[slot / kSlotsPerPage].store(new std::atomic<TChunk *>[kSlotsPerPage](), std::memory_order_release);
    }
    gPages[slot / kSlotsPerPage].load(std::memory_order_relaxed)[slot % kSlotsPerPage].store(AChunk, std::memory_order_release);
    return slot;
}

void FreeSlot(uint32_t ASlot)
{
    TSlots &slots = Slots();
    const std::lock_guard<std::mutex> guard(slots.Lock);
    gPages[ASlot / kSlotsPerPage].load(std::memory_order_relaxed)[ASlot % kSlotsPerPage].store(nullptr, std::memory_order_relaxed);
    slots.Free.push_back(ASlot);
}

// Large enough that a list's chunks are few, small enough that a thread's unfilled one is no loss.
constexpr size_t kChunkBytes = 256 * 1024 - sizeof(TChunk) - 64;
// A text this long gets a chunk of its own, so that it is freed with it.
constexpr size_t kOwnChunkFrom = 16 * 1024;

TChunk *NewChunk(size_t ACapacity)
{
    void *memory = std::malloc(sizeof(TChunk) + ACapacity);
    if (!memory)
        throw std::bad_alloc();
    TChunk *chunk = new (memory) TChunk;
    chunk->Capacity = ACapacity;
    try {
        chunk->Slot = TakeSlot(chunk);
    } catch (...) {
        chunk->~TChunk();
        std::free(memory);
        throw;
    }
    return chunk;
}

void Retain(uint32_t ASlot) noexcept
{
    if (ASlot)
        ChunkAt(ASlot)->Users.fetch_add(1, std::memory_order_relaxed);
}

void Release(TChunk *AChunk) noexcept
{
    if (AChunk && AChunk->Users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FreeSlot(AChunk->Slot);
        AChunk->~TChunk();
        std::free(AChunk);
    }
}

void Release(uint32_t ASlot) noexcept
{
    if (ASlot)
        Release(ChunkAt(ASlot));
}

struct TFiller {
    TChunk *Chunk = nullptr;
    size_t Used = 0;
    ~TFiller() { Release(Chunk); }
};
thread_local TFiller tFiller;

// Room for ASize bytes: the chunk (one user more) and the place in it.
char *Place(size_t ASize, uint32_t &ASlot, uint32_t &AOffset)
{
    if (ASize >= kOwnChunkFrom) {
        TChunk *own = NewChunk(ASize);
        ASlot = own->Slot;
        AOffset = 0;
        return own->Bytes();
    }
    TFiller &filler = tFiller;
    // Every text made in it is gone: the chunk is filled again from its start.
    if (filler.Chunk && filler.Chunk->Users.load(std::memory_order_acquire) == 1)
        filler.Used = 0;
    if (!filler.Chunk || filler.Used + ASize > filler.Chunk->Capacity) {
        TChunk *next = NewChunk(kChunkBytes);
        Release(filler.Chunk);
        filler.Chunk = next;
        filler.Used = 0;
    }
    filler.Chunk->Users.fetch_add(1, std::memory_order_relaxed);
    ASlot = filler.Chunk->Slot;
    AOffset = uint32_t(filler.Used);
    filler.Used += ASize;
    return filler.Chunk->Bytes() + AOffset;
}

bool AllAscii(const char *AData, qsizetype ASize)
{
    qsizetype i = 0;
    for (; i + 8 <= ASize; i += 8) {
        uint64_t word;
        std::memcpy(&word, AData + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < ASize; ++i)
        if (AData[i] & 0x80)
            return false;
    return true;
}

constexpr char kBom[] = "\xEF\xBB\xBF";

bool StartsWithBom(const char *AData, qsizetype ASize)
{
    return ASize >= 3 && std::memcmp(AData, kBom, 3) == 0;
}

} // namespace

TCompactText TCompactText::FromCheckedUtf8(const char *AData, qsizetype ASize, bool AAscii)
{
    TCompactText text;
    if (ASize <= 0)
        return text;
    if (ASize > qsizetype(kSizeMask))
        throw std::bad_alloc();
    std::memcpy(Place(size_t(ASize), text.FSlot, text.FOffset), AData, size_t(ASize));
    text.FSizeAndFlag = uint32_t(ASize) | (AAscii ? 0 : kNotAscii);
    return text;
}

TCompactText TCompactText::FromUtf8(const char *AData, qsizetype ASize)
{
    if (ASize <= 0)
        return {};
    if (AllAscii(AData, ASize))
        return FromCheckedUtf8(AData, ASize, true);
    // QString::fromUtf8 drops a byte order mark at the start.
    const qsizetype skip = StartsWithBom(AData, ASize) ? 3 : 0;
    if (QtPrivate::isValidUtf8(QByteArrayView(AData + skip, ASize - skip)))
        return FromCheckedUtf8(AData + skip, ASize - skip, AllAscii(AData + skip, ASize - skip));
    return TCompactText(QStringView(QString::fromUtf8(AData, ASize)));
}

TCompactText::TCompactText(QStringView AText)
{
    const qsizetype n = AText.size();
    if (n == 0)
        return;
    if (QtPrivate::isAscii(AText)) {
        if (n > qsizetype(kSizeMask))
            throw std::bad_alloc();
        char *out = Place(size_t(n), FSlot, FOffset);
        const char16_t *in = AText.utf16();
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(in[i]);
        FSizeAndFlag = uint32_t(n);
        return;
    }
    thread_local std::string buffer;
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    buffer.resize(size_t(encoder.requiredSpace(n)));
    const char *end = encoder.appendToBuffer(buffer.data(), AText);
    *this = FromCheckedUtf8(buffer.data(), end - buffer.data(), AllAscii(buffer.data(), end - buffer.data()));
}

TCompactText::TCompactText(QLatin1StringView AText) : TCompactText(QStringView(QString(AText))) {}

TCompactText::TCompactText(const TCompactText &AOther) noexcept
    : FSlot(AOther.FSlot), FOffset(AOther.FOffset), FSizeAndFlag(AOther.FSizeAndFlag)
{
    Retain(FSlot);
}

TCompactText &TCompactText::operator=(const TCompactText &AOther) noexcept
{
    Retain(AOther.FSlot);
    Release(FSlot);
    FSlot = AOther.FSlot;
    FOffset = AOther.FOffset;
    FSizeAndFlag = AOther.FSizeAndFlag;
    return *this;
}

TCompactText &TCompactText::operator=(TCompactText &&AOther) noexcept
{
    if (this != &AOther) {
        Release(FSlot);
        FSlot = AOther.FSlot;
        FOffset = AOther.FOffset;
        FSizeAndFlag = AOther.FSizeAndFlag;
        AOther.FSlot = 0;
        AOther.FOffset = AOther.FSizeAndFlag = 0;
    }
    return *this;
}

TCompactText::~TCompactText()
{
    Release(FSlot);
}

const char *TCompactText::Utf8Data() const
{
    return FSlot ? ChunkAt(FSlot)->Bytes() + FOffset : "";
}

QString TCompactText::ToString() const
{
    const char *data = Utf8Data();
    const qsizetype n = Utf8Size();
    if (IsAscii())
        return QString::fromLatin1(data, n);
    // A byte order mark at the start is a character of the text here, which fromUtf8 would drop.
    if (!StartsWithBom(data, n))
        return QString::fromUtf8(data, n);
    QString text(n, Qt::Uninitialized);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    text.truncate(decoder.appendToBuffer(text.data(), QByteArrayView(data, n)) - text.constData());
    return text;
}

QStringView TCompactText::View(std::u16string &ABuffer) const
{
    const char *data = Utf8Data();
    const qsizetype n = Utf8Size();
    if (ABuffer.size() < size_t(n))
        ABuffer.resize(size_t(n));
    char16_t *out = ABuffer.data();
    if (IsAscii()) {
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char16_t(uchar(data[i]));
        return QStringView(out, n);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(data, n));
    return QStringView(out, end - reinterpret_cast<QChar *>(out));
}

bool TCompactText::Equals(QStringView AText) const
{
    if (!IsAscii())
        return QStringView(ToString()).compare(AText) == 0;
    const qsizetype n = Utf8Size();
    if (n != AText.size())
        return false;
    const char *a = Utf8Data();
    const char16_t *b = AText.utf16();
    for (qsizetype i = 0; i < n; ++i)
        if (char16_t(uchar(a[i])) != b[i])
            return false;
    return true;
}

size_t qHash(const TCompactText &AText, size_t ASeed) noexcept
{
    return qHashBits(AText.Utf8Data(), size_t(AText.Utf8Size()), ASeed);
}
