#include "platform/CompoundFile.h"
#include "platform/ByteOrder.h"
#include "platform/CompoundFileFormat.h"
#include "platform/FileLock.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The engine keeps the directory tree in memory. A stream that was not changed is read from the
// file on demand through its sector chain; a changed one lives in memory. A commit lays out a
// complete new image in a new file beside the old one and renames it into place, so a file on
// disk is always one whole version.

namespace cfb {

// Streams of a version 3 file hold less than 2 GB.
constexpr uint64_t MAX_STREAM = 0x80000000ULL;

struct Node {
    QString Name;
    uint32_t Type = STGTY_STREAM;
    QUuid Clsid;
    uint32_t StateBits = 0;
    uint64_t CTime = 0;
    uint64_t MTime = 0;
    Node *Parent = nullptr;
    std::vector<std::shared_ptr<Node>> Children;
    // Stream contents: in Data once changed, else in the source file from Start on.
    uint64_t Size = 0;
    bool InMemory = true;
    QByteArray Data;
    // A changed stream whose first BaseBytes bytes are still those of the source file, along
    // BaseChain (the chain of the stream they were kept from): Data holds only what follows
    // them, and the commit copies them from the old file.
    std::vector<uint32_t> BaseChain;
    uint64_t BaseBytes = 0;
    uint32_t Start = ENDOFCHAIN;
    bool Mini = false;
    bool ChainReady = false;
    std::vector<uint32_t> Chain;
    int OpenCount = 0;
    bool Removed = false;
    // A damaged stream kept as found: the sectors its chain gives (Kept, in the source's units,
    // covering KeptBytes) are copied, and its entry keeps the size it claims.
    bool Verbatim = false;
    std::vector<uint32_t> Kept;
    uint64_t KeptBytes = 0;
    // Why the chain does not check, once it has been followed and failed.
    QString Damage;

    bool IsStorage() const { return Type == STGTY_STORAGE || Type == TYPE_ROOT; }
};

namespace {

uint64_t FileTimeNow()
{
    return uint64_t(QDateTime::currentMSecsSinceEpoch()) * 10000ULL + 116444736000000000ULL;
}

// Element order of the directory: the shorter name first, then the upper-case names compared
// unit by unit.
int CompareNames(const QString &A, const QString &B)
{
    if (A.size() != B.size())
        return A.size() < B.size() ? -1 : 1;
    for (qsizetype i = 0; i < A.size(); ++i) {
        const char16_t a = QChar::toUpper(A.at(i).unicode());
        const char16_t b = QChar::toUpper(B.at(i).unicode());
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

void CheckName(const QString &AName)
{
    if (AName.isEmpty() || AName.size() > 31)
        StgRaise(STG_E_INVALIDNAME, AName);
    for (const QChar c : AName)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('!'))
            StgRaise(STG_E_INVALIDNAME, AName);
}

void MarkRemoved(Node &ANode)
{
    ANode.Removed = true;
    for (auto &c : ANode.Children)
        MarkRemoved(*c);
}

bool AnyOpen(const Node &ANode)
{
    if (ANode.OpenCount > 0)
        return true;
    for (const auto &c : ANode.Children)
        if (AnyOpen(*c))
            return true;
    return false;
}

// The status and its system message, followed by what the check found, so that the text says
// which check refused the file.
[[noreturn]] void Damaged(uint32_t ACode, const QString &APath, const QString &AFound)
{
    QString text = StgErrorMessage(ACode, APath);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    throw EPlatformError(ACode, text + QStringLiteral(": ") + AFound + QLatin1Char('.'));
}

[[noreturn]] void Corrupt(const QString &APath, const QString &AFound)
{
    Damaged(STG_E_DOCFILECORRUPT, APath, AFound);
}

[[noreturn]] void BadHeader(const QString &APath, const QString &AFound)
{
    Damaged(STG_E_INVALIDHEADER, APath, AFound);
}

// "1 sector", "2 sectors".
QString Count(uint64_t AN, const QString &AUnit)
{
    return QString::number(AN) + QLatin1Char(' ') + AUnit + (AN == 1 ? QString() : QStringLiteral("s"));
}

// "stream "Chrome/History"" for the messages.
QString ElementText(const Node &ANode)
{
    QString path = ANode.Name;
    for (const Node *p = ANode.Parent; p && p->Parent; p = p->Parent)
        path = p->Name + QLatin1Char('/') + path;
    return (ANode.IsStorage() ? QStringLiteral("storage \"") : QStringLiteral("stream \"")) + path + QLatin1Char('"');
}

uint64_t CeilDiv(uint64_t A, uint64_t B)
{
    return (A + B - 1) / B;
}

// Hands what is written to a file to the disk as it goes, on a thread of its own
// (sync_file_range, which starts the writing without waiting for it), so that the flush before
// the rename finds little left and the writer meanwhile goes on copying. Without the thread the
// writer hands it on itself.
class DiskHandOn {
public:
    explicit DiskHandOn(int AFd) : FFd(AFd) {}
    ~DiskHandOn()
    {
        if (!FThread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FStop = true;
        }
        FChanged.notify_one();
        FThread.join();
    }
    DiskHandOn(const DiskHandOn &) = delete;
    DiskHandOn &operator=(const DiskHandOn &) = delete;
    // The first AEnd bytes of the file are written.
    void Written(uint64_t AEnd)
    {
        if (!FThread.joinable() && !FAlone) {
            try {
                FThread = std::thread([this] { Run(); });
            } catch (const std::system_error &) {
                FAlone = true;
            }
        }
        if (FAlone) {
            Start(FHanded, AEnd);
            FHanded = AEnd;
            return;
        }
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FEnd = AEnd;
        }
        FChanged.notify_one();
    }
private:
    void Start(uint64_t AFrom, uint64_t ATo) const
    {
#ifdef SYNC_FILE_RANGE_WRITE
        // Only a start: the flush before the rename still waits for all of it.
        if (ATo > AFrom)
            ::sync_file_range(FFd, off_t(AFrom), off_t(ATo - AFrom), SYNC_FILE_RANGE_WRITE);
#else
        (void)AFrom;
        (void)ATo;
#endif
    }
    void Run()
    {
        uint64_t handed = 0;
        std::unique_lock<std::mutex> guard(FLock);
        for (;;) {
            FChanged.wait(guard, [&] { return FStop || FEnd > handed; });
            if (FEnd == handed)
                return;
            const uint64_t end = FEnd;
            guard.unlock();
            Start(handed, end);
            handed = end;
            guard.lock();
        }
    }
    int FFd;
    bool FAlone = false;
    uint64_t FHanded = 0;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    uint64_t FEnd = 0;
    bool FStop = false;
};

// Buffered sequential output to the new file, handed to the disk as it goes.
class Writer {
public:
    Writer(int AFd, const QString &AName) : FFd(AFd), FName(AName), FHandOn(AFd) { FBuf.reserve(kSize); }
    void Put(const void *AData, size_t ACount)
    {
        if (ACount >= kSize) {
            Flush();
            filelock::WriteAll(FFd, AData, ACount, FName);
            Wrote(ACount);
            return;
        }
        if (FBuf.size() + ACount > kSize)
            Flush();
        const char *p = static_cast<const char *>(AData);
        FBuf.insert(FBuf.end(), p, p + ACount);
    }
    void Zeros(size_t ACount)
    {
        static const char zero[4096] = {};
        while (ACount > 0) {
            const size_t n = std::min(ACount, sizeof zero);
            Put(zero, n);
            ACount -= n;
        }
    }
    void Put32(uint32_t AValue)
    {
        uint8_t b[4];
        le::Put32(b, AValue);
        Put(b, 4);
    }
    // ACount bytes of AFrom at AOffset, copied by the kernel; gives how many it copied (fewer
    // when it cannot, and the caller writes the rest).
    uint64_t Copy(int AFrom, uint64_t AOffset, uint64_t ACount)
    {
        Flush();
        uint64_t done = 0;
        while (done < ACount) {
            const uint64_t n = std::min<uint64_t>(ACount - done, kHandOn);
            const uint64_t got = filelock::CopyRange(AFrom, AOffset + done, FFd, n);
            done += got;
            Wrote(got);
            if (got < n)
                break;
        }
        return done;
    }
    void Flush()
    {
        if (!FBuf.empty()) {
            filelock::WriteAll(FFd, FBuf.data(), FBuf.size(), FName);
            Wrote(FBuf.size());
        }
        FBuf.clear();
    }
private:
    static constexpr size_t kSize = 1 << 20;
    static constexpr uint64_t kHandOn = uint64_t(4) << 20;
    void Wrote(uint64_t ACount)
    {
        FWritten += ACount;
        if (FWritten - FHanded < kHandOn)
            return;
        FHandOn.Written(FWritten);
        FHanded = FWritten;
    }
    int FFd;
    QString FName;
    std::vector<char> FBuf;
    uint64_t FWritten = 0, FHanded = 0;
    DiskHandOn FHandOn;
};

struct Slot {
    Node *N = nullptr;
    uint32_t Left = NOSTREAM;
    uint32_t Right = NOSTREAM;
    uint32_t Child = NOSTREAM;
    bool Red = false;
    uint32_t Start = ENDOFCHAIN;
    uint64_t Size = 0;
};

// Builds a balanced search tree over AItems[ALo, AHi) (sorted); nodes on the deepest level of an
// incomplete tree are red, the rest black, which satisfies the red-black rules.
uint32_t BuildTree(std::vector<Slot> &ASlots, const std::vector<uint32_t> &AItems, size_t ALo, size_t AHi,
                   int ADepth, int ARedDepth)
{
    if (ALo >= AHi)
        return NOSTREAM;
    const size_t mid = ALo + (AHi - ALo) / 2;
    const uint32_t me = AItems[mid];
    ASlots[me].Left = BuildTree(ASlots, AItems, ALo, mid, ADepth + 1, ARedDepth);
    ASlots[me].Right = BuildTree(ASlots, AItems, mid + 1, AHi, ADepth + 1, ARedDepth);
    ASlots[me].Red = ADepth == ARedDepth;
    return me;
}

// Directory slots: the root first, then every element depth first, each storage's children
// as a balanced tree in directory order.
std::vector<Slot> DirectorySlots(Node *ARoot)
{
    std::vector<Slot> slots;
    slots.push_back(Slot{ARoot});
    for (size_t i = 0; i < slots.size(); ++i) {
        Node *n = slots[i].N;
        if (!n->IsStorage() || n->Children.empty())
            continue;
        std::vector<Node *> kids;
        for (auto &c : n->Children)
            kids.push_back(c.get());
        std::sort(kids.begin(), kids.end(), [](Node *a, Node *b) { return CompareNames(a->Name, b->Name) < 0; });
        std::vector<uint32_t> items;
        for (Node *k : kids) {
            items.push_back(uint32_t(slots.size()));
            slots.push_back(Slot{k});
        }
        int depth = 0;
        while ((size_t(2) << depth) - 1 < items.size())
            ++depth;  // deepest level of the tree
        const bool complete = (size_t(2) << depth) - 1 == items.size();
        slots[i].Child = BuildTree(slots, items, 0, items.size(), 0, complete ? -1 : depth);
    }
    return slots;
}

// The bytes a stream slot takes in the new image: a kept damaged stream only what its chain gave.
uint64_t StoredBytes(const Slot &ASlot)
{
    return ASlot.N->Verbatim ? ASlot.N->KeptBytes : ASlot.Size;
}

// Where everything goes in the new image, in sectors.
struct TImageLayout {
    uint64_t MiniBytes = 0, MiniSectors = 0, DirSectors = 0, MiniFatSectors = 0;
    uint32_t MiniStart = ENDOFCHAIN, DirStart = 0, MiniFatStart = ENDOFCHAIN;
    uint64_t NumFat = 0, NumDifat = 0, FatStart = 0, DifatStart = 0;
};

// Sector layout: big streams, the mini stream, directory, mini FAT, FAT, DIFAT. Sets each
// stream slot's start and size, and the root's (the mini stream).
TImageLayout LayOut(std::vector<Slot> &ASlots, const QString &APath)
{
    constexpr uint32_t ss = V3_SECTOR_SIZE;
    constexpr uint32_t perFat = ss / 4;
    TImageLayout l;
    uint64_t next = 0;
    uint64_t miniNext = 0;
    for (auto &s : ASlots) {
        if (s.N->Type != STGTY_STREAM)
            continue;
        s.Size = s.N->Size;
        const uint64_t bytes = StoredBytes(s);
        if (bytes == 0)
            continue;
        if (s.Size >= MINI_CUTOFF) {
            s.Start = uint32_t(next);
            next += CeilDiv(bytes, ss);
        } else {
            s.Start = uint32_t(miniNext);
            miniNext += CeilDiv(bytes, MINI_SIZE);
        }
        if (next > MAXREGSECT)
            StgRaise(STG_E_DOCFILETOOLARGE, APath);
    }
    l.MiniBytes = miniNext * MINI_SIZE;
    l.MiniSectors = CeilDiv(l.MiniBytes, ss);
    l.MiniStart = l.MiniSectors ? uint32_t(next) : ENDOFCHAIN;
    next += l.MiniSectors;
    l.DirSectors = CeilDiv(ASlots.size(), ss / DIR_ENTRY);
    l.DirStart = uint32_t(next);
    next += l.DirSectors;
    l.MiniFatSectors = CeilDiv(miniNext, perFat);
    l.MiniFatStart = l.MiniFatSectors ? uint32_t(next) : ENDOFCHAIN;
    next += l.MiniFatSectors;
    // The FAT covers its own sectors and the DIFAT's: grow both until they stop changing.
    uint64_t nFat = 0, nDifat = 0;
    for (;;) {
        const uint64_t total = next + nFat + nDifat;
        const uint64_t needFat = CeilDiv(total, perFat);
        const uint64_t needDifat = needFat > HEADER_DIFAT ? CeilDiv(needFat - HEADER_DIFAT, perFat - 1) : 0;
        if (needFat == nFat && needDifat == nDifat)
            break;
        nFat = needFat;
        nDifat = needDifat;
    }
    l.NumFat = nFat;
    l.NumDifat = nDifat;
    l.FatStart = next;
    l.DifatStart = next + nFat;
    if (l.DifatStart + nDifat > MAXREGSECT)
        StgRaise(STG_E_DOCFILETOOLARGE, APath);
    ASlots[0].Start = l.MiniStart;
    ASlots[0].Size = l.MiniBytes;
    return l;
}

// The FAT and mini FAT of the layout: one run per chain.
void BuildTables(const std::vector<Slot> &ASlots, const TImageLayout &AL, std::vector<uint32_t> &AFat,
                 std::vector<uint32_t> &AMiniFat)
{
    constexpr uint32_t ss = V3_SECTOR_SIZE;
    constexpr uint32_t perFat = ss / 4;
    AFat.assign(size_t(AL.NumFat) * perFat, FREESECT);
    AMiniFat.assign(size_t(AL.MiniFatSectors) * perFat, FREESECT);
    auto chain = [](std::vector<uint32_t> &ATable, uint64_t AStart, uint64_t ACount) {
        for (uint64_t k = 0; k < ACount; ++k)
            ATable[size_t(AStart + k)] = k + 1 < ACount ? uint32_t(AStart + k + 1) : ENDOFCHAIN;
    };
    for (const auto &s : ASlots) {
        const uint64_t bytes = s.N->Type == STGTY_STREAM ? StoredBytes(s) : 0;
        if (bytes == 0)
            continue;
        if (s.Size >= MINI_CUTOFF)
            chain(AFat, s.Start, CeilDiv(bytes, ss));
        else
            chain(AMiniFat, s.Start, CeilDiv(bytes, MINI_SIZE));
    }
    if (AL.MiniSectors)
        chain(AFat, AL.MiniStart, AL.MiniSectors);
    chain(AFat, AL.DirStart, AL.DirSectors);
    if (AL.MiniFatSectors)
        chain(AFat, AL.MiniFatStart, AL.MiniFatSectors);
    for (uint64_t k = 0; k < AL.NumFat; ++k)
        AFat[size_t(AL.FatStart + k)] = FATSECT;
    for (uint64_t k = 0; k < AL.NumDifat; ++k)
        AFat[size_t(AL.DifatStart + k)] = DIFSECT;
}

void WriteHeader(Writer &AW, const TImageLayout &AL)
{
    uint8_t h[HEADER_SIZE] = {};
    std::memcpy(h + HDR_SIGNATURE, kSignature, sizeof kSignature);
    le::Put16(h + HDR_MINOR_VERSION, MINOR_VERSION);
    le::Put16(h + HDR_MAJOR_VERSION, 3);
    le::Put16(h + HDR_BYTE_ORDER, BYTE_ORDER_MARK);
    le::Put16(h + HDR_SECTOR_SHIFT, V3_SECTOR_SHIFT);
    le::Put16(h + HDR_MINI_SECTOR_SHIFT, MINI_SHIFT);
    le::Put32(h + HDR_NUM_FAT_SECTORS, uint32_t(AL.NumFat));
    le::Put32(h + HDR_FIRST_DIR_SECTOR, AL.DirStart);
    le::Put32(h + HDR_MINI_CUTOFF, MINI_CUTOFF);
    le::Put32(h + HDR_FIRST_MINI_FAT, AL.MiniFatStart);
    le::Put32(h + HDR_NUM_MINI_FAT, uint32_t(AL.MiniFatSectors));
    le::Put32(h + HDR_FIRST_DIFAT, AL.NumDifat ? uint32_t(AL.DifatStart) : ENDOFCHAIN);
    le::Put32(h + HDR_NUM_DIFAT, uint32_t(AL.NumDifat));
    for (uint32_t k = 0; k < HEADER_DIFAT; ++k)
        le::Put32(h + HDR_DIFAT + 4 * k, k < AL.NumFat ? uint32_t(AL.FatStart + k) : FREESECT);
    AW.Put(h, sizeof h);
}

// One entry per slot, then free entries to the end of the last directory sector.
void WriteDirectory(Writer &AW, const std::vector<Slot> &ASlots, const TImageLayout &AL)
{
    constexpr uint32_t ss = V3_SECTOR_SIZE;
    for (const auto &s : ASlots) {
        uint8_t e[DIR_ENTRY] = {};
        const QString &nm = s.N->Name;
        for (qsizetype k = 0; k < nm.size() && k < 31; ++k)
            le::Put16(e + DE_NAME + 2 * k, nm.at(k).unicode());
        le::Put16(e + DE_NAME_LENGTH, uint16_t((std::min<qsizetype>(nm.size(), 31) + 1) * 2));
        e[DE_TYPE] = uint8_t(s.N->Type);
        e[DE_COLOR] = s.Red ? 0 : 1;
        le::Put32(e + DE_LEFT, s.Left);
        le::Put32(e + DE_RIGHT, s.Right);
        le::Put32(e + DE_CHILD, s.Child);
        le::PutGuid(e + DE_CLSID, s.N->Clsid);
        le::Put32(e + DE_STATE_BITS, s.N->StateBits);
        if (s.N->Type == STGTY_STORAGE) {
            le::Put64(e + DE_CREATION_TIME, s.N->CTime);
            le::Put64(e + DE_MODIFIED_TIME, s.N->MTime);
        } else if (s.N->Type == TYPE_ROOT) {
            le::Put64(e + DE_MODIFIED_TIME, s.N->MTime);
        }
        if (s.N->Type != STGTY_STORAGE) {
            le::Put32(e + DE_START_SECTOR, s.Start);
            le::Put32(e + DE_STREAM_SIZE, uint32_t(std::min<uint64_t>(s.Size, UINT32_MAX)));
        }
        AW.Put(e, sizeof e);
    }
    for (uint64_t k = ASlots.size(); k < AL.DirSectors * (ss / DIR_ENTRY); ++k) {
        uint8_t e[DIR_ENTRY] = {};
        le::Put32(e + DE_LEFT, NOSTREAM);
        le::Put32(e + DE_RIGHT, NOSTREAM);
        le::Put32(e + DE_CHILD, NOSTREAM);
        AW.Put(e, sizeof e);
    }
}

// The mini FAT, the FAT, and the DIFAT sectors that list the FAT sectors past the header's 109.
void WriteTables(Writer &AW, const std::vector<uint32_t> &AFat, const std::vector<uint32_t> &AMiniFat,
                 const TImageLayout &AL)
{
    constexpr uint32_t perFat = V3_SECTOR_SIZE / 4;
    for (uint32_t v : AMiniFat)
        AW.Put32(v);
    for (uint32_t v : AFat)
        AW.Put32(v);
    for (uint64_t d = 0; d < AL.NumDifat; ++d) {
        for (uint32_t k = 0; k < perFat - 1; ++k) {
            const uint64_t idx = HEADER_DIFAT + d * (perFat - 1) + k;
            AW.Put32(idx < AL.NumFat ? uint32_t(AL.FatStart + idx) : FREESECT);
        }
        AW.Put32(d + 1 < AL.NumDifat ? uint32_t(AL.DifatStart + d + 1) : ENDOFCHAIN);
    }
}

// The size field is 32 bits in version 3 files (the upper half may hold garbage), 64 in version 4.
uint64_t EntrySize(const uint8_t *AEntry, uint16_t AMajor)
{
    return AMajor == 3 ? uint64_t(le::Get32(AEntry + DE_STREAM_SIZE)) : le::Get64(AEntry + DE_STREAM_SIZE);
}

}

// The header sector with the fields that the rest of the load needs.
struct THeader {
    uint8_t Bytes[HEADER_SIZE];
    uint16_t Major = 0;
    uint32_t NumFat = 0, FirstDir = 0, FirstMiniFat = 0, NumMiniFat = 0, FirstDifat = 0, NumDifat = 0;
};

class File {
public:
    QString Path;
    bool Writable = false;
    int SourceFd = -1;
    int LockFd = -1;
    uint64_t SourceSize = 0;
    uint32_t SectorShift = 9;
    uint32_t SectorCount = 0;
    std::vector<uint32_t> Fat;
    std::vector<uint32_t> MiniFat;
    std::vector<uint32_t> MiniStreamChain;
    uint64_t MiniStreamSize = 0;
    std::vector<uint8_t> Claimed;
    std::vector<uint8_t> MiniClaimed;
    std::shared_ptr<Node> Root;
    bool Dirty = false;
    // Set once the open or create has succeeded; a failed one must not write anything.
    bool Opened = false;
    // Held by a transaction: only the transaction's own commit writes.
    bool Deferred = false;

    ~File()
    {
        if (Opened && Dirty && Writable && !Deferred) {
            try {
                Commit();
            } catch (...) {
                // A destructor cannot report; a failed commit leaves the old file whole.
            }
        }
        if (LockFd != SourceFd)
            filelock::CloseFd(LockFd);
        filelock::CloseFd(SourceFd);
    }

    uint32_t SectorSize() const { return 1u << SectorShift; }

    void NewEmpty()
    {
        Root = std::make_shared<Node>();
        Root->Name = QStringLiteral("Root Entry");
        Root->Type = TYPE_ROOT;
    }

    void Load();
    // The file open at SourceFd: its size, then Load; running out of memory on a huge or
    // damaged file is the storage's own status.
    void LoadSource();
    void Commit();
    uint64_t ReadNode(Node &ANode, uint64_t AOffset, void *ABuffer, uint64_t ACount);
    void Materialize(Node &ANode);
    // ANode's first AKeep bytes stay as they are and ATail follows them (StgStream::KeepFirst).
    void KeepFirst(Node &ANode, uint64_t AKeep, const QByteArray &ATail);
    void DropBase(Node &ANode);
    void EnsureChain(Node &ANode);
    void FollowAllChains(Node &ANode);
    void KeepAsFound(Node &ANode);
    // Writes the image to AFd; a failure names the file being replaced, not its temporary.
    void WriteImage(int AFd);

private:
    void ReadSectors(const std::vector<uint32_t> &AChain, uint64_t AOffset, char *ABuffer, uint64_t ACount);
    void FollowChain(const std::vector<uint32_t> &ATable, uint32_t ALimit, std::vector<uint8_t> &AClaimed,
                     uint32_t AStart, uint64_t AExpected, std::vector<uint32_t> &AOut, const QString &AWhat);
    void ClaimSector(uint32_t ASector, const char *AWhat);
    void FollowStreamChain(Node &ANode);
    THeader ReadHeader();
    void LoadFat(const THeader &AHeader);
    std::vector<char> LoadDirectory(const THeader &AHeader);
    std::shared_ptr<Node> MakeNode(const std::vector<char> &ADir, uint32_t AIndex, uint16_t AMajor);
    void LoadMiniStream(const THeader &AHeader, const uint8_t *ARootEntry);
    void LoadTree(const std::vector<char> &ADir, uint16_t AMajor);
    void WriteStreams(Writer &AW, const std::vector<Slot> &ASlots, const TImageLayout &AL);
};

// Follows a chain through ATable. AExpected is the number of links wanted, or UINT64_MAX to go
// to the end-of-chain mark. Every link is claimed once, so a loop or two chains sharing a
// sector fail instead of running on. AWhat names the chain in the error ("sector chain of the
// directory").
void File::FollowChain(const std::vector<uint32_t> &ATable, uint32_t ALimit, std::vector<uint8_t> &AClaimed,
                       uint32_t AStart, uint64_t AExpected, std::vector<uint32_t> &AOut, const QString &AWhat)
{
    const QString unit = &ATable == &MiniFat ? QStringLiteral("mini sector") : QStringLiteral("sector");
    AOut.clear();
    if (AExpected != UINT64_MAX) {
        if (AExpected > ALimit)
            Corrupt(Path, QStringLiteral("%1 needs %2, more than the %3 there are")
                              .arg(AWhat, Count(AExpected, unit), QString::number(ALimit)));
        AOut.reserve(size_t(AExpected));
    }
    uint32_t s = AStart;
    while (AOut.size() < AExpected) {
        if (s == ENDOFCHAIN && AExpected == UINT64_MAX)
            break;
        if (s >= ALimit || s >= ATable.size() || s > MAXREGSECT) {
            if (s == ENDOFCHAIN)
                Corrupt(Path, QStringLiteral("%1 ends after %2 of %3")
                                  .arg(AWhat, QString::number(AOut.size()), Count(AExpected, unit)));
            if (s == FREESECT)
                Corrupt(Path, QStringLiteral("%1 runs into a free %2 after %3").arg(AWhat, unit, Count(AOut.size(), unit)));
            Corrupt(Path, QStringLiteral("%1 points past the end at %2 %3").arg(AWhat, unit, QString::number(s)));
        }
        if (AClaimed[s >> 3] & (1u << (s & 7))) {
            if (std::find(AOut.begin(), AOut.end(), s) != AOut.end())
                Corrupt(Path, QStringLiteral("%1 loops at %2 %3").arg(AWhat, unit, QString::number(s)));
            Corrupt(Path, QStringLiteral("%1 runs into another chain at %2 %3").arg(AWhat, unit, QString::number(s)));
        }
        AClaimed[s >> 3] |= uint8_t(1u << (s & 7));
        AOut.push_back(s);
        s = ATable[s];
    }
}

void File::ClaimSector(uint32_t ASector, const char *AWhat)
{
    if (ASector >= SectorCount)
        Corrupt(Path, QStringLiteral("%1 sector %2 lies past the file's %3 sectors")
                          .arg(QLatin1String(AWhat)).arg(ASector).arg(SectorCount));
    if (Claimed[ASector >> 3] & (1u << (ASector & 7)))
        Corrupt(Path, QStringLiteral("%1 sector %2 is used twice").arg(QLatin1String(AWhat)).arg(ASector));
    Claimed[ASector >> 3] |= uint8_t(1u << (ASector & 7));
}

// The header's fields, checked against each other and against the file's size; sets the sector
// size and count.
THeader File::ReadHeader()
{
    const QString &name = Path;
    THeader hd;
    uint8_t *h = hd.Bytes;
    const size_t got = filelock::ReadAt(SourceFd, 0, h, sizeof hd.Bytes, name);
    if (got < 8 || std::memcmp(h + HDR_SIGNATURE, kSignature, sizeof kSignature) != 0)
        StgRaise(STG_E_FILEALREADYEXISTS, name);
    if (got < sizeof hd.Bytes)
        BadHeader(name, QStringLiteral("the header is cut short at %1 of %2 bytes").arg(got).arg(HEADER_SIZE));
    hd.Major = le::Get16(h + HDR_MAJOR_VERSION);
    const uint16_t byteOrder = le::Get16(h + HDR_BYTE_ORDER);
    const uint16_t shift = le::Get16(h + HDR_SECTOR_SHIFT);
    const uint16_t miniShift = le::Get16(h + HDR_MINI_SECTOR_SHIFT);
    hd.NumFat = le::Get32(h + HDR_NUM_FAT_SECTORS);
    hd.FirstDir = le::Get32(h + HDR_FIRST_DIR_SECTOR);
    const uint32_t cutoff = le::Get32(h + HDR_MINI_CUTOFF);
    hd.FirstMiniFat = le::Get32(h + HDR_FIRST_MINI_FAT);
    hd.NumMiniFat = le::Get32(h + HDR_NUM_MINI_FAT);
    hd.FirstDifat = le::Get32(h + HDR_FIRST_DIFAT);
    hd.NumDifat = le::Get32(h + HDR_NUM_DIFAT);
    if (byteOrder != BYTE_ORDER_MARK)
        BadHeader(name, QStringLiteral("byte order mark 0x%1 instead of 0xFFFE").arg(byteOrder, 4, 16, QLatin1Char('0')));
    if (!((hd.Major == 3 && shift == V3_SECTOR_SHIFT) || (hd.Major == 4 && shift == V4_SECTOR_SHIFT)))
        BadHeader(name, QStringLiteral("version %1 with sector shift %2").arg(hd.Major).arg(shift));
    if (miniShift != MINI_SHIFT)
        BadHeader(name, QStringLiteral("mini sector shift %1 instead of %2").arg(miniShift).arg(MINI_SHIFT));
    if (cutoff != MINI_CUTOFF)
        BadHeader(name, QStringLiteral("mini stream cutoff %1 instead of %2").arg(cutoff).arg(MINI_CUTOFF));
    SectorShift = shift;
    const uint32_t ss = SectorSize();
    if (SourceSize < ss)
        BadHeader(name, QStringLiteral("the file of %1 bytes is shorter than its %2-byte header sector").arg(SourceSize).arg(ss));
    // A last sector cut short still counts; its missing bytes read as zeros.
    SectorCount = uint32_t(std::min<uint64_t>(CeilDiv(SourceSize - ss, ss), MAXREGSECT + 1ULL));
    if (hd.NumFat == 0 || hd.NumFat > SectorCount)
        BadHeader(name, QStringLiteral("%1 FAT sectors in a file of %2 sectors").arg(hd.NumFat).arg(SectorCount));
    if (hd.NumDifat > SectorCount)
        BadHeader(name, QStringLiteral("%1 DIFAT sectors in a file of %2 sectors").arg(hd.NumDifat).arg(SectorCount));
    if (hd.NumMiniFat > SectorCount)
        BadHeader(name, QStringLiteral("%1 mini FAT sectors in a file of %2 sectors").arg(hd.NumMiniFat).arg(SectorCount));
    if (hd.FirstDir >= SectorCount)
        BadHeader(name, QStringLiteral("the directory starts at sector %1, past the file's %2 sectors")
                            .arg(hd.FirstDir).arg(SectorCount));
    return hd;
}

// The FAT's own sectors: the first 109 in the header, the rest in the DIFAT chain. Then the FAT.
void File::LoadFat(const THeader &AHeader)
{
    const uint32_t ss = SectorSize();
    const uint32_t numFat = AHeader.NumFat;
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(numFat);
    for (uint32_t i = 0; i < HEADER_DIFAT && fatSectors.size() < numFat; ++i)
        fatSectors.push_back(le::Get32(AHeader.Bytes + HDR_DIFAT + 4 * i));
    const uint32_t perDifat = ss / 4 - 1;
    std::vector<uint8_t> sector(ss);
    uint32_t difat = AHeader.FirstDifat;
    uint32_t difatSeen = 0;
    while (fatSectors.size() < numFat) {
        if (difat == ENDOFCHAIN || difat == FREESECT || difatSeen >= AHeader.NumDifat)
            Corrupt(Path, QStringLiteral("the DIFAT ends after %1, which list %2 of the %3 FAT sectors")
                              .arg(Count(difatSeen, QStringLiteral("sector"))).arg(fatSectors.size()).arg(numFat));
        ClaimSector(difat, "DIFAT");
        ++difatSeen;
        filelock::ReadAt(SourceFd, uint64_t(difat + 1) << SectorShift, sector.data(), ss, Path);
        for (uint32_t i = 0; i < perDifat && fatSectors.size() < numFat; ++i)
            fatSectors.push_back(le::Get32(sector.data() + 4 * i));
        difat = le::Get32(sector.data() + 4 * perDifat);
    }
    const uint32_t perFat = ss / 4;
    Fat.assign(size_t(numFat) * perFat, FREESECT);
    std::vector<uint8_t> fatBytes;
    for (size_t i = 0; i < fatSectors.size();) {
        // Read runs of neighbouring FAT sectors at once.
        size_t j = i + 1;
        while (j < fatSectors.size() && fatSectors[j] == fatSectors[j - 1] + 1 && j - i < 1024)
            ++j;
        for (size_t k = i; k < j; ++k)
            ClaimSector(fatSectors[k], "FAT");
        fatBytes.assign((j - i) * ss, 0);
        filelock::ReadAt(SourceFd, uint64_t(fatSectors[i] + 1) << SectorShift, fatBytes.data(), fatBytes.size(), Path);
        for (size_t k = 0; k < (j - i) * perFat; ++k)
            Fat[i * perFat + k] = le::Get32(fatBytes.data() + 4 * k);
        i = j;
    }
}

// The directory's sectors, read whole; it holds at least one entry.
std::vector<char> File::LoadDirectory(const THeader &AHeader)
{
    std::vector<uint32_t> dirChain;
    FollowChain(Fat, SectorCount, Claimed, AHeader.FirstDir, UINT64_MAX, dirChain,
                QStringLiteral("sector chain of the directory"));
    std::vector<char> dir(dirChain.size() * size_t(SectorSize()));
    ReadSectors(dirChain, 0, dir.data(), dir.size());
    if (dir.size() < DIR_ENTRY)
        Corrupt(Path, QStringLiteral("the directory holds no entry"));
    return dir;
}

std::shared_ptr<Node> File::MakeNode(const std::vector<char> &ADir, uint32_t AIndex, uint16_t AMajor)
{
    const uint8_t *e = reinterpret_cast<const uint8_t *>(ADir.data()) + size_t(AIndex) * DIR_ENTRY;
    auto n = std::make_shared<Node>();
    const uint16_t nameBytes = le::Get16(e + DE_NAME_LENGTH);
    if (nameBytes > 64 || (nameBytes & 1))
        Corrupt(Path, QStringLiteral("directory entry %1 has a name of %2 bytes").arg(AIndex).arg(nameBytes));
    QString text;
    for (uint32_t k = 0; k + 1 < nameBytes / 2u; ++k) {
        const char16_t c = le::Get16(e + DE_NAME + 2 * k);
        if (c == 0)
            break;
        text += QChar(c);
    }
    n->Name = text;
    n->Type = e[DE_TYPE];
    n->Clsid = le::GetGuid(e + DE_CLSID);
    n->StateBits = le::Get32(e + DE_STATE_BITS);
    n->CTime = le::Get64(e + DE_CREATION_TIME);
    n->MTime = le::Get64(e + DE_MODIFIED_TIME);
    if (n->Type == STGTY_STREAM) {
        n->Size = EntrySize(e, AMajor);
        n->Start = le::Get32(e + DE_START_SECTOR);
        n->Mini = n->Size < MINI_CUTOFF;
        n->InMemory = n->Size == 0;
    }
    return n;
}

// The root entry holds the mini stream; the mini FAT has a chain of its own.
void File::LoadMiniStream(const THeader &AHeader, const uint8_t *ARootEntry)
{
    const uint32_t ss = SectorSize();
    MiniStreamSize = EntrySize(ARootEntry, AHeader.Major);
    if (MiniStreamSize > 0)
        FollowChain(Fat, SectorCount, Claimed, le::Get32(ARootEntry + DE_START_SECTOR), CeilDiv(MiniStreamSize, ss),
                    MiniStreamChain, QStringLiteral("sector chain of the mini stream"));
    const uint32_t miniCount = uint32_t(std::min<uint64_t>(CeilDiv(MiniStreamSize, MINI_SIZE), MAXREGSECT + 1ULL));
    MiniClaimed.assign(CeilDiv(miniCount, 8), 0);
    if (AHeader.NumMiniFat > 0) {
        std::vector<uint32_t> miniFatChain;
        FollowChain(Fat, SectorCount, Claimed, AHeader.FirstMiniFat, AHeader.NumMiniFat, miniFatChain,
                    QStringLiteral("sector chain of the mini FAT"));
        std::vector<char> bytes(size_t(AHeader.NumMiniFat) * ss);
        ReadSectors(miniFatChain, 0, bytes.data(), bytes.size());
        MiniFat.resize(bytes.size() / 4);
        for (size_t k = 0; k < MiniFat.size(); ++k)
            MiniFat[k] = le::Get32(bytes.data() + 4 * k);
    }
}

// Walks the tree of every storage from the root; each entry may be reached once.
void File::LoadTree(const std::vector<char> &ADir, uint16_t AMajor)
{
    const uint32_t entryCount = uint32_t(ADir.size() / DIR_ENTRY);
    auto entry = [&](uint32_t i) { return reinterpret_cast<const uint8_t *>(ADir.data()) + size_t(i) * DIR_ENTRY; };
    std::vector<uint8_t> seen(entryCount, 0);
    seen[0] = 1;
    std::vector<std::pair<uint32_t, Node *>> pending;  // sibling-tree roots with their storage
    pending.emplace_back(le::Get32(entry(0) + DE_CHILD), Root.get());
    std::vector<uint32_t> stack;
    while (!pending.empty()) {
        auto [top, owner] = pending.back();
        pending.pop_back();
        stack.assign(1, top);
        while (!stack.empty()) {
            const uint32_t i = stack.back();
            stack.pop_back();
            if (i == NOSTREAM)
                continue;
            if (i >= entryCount)
                Corrupt(Path, QStringLiteral("the directory tree links to entry %1 of %2").arg(i).arg(entryCount));
            if (seen[i])
                Corrupt(Path, QStringLiteral("the directory tree reaches entry %1 twice").arg(i));
            seen[i] = 1;
            const uint8_t *e = entry(i);
            if (e[DE_TYPE] != STGTY_STORAGE && e[DE_TYPE] != STGTY_STREAM)
                Corrupt(Path, QStringLiteral("directory entry %1 in the tree has type %2").arg(i).arg(e[DE_TYPE]));
            auto n = MakeNode(ADir, i, AMajor);
            n->Parent = owner;
            owner->Children.push_back(n);
            stack.push_back(le::Get32(e + DE_LEFT));
            stack.push_back(le::Get32(e + DE_RIGHT));
            if (n->Type == STGTY_STORAGE)
                pending.emplace_back(le::Get32(e + DE_CHILD), n.get());
        }
    }
}

void File::LoadSource()
{
    struct stat st {};
    ::fstat(SourceFd, &st);
    SourceSize = uint64_t(st.st_size);
    try {
        Load();
        FollowAllChains(*Root);
    } catch (const std::bad_alloc &) {
        StgRaise(STG_E_INSUFFICIENTMEMORY, Path);
    }
}

void File::Load()
{
    const THeader header = ReadHeader();
    Claimed.assign(CeilDiv(SectorCount, 8), 0);
    LoadFat(header);
    const std::vector<char> dir = LoadDirectory(header);
    const auto *rootEntry = reinterpret_cast<const uint8_t *>(dir.data());
    if (rootEntry[DE_TYPE] != TYPE_ROOT)
        Corrupt(Path, QStringLiteral("directory entry 0 has type %1, not the root's").arg(rootEntry[DE_TYPE]));
    Root = MakeNode(dir, 0, header.Major);
    Root->Type = TYPE_ROOT;
    Root->Name = QStringLiteral("Root Entry");
    LoadMiniStream(header, rootEntry);
    LoadTree(dir, header.Major);
}

void File::ReadSectors(const std::vector<uint32_t> &AChain, uint64_t AOffset, char *ABuffer, uint64_t ACount)
{
    const uint32_t ss = SectorSize();
    while (ACount > 0) {
        const size_t idx = size_t(AOffset >> SectorShift);
        const uint32_t within = uint32_t(AOffset & (ss - 1));
        if (idx >= AChain.size())
            Corrupt(Path, QStringLiteral("a read at byte %1 runs past a chain of %2 sectors").arg(AOffset).arg(AChain.size()));
        // Gather neighbouring sectors into one read.
        size_t end = idx + 1;
        uint64_t run = ss - within;
        while (run < ACount && end < AChain.size() && AChain[end] == AChain[end - 1] + 1) {
            ++end;
            run += ss;
        }
        const uint64_t n = std::min(run, ACount);
        const uint64_t at = (uint64_t(AChain[idx]) + 1) * ss + within;
        const size_t got = filelock::ReadAt(SourceFd, at, ABuffer, size_t(n), Path);
        if (got < n)
            std::memset(ABuffer + got, 0, size_t(n - got));
        ABuffer += n;
        AOffset += n;
        ACount -= n;
    }
}

void File::EnsureChain(Node &ANode)
{
    if (ANode.ChainReady || ANode.InMemory)
        return;
    if (!ANode.Damage.isEmpty())
        throw EPlatformError(STG_E_DOCFILECORRUPT, ANode.Damage);
    try {
        FollowStreamChain(ANode);
    } catch (const EPlatformError &e) {
        ANode.Damage = e.Message();
        throw;
    }
    ANode.ChainReady = true;
}

// Every stream's chain once, in directory order, so that which of two streams that share a
// sector is the damaged one does not depend on which a caller read first.
void File::FollowAllChains(Node &ANode)
{
    for (const auto &c : ANode.Children) {
        if (c->IsStorage()) {
            FollowAllChains(*c);
            continue;
        }
        try {
            EnsureChain(*c);
        } catch (const EPlatformError &) {
            // Kept in the node: raised again when the stream is read.
        }
    }
}

void File::FollowStreamChain(Node &ANode)
{
    if (ANode.Mini) {
        const uint32_t miniCount = uint32_t(std::min<uint64_t>(CeilDiv(MiniStreamSize, MINI_SIZE), MAXREGSECT + 1ULL));
        FollowChain(MiniFat, miniCount, MiniClaimed, ANode.Start, CeilDiv(ANode.Size, MINI_SIZE), ANode.Chain,
                    QStringLiteral("mini sector chain of ") + ElementText(ANode));
    } else {
        FollowChain(Fat, SectorCount, Claimed, ANode.Start, CeilDiv(ANode.Size, SectorSize()), ANode.Chain,
                    QStringLiteral("sector chain of ") + ElementText(ANode));
    }
}

uint64_t File::ReadNode(Node &ANode, uint64_t AOffset, void *ABuffer, uint64_t ACount)
{
    if (AOffset >= ANode.Size)
        return 0;
    ACount = std::min(ACount, ANode.Size - AOffset);
    if (ACount == 0)
        return 0;
    if (ANode.InMemory) {
        char *out = static_cast<char *>(ABuffer);
        uint64_t left = ACount;
        if (AOffset < ANode.BaseBytes) {
            const uint64_t n = std::min(left, ANode.BaseBytes - AOffset);
            ReadSectors(ANode.BaseChain, AOffset, out, n);
            out += n;
            AOffset += n;
            left -= n;
        }
        if (left > 0)
            std::memcpy(out, ANode.Data.constData() + (AOffset - ANode.BaseBytes), size_t(left));
        return ACount;
    }
    EnsureChain(ANode);
    if (!ANode.Mini) {
        ReadSectors(ANode.Chain, AOffset, static_cast<char *>(ABuffer), ACount);
        return ACount;
    }
    char *out = static_cast<char *>(ABuffer);
    uint64_t left = ACount;
    while (left > 0) {
        const size_t first = size_t(AOffset >> MINI_SHIFT);
        const uint32_t m = ANode.Chain[first];
        const uint32_t within = uint32_t(AOffset & (MINI_SIZE - 1));
        // Neighbouring mini sectors are read together.
        size_t last = first;
        while ((uint64_t(last - first) + 1) * MINI_SIZE - within < left && last + 1 < ANode.Chain.size() &&
               ANode.Chain[last + 1] == ANode.Chain[last] + 1)
            ++last;
        uint64_t n = std::min<uint64_t>((uint64_t(last - first) + 1) * MINI_SIZE - within, left);
        const uint64_t at = (uint64_t(m) << MINI_SHIFT) + within;
        // A run past the mini stream is taken a sector at a time, so that the error names the sector.
        if (at + n > uint64_t(MiniStreamChain.size()) * SectorSize())
            n = std::min<uint64_t>(MINI_SIZE - within, left);
        if (at + n > uint64_t(MiniStreamChain.size()) * SectorSize())
            Corrupt(Path, QStringLiteral("%1 lies in mini sector %2, past the mini stream's %3 bytes")
                              .arg(ElementText(ANode), QString::number(m),
                                   QString::number(uint64_t(MiniStreamChain.size()) * SectorSize())));
        ReadSectors(MiniStreamChain, at, out, n);
        out += n;
        AOffset += n;
        left -= n;
    }
    return ACount;
}

// The chain as far as it goes (to its end mark, a loop, a sector past the file, or the sectors
// the size needs), without claiming: what a damaged stream holds, to be copied unchanged.
void File::KeepAsFound(Node &ANode)
{
    if (ANode.InMemory || ANode.Verbatim)
        return;
    try {
        EnsureChain(ANode);
        return;
    } catch (const EPlatformError &) {
        // Damaged: kept below.
    }
    const std::vector<uint32_t> &table = ANode.Mini ? MiniFat : Fat;
    const uint32_t unit = ANode.Mini ? MINI_SIZE : SectorSize();
    const uint64_t limit = ANode.Mini ? uint64_t(MiniStreamChain.size()) * SectorSize() / MINI_SIZE : SectorCount;
    const uint64_t wanted = CeilDiv(ANode.Size, unit);
    std::vector<uint8_t> seen(size_t(CeilDiv(limit, 8)), 0);
    ANode.Kept.clear();
    for (uint32_t s = ANode.Start; ANode.Kept.size() < wanted && s < limit && s < table.size();) {
        if (seen[s >> 3] & (1u << (s & 7)))
            break;
        seen[s >> 3] |= uint8_t(1u << (s & 7));
        ANode.Kept.push_back(s);
        s = table[s];
    }
    ANode.KeptBytes = std::min<uint64_t>(uint64_t(ANode.Kept.size()) * unit, ANode.Size);
    ANode.Verbatim = true;
}

void File::Materialize(Node &ANode)
{
    if (ANode.InMemory && ANode.BaseBytes == 0)
        return;
    // The chain first: a damaged size must fail here, not ask for memory the file cannot back.
    EnsureChain(ANode);
    QByteArray data;
    try {
        data.resize(qsizetype(ANode.Size));
    } catch (const std::bad_alloc &) {
        StgRaise(STG_E_INSUFFICIENTMEMORY, Path);
    }
    ReadNode(ANode, 0, data.data(), ANode.Size);
    ANode.Data = std::move(data);
    ANode.InMemory = true;
    ANode.Chain.clear();
    ANode.Chain.shrink_to_fit();
    DropBase(ANode);
}

void File::KeepFirst(Node &ANode, uint64_t AKeep, const QByteArray &ATail)
{
    if (AKeep > ANode.Size)
        StgRaise(STG_E_INVALIDPARAMETER, ANode.Name);
    if (AKeep + uint64_t(ATail.size()) > MAX_STREAM)
        StgRaise(STG_E_DOCFILETOOLARGE, ANode.Name);
    Dirty = true;
    if (!ANode.InMemory) {
        // A damaged chain raises here: what it holds cannot be kept.
        EnsureChain(ANode);
        if (!ANode.Mini && AKeep > 0) {
            // The kept bytes stay in the old file; the chain that finds them goes with them.
            ANode.BaseChain = std::move(ANode.Chain);
            ANode.BaseBytes = AKeep;
            ANode.Chain.clear();
            ANode.ChainReady = false;
            ANode.InMemory = true;
            ANode.Data = ATail;
            ANode.Size = AKeep + uint64_t(ATail.size());
            return;
        }
        Materialize(ANode);
    }
    if (AKeep <= ANode.BaseBytes) {
        ANode.BaseBytes = AKeep;
        ANode.Data = ATail;
    } else {
        QByteArray data = ANode.Data.left(qsizetype(AKeep - ANode.BaseBytes));
        data.append(ATail);
        ANode.Data = std::move(data);
    }
    if (ANode.BaseBytes == 0)
        DropBase(ANode);
    ANode.Size = AKeep + uint64_t(ATail.size());
}

void File::DropBase(Node &ANode)
{
    ANode.BaseBytes = 0;
    ANode.BaseChain.clear();
    ANode.BaseChain.shrink_to_fit();
}

// Stream data, straight from memory or copied from the old file in large pieces: the big
// streams in sectors, then the small ones in mini sectors, which make up the mini stream.
void File::WriteStreams(Writer &AW, const std::vector<Slot> &ASlots, const TImageLayout &AL)
{
    constexpr uint32_t ss = V3_SECTOR_SIZE;
    std::vector<char> copy;
    auto putKept = [&](Node &ANode, uint64_t AUnit) {
        const uint32_t unit = ANode.Mini ? MINI_SIZE : SectorSize();
        std::vector<char> piece(unit);
        uint64_t left = ANode.KeptBytes;
        for (const uint32_t k : ANode.Kept) {
            const uint64_t n = std::min<uint64_t>(unit, left);
            if (ANode.Mini)
                ReadSectors(MiniStreamChain, uint64_t(k) << MINI_SHIFT, piece.data(), n);
            else
                ReadSectors(std::vector<uint32_t>{k}, 0, piece.data(), n);
            AW.Put(piece.data(), size_t(n));
            left -= n;
        }
        AW.Zeros(size_t(CeilDiv(ANode.KeptBytes, AUnit) * AUnit - ANode.KeptBytes));
    };
    // The first ABytes bytes along AChain of the old file: runs of neighbouring sectors copied
    // by the kernel; what it does not copy (a source cut short, a file system that cannot) is
    // read and written here.
    auto putChain = [&](const std::vector<uint32_t> &AChain, uint64_t ABytes, bool AMini) {
        uint64_t at = 0;
        if (!AMini) {
            const uint32_t sectorSize = SectorSize();
            for (size_t i = 0; i < AChain.size() && at < ABytes;) {
                size_t j = i + 1;
                while (j < AChain.size() && AChain[j] == AChain[j - 1] + 1)
                    ++j;
                const uint64_t n = std::min<uint64_t>(uint64_t(j - i) * sectorSize, ABytes - at);
                const uint64_t done = AW.Copy(SourceFd, (uint64_t(AChain[i]) + 1) << SectorShift, n);
                at += done;
                if (done < n)
                    break;
                i = j;
            }
        }
        return at;
    };
    auto putRead = [&](Node &ANode, uint64_t AFrom, uint64_t ATo) {
        // Pieces of up to 4 MB; a small stream needs no more than its own size.
        const size_t want = size_t(std::min<uint64_t>(4 << 20, ATo - AFrom));
        if (copy.size() < want)
            copy.resize(want);
        for (uint64_t at = AFrom; at < ATo;) {
            const uint64_t n = std::min<uint64_t>(copy.size(), ATo - at);
            ReadNode(ANode, at, copy.data(), n);
            AW.Put(copy.data(), size_t(n));
            at += n;
        }
    };
    auto putStream = [&](Node &ANode, uint64_t AUnit) {
        if (ANode.Verbatim) {
            putKept(ANode, AUnit);
            return;
        }
        if (ANode.InMemory) {
            if (ANode.BaseBytes > 0)
                putRead(ANode, putChain(ANode.BaseChain, ANode.BaseBytes, false), ANode.BaseBytes);
            AW.Put(ANode.Data.constData(), size_t(ANode.Size - ANode.BaseBytes));
        } else {
            putRead(ANode, putChain(ANode.Chain, ANode.Size, ANode.Mini), ANode.Size);
        }
        AW.Zeros(size_t(CeilDiv(ANode.Size, AUnit) * AUnit - ANode.Size));
    };
    for (const auto &s : ASlots)
        if (s.N->Type == STGTY_STREAM && s.Size >= MINI_CUTOFF)
            putStream(*s.N, ss);
    for (const auto &s : ASlots)
        if (s.N->Type == STGTY_STREAM && s.Size > 0 && s.Size < MINI_CUTOFF)
            putStream(*s.N, MINI_SIZE);
    AW.Zeros(size_t(AL.MiniSectors * ss - AL.MiniBytes));
}

void File::WriteImage(int AFd)
{
    std::vector<Slot> slots = DirectorySlots(Root.get());
    if (slots.size() > MAXREGSECT)
        StgRaise(STG_E_DOCFILETOOLARGE, Path);
    // An unchanged stream is copied from the old file, so its chain is checked first: a damaged
    // size fails here, before a FAT is laid out (and allocated) for what the old file cannot hold.
    for (auto &s : slots)
        if (s.N->Type == STGTY_STREAM && !s.N->InMemory && !s.N->Verbatim)
            EnsureChain(*s.N);
    const TImageLayout layout = LayOut(slots, Path);
    std::vector<uint32_t> fat, miniFat;
    BuildTables(slots, layout, fat, miniFat);
    Writer w(AFd, Path);
    WriteHeader(w, layout);
    WriteStreams(w, slots, layout);
    WriteDirectory(w, slots, layout);
    WriteTables(w, fat, miniFat, layout);
    w.Flush();
}

std::atomic<uint64_t> gWholeFileWrites{0};

void File::Commit()
{
    if (!Writable || !Dirty || Deferred)
        return;
    QString temp;
    const int fd = filelock::CreateLockedTemp(Path, temp);
    try {
        ++gWholeFileWrites;
        WriteImage(fd);
        filelock::ReplaceWith(fd, temp, Path);
    } catch (...) {
        ::unlink(QFile::encodeName(temp).constData());
        filelock::CloseFd(fd);
        throw;
    }
    // The new file now holds the lock for the path; unchanged streams are still read from the
    // old one, which stays open.
    if (LockFd != SourceFd)
        filelock::CloseFd(LockFd);
    LockFd = fd;
    Dirty = false;
}

}

using cfb::File;
using cfb::Node;

namespace {

struct CodeText {
    uint32_t Code;
    const char *Text;
};

// The system's messages; "%1" stands for the file or element name.
const CodeText kMessages[] = {
    {STG_E_INVALIDFUNCTION, "Unable to perform requested operation."},
    {STG_E_FILENOTFOUND, "%1 could not be found."},
    {STG_E_PATHNOTFOUND, "The path %1 could not be found."},
    {STG_E_TOOMANYOPENFILES, "There are insufficient resources to open another file."},
    {STG_E_ACCESSDENIED, "Access Denied."},
    {STG_E_INSUFFICIENTMEMORY, "There is insufficient memory available to complete operation."},
    {STG_E_SEEKERROR, "An error occurred during a seek operation."},
    {STG_E_WRITEFAULT, "A disk error occurred during a write operation."},
    {STG_E_READFAULT, "A disk error occurred during a read operation."},
    {STG_E_SHAREVIOLATION, "A share violation has occurred."},
    {STG_E_LOCKVIOLATION, "A lock violation has occurred."},
    {STG_E_FILEALREADYEXISTS, "%1 already exists."},
    {STG_E_INVALIDPARAMETER, "Invalid parameter error."},
    {STG_E_MEDIUMFULL, "There is insufficient disk space to complete operation."},
    {0x800300F0, "Illegal write of non-simple property to simple property set."},
    {STG_E_INVALIDHEADER, "The file %1 is not a valid compound file."},
    {STG_E_INVALIDNAME, "The name %1 is not valid."},
    {STG_E_UNKNOWN, "An unexpected error occurred."},
    {STG_E_UNIMPLEMENTEDFUNCTION, "That function is not implemented."},
    {STG_E_INVALIDFLAG, "Invalid flag error."},
    {STG_E_REVERTED, "Attempted to use an object that has ceased to exist."},
    {STG_E_DOCFILECORRUPT, "The compound file %1 is corrupt."},
    {STG_E_DOCFILETOOLARGE, "The compound file is too large for the current implementation."},
};

uint32_t AccessOf(uint32_t AMode)
{
    return AMode & 3;
}

bool CanWriteMode(uint32_t AMode)
{
    return AccessOf(AMode) == STGM_WRITE || AccessOf(AMode) == STGM_READWRITE;
}

void CheckAccessBits(uint32_t AMode)
{
    if (AccessOf(AMode) == 3)
        StgRaise(STG_E_INVALIDFLAG);
}

// Elements inside a file are opened with exclusive sharing only.
void CheckChildMode(uint32_t AMode, bool AParentWritable)
{
    CheckAccessBits(AMode);
    if ((AMode & 0x70) != STGM_SHARE_EXCLUSIVE)
        StgRaise(STG_E_INVALIDFLAG);
    if (CanWriteMode(AMode) && !AParentWritable)
        StgRaise(STG_E_ACCESSDENIED);
}

std::shared_ptr<Node> FindChild(const Node &AParent, const QString &AName)
{
    for (const auto &c : AParent.Children)
        if (cfb::CompareNames(c->Name, AName) == 0)
            return c;
    return nullptr;
}

STATSTG StatOf(const Node &ANode, uint32_t AStatFlag, uint32_t AMode)
{
    STATSTG s;
    if (!(AStatFlag & STATFLAG_NONAME))
        s.pwcsName = ANode.Name;
    s.type = ANode.Type == cfb::TYPE_ROOT ? STGTY_STORAGE : ANode.Type;
    s.cbSize = ANode.Type == STGTY_STREAM ? ANode.Size : 0;
    s.mtime = ANode.MTime;
    s.ctime = ANode.CTime;
    s.grfMode = AMode;
    s.clsid = ANode.Clsid;
    s.grfStateBits = ANode.StateBits;
    return s;
}

filelock::TLock LockFor(uint32_t AMode)
{
    switch (AMode & 0x70) {
    case STGM_SHARE_DENY_WRITE:
        return CanWriteMode(AMode) ? filelock::TLock::Exclusive : filelock::TLock::Shared;
    case STGM_SHARE_DENY_NONE:
    case 0:
        if (CanWriteMode(AMode))
            StgRaise(STG_E_INVALIDFLAG);
        return filelock::TLock::None;
    default:
        return filelock::TLock::Exclusive;
    }
}

}

QString StgErrorMessage(uint32_t ACode, const QString &AName)
{
    QString text;
    for (const auto &m : kMessages)
        if (m.Code == ACode)
            text = QString::fromLatin1(m.Text);
    if (text.isEmpty())
        text = QStringLiteral("Error %1.").arg(ACode, 8, 16, QLatin1Char('0'));
    if (AName.isEmpty()) {
        text.replace(QStringLiteral("The file %1 "), QStringLiteral("The file "));
        text.replace(QStringLiteral("The compound file %1 "), QStringLiteral("The compound file "));
        text.replace(QStringLiteral("The name %1 "), QStringLiteral("The name "));
        text.replace(QStringLiteral("The path %1 "), QStringLiteral("The path "));
        text.replace(QStringLiteral("%1 "), QStringLiteral("The item "));
    } else {
        text.replace(QStringLiteral("%1"), AName);
    }
    return text;
}

void StgRaise(uint32_t ACode, const QString &AName)
{
    throw EPlatformError(ACode, StgErrorMessage(ACode, AName));
}

// --- file-level functions -------------------------------------------------------------------

bool StgIsStorageFile(const QString &AFilename)
{
    if (StgTransaction::Holding(AFilename))
        return true;
    try {
        const int fd = filelock::OpenLocked(AFilename, false, filelock::TLock::None);
        uint8_t h[cfb::HEADER_SIZE];
        size_t got = 0;
        struct stat st {};
        ::fstat(fd, &st);
        try {
            got = filelock::ReadAt(fd, 0, h, sizeof h, AFilename);
        } catch (const EPlatformError &) {
            // Unreadable: got stays 0, and the answer is "not a storage file".
        }
        filelock::CloseFd(fd);
        if (got < sizeof h || std::memcmp(h + cfb::HDR_SIGNATURE, cfb::kSignature, sizeof cfb::kSignature) != 0)
            return false;
        const uint16_t major = le::Get16(h + cfb::HDR_MAJOR_VERSION);
        const uint16_t shift = le::Get16(h + cfb::HDR_SECTOR_SHIFT);
        if (le::Get16(h + cfb::HDR_BYTE_ORDER) != cfb::BYTE_ORDER_MARK ||
            !((major == 3 && shift == cfb::V3_SECTOR_SHIFT) || (major == 4 && shift == cfb::V4_SECTOR_SHIFT)) ||
            le::Get16(h + cfb::HDR_MINI_SECTOR_SHIFT) != cfb::MINI_SHIFT || le::Get32(h + cfb::HDR_MINI_CUTOFF) != cfb::MINI_CUTOFF)
            return false;
        const uint64_t ss = 1u << shift;
        if (uint64_t(st.st_size) < ss)
            return false;
        const uint64_t sectors = cfb::CeilDiv(uint64_t(st.st_size) - ss, ss);
        const uint32_t numFat = le::Get32(h + cfb::HDR_NUM_FAT_SECTORS);
        return numFat > 0 && numFat <= sectors && le::Get32(h + cfb::HDR_FIRST_DIR_SECTOR) < sectors;
    } catch (const EPlatformError &) {
        return false;
    }
}

namespace {

// The kernel's bound on the links of one path.
constexpr int kMaxLinkHops = 40;

// Where a chain of symbolic links from AFilename ends, walked hop by hop as the kernel does, so
// that the walk ends: at the kernel's 40 hops, or at a name that does not exist (the file a
// writer then creates). With AWriting every hop obeys the link rule. A hop that may not be taken
// sets AProblem (in words) and gives an empty path.
QString FollowLinks(const QString &AFilename, bool AWriting, QString &AProblem, uint32_t &ACode)
{
    QString path = AFilename;
    for (int hop = 0; QFileInfo(path).isSymLink(); ++hop) {
        if (hop == kMaxLinkHops) {
            ACode = STG_E_PATHNOTFOUND;
            AProblem = QStringLiteral("it is a chain of more than %1 symbolic links, which is not followed").arg(kMaxLinkHops);
            return QString();
        }
        if (AWriting && !filelock::LinkFollowAllowed(path)) {
            ACode = STG_E_ACCESSDENIED;
            AProblem = path == AFilename
                           ? QStringLiteral("it is a symbolic link of another user in a shared folder, which is not followed")
                           : QStringLiteral("the link %1 on its way is another user's in a shared folder, which is not followed")
                                 .arg(path);
            return QString();
        }
        const QString target = filelock::LinkTarget(path);
        if (target.isEmpty()) {
            ACode = STG_E_PATHNOTFOUND;
            return QString();
        }
        path = QDir::isAbsolutePath(target) ? target : QFileInfo(path).absolutePath() + QLatin1Char('/') + target;
    }
    return path;
}

// A commit renames a new file into place, which would replace a symbolic link with a plain
// file; the file the chain of links ends at is the one to replace.
QString ResolvedPath(const QString &AFilename, bool AWriting)
{
    QString problem;
    uint32_t code = S_OK;
    const QString path = FollowLinks(AFilename, AWriting, problem, code);
    if (path.isEmpty()) {
        if (problem.isEmpty())
            StgRaise(code, AFilename);
        cfb::Damaged(code, AFilename, problem);
    }
    if (path == AFilename)
        return path;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

thread_local int tReaderWaitMs = -1;

// A reader's open: the lock waited for, as a writer waits.
int OpenLockedWaiting(const QString &APath, filelock::TLock ALock, int AWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
    for (;;) {
        try {
            return filelock::OpenLocked(APath, false, ALock);
        } catch (const EPlatformError &e) {
            if (e.Code() != STG_E_SHAREVIOLATION || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PStorage OpenFile(const QString &AName, uint32_t AMode, bool ACreate)
{
    CheckAccessBits(AMode);
    if (AName.isEmpty())
        StgRaise(STG_E_INVALIDNAME, AName);
    const bool writable = CanWriteMode(AMode);
    if (StgTransaction *t = StgTransaction::Holding(AName))
        return t->OpenRoot(AMode, ACreate);
    const QString path = ResolvedPath(AName, writable);
    const filelock::TLock lock = LockFor(AMode);
    auto file = std::make_shared<File>();
    file->Path = path;
    file->Writable = writable;
    const bool exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    if (ACreate) {
        if (!writable)
            StgRaise(STG_E_INVALIDFLAG, path);
        if (exists && !(AMode & STGM_CREATE))
            StgRaise(STG_E_FILEALREADYEXISTS, path);
        if (!QFileInfo(QFileInfo(path).path()).isDir())
            StgRaise(STG_E_PATHNOTFOUND, path);
        if (!filelock::FolderWritable(path))
            StgRaise(STG_E_ACCESSDENIED, path);
        file->NewEmpty();
        file->Root->OpenCount = 1;
        file->Dirty = true;
        if (exists) {
            // The old contents stay until the first commit replaces them.
            file->SourceFd = filelock::OpenLocked(path, true, lock);
            file->LockFd = file->SourceFd;
        } else {
            // Write the empty file at once so that it exists, locked, like any other.
            file->Commit();
        }
    } else {
        const bool reader = !writable && lock != filelock::TLock::None && tReaderWaitMs >= 0;
        file->SourceFd = reader ? OpenLockedWaiting(path, lock, tReaderWaitMs) : filelock::OpenLocked(path, writable, lock);
        file->LockFd = file->SourceFd;
        if (writable && !filelock::FolderWritable(path))
            StgRaise(STG_E_ACCESSDENIED, path);
        file->LoadSource();
        if (reader)
            filelock::Unlock(file->SourceFd);
        file->Root->OpenCount = 1;
    }
    file->Opened = true;
    auto root = file->Root;
    return std::make_shared<StgStorage>(std::move(file), std::move(root), AMode);
}

}

// --- transactions ----------------------------------------------------------------------------

namespace {

thread_local std::vector<StgTransaction *> tTransactions;

// The file a name stands for, so that every spelling of it meets the same transaction.
QString TransactionKey(const QString &AFilename)
{
    const QFileInfo info(AFilename);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}

StgReaderWait::StgReaderWait(int AWaitMs) : FOuter(tReaderWaitMs)
{
    tReaderWaitMs = AWaitMs;
}

StgReaderWait::~StgReaderWait()
{
    tReaderWaitMs = FOuter;
}

uint64_t StgWholeFileWrites()
{
    return cfb::gWholeFileWrites.load();
}

StgTransaction *StgTransaction::Holding(const QString &AFilename)
{
    if (tTransactions.empty() || AFilename.isEmpty())
        return nullptr;
    const QString key = TransactionKey(AFilename);
    for (StgTransaction *t : tTransactions)
        if (t->FKey == key)
            return t;
    return nullptr;
}

namespace {
// The path a writer of AFilename writes: a link followed when that is allowed, in a folder that
// exists and may be written.
QString WritablePath(const QString &AFilename)
{
    if (AFilename.isEmpty())
        StgRaise(STG_E_INVALIDNAME, AFilename);
    const QString path = ResolvedPath(AFilename, true);
    if (!QFileInfo(QFileInfo(path).path()).isDir())
        StgRaise(STG_E_PATHNOTFOUND, path);
    if (!filelock::FolderWritable(path))
        StgRaise(STG_E_ACCESSDENIED, path);
    return path;
}
} // namespace

QString StgWriteTargetProblem(const QString &AFilename)
{
    QString problem;
    uint32_t code = S_OK;
    const QString path = FollowLinks(AFilename, true, problem, code);
    if (path.isEmpty())
        return problem;
    switch (filelock::KindOf(path)) {
    case filelock::TFileKind::Folder:
        return QStringLiteral("it is a folder");
    case filelock::TFileKind::Fifo:
        return QStringLiteral("it is a FIFO (named pipe), not a file");
    case filelock::TFileKind::Device:
        return QStringLiteral("it is a device, not a file");
    case filelock::TFileKind::Socket:
    case filelock::TFileKind::Other:
        return QStringLiteral("it is not a regular file");
    case filelock::TFileKind::Regular:
        if (!(QFileInfo(path).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)))
            return QStringLiteral("it is read-only");
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
            return QStringLiteral("this user may not write it");
        break;
    case filelock::TFileKind::Missing:
        break;
    }
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return QStringLiteral("its folder does not exist");
    if (!filelock::FolderWritable(path))
        return QStringLiteral("this user may not create files in its folder");
    return QString();
}

void StgCheckWritable(const QString &AFilename)
{
    const QString path = WritablePath(AFilename);
    try {
        filelock::CloseFd(filelock::OpenLocked(path, true, filelock::TLock::None));
    } catch (const EPlatformError &e) {
        if (e.Code() != STG_E_FILENOTFOUND)
            throw;
    }
}

StgTransaction::StgTransaction(const QString &AFilename, int AWaitMs)
{
    if (!AFilename.isEmpty() && Holding(AFilename))
        StgRaise(STG_E_SHAREVIOLATION, AFilename);
    const QString path = WritablePath(AFilename);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
    auto file = std::make_shared<File>();
    file->Path = path;
    file->Writable = true;
    // A name taken by another creator each time is a name that cannot be created (something
    // stands there that does not open): the loop ends.
    for (int lost = 0;;) {
        try {
            file->SourceFd = filelock::OpenLocked(path, true, filelock::TLock::Exclusive);
            break;
        } catch (const EPlatformError &e) {
            if (e.Code() == STG_E_SHAREVIOLATION && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (e.Code() != STG_E_FILENOTFOUND)
                throw;
        }
        // Missing: a new empty file takes the name unless another writer's took it first.
        file->NewEmpty();
        file->Dirty = true;
        QString temp;
        const int fd = filelock::CreateLockedTemp(path, temp);
        try {
            ++cfb::gWholeFileWrites;
            file->WriteImage(fd);
            if (filelock::PublishNew(fd, temp, path)) {
                file->SourceFd = fd;
                file->Dirty = false;
                FCreated = true;
                break;
            }
        } catch (...) {
            ::unlink(QFile::encodeName(temp).constData());
            filelock::CloseFd(fd);
            throw;
        }
        filelock::CloseFd(fd);
        file->Root.reset();
        if (++lost == 16)
            StgRaise(STG_E_SHAREVIOLATION, path);
    }
    file->LockFd = file->SourceFd;
    if (!FCreated)
        file->LoadSource();
    file->Root->OpenCount = 1;
    file->Opened = true;
    file->Deferred = true;
    FFile = std::move(file);
    FKey = TransactionKey(path);
    tTransactions.push_back(this);
}

StgTransaction::~StgTransaction()
{
    std::erase(tTransactions, this);
    if (FDone)
        return;
    // Handles that outlive the transaction must not write what it dropped.
    FFile->Writable = false;
    if (FCreated)
        filelock::RemoveIfSame(FFile->LockFd, FFile->Path);
}

void StgTransaction::Commit()
{
    if (FDone)
        StgRaise(STG_E_REVERTED, FFile->Path);
    FFile->Deferred = false;
    try {
        FFile->Commit();
    } catch (...) {
        FFile->Deferred = true;
        throw;
    }
    FDone = true;
    std::erase(tTransactions, this);
}

PStorage StgTransaction::OpenRoot(uint32_t AMode, bool ACreate)
{
    CheckAccessBits(AMode);
    if (ACreate) {
        if (!(AMode & STGM_CREATE))
            StgRaise(STG_E_FILEALREADYEXISTS, FFile->Path);
        // A new file in place of the old: the image starts empty, and the old file stays on
        // disk until the transaction commits.
        for (const auto &c : FFile->Root->Children)
            if (cfb::AnyOpen(*c))
                StgRaise(STG_E_ACCESSDENIED, FFile->Path);
        for (auto &c : FFile->Root->Children) {
            cfb::MarkRemoved(*c);
            c->Parent = nullptr;
        }
        FFile->Root->Children.clear();
        FFile->Dirty = true;
    }
    ++FFile->Root->OpenCount;
    auto root = FFile->Root;
    return std::make_shared<StgStorage>(FFile, std::move(root), AMode);
}

PStorage StgCreateDocfile(const QString &AFilename, uint32_t AMode)
{
    return OpenFile(AFilename, AMode, true);
}

PStorage StgOpenStorage(const QString &AFilename, uint32_t AMode)
{
    return OpenFile(AFilename, AMode, false);
}

// --- storages -------------------------------------------------------------------------------

StgStorage::StgStorage(std::shared_ptr<File> AFile, std::shared_ptr<Node> ANode, uint32_t AMode)
    : FFile(std::move(AFile)), FNode(std::move(ANode)), FMode(AMode)
{
}

StgStorage::~StgStorage()
{
    if (FNode)
        --FNode->OpenCount;
}

namespace {

void CheckAlive(const Node &ANode)
{
    if (ANode.Removed)
        StgRaise(STG_E_REVERTED);
}

}

// The steps both kinds of new element share: the checks, the replacement of an old element of
// that name (STGM_CREATE), and the node, opened once.
std::shared_ptr<Node> StgStorage::NewChild(const QString &AName, uint32_t AMode, uint32_t AType)
{
    CheckAlive(*FNode);
    cfb::CheckName(AName);
    CheckChildMode(AMode, CanWriteMode(FMode));
    if (!CanWriteMode(AMode))
        StgRaise(STG_E_ACCESSDENIED, AName);
    if (auto old = FindChild(*FNode, AName)) {
        if (!(AMode & STGM_CREATE))
            StgRaise(STG_E_FILEALREADYEXISTS, AName);
        if (cfb::AnyOpen(*old))
            StgRaise(STG_E_ACCESSDENIED, AName);
        DestroyElement(AName);
    }
    auto n = std::make_shared<Node>();
    n->Name = AName;
    n->Type = AType;
    n->Parent = FNode.get();
    FNode->Children.push_back(n);
    FNode->MTime = cfb::FileTimeNow();
    FFile->Dirty = true;
    ++n->OpenCount;
    return n;
}

// An element of this kind that exists and is not open already, opened.
std::shared_ptr<Node> StgStorage::ExistingChild(const QString &AName, uint32_t AMode, uint32_t AType)
{
    CheckAlive(*FNode);
    cfb::CheckName(AName);
    CheckChildMode(AMode, CanWriteMode(FMode));
    auto n = FindChild(*FNode, AName);
    if (!n || n->Type != AType)
        StgRaise(STG_E_FILENOTFOUND, AName);
    if (n->OpenCount > 0)
        StgRaise(STG_E_ACCESSDENIED, AName);
    ++n->OpenCount;
    return n;
}

PStream StgStorage::CreateStream(const QString &AName, uint32_t AMode)
{
    return std::make_shared<StgStream>(FFile, NewChild(AName, AMode, STGTY_STREAM), AMode);
}

PStream StgStorage::OpenStream(const QString &AName, uint32_t AMode)
{
    return std::make_shared<StgStream>(FFile, ExistingChild(AName, AMode, STGTY_STREAM), AMode);
}

PStorage StgStorage::CreateStorage(const QString &AName, uint32_t AMode)
{
    auto n = NewChild(AName, AMode, STGTY_STORAGE);
    // Only storages keep times; a stream's stay zero.
    n->CTime = n->MTime = FNode->MTime;
    return std::make_shared<StgStorage>(FFile, n, AMode);
}

PStorage StgStorage::OpenStorage(const QString &AName, uint32_t AMode)
{
    return std::make_shared<StgStorage>(FFile, ExistingChild(AName, AMode, STGTY_STORAGE), AMode);
}

void StgStorage::DestroyElement(const QString &AName)
{
    CheckAlive(*FNode);
    if (!CanWriteMode(FMode))
        StgRaise(STG_E_ACCESSDENIED, AName);
    auto &kids = FNode->Children;
    for (auto it = kids.begin(); it != kids.end(); ++it) {
        if (cfb::CompareNames((*it)->Name, AName) == 0) {
            // Open handles below it are reverted: every later use fails.
            cfb::MarkRemoved(**it);
            (*it)->Parent = nullptr;
            kids.erase(it);
            FNode->MTime = cfb::FileTimeNow();
            FFile->Dirty = true;
            return;
        }
    }
    StgRaise(STG_E_FILENOTFOUND, AName);
}

void StgStorage::RenameElement(const QString &AOldName, const QString &ANewName)
{
    CheckAlive(*FNode);
    if (!CanWriteMode(FMode))
        StgRaise(STG_E_ACCESSDENIED, AOldName);
    cfb::CheckName(ANewName);
    auto n = FindChild(*FNode, AOldName);
    if (!n)
        StgRaise(STG_E_FILENOTFOUND, AOldName);
    if (auto other = FindChild(*FNode, ANewName); other && other != n)
        StgRaise(STG_E_FILEALREADYEXISTS, ANewName);
    n->Name = ANewName;
    FFile->Dirty = true;
}

uint32_t StgEnumElements::Next(uint32_t ACount, std::vector<STATSTG> &AOut)
{
    uint32_t n = 0;
    while (n < ACount && FNext < FItems.size()) {
        AOut.push_back(FItems[FNext++]);
        ++n;
    }
    return n;
}

PEnumElements StgStorage::EnumElements()
{
    CheckAlive(*FNode);
    std::vector<Node *> kids;
    for (auto &c : FNode->Children)
        kids.push_back(c.get());
    std::sort(kids.begin(), kids.end(), [](Node *a, Node *b) { return cfb::CompareNames(a->Name, b->Name) < 0; });
    std::vector<STATSTG> items;
    items.reserve(kids.size());
    for (Node *k : kids)
        items.push_back(StatOf(*k, STATFLAG_DEFAULT, 0));
    return std::make_shared<StgEnumElements>(std::move(items));
}

STATSTG StgStorage::Stat(uint32_t AStatFlag) const
{
    CheckAlive(*FNode);
    STATSTG s = StatOf(*FNode, AStatFlag, FMode);
    if (FNode->Type == cfb::TYPE_ROOT && !(AStatFlag & STATFLAG_NONAME))
        s.pwcsName = FFile->Path;
    return s;
}

void StgStorage::SetClass(const QUuid &AClsid)
{
    CheckAlive(*FNode);
    if (!CanWriteMode(FMode))
        StgRaise(STG_E_ACCESSDENIED);
    FNode->Clsid = AClsid;
    FFile->Dirty = true;
}

void StgStorage::SetStateBits(uint32_t ABits, uint32_t AMask)
{
    CheckAlive(*FNode);
    if (!CanWriteMode(FMode))
        StgRaise(STG_E_ACCESSDENIED);
    FNode->StateBits = (FNode->StateBits & ~AMask) | (ABits & AMask);
    FFile->Dirty = true;
}

void StgStorage::Commit()
{
    CheckAlive(*FNode);
    if (FNode->Type == cfb::TYPE_ROOT && CanWriteMode(FMode))
        FFile->Commit();
}

// --- streams --------------------------------------------------------------------------------

StgStream::StgStream(std::shared_ptr<File> AFile, std::shared_ptr<Node> ANode, uint32_t AMode)
    : FFile(std::move(AFile)), FNode(std::move(ANode)), FMode(AMode)
{
}

StgStream::~StgStream()
{
    if (FNode)
        --FNode->OpenCount;
}

bool StgStream::CanWrite() const
{
    return CanWriteMode(FMode);
}

uint64_t StgStream::ReadAt(uint64_t AOffset, void *ABuffer, uint64_t ACount)
{
    CheckAlive(*FNode);
    if (AccessOf(FMode) == STGM_WRITE)
        StgRaise(STG_E_ACCESSDENIED, FNode->Name);
    return FFile->ReadNode(*FNode, AOffset, ABuffer, ACount);
}

uint64_t StgStream::Read(void *ABuffer, uint64_t ACount)
{
    const uint64_t n = ReadAt(FPos, ABuffer, ACount);
    FPos += n;
    return n;
}

uint64_t StgStream::Write(const void *ABuffer, uint64_t ACount)
{
    CheckAlive(*FNode);
    if (!CanWrite())
        StgRaise(STG_E_ACCESSDENIED, FNode->Name);
    if (ACount == 0)
        return 0;
    if (FPos + ACount > cfb::MAX_STREAM || FPos + ACount < FPos)
        StgRaise(STG_E_DOCFILETOOLARGE, FNode->Name);
    FFile->Materialize(*FNode);
    const uint64_t end = FPos + ACount;
    const char *p = static_cast<const char *>(ABuffer);
    try {
        // Bytes past the end are appended as they are copied: no zeros written first.
        QByteArray &data = FNode->Data;
        if (FPos > uint64_t(data.size()))
            data.resize(qsizetype(FPos), '\0');
        const qsizetype over = qsizetype(std::min<uint64_t>(uint64_t(data.size()) - FPos, ACount));
        if (over > 0)
            std::memcpy(data.data() + FPos, p, size_t(over));
        data.append(p + over, qsizetype(ACount) - over);
    } catch (const std::bad_alloc &) {
        StgRaise(STG_E_INSUFFICIENTMEMORY, FNode->Name);
    }
    FNode->Size = std::max(FNode->Size, end);
    FPos = end;
    FFile->Dirty = true;
    return ACount;
}

uint64_t StgStream::Seek(int64_t AOffset, uint32_t AOrigin)
{
    CheckAlive(*FNode);
    int64_t base;
    switch (AOrigin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = int64_t(FPos);
        break;
    case STREAM_SEEK_END:
        base = int64_t(FNode->Size);
        break;
    default:
        StgRaise(STG_E_INVALIDFUNCTION);
    }
    const int64_t target = base + AOffset;
    if (target < 0)
        StgRaise(STG_E_INVALIDFUNCTION);
    FPos = uint64_t(target);
    return FPos;
}

void StgStream::SetSize(uint64_t ASize)
{
    CheckAlive(*FNode);
    if (!CanWrite())
        StgRaise(STG_E_ACCESSDENIED, FNode->Name);
    if (ASize > cfb::MAX_STREAM)
        StgRaise(STG_E_DOCFILETOOLARGE, FNode->Name);
    if (ASize == FNode->Size)
        return;
    if (ASize == 0) {
        FNode->Data = QByteArray();
        FNode->InMemory = true;
        FNode->Chain.clear();
        FFile->DropBase(*FNode);
    } else {
        FFile->Materialize(*FNode);
        try {
            FNode->Data.resize(qsizetype(ASize), '\0');
        } catch (const std::bad_alloc &) {
            StgRaise(STG_E_INSUFFICIENTMEMORY, FNode->Name);
        }
    }
    FNode->Size = ASize;
    FFile->Dirty = true;
}

void StgStream::Assign(const QByteArray &ABytes)
{
    CheckAlive(*FNode);
    if (!CanWrite())
        StgRaise(STG_E_ACCESSDENIED, FNode->Name);
    if (uint64_t(ABytes.size()) > cfb::MAX_STREAM)
        StgRaise(STG_E_DOCFILETOOLARGE, FNode->Name);
    FNode->Data = ABytes;
    FNode->Size = uint64_t(ABytes.size());
    FNode->InMemory = true;
    FNode->Chain.clear();
    FFile->DropBase(*FNode);
    FNode->Verbatim = false;
    FNode->Kept.clear();
    FNode->KeptBytes = 0;
    FPos = FNode->Size;
    FFile->Dirty = true;
}

void StgStream::KeepFirst(uint64_t AKeep, const QByteArray &ATail)
{
    CheckAlive(*FNode);
    if (!CanWrite())
        StgRaise(STG_E_ACCESSDENIED, FNode->Name);
    FFile->KeepFirst(*FNode, AKeep, ATail);
    FPos = FNode->Size;
}

void StgStream::KeepAsFound()
{
    CheckAlive(*FNode);
    FFile->KeepAsFound(*FNode);
}

uint64_t StgStream::VerifiedSize()
{
    CheckAlive(*FNode);
    FFile->EnsureChain(*FNode);
    return FNode->Size;
}

STATSTG StgStream::Stat(uint32_t AStatFlag) const
{
    CheckAlive(*FNode);
    return StatOf(*FNode, AStatFlag, FMode);
}

void StgStream::Commit()
{
    CheckAlive(*FNode);
}
