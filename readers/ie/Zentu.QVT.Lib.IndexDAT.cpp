#include "readers/ie/Zentu.QVT.Lib.IndexDAT.h"
#include "model/RecordInstant.h"
#include "model/TimeKind.h"
#include "readers/ie/IndexDATFormat.h"
#include "platform/Logging.h"
#include "readers/common/ReadFailures.h"
#include "readers/common/ReaderText.h"
#include "platform/TimeZone.h"
#include "support/FileHelpers.h"
#include "support/Timestamps.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace indexdat;

namespace {
constexpr uint64_t kSizeLimit = 1ULL << 32;

// Random access to the file through a few cached blocks: the walk reads 8 bytes at a time
// straight through the file, the records it points to lie mostly just ahead of it.
class TBlockReader {
public:
    TBlockReader(QFile &AFile, uint64_t ASize) : FFile(AFile), FSize(ASize) {}
    uint64_t Size() const { return FSize; }

    // Bytes past the end of the file, or that cannot be read, are zero.
    uint8_t Byte(uint64_t AOffset)
    {
        if (AOffset >= FSize)
            return 0;
        const TSlot &slot = Block(AOffset / kCacheBlock);
        return static_cast<uint8_t>(slot.Data[qsizetype(AOffset % kCacheBlock)]);
    }

    void Read(uint64_t AOffset, uint8_t *ABuffer, size_t ACount)
    {
        while (ACount > 0) {
            if (AOffset >= FSize) {
                std::memset(ABuffer, 0, ACount);
                return;
            }
            const TSlot &slot = Block(AOffset / kCacheBlock);
            const uint64_t within = AOffset % kCacheBlock;
            const size_t take = size_t(std::min<uint64_t>(ACount, kCacheBlock - within));
            std::memcpy(ABuffer, slot.Data.constData() + within, take);
            ABuffer += take;
            AOffset += take;
            ACount -= take;
        }
    }

    uint32_t UInt32(uint64_t AOffset)
    {
        uint8_t b[4];
        Read(AOffset, b, sizeof b);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

    uint64_t UInt64(uint64_t AOffset) { return uint64_t(UInt32(AOffset)) | uint64_t(UInt32(AOffset + 4)) << 32; }

    // The bytes from AOffset up to the first NUL, at most ACount of them.
    QByteArray Text(uint64_t AOffset, uint64_t ACount)
    {
        QByteArray text;
        while (ACount > 0 && AOffset < FSize) {
            const TSlot &slot = Block(AOffset / kCacheBlock);
            const uint64_t within = AOffset % kCacheBlock;
            const size_t take = size_t(std::min({ACount, kCacheBlock - within, FSize - AOffset}));
            const char *start = slot.Data.constData() + within;
            const char *nul = static_cast<const char *>(std::memchr(start, 0, take));
            text.append(start, nul ? nul - start : qsizetype(take));
            if (nul)
                break;
            AOffset += take;
            ACount -= take;
        }
        return text;
    }

private:
    static constexpr uint64_t kCacheBlock = 64 * 1024;
    static constexpr int kSlots = 8;
    struct TSlot {
        uint64_t Index = UINT64_MAX;
        uint64_t Used = 0;
        QByteArray Data;
    };

    const TSlot &Block(uint64_t AIndex)
    {
        if (FLast->Index == AIndex)
            return *FLast;
        TSlot *victim = &FSlots[0];
        for (TSlot &slot : FSlots) {
            if (slot.Index == AIndex) {
                slot.Used = ++FClock;
                FLast = &slot;
                return slot;
            }
            if (slot.Used < victim->Used)
                victim = &slot;
        }
        victim->Index = AIndex;
        victim->Used = ++FClock;
        FLast = victim;
        if (victim->Data.size() != qsizetype(kCacheBlock))
            victim->Data = QByteArray(qsizetype(kCacheBlock), '\0');
        char *data = victim->Data.data();
        const uint64_t start = AIndex * kCacheBlock;
        qint64 got = 0;
        if (FFile.seek(qint64(start))) {
            const qint64 want = qint64(std::min(kCacheBlock, FSize - start));
            while (got < want) {
                const qint64 n = FFile.read(data + got, want - got);
                if (n <= 0)
                    break;
                got += n;
            }
        }
        std::memset(data + got, 0, size_t(qint64(kCacheBlock) - got));
        return *victim;
    }

    QFile &FFile;
    uint64_t FSize;
    uint64_t FClock = 0;
    std::array<TSlot, kSlots> FSlots;
    TSlot *FLast = &FSlots[0];
};

// A text of the record: the characters from AStart up to the first NUL, read as if into a
// zeroed buffer of ALimit bytes (so it also ends where the file ends).
QString ReadAnsiText(TBlockReader &AReader, uint64_t AStart, uint64_t ALimit)
{
    return AnsiText(AReader.Text(AStart, ALimit));
}

QString ReadWideText(TBlockReader &AReader, uint64_t AStart, uint64_t ALimit)
{
    QString text;
    const uint64_t units = ALimit / 2;
    for (uint64_t i = 0; i < units; ++i) {
        const uint64_t p = AStart + 2 * i;
        // Past the end of the file the buffer is zero, so the text ends there at the latest.
        const char16_t unit = char16_t(AReader.Byte(p) | AReader.Byte(p + 1) << 8);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// One bit per byte offset of the file, in pieces made when an offset in them is first marked:
// at most an eighth of the file, and mostly far less.
class TOffsetSet {
public:
    explicit TOffsetSet(uint64_t ASize) : FPieces(size_t(ASize / kPieceOffsets + 1)) {}
    // Marks AOffset; false when it was marked already.
    bool Insert(uint64_t AOffset)
    {
        std::unique_ptr<uint64_t[]> &piece = FPieces[size_t(AOffset / kPieceOffsets)];
        if (!piece)
            piece = std::make_unique<uint64_t[]>(kPieceOffsets / 64);
        const uint64_t within = AOffset % kPieceOffsets;
        uint64_t &word = piece[size_t(within / 64)];
        const uint64_t bit = 1ULL << (within % 64);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }

private:
    static constexpr uint64_t kPieceOffsets = 64 * 1024;
    std::vector<std::unique_ptr<uint64_t[]>> FPieces;
};

// The records already held, by the two fields that make a "URL " or "LEAK" record a repeat:
// the same test as TQVT_Browser::FindRecord (equal LastVisited, case-sensitive equal URL),
// without its scan of the whole list for every record. An open-addressing table of record
// positions and their hashes; a hash that matches is confirmed against the record itself.
class TRecordIndex {
public:
    explicit TRecordIndex(const TQVT_Browser &AList) : FList(AList)
    {
        Grow(std::max<size_t>(1024, size_t(AList.RecordCount()) * 2));
        for (int i = 0; i < AList.RecordCount(); ++i)
            Insert(i);
    }

    bool Contains(const TURLRecord &ARecord) const
    {
        const uint32_t hash = Hash(ARecord);
        for (size_t i = hash & FMask; FSlots[i].Position != kEmpty; i = (i + 1) & FMask)
            if (FSlots[i].Hash == hash && Same(FList.RecordAt(FSlots[i].Position), ARecord))
                return true;
        return false;
    }

    // The record at APosition of the list has just been added.
    void Insert(int APosition)
    {
        if ((FCount + 1) * 2 > FSlots.size())
            Grow(FSlots.size() * 2);
        Place(APosition, Hash(FList.RecordAt(APosition)));
        ++FCount;
    }

private:
    static constexpr int kEmpty = -1;
    struct TSlot {
        uint32_t Hash;
        int Position;
    };

    static bool Same(const TURLRecord &A, const TURLRecord &B) { return A.LastVisited == B.LastVisited && A.URL == B.URL; }

    static uint32_t Hash(const TURLRecord &ARecord)
    {
        // -0.0 equals 0.0, so both hash alike; a NaN equals nothing and may hash as it likes.
        const double t = ARecord.LastVisited == 0 ? 0.0 : ARecord.LastVisited;
        uint64_t bits;
        std::memcpy(&bits, &t, sizeof bits);
        const uint64_t h = (uint64_t(qHash(ARecord.URL)) ^ bits) * 0x9E3779B97F4A7C15ULL;
        return uint32_t(h >> 32);
    }

    void Place(int APosition, uint32_t AHash)
    {
        size_t i = AHash & FMask;
        while (FSlots[i].Position != kEmpty)
            i = (i + 1) & FMask;
        FSlots[i] = TSlot{AHash, APosition};
    }

    void Grow(size_t AMinimum)
    {
        size_t size = 1;
        while (size < AMinimum)
            size *= 2;
        std::vector<TSlot> old(size, TSlot{0, kEmpty});
        old.swap(FSlots);
        FMask = size - 1;
        for (const TSlot &slot : old)
            if (slot.Position != kEmpty)
                Place(slot.Position, slot.Hash);
    }

    const TQVT_Browser &FList;
    std::vector<TSlot> FSlots;
    size_t FMask = 0;
    size_t FCount = 0;
};

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kQuarterHour = 15 * 60 * kTicksPerSecond;
constexpr int64_t kMaxZoneOffset = 14 * 3600 * kTicksPerSecond;

// A daily or weekly entry: its address begins with the days the file covers.
bool IsPeriodEntry(const QString &ALocation)
{
    if (ALocation.size() < kPeriodDigits + 2 || ALocation[0] != QLatin1Char(kPeriodPrefix) ||
        ALocation[kPeriodDigits + 1] != QLatin1Char(kPeriodPrefix))
        return false;
    for (int i = 1; i <= kPeriodDigits; ++i)
        if (!ALocation[i].isDigit())
            return false;
    return true;
}

// The UTC FILETIME of a daily or weekly entry's local-time copy ALocal, written by the zone of the
// machine that kept the file. When the entry's UTC time AUtc differs from it by whole quarter
// hours, at most 14 hours (to the second), the two are one moment and that difference is the
// writer's offset; otherwise this machine's zone stands in for the writer's (its offset at the
// local time taken as UTC, then at the moment that gives, as a clock change can lie between).
uint64_t PeriodLocalToUtc(uint64_t ALocal, uint64_t AUtc)
{
    const int64_t local = int64_t(ALocal);
    if (AUtc != 0 && local >= 0 && int64_t(AUtc) >= 0) {
        const int64_t difference = local - int64_t(AUtc);
        const int64_t quarters = (difference + (difference < 0 ? -kQuarterHour / 2 : kQuarterHour / 2)) / kQuarterHour;
        const int64_t offset = quarters * kQuarterHour;
        if (std::llabs(offset) <= kMaxZoneOffset && std::llabs(difference - offset) <= kTicksPerSecond)
            return uint64_t(local - offset);
    }
    const int64_t seconds = (local - int64_t(FILETIME_1970)) / kTicksPerSecond;
    int32_t first = 0, second = 0;
    if (!LocalOffsetAt(seconds, first))
        return ALocal;
    if (!LocalOffsetAt(seconds - first, second))
        second = first;
    return uint64_t(local - int64_t(second) * kTicksPerSecond);
}

class TIndexFileWalk {
public:
    // AFilename only names the file in skip lines.
    TIndexFileWalk(TQVT_IE_IndexDAT &AOwner, TRecordIndex &AIndex, TBlockReader &AReader, const QString &AFilename)
        : FOwner(AOwner), FIndex(AIndex), FReader(AReader), FFilename(AFilename), FToLocal(AOwner.ConvertTimeToLocal()),
          FVerbose(lcReaders().isDebugEnabled()), FVisited(AReader.Size())
    {
    }

    void Run()
    {
        const uint64_t size = FReader.Size();
        const uint32_t hashTable = FReader.UInt32(kHashTable);
        const uint32_t bound = FReader.UInt32(hashTable);
        // The walk runs to the end of the file, not to the table's end: the word that bounds it
        // is the table's signature, so later tables and even record contents are passed over
        // too, and the entry and kind tests filter what they hold.
        const uint32_t end = hashTable + bound * uint32_t(kBlockBytes);
        uint64_t p = uint64_t(hashTable) + kHashEntries;
        if (p >= size) {
            logging::Skipped(lcReaders, FFilename,
                             QStringLiteral("no records (the hash table offset 0x%1 lies past the end)").arg(hashTable, 0, 16));
            return;
        }
        for (;;) {
            const uint32_t hash = FReader.UInt32(p + kEntryHash);
            const uint32_t record = FReader.UInt32(p + kEntryRecord);
            if ((hash & 0xFF) != kUnusedEntry && record != kDeallocated && record != 0)
                Entry(record);
            p += kHashEntryBytes;
            if (p >= end || p >= size)
                break;
        }
    }

private:
    void Entry(uint32_t AOffset)
    {
        const uint64_t size = FReader.Size();
        if (AOffset >= size)
            return;
        const uint32_t kind = FReader.UInt32(AOffset + kRecordKind);
        if (kind != kKindURL && kind != kKindLEAK && kind != kKindREDR)
            return;
        // A text buffer larger than the whole file can only come from a damaged count.
        const uint64_t limit = uint64_t(FReader.UInt32(AOffset + kRecordBlocks)) * kBlockBytes + 1;
        if (limit > size) {
            if (FVerbose)
                Skip(AOffset, QStringLiteral("%1 blocks of 128 bytes, more than the file holds").arg(FReader.UInt32(AOffset + kRecordBlocks)));
            return;
        }
        if (kind == kKindREDR)
            Redirect(AOffset, limit);
        else
            Visit(AOffset, limit);
    }

    void Redirect(uint32_t AOffset, uint64_t ALimit)
    {
        // A redirect reached again is added again; its text is read once.
        auto known = FRedirects.constFind(AOffset);
        if (known == FRedirects.cend())
            known = FRedirects.insert(AOffset, AfterFirstAt(ReadAnsiText(FReader, uint64_t(AOffset) + kRedirectLocation, ALimit)));
        if (TrimBlanks(*known).isEmpty()) {
            if (FVerbose)
                Skip(AOffset, QStringLiteral("a redirect without an address"));
            return;
        }
        TURLRecord rec;
        rec.URL = *known;
        Add(rec);
    }

    void Visit(uint32_t AOffset, uint64_t ALimit)
    {
        // The record built from one offset is always the same, and once it was offered the
        // duplicate test turns it away, so a record reached again needs no second reading.
        if (!FVisited.Insert(AOffset))
            return;
        const uint64_t r = AOffset;
        TURLRecord rec;
        // Only the low byte of each 32-bit offset field counts.
        const QString location = ReadAnsiText(FReader, r + FReader.Byte(r + kLocationOffset), ALimit);
        uint64_t first = FReader.UInt64(r + kFirstVisited);
        const uint64_t last = FReader.UInt64(r + kLastVisited);
        if (first != 0 && IsPeriodEntry(location))
            first = PeriodLocalToUtc(first, last);
        rec.FirstVisited = StoreUtcTime(first == 0 ? 0 : FileTimeToDateTime(first, false), FToLocal, rec._FirstOffset);
        rec.LastVisited = StoreUtcTime(last == 0 ? 0 : FileTimeToDateTime(last, false), FToLocal, rec._LastOffset);
        rec.URL = AfterFirstAt(location);
        QString title = Title(r, ALimit - 1);
        if (title.startsWith(QLatin1String("???")) || title.size() == 1)
            title.clear();
        rec.Title = title;
        rec.VisitCount = FReader.UInt32(r + kHits);
        if (TrimBlanks(rec.URL).isEmpty()) {
            if (FVerbose)
                Skip(AOffset, QStringLiteral("no address"));
            return;
        }
        if (FIndex.Contains(rec))
            return;
        Add(rec);
    }

    void Skip(uint32_t AOffset, const QString &AReason)
    {
        logging::Skipped(lcReaders, FFilename, QStringLiteral("record at offset 0x%1 skipped: %2").arg(AOffset, 0, 16).arg(AReason));
    }

    // The title of the record at AOffset, AExtent bytes long. Only the data area holds one, and
    // only as far as its size field says: a history entry without a title has a data area of
    // 20 bytes, and what follows it is filler and the next record. A data area that begins with
    // its 16-byte head holds entries (a 16-bit size, an identifier, a type, the value); the title
    // is the entry of identifier 0x10, UTF-16 (type 0x1F) or ANSI (type 0x1E).
    QString Title(uint64_t AOffset, uint64_t AExtent)
    {
        const uint64_t recordEnd = AOffset + AExtent;
        const uint64_t data = AOffset + FReader.Byte(AOffset + kDataOffset);
        const uint64_t end = std::min(data + FReader.UInt32(AOffset + kDataSize), recordEnd);
        if (data >= end)
            return QString();
        if (FReader.Byte(data) != kDataHead)
            return ReadAnsiText(FReader, data, end - data);
        for (uint64_t p = data + kDataHeadSize; p + kEntryValue <= end;) {
            const uint32_t size = uint32_t(FReader.Byte(p + kEntrySize)) | uint32_t(FReader.Byte(p + kEntrySize + 1)) << 8;
            if (size < kEntryValue)
                break;
            if (FReader.Byte(p + kEntryId) == kTitleId) {
                const uint64_t value = p + kEntryValue, limit = end - value;
                switch (FReader.Byte(p + kEntryType)) {
                case kTypeUtf16: return ReadWideText(FReader, value, limit);
                case kTypeAnsi: return ReadAnsiText(FReader, value, limit);
                // Of another type: a second byte of 0 makes it UTF-16.
                default:
                    return FReader.Byte(value + 1) == 0 ? ReadWideText(FReader, value, limit)
                                                        : ReadAnsiText(FReader, value, limit);
                }
            }
            p += size;
        }
        return QString();
    }

    void Add(TURLRecord ARecord)
    {
        ARecord._TimeKind = TimeKindOf(TTimeSource::IndexDAT, FToLocal);
        FOwner.AddRecord(ARecord);
        FIndex.Insert(FOwner.RecordCount() - 1);
    }

    TQVT_IE_IndexDAT &FOwner;
    TRecordIndex &FIndex;
    TBlockReader &FReader;
    const QString &FFilename;
    const bool FToLocal;
    const bool FVerbose;
    TOffsetSet FVisited;
    QHash<uint32_t, QString> FRedirects;
};
} // namespace

TQVT_IE_IndexDAT::TQVT_IE_IndexDAT(QObject *AOwner) : TQVT_Browser(AOwner)
{
    SetBrowserID(bidIE);
}

void TQVT_IE_IndexDAT::ScanFiles(const QString &APath)
{
    if (!LiveData())
        return;
    Clear();
    QString folder = APath;
    if (folder.isEmpty()) {
        // No history folder on this platform: then there is nothing to search.
        const QString history = GetSpecialFolder(0, CSIDL_HISTORY);
        if (history.isEmpty())
            return;
        folder = history + QStringLiteral("/History.IE5/");
    }
    FindFiles(folder, QStringLiteral("index.dat"), FILE_ATTRIBUTE_ALL, &FFiles, false, false, false);
}

namespace {
// The sub-folder of AFolder named AName in any letter case, or empty.
QString ChildFolder(const QString &AFolder, const QString &AName)
{
    const QString path = ResolveWindowsPath(AFolder, AName);
    return QFileInfo(path).isDir() ? path : QString();
}
} // namespace

void TQVT_IE_IndexDAT::ScanAllIndexFiles(const QString &APath)
{
    ScanFiles(APath);
    if (!LiveData() || APath.isEmpty() || !QFileInfo(APath).isDir())
        return;
    const QString folder = QDir::cleanPath(APath);
    QStringList histories{folder, ChildFolder(folder, QStringLiteral("Low"))};
    histories << ChildFolder(ChildFolder(QFileInfo(folder).absolutePath(), QStringLiteral("Low")), QFileInfo(folder).fileName());
    QStringList seen;
    for (const QString &file : std::as_const(FFiles))
        seen << QFileInfo(file).canonicalFilePath();
    QStringList found;
    auto addFrom = [&](const QString &AFolder) {
        QStringList here;
        FindFiles(AFolder, QStringLiteral("index.dat"), FILE_ATTRIBUTE_ALL, &here, false, false, false);
        for (const QString &file : std::as_const(here)) {
            const QString canonical = QFileInfo(file).canonicalFilePath();
            if (!canonical.isEmpty() && !seen.contains(canonical)) {
                seen << canonical;
                found << file;
            }
        }
    };
    for (const QString &history : std::as_const(histories)) {
        if (history.isEmpty())
            continue;
        if (history != folder)
            addFrom(history);
        // Symbolic links are not followed: a link back up would list the same tree again.
        const QFileInfoList subs = QDir(history).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &sub : subs)
            if (!sub.isSymLink() && sub.fileName().startsWith(QLatin1String("MSHist"), Qt::CaseInsensitive))
                addFrom(sub.filePath());
    }
    FFiles << found;
}

void TQVT_IE_IndexDAT::LoadFromFile(const QString &AFilename)
{
    FFiles = QStringList{AFilename};
    RefreshData();
}

namespace {
// Empty for a history index; for a cache index (Content.IE5), whose header lists the folders that
// hold the cached files, the reason it is not read.
QString CacheIndexReason(TBlockReader &AReader)
{
    const uint32_t count = AReader.UInt32(kCacheFolderCount);
    if (count == 0 || count > kMaxCacheFolders)
        return QString();
    QStringList names;
    for (uint32_t i = 0; i < count; ++i) {
        QByteArray name(kCacheFolderNameSize, '\0');
        AReader.Read(kCacheFolders + i * kCacheFolderEntryBytes + kCacheFolderName, reinterpret_cast<uint8_t *>(name.data()),
                     size_t(name.size()));
        for (const char c : std::as_const(name))
            if (c <= ' ' || c > '~')
                return QString();
        names << QString::fromLatin1(name);
    }
    return QStringLiteral("not a history index but a cache index (Content.IE5): its header lists %1 cache folder(s), %2")
        .arg(count)
        .arg(names.join(QStringLiteral(", ")));
}
} // namespace

QString TQVT_IE_IndexDAT::Refusal(const QString &AFilename) const
{
    return FRefusals.value(AFilename);
}

void TQVT_IE_IndexDAT::RefreshData()
{
    FRefusals.clear();
    TRecordIndex index(*this);
    for (const QString &name : QStringList(FFiles)) {
        // Only regular files: the open of a FIFO would wait for a writer.
        QFile file(name);
        if (!QFileInfo(name).isFile()) {
            logging::Skipped(lcReaders, name, QStringLiteral("not a regular file"));
            continue;
        }
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            ReportReadFailure(BrowserID(), name, QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
            continue;
        }
        const qint64 size = file.size();
        if (size < 0 || uint64_t(size) >= kSizeLimit) {
            logging::Skipped(lcReaders, name, QStringLiteral("not an index.dat (%1 bytes, 4 GiB or more)").arg(size));
            continue;
        }
        TBlockReader reader(file, uint64_t(size));
        if (reader.UInt32(kFileSize) != uint32_t(size)) {
            logging::Skipped(lcReaders, name,
                             QStringLiteral("not an index.dat (its size field says %1 bytes, the file has %2)")
                                 .arg(reader.UInt32(kFileSize))
                                 .arg(size));
            continue;
        }
        if (const QString cache = CacheIndexReason(reader); !cache.isEmpty()) {
            FRefusals.insert(name, cache);
            logging::Skipped(lcReaders, name, cache);
            continue;
        }
        TIndexFileWalk(*this, index, reader, name).Run();
    }
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}

QString HistoryFolderOf(const QString &AProfileFolder)
{
    if (AProfileFolder.isEmpty())
        return QString();
    // Windows XP kept the history under "Local Settings"; later systems under "AppData".
    const bool xp = !QFileInfo(ResolveWindowsPath(AProfileFolder, QStringLiteral("AppData"))).isDir() &&
                    QFileInfo(ResolveWindowsPath(AProfileFolder, QStringLiteral("Local Settings"))).isDir();
    return ResolveWindowsPath(AProfileFolder, xp ? QStringLiteral("Local Settings\\History\\History.IE5")
                                                 : QStringLiteral("AppData\\Local\\Microsoft\\Windows\\History\\History.IE5"));
}
