/*
 * Exercises a tree of storages, streams and property sets that lives in one file, with temporary
 * directories for the files on disk. Many tests start from the file MakeFile builds, pass the
 * result of StgOpenStorage to a TStructuredStorage and reach elements by backslash-separated
 * paths. An open child holds its parent through a lock count, so destroying one stream can release
 * a chain of storages. Writing and checking mostly sit in separate scopes, because the root must
 * close before the same file can be opened again. Later tests write property values through the
 * platform interface and read them back, once with a separate Python reader.
 */
#include "model/Zentu_SS.h"
#include "platform/CompoundFileFormat.h"
#include "tests/TestSupport.h"
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed namespace below. The quotes make an empty
// string visible in a failure message.
void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// Absolute, so PATH does not decide which interpreter runs. That interpreter needs the olefile
// module.
const QString kPython = QStringLiteral("/usr/bin/python3");

// A file with "Chrome\History" = "chrome lines", "Edge\Inner\Deep" = "deep" and a root stream "Top".
QString MakeFile(const QTemporaryDir &ADir)
{
    const QString file = ADir.filePath(QStringLiteral("h.qvd"));
    TStructuredStorage root(nullptr, StgCreateDocfile(file, STGM_CREATE_READWRITE));
    // Passing true lets OpenStream create the missing storages along the path, so "Chrome" needs
    // no step of its own. The unique_ptr is a temporary that dies at the semicolon: the stream is
    // closed, and its hold on "Chrome" released, before the next one opens.
    std::unique_ptr<TStorageStream>(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READWRITE, true))
        ->write("chrome lines");
    std::unique_ptr<TStorageStream>(root.OpenStream(QStringLiteral("Edge\\Inner\\Deep"), STGM_OPEN_READWRITE, true))
        ->write("deep");
    std::unique_ptr<TStorageStream>(root.OpenStream(QStringLiteral("Top"), STGM_OPEN_READWRITE, true))->write("top");
    // By now every stream is closed. The root itself closes on return, so a caller can open the
    // file without a share violation.
    root.Commit();
    return file;
}

QByteArray StreamText(TStructuredStorage &ARoot, const QString &APath)
{
    std::unique_ptr<TStorageStream> s(ARoot.OpenStream(APath, STGM_OPEN_READ, false));
    return s ? s->readAll() : QByteArray("<none>");
}

} // namespace

TEST(SS, SplitStoragePathDropsOneLeadingBackslash)
{
    EXPECT_EQ(SplitStoragePath(QStringLiteral("a\\b\\c")), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(SplitStoragePath(QStringLiteral("\\a\\b")), (QStringList{"a", "b"}));
    // Of two leading backslashes the first is dropped and the second still separates, so the list
    // starts with an empty part.
    EXPECT_EQ(SplitStoragePath(QStringLiteral("\\\\a")), (QStringList{"", "a"}));
    EXPECT_EQ(SplitStoragePath(QStringLiteral("plain")), (QStringList{"plain"}));
}

TEST(SS, ElementCacheFindsNamesWithoutCase)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    EXPECT_TRUE(root.IsRoot());
    // Chrome, Edge and Top. History, Inner and Deep lie deeper and do not count.
    EXPECT_EQ(root.ElementCount(), 3);
    EXPECT_TRUE(root.ElementExists(QStringLiteral("CHROME")));
    EXPECT_TRUE(root.ElementExists(QStringLiteral("top")));
    EXPECT_FALSE(root.ElementExists(QStringLiteral("Chrome\\History")));  // direct elements only
    EXPECT_EQ(root.GetElementByName(QStringLiteral("tOP")).Props.type, STGTY_STREAM);
    // For a stream cbSize is its length in bytes: "top" has 3.
    EXPECT_EQ(root.GetElementByName(QStringLiteral("tOP")).Props.cbSize, 3u);
    EXPECT_EQ(root.GetElementByName(QStringLiteral("edge")).Props.type, STGTY_STORAGE);
    // A miss is not an error here: it gives an element with an empty name and type 0, which
    // callers can test for.
    const TElement none = root.GetElementByName(QStringLiteral("missing"));
    EXPECT_TRUE(none.Name.isEmpty());
    EXPECT_EQ(none.Props.type, 0u);
    // The substorage is declared after the root and so destroyed before it, while its parent is
    // still there to be released.
    std::unique_ptr<TStructuredStorage> sub(root.OpenSubStorage(QStringLiteral("Chrome"), STGM_OPEN_READ, false));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->ElementExists(QStringLiteral("HISTORY")));
    EXPECT_EQ(sub->Parent(), &root);
}

TEST(SS, MissingElementsWithoutCreateGiveNone)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
    // When just the last part of the path is absent and creating is not asked for, the answer is
    // null and not an exception.
    EXPECT_EQ(root.OpenSubStorage(QStringLiteral("Firefox"), STGM_OPEN_READWRITE, false), nullptr);
    EXPECT_EQ(root.OpenStream(QStringLiteral("Missing"), STGM_OPEN_READWRITE, false), nullptr);
    EXPECT_EQ(root.OpenStream(QStringLiteral("Chrome\\Missing"), STGM_OPEN_READWRITE, false), nullptr);
    // An empty path names no element, so even a request to create gives null.
    EXPECT_EQ(root.OpenSubStorage(QString(), STGM_OPEN_READWRITE, true), nullptr);
    EXPECT_EQ(root.OpenStream(QString(), STGM_OPEN_READWRITE, true), nullptr);
    // A stream that does not open (here: a storage by that name) is none as well.
    EXPECT_EQ(root.OpenStream(QStringLiteral("Chrome"), STGM_OPEN_READWRITE, false), nullptr);
    // Opening a storage that is a stream is a platform failure.
    EXPECT_THROW(root.OpenSubStorage(QStringLiteral("Top"), STGM_OPEN_READWRITE, false), EPlatformError);
    // So is walking through a missing intermediate storage.
    EXPECT_THROW(root.OpenStream(QStringLiteral("Nowhere\\History"), STGM_OPEN_READWRITE, false), EPlatformError);
    // The failed calls left no hold behind. "Chrome\Missing" had to go through "Chrome" before it
    // failed, and that storage is released again, leaving the root's own hold.
    EXPECT_EQ(root.LockCount(), 1);
    EXPECT_FALSE(root.ElementExists(QStringLiteral("Firefox")));
}

TEST(SS, OpenStreamWithCreateKeepsAnExistingStream)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
        // The flag means "create if absent", not "start afresh": the name matches in spite of its
        // case, and the stream still has its 12 bytes. A newly created one would have size 0.
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("chrome\\HISTORY"), STGM_OPEN_READWRITE, true));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Size(), 12);
        EXPECT_EQ(s->readAll(), QByteArray("chrome lines"));
    }
    // Reopening checks the file itself, in case the open with create had emptied the stream on the
    // way out.
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    EXPECT_EQ(StreamText(root, QStringLiteral("Chrome\\History")), QByteArray("chrome lines"));
}

TEST(SS, LeadingBackslashOpensTheSameElement)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    EXPECT_EQ(StreamText(root, QStringLiteral("\\Edge\\Inner\\Deep")), QByteArray("deep"));
    EXPECT_EQ(StreamText(root, QStringLiteral("Edge\\Inner\\Deep")), QByteArray("deep"));
    EXPECT_EQ(StreamText(root, QStringLiteral("\\Top")), QByteArray("top"));
    // A two-part path gives the last storage, "Inner". It keeps "Edge" open behind it until it is
    // destroyed.
    std::unique_ptr<TStructuredStorage> a(root.OpenSubStorage(QStringLiteral("\\Edge\\Inner"), STGM_OPEN_READ, false));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ElementExists(QStringLiteral("Deep")));
}

TEST(SS, DestroyingAStreamOfATwoLevelPathReleasesBothStorages)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
    TStorageStream *s = root.OpenStream(QStringLiteral("Edge\\Inner\\Deep"), STGM_OPEN_READWRITE, false);
    ASSERT_NE(s, nullptr);
    // The stream holds "Inner", which holds "Edge", which holds the root.
    TStructuredStorage *inner = s->Parent();
    ASSERT_NE(inner, nullptr);
    // The one hold is the stream's. OpenStream opened the storages along the path itself and kept
    // no hold of its own on them, so nobody else has to close them.
    EXPECT_EQ(inner->LockCount(), 1);
    // No caller owns a storage opened along a path, so it has to delete itself when its count
    // reaches 0.
    EXPECT_TRUE(inner->AutoFree());
    ASSERT_NE(inner->Parent(), nullptr);
    EXPECT_EQ(inner->Parent()->LockCount(), 1);
    EXPECT_EQ(inner->Parent()->Parent(), &root);
    // The root's own hold plus the one of "Edge". "Inner" counts on "Edge", not on the root.
    EXPECT_EQ(root.LockCount(), 2);
    // The release runs upward: "Inner" falls from 1 to 0 and frees itself, which takes "Edge" from
    // 1 to 0, which takes the root from 2 to 1. The pointer inner dangles from here on.
    delete s;
    EXPECT_EQ(root.LockCount(), 1);
    // Both storages are closed: they open again (inside a file, elements open once at a time).
    std::unique_ptr<TStructuredStorage> edge(root.OpenSubStorage(QStringLiteral("Edge"), STGM_OPEN_READWRITE, false));
    ASSERT_TRUE(edge);
    std::unique_ptr<TStructuredStorage> again(edge->OpenSubStorage(QStringLiteral("Inner"), STGM_OPEN_READWRITE, false));
    EXPECT_TRUE(again);
}

TEST(SS, LockCountsAndAutoFree)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
    EXPECT_EQ(root.LockCount(), 1);
    // The root is a local variable, so it must not delete itself when its count reaches 0, as it
    // does at the end of this test.
    EXPECT_FALSE(root.AutoFree());
    TStructuredStorage *chrome = root.OpenSubStorage(QStringLiteral("Chrome"), STGM_OPEN_READWRITE, false);
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(root.LockCount(), 2);
    EXPECT_EQ(chrome->LockCount(), 1);
    TStorageStream *s = chrome->OpenStream(QStringLiteral("History"), STGM_OPEN_READWRITE, false);
    TStoragePropertySet *ps = chrome->OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, true);
    ASSERT_NE(ps, nullptr);
    // Its own hold, the stream and the property set: 1 + 1 + 1.
    EXPECT_EQ(chrome->LockCount(), 3);
    // Its own hold goes; the children keep it alive until the last of them goes.
    chrome->Close();
    EXPECT_EQ(chrome->LockCount(), 2);
    delete ps;
    // "Chrome" is down to 1, held by the stream alone. It is still alive, so the root keeps its
    // hold for it.
    EXPECT_EQ(root.LockCount(), 2);
    delete s;  // the last holder: "Chrome" frees itself
    // The pointer chrome is dangling now. Its going took the root from 2 back to its own hold.
    EXPECT_EQ(root.LockCount(), 1);
    // Close never goes below 0.
    root.Close();
    root.Close();
    EXPECT_EQ(root.LockCount(), 0);
}

TEST(SS, ChildOutlivingItsParentDoesNotTouchIt)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    auto root = std::make_unique<TStructuredStorage>(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
    std::unique_ptr<TStorageStream> s(root->OpenStream(QStringLiteral("Top"), STGM_OPEN_READWRITE, false));
    root.reset();
    // Destroying the root clears the child's link to it, so the stream has no dead parent to
    // release later.
    EXPECT_EQ(s->Parent(), nullptr);
    EXPECT_EQ(s->readAll(), QByteArray("top"));  // the file stays open while a handle does
    // The destructor is part of what is tested: it has to do without a parent.
    s.reset();
}

TEST(SS, DeleteElementRemovesStreamsAndWholeStorages)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
        // An absent name gives false and leaves the element list as it was.
        EXPECT_FALSE(root.DeleteElement(QStringLiteral("Missing")));
        EXPECT_EQ(root.ElementCount(), 3);
        EXPECT_TRUE(root.DeleteElement(QStringLiteral("EDGE")));  // holds a storage holding a stream
        EXPECT_TRUE(root.DeleteElement(QStringLiteral("top")));
        // 3 less the two deleted. The cached list follows a deletion without the storage being
        // opened again.
        EXPECT_EQ(root.ElementCount(), 1);
        EXPECT_FALSE(root.ElementExists(QStringLiteral("Edge")));
        EXPECT_EQ(root.LockCount(), 1);
    }
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    EXPECT_EQ(root.ElementCount(), 1);
    EXPECT_EQ(root.GetElement(0).Name, QStringLiteral("Chrome"));
    // The total of what is left: the 12 bytes of "chrome lines". Nothing of "deep" or "top" is
    // counted any more.
    EXPECT_EQ(root.GetSize(), 12);
}

TEST(SS, SaveReplacesTheFileOnlyWhenTheRootCloses)
{
    // A save deletes a browser's storage and builds it anew; until the root closes, the file
    // on disk is the old one, so an interruption anywhere in between loses nothing.
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    // Reads through QFile, past the storage classes, so it sees what is on disk and not the
    // changes still pending in the open root.
    auto bytes = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = bytes();
    {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
        root.DeleteElement(QStringLiteral("Chrome"));
        EXPECT_EQ(bytes(), before);
        // "Chrome" was deleted just above, so this creates both the storage and its stream anew.
        std::unique_ptr<TStorageStream>(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READWRITE, true))
            ->write("new lines");
        // Closing the stream has not brought its bytes to the file: they wait for the root.
        EXPECT_EQ(bytes(), before);
    }
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    // No Commit was called, so it was the closing of the root that wrote the change.
    EXPECT_EQ(StreamText(root, QStringLiteral("Chrome\\History")), QByteArray("new lines"));
    EXPECT_EQ(StreamText(root, QStringLiteral("Top")), QByteArray("top"));
}

TEST(SS, DamagedStreamSizeReadsAsNothing)
{
    // A directory entry claiming 2 GB for a small stream: readAll must not try to allocate it.
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // A directory entry starts with its name in UTF-16, low byte first: three characters and a
    // terminator, 3 * 2 + 2 = 8 bytes. The length is given because the literal contains zero
    // bytes. The position found is thus where the entry begins.
    const QByteArray name = QByteArray("T\0o\0p\0\0\0", 8);
    const qsizetype entry = bytes.indexOf(name);
    ASSERT_GE(entry, 0);
    // Low byte first this is 0x7FFFFFF0 = 2147483632, 16 bytes short of 2 GiB and still positive
    // as a signed 32-bit number.
    const char huge[4] = {char(0xF0), char(0xFF), char(0xFF), char(0x7F)};
    bytes.replace(entry + cfb::DE_STREAM_SIZE, 4, huge, 4);
    // readAll left the position at the end, where a write would append. The patch replaces 4 bytes
    // by 4, so all other offsets stay valid.
    f.seek(0);
    f.write(bytes);
    f.close();
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Top"), STGM_OPEN_READ, false));
    ASSERT_TRUE(s);
    // The QIODevice side reports the damaged stream as empty, while the platform-style Read
    // further down raises. Callers of the two see the same damage differently.
    EXPECT_EQ(s->size(), 0);
    EXPECT_EQ(s->readAll(), QByteArray());
    char buf[4];
    EXPECT_THROW(s->Read(buf, 4), EPlatformError);
}

TEST(SS, DeleteElementOnAReadOnlyFileChangesNothing)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    EXPECT_FALSE(root.DeleteElement(QStringLiteral("Top")));
    // The element must stay in the cached list too, since the deletion did not happen.
    EXPECT_TRUE(root.ElementExists(QStringLiteral("Top")));
    // Creating a storage in a read-only file raises, whereas a stream that cannot be opened for
    // writing comes back as null, as the next check shows.
    EXPECT_THROW(root.OpenSubStorage(QStringLiteral("New"), STGM_OPEN_READWRITE, true), EPlatformError);
    EXPECT_EQ(root.OpenStream(QStringLiteral("Top"), STGM_OPEN_READWRITE, false), nullptr);
    EXPECT_EQ(root.LockCount(), 1);
}

TEST(SS, StreamIsAQIODeviceAndAPlatformStream)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.qvd"));
    TStructuredStorage root(nullptr, StgCreateDocfile(file, STGM_CREATE_READWRITE));
    std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("S"), STGM_OPEN_READWRITE, true));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isOpen());
    EXPECT_TRUE(s->isWritable());
    {
        QDataStream out(s.get());
        out << qint32(42) << QStringLiteral("text");
    }
    // QDataStream writes 4 bytes for the number, then a 4-byte length and 4 * 2 bytes for the
    // text: 16 in all.
    const int64_t size = s->Size();
    EXPECT_EQ(s->size(), size);
    EXPECT_EQ(s->Position(), size);
    EXPECT_TRUE(s->seek(0));
    qint32 n = 0;
    QString t;
    QDataStream in(s.get());
    in >> n >> t;
    EXPECT_EQ(n, 42);
    EXPECT_EQ(t, QStringLiteral("text"));
    // Seek and Position share one position with QIODevice's seek and pos. From 2, reading 2 bytes
    // leads to 4.
    EXPECT_EQ(s->Seek(2, STREAM_SEEK_SET), 2);
    EXPECT_EQ(s->pos(), 2);
    char buf[2];
    EXPECT_EQ(s->Read(buf, 2), 2);
    EXPECT_EQ(s->Position(), 4);
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_END), size);
    // Writing at the end extends the stream, here from 16 to 18 bytes.
    EXPECT_EQ(s->Write("!!", 2), 2);
    EXPECT_EQ(s->Size(), size + 2);
    s->SetSize(3);
    EXPECT_EQ(s->Size(), 3);
    // Clear also takes the position back to 0, which the writing above had left at 18.
    s->Clear();
    EXPECT_EQ(s->Size(), 0);
    EXPECT_EQ(s->Position(), 0);
    EXPECT_TRUE(s->atEnd());
    EXPECT_THROW(s->Seek(-1, STREAM_SEEK_SET), EPlatformError);
}

TEST(SS, ReadOnlyStreamRaisesOnWriteAndRefusesQIODeviceWrites)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Top"), STGM_OPEN_READ, false));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isWritable());
    // A try block instead of EXPECT_THROW, because the error code is checked as well as the type.
    try {
        s->Write("x", 1);
        ADD_FAILURE() << "no error";
    } catch (const EPlatformError &e) {
        EXPECT_EQ(e.Code(), STG_E_ACCESSDENIED);
    }
    EXPECT_THROW(s->SetSize(0), EPlatformError);
    // The refused calls neither changed the text nor moved the position: reading still starts at
    // the first byte.
    EXPECT_EQ(s->readAll(), QByteArray("top"));
}

TEST(SS, StreamWithoutPlatformStreamDoesNothing)
{
    // With no platform stream behind it the object stays usable: calls return 0 or do nothing,
    // where a real stream would raise on an error.
    TStorageStream s(nullptr, nullptr);
    char b[4];
    EXPECT_EQ(s.Read(b, 4), 0);
    EXPECT_EQ(s.Write("abc", 3), 0);
    EXPECT_EQ(s.Seek(5, STREAM_SEEK_SET), 0);
    EXPECT_EQ(s.Size(), 0);
    s.SetSize(10);
    s.Clear();
    EXPECT_EQ(s.Parent(), nullptr);
}

TEST(SS, PropertySetOpenCreateAndCache)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
        EXPECT_EQ(root.PropertySetCount(), 0);
        // As with streams, a set that is absent and not to be created gives null.
        EXPECT_EQ(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, false), nullptr);
        std::unique_ptr<TStoragePropertySet> ps(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, true));
        ASSERT_TRUE(ps);
        EXPECT_EQ(ps->Parent(), &root);
        EXPECT_EQ(ps->Stat().fmtid, FMTID_SummaryInformation);
        // A property set is kept as an ordinary element of the storage. The name for this format
        // id starts with the character 5, so searching for the plain words would miss it.
        EXPECT_TRUE(root.ElementExists(QChar(5) + QStringLiteral("SummaryInformation")));
        const QUuid other(QStringLiteral("{12345678-9ABC-DEF0-1122-334455667788}"));
        std::unique_ptr<TStoragePropertySet> named(
            root.CreatePropertySet(QStringLiteral("Named set"), other, other, PROPSETFLAG_DEFAULT, STGM_CREATE_READWRITE));
        ASSERT_TRUE(named);
        WriteNamedInt64(named->_IPropertyStorage(), QStringLiteral("N"), 1);
        // The value went in through the platform interface, past the wrapper, so the wrapper has
        // to read its list of properties again before it can show it.
        named->ReadProperties();
        EXPECT_EQ(named->PropertyCount(), 1);
        EXPECT_EQ(named->Property(0).Int, 1);
    }
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    ASSERT_EQ(root.PropertySetCount(), 2);
    QStringList names;
    for (int i = 0; i < root.PropertySetCount(); ++i)
        names << root.GetPropertySet(i).Name;
    // Sorting keeps the check independent of the order the sets are listed in. The summary set has
    // no name of its own and so gives the empty string, which sorts first.
    names.sort();
    EXPECT_EQ(names, (QStringList{QString(), QStringLiteral("Named set")}));
    // Deleting a set goes by its element; the wrapper swallows errors.
    TStructuredStorage rw(nullptr, nullptr);
    EXPECT_FALSE(rw.DeletePropertySet(FMTID_SummaryInformation));
}

TEST(SS, PropertyRoutinesRoundTrip)
{
    ScopedTimeZone tz("America/New_York");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.qvd"));
    TDateTime at = 0;
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 1, 14, 30, 0, 250, at));
    {
        TStructuredStorage root(nullptr, StgCreateDocfile(file, STGM_CREATE_READWRITE));
        std::unique_ptr<TStoragePropertySet> ps(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, true));
        const PPropertyStorage &p = ps->_IPropertyStorage();
        WritePropString(p, PIDSI_TITLE, QStringLiteral("Nevaro"));
        WritePropString(p, PIDSI_DOC_SECURITY, QString());
        WritePropFileTime(p, PIDSI_CREATE_DTM, at);
        WriteNamedString(p, QStringLiteral("OS.Name"), QStringLiteral("Debian GNU/Linux 12 x64"));
        // 2^32 - 1 does not fit a signed 32-bit number: cut to that size it would come back as -1.
        // The -1 below checks the opposite mistake, a negative number widened as if it were
        // unsigned.
        WriteNamedInt64(p, QStringLiteral("SessionID"), 4294967295LL);
        WriteNamedInt64(p, QStringLiteral("SIFFormat"), -1);
    }
    // The values are read in another zone than the one they were written in, as when a file moves
    // between machines.
    ScopedTimeZone other("Asia/Tokyo");
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    std::unique_ptr<TStoragePropertySet> ps(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READ, false));
    ASSERT_TRUE(ps);
    const PPropertyStorage &p = ps->_IPropertyStorage();
    EXPECT_EQ(ReadPropString(p, PIDSI_TITLE), QStringLiteral("Nevaro"));
    // An empty value is stored as an empty string, not left out.
    EXPECT_EQ(p->ReadMultiple({PROPSPEC::ById(PIDSI_DOC_SECURITY)}).front().vt, VT_LPWSTR);
    // Property names are found without regard to case, like element names.
    EXPECT_EQ(ReadNamedString(p, QStringLiteral("os.name")), QStringLiteral("Debian GNU/Linux 12 x64"));
    EXPECT_EQ(ReadNamedInt64(p, QStringLiteral("SessionID")), 4294967295LL);
    EXPECT_EQ(ReadNamedInt64(p, QStringLiteral("SIFFormat")), -1);
    // Stored field by field, read field by field: the wall-clock time survives any zone.
    const TSystemTime t = DecodeDateTime(ReadPropDateTime(p, PIDSI_CREATE_DTM));
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wHour, 14);
    EXPECT_EQ(t.wMinute, 30);
    EXPECT_EQ(t.wMilliseconds, 250);
    // Missing or of another type: empty, 0.
    EXPECT_EQ(ReadPropString(p, PIDSI_SUBJECT), QString());
    // Both names exist, but one holds a number and the other a string. The readers do not convert,
    // so a wrong type looks the same as a missing value.
    EXPECT_EQ(ReadNamedString(p, QStringLiteral("SessionID")), QString());
    EXPECT_EQ(ReadNamedInt64(p, QStringLiteral("OS.Name")), 0);
    EXPECT_EQ(ReadPropDateTime(p, PIDSI_TITLE), 0.0);
    EXPECT_EQ(ReadNamedString(nullptr, QStringLiteral("x")), QString());
    // Writes on a read-only set raise.
    EXPECT_THROW(WriteNamedString(p, QStringLiteral("x"), QStringLiteral("y")), EPlatformError);
    // A null storage is tolerated by the readers but not by the writers, which would otherwise
    // lose the value unnoticed.
    EXPECT_THROW(WritePropString(nullptr, 2, QStringLiteral("y")), EPlatformError);
}

TEST(SS, HeaderWrittenTwiceHoldsOnlyTheSecondAndOlefileReadsIt)
{
    // The header writer's steps: open or create, delete the set, create it, write, close.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    auto write = [&](const QString &ATitle, bool AExtra) {
        // The first pass creates the file, the second finds it and opens it.
        PStorage stg = StgIsStorageFile(file) ? StgOpenStorage(file, STGM_OPEN_READWRITE)
                                              : StgCreateDocfile(file, STGM_CREATE_READWRITE);
        TStructuredStorage root(nullptr, stg);
        // The result is ignored because the first pass has nothing to delete. Without this step
        // the second pass would open the old set, and "Extra" would still be in it.
        root.DeleteElement(FmtIdToPropStgName(FMTID_SummaryInformation));
        std::unique_ptr<TStoragePropertySet> ps(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, true));
        WritePropString(ps->_IPropertyStorage(), PIDSI_TITLE, ATitle);
        if (AExtra)
            WriteNamedString(ps->_IPropertyStorage(), QStringLiteral("Extra"), QStringLiteral("only first"));
        // The set is closed before the commit, and so ahead of the root it belongs to.
        ps.reset();
        root.Commit();
    };
    write(QStringLiteral("First"), true);
    write(QStringLiteral("Second"), false);
    {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
        std::unique_ptr<TStoragePropertySet> ps(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READ, false));
        ASSERT_TRUE(ps);
        EXPECT_EQ(ReadPropString(ps->_IPropertyStorage(), PIDSI_TITLE), QStringLiteral("Second"));
        EXPECT_EQ(ReadNamedString(ps->_IPropertyStorage(), QStringLiteral("Extra")), QString());
    }
    QString out, err;
    const QString script = QStringLiteral("import sys, olefile\n"
                                          "print(olefile.OleFileIO(sys.argv[1]).get_metadata().title.rstrip('\\x00'))\n");
    // The exit status is also nonzero when olefile cannot be imported. The error text shown with
    // the failure tells the two apart.
    ASSERT_EQ(RunProgram(kPython, {QStringLiteral("-c"), script, file}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out.trimmed(), QStringLiteral("Second"));
}

TEST(SS, SecondOpenOfAnOpenHistoryFileIsAShareViolation)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    try {
        // An open for reading already blocks this second one, even within one process. The first
        // root stays open throughout the test.
        StgOpenStorage(file, STGM_OPEN_READWRITE);
        ADD_FAILURE() << "no error";
    } catch (const EPlatformError &e) {
        EXPECT_EQ(e.Code(), STG_E_SHAREVIOLATION);
        EXPECT_EQ(e.Message(), QStringLiteral("A share violation has occurred."));
    }
}
