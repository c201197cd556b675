#pragma once
// The compound storage wrapper: storages, streams and property sets of a compound file with
// lock counting, so that intermediate storages opened by a path live exactly as long as the
// element that needs them.
//
// Typical use (a history file):
//     PStorage stg = StgOpenStorage(AFilename, STGM_OPEN_READWRITE);   // raises EPlatformError
//     TStructuredStorage root(nullptr, stg);
//     std::unique_ptr<TStorageStream> s(root.OpenStream("Chrome\\History", STGM_OPEN_READWRITE, true));
//     s->write(...);                // or s->Write(buf, n)
//     s.reset();                    // closes the stream and the intermediate "Chrome" storage
//     root.Commit();                // raises when the new file could not be written
//
// The file on disk changes only when the root commits (Commit, the Close that takes its count
// to 0, or its destruction, which swallows errors): the whole new image is written beside the
// old file and renamed over it. Commits of sub-storages, streams and property sets only pass
// their changes up. So everything done between the open and the root's commit reaches the disk
// together or not at all.
#include "platform/CompoundFile.h"
#include "platform/PropertySet.h"
#include "support/Timestamps.h"
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>

// How long a second writer of a history file waits for the first before it is refused.
constexpr int kHistoryWriterWaitMs = 5000;

// A whole save or append of a history file as one commit, under the file's lock from the first
// read to the commit (StgTransaction). Inside another transaction of the same file on this
// thread it joins that one and its Commit does nothing. An existing file that is not a history
// file (another kind of file, a compound file of another program, or a damaged header or
// directory) raises EFOpenError with a message that names it and says why; the file is left as
// it was.
class TStorageTransaction {
public:
    explicit TStorageTransaction(const QString &AFilename, int AWaitMs = kHistoryWriterWaitMs);
    ~TStorageTransaction();
    TStorageTransaction(const TStorageTransaction &) = delete;
    TStorageTransaction &operator=(const TStorageTransaction &) = delete;
    void Commit();
    bool Joined() const { return FOwn == nullptr; }
private:
    StgTransaction *FOwn = nullptr;
};

// Why a writer would refuse the existing file AFilename before it reads anything (not a compound
// file, or one of another program), empty when it would not or cannot tell yet.
QString HistoryFileWriteRefusal(const QString &AFilename);

// AError (a refusal of access, or a path not found, when writing AFilename) with the reason in
// words when one is known (StgWriteTargetProblem); else AError itself.
EPlatformError WithWriteReason(const QString &AFilename, const EPlatformError &AError);

// The modes the system passes.
constexpr int STGM_OPEN_READ = STGM_READ | STGM_SHARE_EXCLUSIVE;                      // 0x10
constexpr int STGM_OPEN_READWRITE = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;            // 0x12
constexpr int STGM_CREATE_READWRITE = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x1012

struct TElement {
    QString Name;
    STATSTG Props;
};
using TElements = QList<TElement>;

struct TPropSet {
    QString Name;
    STATPROPSETSTG Props;
};
using TPropSets = QList<TPropSet>;

// Splits "\a\b\c" or "a\b\c" into {"a", "b", "c"}: one leading "\" is dropped.
QStringList SplitStoragePath(const QString &AName);

class TStorageStream;
class TStoragePropertySet;

// The common part of every child: its parent's lock is held from creation to destruction.
class TStorageChild;

class TStructuredStorage {
public:
    // Keeps both, takes one lock on AParent and fills the caches. AutoFree when AParent is set.
    // Raises EPlatformError when the element enumeration fails.
    TStructuredStorage(TStructuredStorage *AParent, PStorage AStorage);
    // Commits (errors swallowed), drops the caches, releases the storage and closes the parent.
    virtual ~TStructuredStorage();
    TStructuredStorage(const TStructuredStorage &) = delete;
    TStructuredStorage &operator=(const TStructuredStorage &) = delete;

    bool ElementExists(const QString &AName) const;
    int GetElementCount() const;
    TElement GetElement(int Index) const;
    TElement GetElementByName(const QString &Name) const;

    // The results are owned by the caller: destroy a stream or property set with delete; a
    // sub-storage with delete, or with Close, after which it frees itself as soon as its last
    // child is gone (do not touch it after its Close). nullptr means "none". The platform
    // error is raised where the contract says "failure raises".
    TStructuredStorage *OpenSubStorage(const QString &AName, int AMode, bool CanCreate);
    TStorageStream *OpenStream(const QString &AName, int AMode, bool CanCreate);
    bool DeleteElement(const QString &AName);
    TStoragePropertySet *OpenPropertySet(const QUuid &FmtID, int AMode, bool CanCreate,
                                         const QString &AName = QString());
    TStoragePropertySet *CreatePropertySet(const QString &AName, const QUuid &FmtID, const QUuid &ClassID,
                                           uint32_t AFlags, int AMode);
    // Removes the property set (errors swallowed); true when it existed.
    bool DeletePropertySet(const QUuid &FmtID);

    // Lowers the lock count (not below 0); at 0 commits and, with AutoFree, deletes this.
    // On a root this raises when the commit fails.
    void Close();
    // Commits the storage; on the root this writes the file (raises on failure).
    void Commit();
    // The sum of the sizes of all streams below this storage.
    int64_t GetSize() const;

    void RefreshElements();
    void RefreshPropertySets();

    PStorage _IStorage() const { return FStorage; }
    TStructuredStorage *Parent() const { return FParent; }
    bool IsRoot() const { return FParent == nullptr; }
    int ElementCount() const { return GetElementCount(); }
    int PropertySetCount() const { return FPropSets.size(); }
    TPropSet GetPropertySet(int Index) const;
    bool AutoFree() const { return FAutoFree; }
    void SetAutoFree(bool AValue) { FAutoFree = AValue; }
    int LockCount() const { return FLockCount; }

private:
    friend class TStorageChild;
    void AddLock();
    // A child's release: like Close but never raises.
    void ReleaseLock();
    void Detach(TStorageChild *AChild);
    void Attach(TStorageChild *AChild);
    int IndexOf(const QString &AName) const;
    // Walks the storages before the last part of a path; returns the innermost one (this when
    // the path has one part), or nullptr when a storage is missing and ACanCreate is false.
    TStructuredStorage *WalkPath(const QStringList &AParts, int AMode, bool ACanCreate);
    TStructuredStorage *OpenPlainSubStorage(const QString &AName, int AMode, bool CanCreate);

    int32_t FLockCount = 0;
    PStorage FStorage;
    TStructuredStorage *FParent = nullptr;
    bool FAutoFree = false;
    TElements FElements;
    TPropSets FPropSets;
    // Open children, so that a child outliving its parent does not touch freed memory.
    QList<TStorageChild *> FChildren;
    TStorageChild *FAsChild = nullptr;
    bool FDestroying = false;
};

// A stream of a storage, usable wherever a QIODevice is expected. It is open (ReadOnly or
// ReadWrite, unbuffered) from construction.
class TStorageStream : public QIODevice {
public:
    TStorageStream(TStructuredStorage *AParent, PStream AStream);
    // Commits and closes the parent.
    ~TStorageStream() override;

    // Byte counts as the platform reports them; a failure raises EPlatformError.
    int64_t Read(void *Buffer, int64_t Count);
    int64_t Write(const void *Buffer, int64_t Count);
    int64_t Seek(int64_t Offset, uint32_t Origin);
    void Clear();

    int64_t Position() const { return FPos; }
    void SetPosition(int64_t AValue) { Seek(AValue, STREAM_SEEK_SET); }
    int64_t Size() const;
    void SetSize(int64_t AValue);
    // The whole contents become ABytes, shared rather than copied (StgStream::Assign).
    void Assign(const QByteArray &ABytes);
    // The first AKeep bytes stay, ATail follows them (StgStream::KeepFirst).
    void KeepFirst(int64_t AKeep, const QByteArray &ATail);
    PStream _IStream() const { return FStream; }
    TStructuredStorage *Parent() const;

    // QIODevice
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 APos) override;

protected:
    qint64 readData(char *AData, qint64 AMaxSize) override;
    qint64 writeData(const char *AData, qint64 ASize) override;

private:
    PStream FStream;
    TStorageChild *FChild = nullptr;
    int64_t FPos = 0;
};

// A property set of a storage.
class TStoragePropertySet {
public:
    TStoragePropertySet(PPropertyStorage PropertyStorage, TStructuredStorage *Storage);
    // Commits (errors swallowed) and closes the parent.
    virtual ~TStoragePropertySet();
    TStoragePropertySet(const TStoragePropertySet &) = delete;
    TStoragePropertySet &operator=(const TStoragePropertySet &) = delete;

    // Writes the changes to the set's stream; raises on failure.
    void Commit();
    // Fills the cached values (FProps) from the set.
    void ReadProperties();

    PPropertyStorage _IPropertyStorage() const { return FPS; }
    TStructuredStorage *Parent() const;
    int PropertyCount() const { return FProps.size(); }
    PROPVARIANT Property(int Index) const { return FProps.value(Index); }
    STATPROPSETSTG Stat() const;

private:
    QList<PROPVARIANT> FProps;
    PPropertyStorage FPS;
    TStorageChild *FChild = nullptr;
};

// What a file holds as the stream AStream of its sub-storage AFolder: nothing (neither exists),
// a stream whose directory entry can be followed (its sector chain checked against the file), or
// something that cannot be read as such a stream, with what was wrong in AReason.
enum class TStoredStream { Missing, Sound, Damaged };
TStoredStream InspectStoredStream(const PStorage &ARoot, const QString &AFolder, const QString &AStream,
                                  QString &AReason);

// Inside a transaction of the file: the damaged stream AFolder\AStream is written back as it
// was found by the commit, instead of failing it (StgStream::KeepAsFound). Nothing when it is
// not there or not a stream.
void KeepStoredStreamAsFound(const PStorage &ARoot, const QString &AFolder, const QString &AStream);

// Single-property routines. Writes raise EPlatformError; reads report nothing and give the
// empty value when the property is missing or has another type.
void WriteNamedString(const PPropertyStorage &APS, const QString &AName, const QString &AValue);
void WriteNamedInt64(const PPropertyStorage &APS, const QString &AName, int64_t AValue);
void WritePropString(const PPropertyStorage &APS, uint32_t APropID, const QString &AValue);
void WritePropFileTime(const PPropertyStorage &APS, uint32_t APropID, TDateTime AValue);
QString ReadNamedString(const PPropertyStorage &APS, const QString &AName);
int64_t ReadNamedInt64(const PPropertyStorage &APS, const QString &AName);
QString ReadPropString(const PPropertyStorage &APS, uint32_t APropID);
TDateTime ReadPropDateTime(const PPropertyStorage &APS, uint32_t APropID);
