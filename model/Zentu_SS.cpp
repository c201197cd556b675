#include "model/Zentu_SS.h"
#include "model/Zentu_SIF.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "platform/PropertySet.h"
#include <QDir>
#include <QFileInfo>

// A child's hold on its parent. The parent forgets the pointer when it goes first, so a child
// that outlives it (a caller's mistake) does not touch freed memory.
class TStorageChild {
public:
    explicit TStorageChild(TStructuredStorage *AParent) : Parent(AParent)
    {
        if (Parent) {
            Parent->Attach(this);
            Parent->AddLock();
        }
    }
    // Lets go of the parent: its Close, which may free it, never raising.
    void Release()
    {
        TStructuredStorage *p = Parent;
        Parent = nullptr;
        if (p) {
            p->Detach(this);
            p->ReleaseLock();
        }
    }
    TStructuredStorage *Parent;
};

QStringList SplitStoragePath(const QString &AName)
{
    QString path = AName;
    if (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    return path.split(QLatin1Char('\\'));
}

namespace {

bool SameName(const QString &A, const QString &B)
{
    // Letters compare without regard to ASCII case, everything else exactly.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A.at(i).unicode(), b = B.at(i).unicode();
        if (a >= 'a' && a <= 'z')
            a = char16_t(a - 32);
        if (b >= 'a' && b <= 'z')
            b = char16_t(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// Whether the storage itself (not the cache) holds AName, and of which type.
bool FindElement(const PStorage &AStorage, const QString &AName, STATSTG &AElement)
{
    PEnumElements e = AStorage->EnumElements();
    std::vector<STATSTG> items;
    while (e->Next(64, items) > 0) {
    }
    for (const STATSTG &s : items) {
        if (SameName(s.pwcsName, AName)) {
            AElement = s;
            return true;
        }
    }
    return false;
}

}

TStoredStream InspectStoredStream(const PStorage &ARoot, const QString &AFolder, const QString &AStream,
                                  QString &AReason)
{
    STATSTG element;
    if (!FindElement(ARoot, AFolder, element))
        return TStoredStream::Missing;
    if (element.type != STGTY_STORAGE) {
        AReason = QStringLiteral("%1 is a stream, not a storage").arg(AFolder);
        return TStoredStream::Damaged;
    }
    try {
        const PStorage folder = ARoot->OpenStorage(element.pwcsName, STGM_READ | STGM_SHARE_EXCLUSIVE);
        if (!FindElement(folder, AStream, element))
            return TStoredStream::Missing;
        if (element.type != STGTY_STREAM) {
            AReason = QStringLiteral("%1/%2 is a storage, not a stream").arg(AFolder, AStream);
            return TStoredStream::Damaged;
        }
        folder->OpenStream(element.pwcsName, STGM_READ | STGM_SHARE_EXCLUSIVE)->VerifiedSize();
    } catch (const EPlatformError &e) {
        // Open already (by this caller) is no damage; everything else the directory cannot give is.
        if (e.Code() == STG_E_ACCESSDENIED)
            throw;
        AReason = e.Message();
        return TStoredStream::Damaged;
    }
    return TStoredStream::Sound;
}

void KeepStoredStreamAsFound(const PStorage &ARoot, const QString &AFolder, const QString &AStream)
{
    STATSTG element;
    if (!FindElement(ARoot, AFolder, element) || element.type != STGTY_STORAGE)
        return;
    const PStorage folder = ARoot->OpenStorage(element.pwcsName, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    if (FindElement(folder, AStream, element) && element.type == STGTY_STREAM)
        folder->OpenStream(element.pwcsName, STGM_READWRITE | STGM_SHARE_EXCLUSIVE)->KeepAsFound();
}

EPlatformError WithWriteReason(const QString &AFilename, const EPlatformError &AError)
{
    const QString why = StgWriteTargetProblem(AFilename);
    if (why.isEmpty() || (AError.Code() != STG_E_ACCESSDENIED && AError.Code() != STG_E_PATHNOTFOUND))
        return AError;
    // Still the platform's refusal, now with the file and the reason.
    return EPlatformError(AError.Code(),
                          QStringLiteral("%1: %2; it was left as it was.").arg(QDir::toNativeSeparators(AFilename), why));
}

namespace {
QString ForeignFileReason()
{
    return QStringLiteral("it is a compound file of another program, not a history file (its summary information does "
                          "not name %1, and it holds more than browser storages)")
        .arg(ComponentSuiteName());
}
} // namespace

QString HistoryFileWriteRefusal(const QString &AFilename)
{
    if (!QFileInfo(AFilename).isFile())
        return QString();
    if (!StgIsStorageFile(AFilename))
        return QStringLiteral("it is not a history file, or its header is damaged");
    try {
        if (!IsOurHistoryFile(StgOpenStorage(AFilename, STGM_OPEN_READ)))
            return ForeignFileReason();
    } catch (const EPlatformError &) {
        // Locked by a writer, or damaged: the transaction says which, under the lock.
    }
    return QString();
}

// --- TStorageTransaction --------------------------------------------------------------------

TStorageTransaction::TStorageTransaction(const QString &AFilename, int AWaitMs)
{
    if (StgTransaction::Holding(AFilename))
        return;
    try {
        FOwn = new StgTransaction(AFilename, AWaitMs);
    } catch (const EPlatformError &e) {
        QString why;
        switch (e.Code()) {
        case STG_E_FILEALREADYEXISTS:
            why = QStringLiteral("it is not a history file");
            break;
        case STG_E_INVALIDHEADER:
            why = QStringLiteral("its header is damaged");
            break;
        case STG_E_DOCFILECORRUPT:
            why = QStringLiteral("its directory or allocation table is damaged");
            break;
        case STG_E_ACCESSDENIED:
        case STG_E_PATHNOTFOUND:
            throw WithWriteReason(AFilename, e);
        default:
            throw;
        }
        throw EFOpenError(QStringLiteral("%1: %2; it was left as it was.").arg(QDir::toNativeSeparators(AFilename), why));
    }
    bool ours = true;
    if (!FOwn->Created()) {
        try {
            ours = IsOurHistoryFile(StgOpenStorage(AFilename, STGM_OPEN_READ));
        } catch (...) {
            delete FOwn;
            FOwn = nullptr;
            throw;
        }
    }
    if (!ours) {
        // Ended without a commit: the file stays byte for byte as it was.
        delete FOwn;
        FOwn = nullptr;
        throw EFOpenError(QStringLiteral("%1: %2; it was left as it was.")
                              .arg(QDir::toNativeSeparators(AFilename), ForeignFileReason()));
    }
}

TStorageTransaction::~TStorageTransaction()
{
    delete FOwn;
}

void TStorageTransaction::Commit()
{
    if (FOwn)
        FOwn->Commit();
}

// --- TStructuredStorage ---------------------------------------------------------------------

TStructuredStorage::TStructuredStorage(TStructuredStorage *AParent, PStorage AStorage)
    : FLockCount(1), FStorage(std::move(AStorage)), FParent(AParent), FAutoFree(AParent != nullptr)
{
    if (AParent)
        FAsChild = new TStorageChild(AParent);
    try {
        RefreshElements();
        RefreshPropertySets();
    } catch (...) {
        if (FAsChild) {
            FAsChild->Release();
            delete FAsChild;
            FAsChild = nullptr;
        }
        throw;
    }
}

TStructuredStorage::~TStructuredStorage()
{
    FDestroying = true;
    try {
        Commit();
    } catch (...) {
        // A destructor cannot report; a failed commit leaves the old file whole.
    }
    FElements.clear();
    FPropSets.clear();
    for (TStorageChild *c : std::as_const(FChildren))
        c->Parent = nullptr;
    FChildren.clear();
    FStorage.reset();
    if (FAsChild) {
        FAsChild->Release();
        delete FAsChild;
    }
}

void TStructuredStorage::Attach(TStorageChild *AChild)
{
    FChildren.append(AChild);
}

void TStructuredStorage::Detach(TStorageChild *AChild)
{
    FChildren.removeOne(AChild);
}

void TStructuredStorage::AddLock()
{
    ++FLockCount;
}

void TStructuredStorage::Close()
{
    if (FLockCount > 0)
        --FLockCount;
    if (FLockCount != 0 || FDestroying)
        return;
    if (IsRoot()) {
        Commit();
        return;
    }
    try {
        Commit();
    } catch (...) {
        // A sub-storage's last user has let go and cannot be told; only the root's commit
        // writes the file, and it raises.
    }
    if (FAutoFree)
        delete this;
}

void TStructuredStorage::ReleaseLock()
{
    try {
        Close();
    } catch (...) {
        // Called when a child stream, storage or property set goes, from destructors that
        // have nobody to report to.
    }
}

void TStructuredStorage::Commit()
{
    if (FStorage)
        FStorage->Commit();
}

void TStructuredStorage::RefreshElements()
{
    FElements.clear();
    if (!FStorage)
        return;
    PEnumElements e = FStorage->EnumElements();
    std::vector<STATSTG> batch;
    for (;;) {
        batch.clear();
        const uint32_t n = e->Next(10, batch);
        for (const STATSTG &s : batch)
            FElements.append(TElement{s.pwcsName, s});
        if (n < 10)
            break;
    }
}

void TStructuredStorage::RefreshPropertySets()
{
    FPropSets.clear();
    if (!FStorage)
        return;
    for (const STATPROPSETSTG &s : FStorage->EnumPropertySets()) {
        try {
            PPropertyStorage ps = FStorage->OpenPropertySet(s.fmtid, STGM_READ | STGM_SHARE_EXCLUSIVE);
            FPropSets.append(TPropSet{ps->ReadPropertyNames({PID_DICTIONARY}).front(), ps->Stat()});
        } catch (const EPlatformError &e) {
            // A set that does not open is left out of the cache.
            logging::Skipped(lcStorage, FmtIdToPropStgName(s.fmtid).mid(1),
                             QStringLiteral("property set does not open (%1): left out").arg(e.Message()));
        }
    }
}

int TStructuredStorage::IndexOf(const QString &AName) const
{
    for (int i = 0; i < FElements.size(); ++i)
        if (SameName(FElements.at(i).Name, AName))
            return i;
    return -1;
}

bool TStructuredStorage::ElementExists(const QString &AName) const
{
    return IndexOf(AName) >= 0;
}

int TStructuredStorage::GetElementCount() const
{
    return FElements.size();
}

TElement TStructuredStorage::GetElement(int Index) const
{
    return FElements.value(Index);
}

TElement TStructuredStorage::GetElementByName(const QString &Name) const
{
    const int i = IndexOf(Name);
    return i >= 0 ? FElements.at(i) : TElement{};
}

TPropSet TStructuredStorage::GetPropertySet(int Index) const
{
    return FPropSets.value(Index);
}

TStructuredStorage *TStructuredStorage::OpenPlainSubStorage(const QString &AName, int AMode, bool CanCreate)
{
    STATSTG element;
    if (FindElement(FStorage, AName, element))
        return new TStructuredStorage(this, FStorage->OpenStorage(AName, uint32_t(AMode)));
    if (!CanCreate)
        return nullptr;
    PStorage created = FStorage->CreateStorage(AName, uint32_t(AMode) | STGM_CREATE);
    RefreshElements();
    return new TStructuredStorage(this, std::move(created));
}

TStructuredStorage *TStructuredStorage::WalkPath(const QStringList &AParts, int AMode, bool ACanCreate)
{
    TStructuredStorage *current = this;
    try {
        for (int i = 0; i + 1 < AParts.size(); ++i) {
            const QString &part = AParts.at(i);
            if (part.isEmpty())
                StgRaise(STG_E_INVALIDNAME, part);
            TStructuredStorage *next;
            STATSTG element;
            if (!FindElement(current->FStorage, part, element) && ACanCreate) {
                next = new TStructuredStorage(current, current->FStorage->CreateStorage(part, uint32_t(AMode) | STGM_CREATE));
                current->RefreshElements();
            } else {
                next = new TStructuredStorage(current, current->FStorage->OpenStorage(part, uint32_t(AMode)));
            }
            // The new child now holds the only lock on a storage the walk opened.
            if (current != this)
                current->Close();
            current = next;
        }
    } catch (...) {
        if (current != this)
            current->Close();
        throw;
    }
    return current;
}

TStructuredStorage *TStructuredStorage::OpenSubStorage(const QString &AName, int AMode, bool CanCreate)
{
    if (AName.isEmpty() || !FStorage)
        return nullptr;
    if (!AName.contains(QLatin1Char('\\')))
        return OpenPlainSubStorage(AName, AMode, CanCreate);
    const QStringList parts = SplitStoragePath(AName);
    if (parts.last().isEmpty())
        return nullptr;
    TStructuredStorage *inner = WalkPath(parts, AMode, CanCreate);
    TStructuredStorage *result = nullptr;
    try {
        result = inner->OpenPlainSubStorage(parts.last(), AMode, CanCreate);
    } catch (...) {
        if (inner != this)
            inner->Close();
        throw;
    }
    if (inner != this)
        inner->Close();
    return result;
}

TStorageStream *TStructuredStorage::OpenStream(const QString &AName, int AMode, bool CanCreate)
{
    if (AName.isEmpty() || !FStorage)
        return nullptr;
    const QStringList parts = SplitStoragePath(AName);
    if (parts.last().isEmpty())
        return nullptr;
    TStructuredStorage *inner = parts.size() > 1 ? WalkPath(parts, AMode, CanCreate) : this;
    auto closeInner = [&] {
        if (inner != this)
            inner->Close();
    };
    const QString name = parts.last();
    PStream stream;
    try {
        STATSTG element;
        if (CanCreate && !FindElement(inner->FStorage, name, element)) {
            stream = inner->FStorage->CreateStream(name, uint32_t(AMode));
            inner->RefreshElements();
        } else {
            try {
                stream = inner->FStorage->OpenStream(name, uint32_t(AMode));
            } catch (const EPlatformError &) {
                // A stream that does not open is simply not there.
            }
        }
    } catch (...) {
        closeInner();
        throw;
    }
    TStorageStream *result = stream ? new TStorageStream(inner, std::move(stream)) : nullptr;
    closeInner();
    return result;
}

bool TStructuredStorage::DeleteElement(const QString &AName)
{
    if (!FStorage || AName.isEmpty())
        return false;
    bool deleted = false;
    try {
        STATSTG element;
        if (FindElement(FStorage, AName, element)) {
            if (element.type == STGTY_STREAM) {
                try {
                    FStorage->OpenStream(element.pwcsName, STGM_READWRITE | STGM_SHARE_EXCLUSIVE)->SetSize(0);
                } catch (const EPlatformError &) {
                    // Emptying first is a courtesy; the stream is destroyed below all the same.
                }
            } else {
                try {
                    TStructuredStorage sub(this, FStorage->OpenStorage(element.pwcsName, STGM_READWRITE | STGM_SHARE_EXCLUSIVE));
                    sub.SetAutoFree(false);
                    // Stops when an element will not go, rather than trying it for ever.
                    while (sub.GetElementCount() > 0) {
                        const int before = sub.GetElementCount();
                        sub.DeleteElement(sub.GetElement(0).Name);
                        if (sub.GetElementCount() >= before)
                            break;
                    }
                } catch (const EPlatformError &) {
                    // As for a stream: the storage is destroyed below whether or not it emptied.
                }
            }
            FStorage->DestroyElement(element.pwcsName);
            deleted = true;
            // The root writes its file once, when it closes: a save that deletes and rebuilds an
            // element must replace the file in one step, never leave it with the element gone.
            if (!IsRoot())
                FStorage->Commit();
        }
    } catch (...) {
        // Deleting swallows every error; the result says whether the element went.
    }
    try {
        RefreshElements();
    } catch (...) {
        // The cache stays as it was; the next refresh mends it.
    }
    return deleted;
}

TStoragePropertySet *TStructuredStorage::OpenPropertySet(const QUuid &FmtID, int AMode, bool CanCreate,
                                                         const QString &AName)
{
    if (!FStorage)
        return nullptr;
    try {
        PPropertyStorage ps = FStorage->OpenPropertySet(FmtID, uint32_t(AMode));
        return new TStoragePropertySet(std::move(ps), this);
    } catch (const EPlatformError &) {
        // A set that does not open counts as missing: none, or a new one below.
    }
    if (!CanCreate)
        return nullptr;
    return CreatePropertySet(AName, FmtID, QUuid(), PROPSETFLAG_DEFAULT, AMode | int(STGM_CREATE));
}

TStoragePropertySet *TStructuredStorage::CreatePropertySet(const QString &AName, const QUuid &FmtID,
                                                           const QUuid &ClassID, uint32_t AFlags, int AMode)
{
    if (!FStorage)
        return nullptr;
    PPropertyStorage ps = FStorage->CreatePropertySet(FmtID, ClassID, AFlags, uint32_t(AMode));
    if (!AName.trimmed().isEmpty())
        ps->WritePropertyNames({PID_DICTIONARY}, {AName});
    RefreshElements();
    return new TStoragePropertySet(std::move(ps), this);
}

bool TStructuredStorage::DeletePropertySet(const QUuid &FmtID)
{
    if (!FStorage)
        return false;
    bool deleted = false;
    try {
        FStorage->DeletePropertySet(FmtID);
        deleted = true;
    } catch (const EPlatformError &) {
        // No such set, or it would not go: the result says false.
    }
    try {
        RefreshElements();
    } catch (...) {
        // The cache stays as it was; the next refresh mends it.
    }
    return deleted;
}

int64_t TStructuredStorage::GetSize() const
{
    int64_t total = 0;
    if (!FStorage)
        return 0;
    // Walks the platform tree directly so that nothing is opened twice through the wrapper.
    PEnumElements e = FStorage->EnumElements();
    std::vector<STATSTG> items;
    while (e->Next(64, items) > 0) {
    }
    for (const STATSTG &s : items) {
        if (s.type == STGTY_STREAM) {
            total += int64_t(s.cbSize);
        } else if (s.type == STGTY_STORAGE) {
            try {
                TStructuredStorage sub(const_cast<TStructuredStorage *>(this),
                                       FStorage->OpenStorage(s.pwcsName, STGM_READ | STGM_SHARE_EXCLUSIVE));
                sub.SetAutoFree(false);
                total += sub.GetSize();
            } catch (const EPlatformError &) {
                // A sub-storage that does not open adds nothing to the size.
            }
        }
    }
    return total;
}

// --- TStorageStream -------------------------------------------------------------------------

TStorageStream::TStorageStream(TStructuredStorage *AParent, PStream AStream)
    : FStream(std::move(AStream)), FChild(new TStorageChild(AParent))
{
    const bool writable = FStream && FStream->CanWrite();
    QIODevice::open((writable ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::Unbuffered);
}

TStorageStream::~TStorageStream()
{
    if (FStream) {
        try {
            FStream->Commit();
        } catch (...) {
            // A destructor cannot report; the file's commit, at the root, still raises.
        }
    }
    QIODevice::close();
    FStream.reset();
    FChild->Release();
    delete FChild;
}

TStructuredStorage *TStorageStream::Parent() const
{
    return FChild->Parent;
}

int64_t TStorageStream::Read(void *Buffer, int64_t Count)
{
    if (!FStream || Count <= 0)
        return 0;
    const int64_t n = int64_t(FStream->ReadAt(uint64_t(FPos), Buffer, uint64_t(Count)));
    FPos += n;
    QIODevice::seek(FPos);
    return n;
}

int64_t TStorageStream::Write(const void *Buffer, int64_t Count)
{
    if (!FStream || Count <= 0)
        return 0;
    FStream->Seek(FPos, STREAM_SEEK_SET);
    const int64_t n = int64_t(FStream->Write(Buffer, uint64_t(Count)));
    FPos += n;
    QIODevice::seek(FPos);
    return n;
}

int64_t TStorageStream::Seek(int64_t Offset, uint32_t Origin)
{
    if (!FStream)
        return 0;
    FStream->Seek(FPos, STREAM_SEEK_SET);
    FPos = int64_t(FStream->Seek(Offset, Origin));
    QIODevice::seek(FPos);
    return FPos;
}

void TStorageStream::Clear()
{
    if (!FStream)
        return;
    SetSize(0);
    Seek(0, STREAM_SEEK_SET);
}

int64_t TStorageStream::Size() const
{
    return FStream ? int64_t(FStream->Stat(STATFLAG_NONAME).cbSize) : 0;
}

void TStorageStream::SetSize(int64_t AValue)
{
    if (!FStream)
        return;
    if (AValue < 0)
        StgRaise(STG_E_INVALIDFUNCTION);
    FStream->SetSize(uint64_t(AValue));
}

void TStorageStream::Assign(const QByteArray &ABytes)
{
    if (!FStream)
        return;
    FStream->Assign(ABytes);
    FPos = int64_t(ABytes.size());
    QIODevice::seek(FPos);
}

void TStorageStream::KeepFirst(int64_t AKeep, const QByteArray &ATail)
{
    if (!FStream)
        return;
    FStream->KeepFirst(uint64_t(AKeep), ATail);
    FPos = int64_t(FStream->Stat(STATFLAG_NONAME).cbSize);
    QIODevice::seek(FPos);
}

qint64 TStorageStream::size() const
{
    // Readers size their buffers by this, so a damaged stream reports what it can back: nothing.
    if (!FStream)
        return 0;
    try {
        return qint64(FStream->VerifiedSize());
    } catch (const EPlatformError &) {
        return 0;
    }
}

bool TStorageStream::seek(qint64 APos)
{
    if (APos < 0 || !QIODevice::seek(APos))
        return false;
    FPos = APos;
    return true;
}

qint64 TStorageStream::readData(char *AData, qint64 AMaxSize)
{
    if (!FStream)
        return 0;
    try {
        const qint64 n = qint64(FStream->ReadAt(uint64_t(FPos), AData, uint64_t(AMaxSize)));
        FPos += n;
        return n;
    } catch (const EPlatformError &e) {
        setErrorString(e.Message());
        return -1;
    }
}

qint64 TStorageStream::writeData(const char *AData, qint64 ASize)
{
    if (!FStream)
        return 0;
    try {
        FStream->Seek(FPos, STREAM_SEEK_SET);
        const qint64 n = qint64(FStream->Write(AData, uint64_t(ASize)));
        FPos += n;
        return n;
    } catch (const EPlatformError &e) {
        setErrorString(e.Message());
        return -1;
    }
}

// --- TStoragePropertySet --------------------------------------------------------------------

TStoragePropertySet::TStoragePropertySet(PPropertyStorage PropertyStorage, TStructuredStorage *Storage)
    : FPS(std::move(PropertyStorage)), FChild(new TStorageChild(Storage))
{
}

TStoragePropertySet::~TStoragePropertySet()
{
    try {
        Commit();
    } catch (...) {
        // A destructor cannot report; the set's stream keeps what it held before.
    }
    FPS.reset();
    FChild->Release();
    delete FChild;
}

void TStoragePropertySet::Commit()
{
    if (FPS)
        FPS->Commit();
}

void TStoragePropertySet::ReadProperties()
{
    FProps.clear();
    if (!FPS)
        return;
    std::vector<PROPSPEC> specs;
    for (const STATPROPSTG &s : FPS->Enum())
        specs.push_back(PROPSPEC::ById(s.propid));
    for (const PROPVARIANT &v : FPS->ReadMultiple(specs))
        FProps.append(v);
}

TStructuredStorage *TStoragePropertySet::Parent() const
{
    return FChild->Parent;
}

STATPROPSETSTG TStoragePropertySet::Stat() const
{
    return FPS ? FPS->Stat() : STATPROPSETSTG{};
}

// --- single properties ----------------------------------------------------------------------

namespace {

void WriteOne(const PPropertyStorage &APS, const PROPSPEC &ASpec, const PROPVARIANT &AValue)
{
    if (!APS)
        StgRaise(STG_E_INVALIDPARAMETER);
    APS->WriteMultiple({ASpec}, {AValue}, PID_FIRST_USABLE);
}

PROPVARIANT ReadOne(const PPropertyStorage &APS, const PROPSPEC &ASpec)
{
    if (!APS)
        return {};
    try {
        return APS->ReadMultiple({ASpec}).front();
    } catch (const EPlatformError &) {
        return {};
    }
}

QString AsString(const PROPVARIANT &V)
{
    return V.vt == VT_LPWSTR || V.vt == VT_LPSTR || V.vt == 8 ? V.Str : QString();
}

int64_t AsInt64(const PROPVARIANT &V)
{
    switch (V.vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
        return V.Int;
    default:
        return 0;
    }
}

}

void WriteNamedString(const PPropertyStorage &APS, const QString &AName, const QString &AValue)
{
    WriteOne(APS, PROPSPEC::ByName(AName), PROPVARIANT::LPWSTR(AValue));
}

void WriteNamedInt64(const PPropertyStorage &APS, const QString &AName, int64_t AValue)
{
    WriteOne(APS, PROPSPEC::ByName(AName), PROPVARIANT::I8(AValue));
}

void WritePropString(const PPropertyStorage &APS, uint32_t APropID, const QString &AValue)
{
    WriteOne(APS, PROPSPEC::ById(APropID), PROPVARIANT::LPWSTR(AValue.isNull() ? QStringLiteral("") : AValue));
}

void WritePropFileTime(const PPropertyStorage &APS, uint32_t APropID, TDateTime AValue)
{
    WriteOne(APS, PROPSPEC::ById(APropID), PROPVARIANT::FileTime(DateTimeToFileTime(AValue)));
}

QString ReadNamedString(const PPropertyStorage &APS, const QString &AName)
{
    return AsString(ReadOne(APS, PROPSPEC::ByName(AName)));
}

int64_t ReadNamedInt64(const PPropertyStorage &APS, const QString &AName)
{
    return AsInt64(ReadOne(APS, PROPSPEC::ByName(AName)));
}

QString ReadPropString(const PPropertyStorage &APS, uint32_t APropID)
{
    return AsString(ReadOne(APS, PROPSPEC::ById(APropID)));
}

TDateTime ReadPropDateTime(const PPropertyStorage &APS, uint32_t APropID)
{
    const PROPVARIANT v = ReadOne(APS, PROPSPEC::ById(APropID));
    if (v.vt != VT_FILETIME)
        return 0;
    return FileTimeToDateTime(v.UInt, false);
}
