#pragma once
// Compound files (the published compound file binary format, version 3, 512-byte sectors)
// with the storage, stream and property-set operations that structured storage offers.
// Every failure raises EPlatformError with the STG_E_* status and its system message.
#include "platform/Errors.h"
#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <vector>

// Access modes (the platform's flag values).
constexpr uint32_t STGM_READ = 0x00000000;
constexpr uint32_t STGM_WRITE = 0x00000001;
constexpr uint32_t STGM_READWRITE = 0x00000002;
constexpr uint32_t STGM_SHARE_DENY_NONE = 0x00000040;
constexpr uint32_t STGM_SHARE_DENY_READ = 0x00000030;
constexpr uint32_t STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr uint32_t STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr uint32_t STGM_CREATE = 0x00001000;
constexpr uint32_t STGM_FAILIFTHERE = 0x00000000;
constexpr uint32_t STGM_DIRECT = 0x00000000;
constexpr uint32_t STGM_TRANSACTED = 0x00010000;

// Status codes.
constexpr uint32_t S_OK = 0;
constexpr uint32_t STG_E_INVALIDFUNCTION = 0x80030001;
constexpr uint32_t STG_E_FILENOTFOUND = 0x80030002;
constexpr uint32_t STG_E_PATHNOTFOUND = 0x80030003;
constexpr uint32_t STG_E_TOOMANYOPENFILES = 0x80030004;
constexpr uint32_t STG_E_ACCESSDENIED = 0x80030005;
constexpr uint32_t STG_E_INSUFFICIENTMEMORY = 0x80030008;
constexpr uint32_t STG_E_SEEKERROR = 0x80030019;
constexpr uint32_t STG_E_WRITEFAULT = 0x8003001D;
constexpr uint32_t STG_E_READFAULT = 0x8003001E;
constexpr uint32_t STG_E_SHAREVIOLATION = 0x80030020;
constexpr uint32_t STG_E_LOCKVIOLATION = 0x80030021;
constexpr uint32_t STG_E_FILEALREADYEXISTS = 0x80030050;
constexpr uint32_t STG_E_INVALIDPARAMETER = 0x80030057;
constexpr uint32_t STG_E_MEDIUMFULL = 0x80030070;
constexpr uint32_t STG_E_INVALIDHEADER = 0x800300FB;
constexpr uint32_t STG_E_INVALIDNAME = 0x800300FC;
constexpr uint32_t STG_E_UNKNOWN = 0x800300FD;
constexpr uint32_t STG_E_UNIMPLEMENTEDFUNCTION = 0x800300FE;
constexpr uint32_t STG_E_INVALIDFLAG = 0x800300FF;
constexpr uint32_t STG_E_REVERTED = 0x80030102;
constexpr uint32_t STG_E_DOCFILECORRUPT = 0x80030109;
constexpr uint32_t STG_E_DOCFILETOOLARGE = 0x80030111;

// Element types.
constexpr uint32_t STGTY_STORAGE = 1;
constexpr uint32_t STGTY_STREAM = 2;

// Seek origins.
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

constexpr uint32_t STATFLAG_DEFAULT = 0;
constexpr uint32_t STATFLAG_NONAME = 1;

// The system's message text for a status code.
QString StgErrorMessage(uint32_t ACode, const QString &AName = QString());
[[noreturn]] void StgRaise(uint32_t ACode, const QString &AName = QString());

// FILETIME values are 100-ns ticks since 1601-01-01 UTC.
struct STATSTG {
    QString pwcsName;
    uint32_t type = 0;
    uint64_t cbSize = 0;
    uint64_t mtime = 0;
    uint64_t ctime = 0;
    uint64_t atime = 0;
    uint32_t grfMode = 0;
    uint32_t grfLocksSupported = 0;
    QUuid clsid;
    uint32_t grfStateBits = 0;
};

struct STATPROPSETSTG {
    QUuid fmtid;
    QUuid clsid;
    uint32_t grfFlags = 0;
    uint64_t mtime = 0;
    uint64_t ctime = 0;
    uint64_t atime = 0;
    uint32_t dwOSVersion = 0;
};

class StgStorage;
class StgStream;
class StgPropertyStorage;
class StgEnumElements;
using PStorage = std::shared_ptr<StgStorage>;
using PStream = std::shared_ptr<StgStream>;
using PPropertyStorage = std::shared_ptr<StgPropertyStorage>;
using PEnumElements = std::shared_ptr<StgEnumElements>;

namespace cfb {
class File;
struct Node;
}

// True only for an existing file that starts with a sane compound-file header.
bool StgIsStorageFile(const QString &AFilename);
// Creates a file (STGM_CREATE replaces one that exists; without it an existing file fails with
// STG_E_FILEALREADYEXISTS). The old contents stay on disk until the first commit.
PStorage StgCreateDocfile(const QString &AFilename, uint32_t AMode);
// Opens a file. Exclusive sharing holds an advisory lock: a second open, in this process or
// another, fails with STG_E_SHAREVIOLATION.
PStorage StgOpenStorage(const QString &AFilename, uint32_t AMode);

// Raises what a transaction on AFilename would raise before it waits for the lock: a link that
// may not be followed, a missing or unwritable folder, a file that is read-only or not a regular
// file. A lock held elsewhere is not looked at: its holder may be done by the time of the write.
void StgCheckWritable(const QString &AFilename);

// Why a writer may not write AFilename, in words ("it is a folder", "it is read-only", a link
// that is not followed, ...), for a refusal of access; empty when none of these holds.
QString StgWriteTargetProblem(const QString &AFilename);

// One writer's whole read-modify-write of a file, written by one commit. The file's exclusive
// lock is taken first, waiting up to AWaitMs while another writer holds it (then
// STG_E_SHAREVIOLATION), and held to the end. An existing file must be a sound compound file,
// else the open's error is raised and the file is not touched; a missing one is created empty.
// Until the transaction ends, every StgIsStorageFile, StgOpenStorage and StgCreateDocfile of that
// file on this thread works on its one image, and their root commits write nothing. Commit
// writes the file once; a transaction ended without it leaves the file as it was (a file it
// created is removed again).
class StgTransaction {
public:
    StgTransaction(const QString &AFilename, int AWaitMs);
    ~StgTransaction();
    StgTransaction(const StgTransaction &) = delete;
    StgTransaction &operator=(const StgTransaction &) = delete;
    void Commit();
    // True when the file did not exist before.
    bool Created() const { return FCreated; }
    // The transaction of this thread that holds AFilename, or nullptr.
    static StgTransaction *Holding(const QString &AFilename);
    // Internal.
    PStorage OpenRoot(uint32_t AMode, bool ACreate);
private:
    std::shared_ptr<cfb::File> FFile;
    QString FKey;
    bool FCreated = false;
    bool FDone = false;
};

// While one lives, read-only opens on this thread are a reader's: a lock held by a writer is
// waited for up to AWaitMs (then STG_E_SHAREVIOLATION), and it is let go of as soon as the file's
// structure is read. The reader goes on reading the file it opened, which a writer's commit
// (a rename) leaves whole, so that a reader never keeps a writer waiting for long.
class StgReaderWait {
public:
    explicit StgReaderWait(int AWaitMs);
    ~StgReaderWait();
    StgReaderWait(const StgReaderWait &) = delete;
    StgReaderWait &operator=(const StgReaderWait &) = delete;
private:
    int FOuter;
};

// The number of whole images written to disk by this process: a measure of what a save costs.
uint64_t StgWholeFileWrites();

// A storage: the root of a file or a storage inside it. Handles keep the file open.
class StgStorage {
public:
    ~StgStorage();
    StgStorage(const StgStorage &) = delete;
    StgStorage &operator=(const StgStorage &) = delete;

    PStream CreateStream(const QString &AName, uint32_t AMode);
    PStream OpenStream(const QString &AName, uint32_t AMode);
    PStorage CreateStorage(const QString &AName, uint32_t AMode);
    PStorage OpenStorage(const QString &AName, uint32_t AMode);
    void DestroyElement(const QString &AName);
    void RenameElement(const QString &AOldName, const QString &ANewName);
    PEnumElements EnumElements();
    STATSTG Stat(uint32_t AStatFlag = STATFLAG_DEFAULT) const;
    void SetClass(const QUuid &AClsid);
    void SetStateBits(uint32_t ABits, uint32_t AMask);
    // On the root, writes the whole image to a new file beside the old one and renames it over
    // the old one; on other storages it does nothing more than check the handle.
    void Commit();

    // The property sets of this storage (simple sets only: one stream each).
    PPropertyStorage CreatePropertySet(const QUuid &AFmtID, const QUuid &AClsid, uint32_t AFlags, uint32_t AMode);
    PPropertyStorage OpenPropertySet(const QUuid &AFmtID, uint32_t AMode);
    void DeletePropertySet(const QUuid &AFmtID);
    std::vector<STATPROPSETSTG> EnumPropertySets();

    // Internal.
    StgStorage(std::shared_ptr<cfb::File> AFile, std::shared_ptr<cfb::Node> ANode, uint32_t AMode);
private:
    std::shared_ptr<cfb::Node> NewChild(const QString &AName, uint32_t AMode, uint32_t AType);
    std::shared_ptr<cfb::Node> ExistingChild(const QString &AName, uint32_t AMode, uint32_t AType);

    std::shared_ptr<cfb::File> FFile;
    std::shared_ptr<cfb::Node> FNode;
    uint32_t FMode;
};

// A snapshot of a storage's elements, handed out in batches.
class StgEnumElements {
public:
    explicit StgEnumElements(std::vector<STATSTG> AItems) : FItems(std::move(AItems)) {}
    // Appends up to ACount records to AOut; returns how many.
    uint32_t Next(uint32_t ACount, std::vector<STATSTG> &AOut);
    void Reset() { FNext = 0; }
private:
    std::vector<STATSTG> FItems;
    size_t FNext = 0;
};

// A stream with its own seek pointer.
class StgStream {
public:
    ~StgStream();
    StgStream(const StgStream &) = delete;
    StgStream &operator=(const StgStream &) = delete;

    uint64_t Read(void *ABuffer, uint64_t ACount);
    uint64_t Write(const void *ABuffer, uint64_t ACount);
    uint64_t Seek(int64_t AOffset, uint32_t AOrigin);
    void SetSize(uint64_t ASize);
    // The stream's whole contents become ABytes, shared, not copied; the position goes to its end.
    void Assign(const QByteArray &ABytes);
    // The stream's first AKeep bytes stay as they are and ATail (shared, not copied) takes the
    // place of the rest; the position goes to the end. Bytes kept of a stream as stored are not
    // read: the commit copies them from the old file. A damaged stream raises STG_E_DOCFILECORRUPT.
    void KeepFirst(uint64_t AKeep, const QByteArray &ATail);
    STATSTG Stat(uint32_t AStatFlag = STATFLAG_DEFAULT) const;
    void Commit();
    bool CanWrite() const;

    // The size, once the stream's sector chain has been checked against the file (raises
    // STG_E_DOCFILECORRUPT otherwise): a size that is safe to allocate.
    uint64_t VerifiedSize();
    // A stream whose chain does not check is copied by the commits as found (the sectors its
    // chain gives, its entry's size unchanged) instead of failing them; a sound one is unchanged.
    // Reads of it still fail.
    void KeepAsFound();
    // Reads at an offset without moving the seek pointer.
    uint64_t ReadAt(uint64_t AOffset, void *ABuffer, uint64_t ACount);

    // Internal.
    StgStream(std::shared_ptr<cfb::File> AFile, std::shared_ptr<cfb::Node> ANode, uint32_t AMode);
private:
    std::shared_ptr<cfb::File> FFile;
    std::shared_ptr<cfb::Node> FNode;
    uint32_t FMode;
    uint64_t FPos = 0;
};
