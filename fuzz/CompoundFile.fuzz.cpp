// The compound file engine on any bytes: open them as a file, walk every storage, read every
// stream whole, parse every property set with all its values and names. When the whole walk
// succeeds, the file is opened for writing, every stream is rewritten from what was read, and
// the committed image must open again and hold exactly the same tree.
#include "fuzz/FuzzSupport.h"
#include "platform/CompoundFile.h"
#include "platform/PropertySet.h"
#include <QCryptographicHash>
#include <vector>

namespace {

// Everything the walk saw, in order, as text; equal walks mean equal trees.
struct TWalk {
    QByteArray Text;
    int Elements = 0;
    void Add(const QString &AWhat) { Text += AWhat.toUtf8() + '\n'; }
};

// Bounds the work on files whose tree is huge but legal.
constexpr int kMaxElements = 2000;
constexpr int kMaxDepth = 64;

void WalkPropertySets(StgStorage &AStorage, TWalk &AWalk)
{
    for (const STATPROPSETSTG &ps : AStorage.EnumPropertySets()) {
        AWalk.Add(QStringLiteral("propset %1 %2").arg(ps.fmtid.toString()).arg(ps.grfFlags));
        PPropertyStorage set;
        try {
            set = AStorage.OpenPropertySet(ps.fmtid, STGM_READ | STGM_SHARE_EXCLUSIVE);
        } catch (const EPlatformError &) {
            // The set listed under one name may stand in another's stream (the document summary
            // stream holds two): not opening it is allowed, the walk goes on.
            AWalk.Add(QStringLiteral("  not opened"));
            continue;
        }
        std::vector<PROPSPEC> specs;
        std::vector<uint32_t> ids;
        for (const STATPROPSTG &p : set->Enum()) {
            specs.push_back(PROPSPEC::ById(p.propid));
            ids.push_back(p.propid);
            if (!p.lpwstrName.isEmpty())
                specs.push_back(PROPSPEC::ByName(p.lpwstrName));
        }
        for (const PROPVARIANT &v : set->ReadMultiple(specs))
            AWalk.Add(QStringLiteral("  %1 %2 %3 %4 %5").arg(v.vt).arg(v.Int).arg(v.UInt).arg(v.Str).arg(QString::fromLatin1(v.Raw.toHex())));
        for (const QString &n : set->ReadPropertyNames(ids))
            AWalk.Add(QStringLiteral("  name %1").arg(n));
        set->Stat();
    }
}

void Walk(StgStorage &AStorage, TWalk &AWalk, int ADepth)
{
    if (ADepth > kMaxDepth)
        return;
    std::vector<STATSTG> items;
    PEnumElements e = AStorage.EnumElements();
    while (e->Next(16, items) > 0) {
    }
    for (const STATSTG &s : items) {
        if (++AWalk.Elements > kMaxElements)
            return;
        AWalk.Add(QStringLiteral("%1 %2 %3 %4").arg(ADepth).arg(s.type).arg(s.pwcsName).arg(s.type == STGTY_STREAM ? s.cbSize : 0));
        if (s.type == STGTY_STORAGE) {
            PStorage sub = AStorage.OpenStorage(s.pwcsName, STGM_READ | STGM_SHARE_EXCLUSIVE);
            sub->Stat();
            Walk(*sub, AWalk, ADepth + 1);
        } else if (s.type == STGTY_STREAM) {
            PStream st = AStorage.OpenStream(s.pwcsName, STGM_READ | STGM_SHARE_EXCLUSIVE);
            const uint64_t size = st->VerifiedSize();
            QByteArray data(qsizetype(size), '\0');
            const uint64_t got = st->Read(data.data(), size);
            FUZZ_CHECK(got == size);
            // A second read in small steps must give the same bytes.
            st->Seek(0, STREAM_SEEK_SET);
            QByteArray again;
            char chunk[97];
            for (uint64_t n; (n = st->Read(chunk, sizeof chunk)) > 0;)
                again.append(chunk, qsizetype(n));
            FUZZ_CHECK(again == data);
            AWalk.Add(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()));
        }
    }
    WalkPropertySets(AStorage, AWalk);
}

// Reads the file; false when the engine refused it somewhere (that is allowed).
bool WalkFile(const QString &APath, TWalk &AWalk)
{
    try {
        PStorage root = StgOpenStorage(APath, STGM_READ | STGM_SHARE_EXCLUSIVE);
        root->Stat();
        Walk(*root, AWalk, 0);
        return AWalk.Elements <= kMaxElements;
    } catch (const EPlatformError &) {
        return false;
    }
}

// Rewrites every stream with its own bytes, so that the commit lays every one out anew.
void Rewrite(StgStorage &AStorage, int ADepth)
{
    std::vector<STATSTG> items;
    PEnumElements e = AStorage.EnumElements();
    while (e->Next(64, items) > 0) {
    }
    for (const STATSTG &s : items) {
        if (s.type == STGTY_STORAGE) {
            PStorage sub = AStorage.OpenStorage(s.pwcsName, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
            Rewrite(*sub, ADepth + 1);
        } else if (s.type == STGTY_STREAM) {
            PStream st = AStorage.OpenStream(s.pwcsName, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
            QByteArray data(qsizetype(st->VerifiedSize()), '\0');
            st->Read(data.data(), uint64_t(data.size()));
            st->SetSize(0);
            st->Seek(0, STREAM_SEEK_SET);
            st->Write(data.constData(), uint64_t(data.size()));
        }
    }
}

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString path = FuzzWriteFile(QStringLiteral("input.cfb"), AData, ASize);
    StgIsStorageFile(path);
    TWalk first;
    if (!WalkFile(path, first))
        return 0;

    // A file that read whole must survive being written back.
    try {
        PStorage root = StgOpenStorage(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        Rewrite(*root, 0);
        root->Commit();
    } catch (const EPlatformError &) {
        // Names the engine would not create (damaged ones that it reads) may refuse here.
        return 0;
    }
    TWalk second;
    FUZZ_CHECK(WalkFile(path, second));
    FUZZ_CHECK(first.Text == second.Text);
    return 0;
}
