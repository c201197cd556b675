/*
 * Tests the compound file engine from three sides: against itself by writing and reading trees,
 * against the independent readers and writers olefile and gsf, and against files whose bytes are
 * built or damaged by hand. Most tests describe a file as a TTree, write it with WriteTree, change
 * it through the storage calls, and compare what ReadTree or an outside listing gives back.
 * Changes reach the disk with a commit, so handles are scoped to show what the file holds before
 * it, after it and once the lock is gone. The damage tests use a small file whose sector layout is
 * known and overwrite single fields in it. Tests of locking and killed saves start further
 * processes, because their subject is what another process sees.
 */
#include "platform/ByteOrder.h"
#include "platform/CompoundFile.h"
#include "platform/CompoundFileFormat.h"
#include "tests/TestSupport.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failure messages for the Qt types the tests compare.
void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

// Streams here reach several megabytes. The size and the first 12 digits of a hash are enough to
// tell two of them apart in a failure message without printing their contents.
void PrintTo(const QByteArray &AData, std::ostream *AOut)
{
    *AOut << AData.size() << " bytes " << QCryptographicHash::hash(AData, QCryptographicHash::Sha1).toHex().left(12).toStdString();
}

namespace {

// Elements inside a file open with exclusive sharing only, so both constants carry that flag;
// STGM_READ by itself is refused with STG_E_INVALIDFLAG.
constexpr uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
const QString kPython = QStringLiteral("/usr/bin/python3");

// Repeatable filler: the same size and seed give the same bytes, so a test can compare with a
// fresh Pattern instead of keeping a copy. With one seed, a shorter pattern is the beginning of a
// longer one, which is why streams that must not be confused get different seeds.
QByteArray Pattern(qsizetype ASize, uint32_t ASeed)
{
    QByteArray b(ASize, Qt::Uninitialized);
    uint32_t x = ASeed * 2654435761u + 1;
    for (qsizetype i = 0; i < ASize; ++i) {
        x = x * 1103515245u + 12345u;
        // The arithmetic wraps at 32 bits, and the low bits of such a generator repeat after short
        // periods. The byte is taken from bits 23 to 30, so that sectors differ from each other
        // and a swapped sector shows.
        b[i] = char(x >> 23);
    }
    return b;
}

// Reads the stream from its start, wherever its position was, and leaves the position after the
// last byte read.
QByteArray ReadAll(const PStream &AStream)
{
    // VerifiedSize raises STG_E_DOCFILECORRUPT when the stream's chain does not bear out its size.
    // Asking it before the buffer is made keeps a damaged entry that claims 4 GB from causing an
    // allocation of that size.
    const uint64_t size = AStream->VerifiedSize();
    QByteArray b(qsizetype(size), Qt::Uninitialized);
    AStream->Seek(0, STREAM_SEEK_SET);
    const uint64_t n = AStream->Read(b.data(), size);
    // A short read shortens the result, so it fails a comparison by its length instead of handing
    // out uninitialized bytes.
    b.resize(qsizetype(n));
    return b;
}

void WriteStream(const PStorage &AStorage, const QString &AName, const QByteArray &AData)
{
    // STGM_CREATE replaces a stream of the same name, so the helper serves for new and for
    // existing streams. The handle ends with the function, after which the element can be opened
    // again; the bytes reach the file with the root's commit.
    PStream s = AStorage->CreateStream(AName, kRW | STGM_CREATE);
    ASSERT_EQ(s->Write(AData.constData(), uint64_t(AData.size())), uint64_t(AData.size()));
}

// The streams of a tree as "path" -> bytes, storages as "path/" -> empty.
using TTree = std::map<QString, QByteArray>;

// Works through a storage depth first: the elements are listed completely, then each stream is
// read and each storage entered with its path as the new prefix. A storage gets an entry of its
// own, so that one without elements still shows in the tree.
void CollectTree(const PStorage &AStorage, const QString &APrefix, TTree &ATree)
{
    PEnumElements e = AStorage->EnumElements();
    std::vector<STATSTG> items;
    // Relies on Next adding to items, as the vector is read only after the loop. Asking for seven
    // at a time makes the sample tree's ten root elements arrive as seven and three, so an
    // enumeration that resumes wrongly shows.
    while (e->Next(7, items) > 0) {
    }
    for (const STATSTG &s : items) {
        const QString path = APrefix + s.pwcsName;
        if (s.type == STGTY_STREAM) {
            ATree[path] = ReadAll(AStorage->OpenStream(s.pwcsName, kRO));
        } else {
            ATree[path + QLatin1Char('/')] = QByteArray();
            CollectTree(AStorage->OpenStorage(s.pwcsName, kRO), path + QLatin1Char('/'), ATree);
        }
    }
}

TTree ReadTree(const QString &AFile)
{
    TTree tree;
    // The root lives until the end of this statement, so file and lock are let go before the tree
    // is returned and the caller can open the file again at once.
    CollectTree(StgOpenStorage(AFile, kRO), QString(), tree);
    return tree;
}

// A sample tree: streams on both sides of the mini-stream cutoff and of sector sizes.
TTree SampleTree()
{
    // 4095 bytes go into the mini stream and 4096 into sectors of their own; 63 bytes leave one
    // byte of a 64-byte mini sector unused and 64 fill it exactly. The empty stream and the
    // storage without elements cover entries that own no sectors.
    return TTree{
        {QStringLiteral("Empty"), QByteArray()},
        {QStringLiteral("One"), QByteArray("x")},
        {QStringLiteral("Mini63"), Pattern(63, 1)},
        {QStringLiteral("Mini64"), Pattern(64, 2)},
        {QStringLiteral("Mini4095"), Pattern(4095, 3)},
        {QStringLiteral("Big4096"), Pattern(4096, 4)},
        {QStringLiteral("Big100000"), Pattern(100000, 5)},
        {QStringLiteral("Chrome/"), QByteArray()},
        {QStringLiteral("Chrome/History"), Pattern(3000, 6)},
        {QStringLiteral("Edge-Chromium/"), QByteArray()},
        {QStringLiteral("Edge-Chromium/History"), Pattern(9000, 7)},
        {QStringLiteral("Edge-Chromium/Inner/"), QByteArray()},
        {QStringLiteral("Edge-Chromium/Inner/Deep"), QByteArray("deep")},
        {QStringLiteral("Nothing/"), QByteArray()},
    };
}

// Builds the file from a tree in one pass and one commit. Each parent has to be in the tree as its
// own "path/" entry; otherwise the lookup of the owner throws.
void WriteTree(const QString &AFile, const TTree &ATree)
{
    PStorage root = StgCreateDocfile(AFile, STGM_CREATE | kRW);
    // Keeps each storage open until the commit, under its path without the closing slash; the
    // empty key is the root.
    std::map<QString, PStorage> storages{{QString(), root}};
    // The map's order matters: "Chrome/" is a prefix of "Chrome/History" and sorts before it, so a
    // storage exists by the time its contents are written.
    for (const auto &[path, data] : ATree) {
        const bool isStorage = path.endsWith(QLatin1Char('/'));
        const QString clean = isStorage ? path.chopped(1) : path;
        // "Edge-Chromium/Inner/Deep" has its last slash at 19, which gives the parent
        // "Edge-Chromium/Inner" and the name "Deep". For "One" there is no slash: the parent is
        // empty, meaning the root, and mid(0) is the whole name.
        const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : clean.left(slash);
        const QString name = clean.mid(slash + 1);
        PStorage owner = storages.at(parent);
        if (isStorage)
            storages[clean] = owner->CreateStorage(name, kRW);
        else
            WriteStream(owner, name, data);
    }
    root->Commit();
}

QString Sha1(const QByteArray &AData)
{
    return QString::fromLatin1(QCryptographicHash::hash(AData, QCryptographicHash::Sha1).toHex());
}

// What olefile sees: one "path<TAB>size<TAB>sha1" line per stream, "path/" per storage.
QStringList OlefileListing(const QString &AFile)
{
    // With raise_defects at DEFECT_INCORRECT olefile raises an error for structures that break the
    // format, where by default it would read on. The script then ends with a status other than 0,
    // which the caller reports along with the error text.
    const QString script = QStringLiteral(
        "import sys, hashlib, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for e in o.listdir(streams=True, storages=True):\n"
        "    p = '/'.join(e)\n"
        "    if o.get_type(e) == olefile.STGTY_STORAGE:\n"
        "        print(p + '/')\n"
        "    else:\n"
        "        d = o.openstream(e).read()\n"
        "        print('%s\\t%d\\t%s' % (p, len(d), hashlib.sha1(d).hexdigest()))\n");
    QString out, err;
    const int rc = RunProgram(kPython, {QStringLiteral("-c"), script, AFile}, &out, &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The directory's order is by name length first and the map's is not, so both listings are
    // sorted before they are compared.
    lines.sort();
    return lines;
}

QStringList ExpectedListing(const TTree &ATree)
{
    QStringList lines;
    for (const auto &[path, data] : ATree)
        lines << (path.endsWith(QLatin1Char('/')) ? path
                                                  : QStringLiteral("%1\t%2\t%3").arg(path).arg(data.size()).arg(Sha1(data)));
    lines.sort();
    return lines;
}

QByteArray FileBytes(const QString &AFile)
{
    // A file that cannot be opened gives the same result as an empty one. Tests that compare bytes
    // before and after rely on the file being there.
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void PutBytes(const QString &AFile, const QByteArray &AData)
{
    QFile f(AFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AData);
}

// Reads every stream of the file; raises what the engine raises.
void ReadEverything(const QString &AFile)
{
    // The tree is dropped: reading it takes the engine through the header, the directory and the
    // chain of each stream, which is where damage has to be noticed.
    ReadTree(AFile);
}

} // namespace

TEST(CompoundFile, RoundTripKeepsTreeAndBytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    const TTree tree = SampleTree();
    WriteTree(file, tree);
    EXPECT_EQ(ReadTree(file), tree);
}

TEST(CompoundFile, OlefileListsOurStreamsAndBytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    const TTree tree = SampleTree();
    WriteTree(file, tree);
    EXPECT_EQ(OlefileListing(file), ExpectedListing(tree));
}

TEST(CompoundFile, GsfListsOurStreamsAndBytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    const TTree tree = SampleTree();
    WriteTree(file, tree);
    QString out, err;
    ASSERT_EQ(RunProgram(QStringLiteral("gsf"), {QStringLiteral("list"), file}, &out, &err), 0) << err.toStdString();
    // "f  <date> <time>  <size> <path>" for streams, "d  <size> <path>" for storages.
    std::map<QString, qint64> listed;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Skips headings, short lines and the root's own line. Size and path are then counted from
        // the end, because a stream's line has a date and a time in front of them and a storage's
        // line does not. Paths must be without blanks, as those of the sample tree are.
        if (f.size() < 3 || (f[0] != QLatin1String("f") && f[0] != QLatin1String("d")) || f.last() == QLatin1String("*root*"))
            continue;
        listed[f[0] == QLatin1String("d") ? f.last() + QLatin1Char('/') : f.last()] = f[f.size() - 2].toLongLong();
    }
    // gsf shows a storage without elements as an empty stream.
    std::map<QString, qint64> expected;
    for (const auto &[path, data] : tree) {
        // The size test keeps the storage from matching itself. "Nothing/" has no longer path that
        // starts with it, so it is expected as the stream "Nothing" of 0 bytes, while "Chrome/"
        // keeps its slash.
        const bool emptyStorage = path.endsWith(QLatin1Char('/')) &&
                                  std::none_of(tree.begin(), tree.end(), [&](const auto &e) {
                                      return e.first.size() > path.size() && e.first.startsWith(path);
                                  });
        expected[emptyStorage ? path.chopped(1) : path] = data.size();
    }
    EXPECT_EQ(listed, expected);
    for (const auto &[path, data] : tree) {
        if (path.endsWith(QLatin1Char('/')))
            continue;
        // Run through QProcess directly, because the contents are compared as raw bytes and
        // RunProgram hands the output back as text.
        QProcess p;
        p.start(QStringLiteral("gsf"), {QStringLiteral("cat"), file, path});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.readAllStandardOutput(), data) << path.toStdString();
    }
}

TEST(CompoundFile, OpensFileWrittenByGsf)
{
    QTemporaryDir dir;
    const QByteArray small("small contents\n");
    const QByteArray mid = Pattern(5000, 11);
    const QByteArray big = Pattern(300000, 12);
    QDir(dir.path()).mkpath(QStringLiteral("src/sub"));
    PutBytes(dir.filePath(QStringLiteral("src/small.txt")), small);
    PutBytes(dir.filePath(QStringLiteral("src/mid.bin")), mid);
    PutBytes(dir.filePath(QStringLiteral("src/sub/big.bin")), big);
    const QString file = dir.filePath(QStringLiteral("gsf.ole"));
    QString err;
    // The other direction: a file laid out by another writer, whose order of sectors and entries
    // need not be ours. The three sizes lead through the mini stream, a short chain and a long
    // one, and the folder has to come back as a storage.
    ASSERT_EQ(RunProgram(QStringLiteral("gsf"),
                         {QStringLiteral("createole"), file, dir.filePath(QStringLiteral("src/small.txt")),
                          dir.filePath(QStringLiteral("src/mid.bin")), dir.filePath(QStringLiteral("src/sub"))},
                         nullptr, &err),
              0)
        << err.toStdString();
    ASSERT_TRUE(StgIsStorageFile(file));
    const TTree expected{{QStringLiteral("small.txt"), small},
                         {QStringLiteral("mid.bin"), mid},
                         {QStringLiteral("sub/"), QByteArray()},
                         {QStringLiteral("sub/big.bin"), big}};
    EXPECT_EQ(ReadTree(file), expected);
}

TEST(CompoundFile, ReadsVersion4FilesWith4096ByteSectors)
{
    // Built by hand: header sector, then sector 0 = FAT, 1 = directory, 2-3 = the stream "Big".
    const QByteArray big = Pattern(5000, 31);
    // Five sectors of 4096 bytes. The header fills one whole sector although its fields end at
    // 512, so sector n starts at (n + 1) * 4096: the FAT at 4096, the directory at 8192 and the
    // stream at 12288.
    QByteArray f(4096 * 5, '\0');
    char *d = f.data();
    std::memcpy(d + cfb::HDR_SIGNATURE, cfb::kSignature, sizeof cfb::kSignature);
    le::Put16(d + cfb::HDR_MINOR_VERSION, cfb::MINOR_VERSION);
    le::Put16(d + cfb::HDR_MAJOR_VERSION, 4);
    le::Put16(d + cfb::HDR_BYTE_ORDER, cfb::BYTE_ORDER_MARK);
    le::Put16(d + cfb::HDR_SECTOR_SHIFT, cfb::V4_SECTOR_SHIFT);
    le::Put16(d + cfb::HDR_MINI_SECTOR_SHIFT, cfb::MINI_SHIFT);
    le::Put32(d + cfb::HDR_NUM_DIR_SECTORS, 1);
    le::Put32(d + cfb::HDR_NUM_FAT_SECTORS, 1);
    le::Put32(d + cfb::HDR_FIRST_DIR_SECTOR, 1);
    le::Put32(d + cfb::HDR_MINI_CUTOFF, cfb::MINI_CUTOFF);
    le::Put32(d + cfb::HDR_FIRST_MINI_FAT, cfb::ENDOFCHAIN);
    le::Put32(d + cfb::HDR_FIRST_DIFAT, cfb::ENDOFCHAIN);
    // The first slot names sector 0 as the one FAT sector. The others have to be marked free, as
    // the zero they hold from the fill would list sector 0 again.
    for (uint32_t i = 0; i < cfb::HEADER_DIFAT; ++i)
        le::Put32(d + cfb::HDR_DIFAT + 4 * i, i == 0 ? 0 : cfb::FREESECT);
    char *fat = d + 4096;
    // Indexed by sector: 0 is marked as a FAT sector, the directory in 1 ends its chain at once, 2
    // leads on to 3, and 3 ends the stream. The remaining entries of the 1024 in this sector are
    // free.
    const uint32_t chain[] = {0xFFFFFFFD, 0xFFFFFFFE, 3, 0xFFFFFFFE};
    for (int i = 0; i < 1024; ++i)
        le::Put32(fat + 4 * i, i < 4 ? chain[i] : 0xFFFFFFFF);
    char *dirs = d + 2 * 4096;
    // Writes one 128-byte directory entry without siblings. The name is stored in UTF-16 and its
    // length counts bytes with the closing zero: "Big" gives (3 + 1) * 2 = 8. Colour 1 is black,
    // which a tree of one node needs.
    auto entry = [&](int AIndex, const char *AName, uint8_t AType, uint32_t AChild, uint32_t AStart, uint64_t ASize) {
        char *e = dirs + cfb::DIR_ENTRY * AIndex;
        const int n = int(std::strlen(AName));
        for (int k = 0; k < n; ++k)
            le::Put16(e + 2 * k, uint16_t(AName[k]));
        le::Put16(e + cfb::DE_NAME_LENGTH, uint16_t((n + 1) * 2));
        e[cfb::DE_TYPE] = char(AType);
        e[cfb::DE_COLOR] = 1;
        le::Put32(e + cfb::DE_LEFT, cfb::NOSTREAM);
        le::Put32(e + cfb::DE_RIGHT, cfb::NOSTREAM);
        le::Put32(e + cfb::DE_CHILD, AChild);
        le::Put32(e + cfb::DE_START_SECTOR, AStart);
        le::Put64(e + cfb::DE_STREAM_SIZE, ASize);
    };
    // The root points to entry 1 as its child and has no mini stream, hence the end-of-chain start
    // and size 0. That is enough because the 5000 bytes of "Big" are above the cutoff and lie in
    // ordinary sectors.
    entry(0, "Root Entry", 5, 1, 0xFFFFFFFE, 0);
    entry(1, "Big", 2, 0xFFFFFFFF, 2, uint64_t(big.size()));
    // A directory sector holds 4096 / 128 = 32 entries. In the unused ones the links have to say
    // "none", since a zero would be a link to entry 0, the root.
    for (int k = 2; k < 32; ++k) {
        le::Put32(dirs + cfb::DIR_ENTRY * k + cfb::DE_LEFT, cfb::NOSTREAM);
        le::Put32(dirs + cfb::DIR_ENTRY * k + cfb::DE_RIGHT, cfb::NOSTREAM);
        le::Put32(dirs + cfb::DIR_ENTRY * k + cfb::DE_CHILD, cfb::NOSTREAM);
    }
    // Sector 2 starts at 3 * 4096. The 5000 bytes run over into sector 3, which follows directly,
    // so one copy fills both.
    std::memcpy(d + 3 * 4096, big.constData(), size_t(big.size()));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v4.ole"));
    PutBytes(file, f);
    const TTree expected{{QStringLiteral("Big"), big}};
    EXPECT_EQ(OlefileListing(file), ExpectedListing(expected));  // the hand-made file is sound
    EXPECT_TRUE(StgIsStorageFile(file));
    EXPECT_EQ(ReadTree(file), expected);
    // Changed and committed, it is written as version 3.
    {
        PStorage root = StgOpenStorage(file, kRW);
        WriteStream(root, QStringLiteral("Small"), "s");
        root->Commit();
    }
    EXPECT_EQ(le::Get16(FileBytes(file).constData() + cfb::HDR_MAJOR_VERSION), 3);
    EXPECT_EQ(ReadTree(file), (TTree{{QStringLiteral("Big"), big}, {QStringLiteral("Small"), "s"}}));
}

TEST(CompoundFile, LargeStreamNeedsDifatAndRoundTrips)
{
    // 110 FAT sectors cover 110 * 128 * 512 bytes, a little over 7 MB; 9 MB needs DIFAT sectors.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.qvd"));
    const TTree tree{{QStringLiteral("Big"), Pattern(9 * 1024 * 1024 + 17, 21)}, {QStringLiteral("Small"), QByteArray("s")}};
    WriteTree(file, tree);
    const QByteArray bytes = FileBytes(file);
    // 9 MB and 17 bytes take 18433 sectors; at 128 entries in a FAT sector that is at least 145
    // FAT sectors, more than the 109 the header can list.
    EXPECT_GT(le::Get32(bytes.constData() + cfb::HDR_NUM_FAT_SECTORS), 109u);  // FAT sectors
    EXPECT_GE(le::Get32(bytes.constData() + cfb::HDR_NUM_DIFAT), 1u);    // DIFAT sectors
    EXPECT_EQ(ReadTree(file), tree);
    EXPECT_EQ(OlefileListing(file), ExpectedListing(tree));
}

TEST(CompoundFile, ChangingOneStreamKeepsTheOthers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    TTree tree = SampleTree();
    WriteTree(file, tree);
    {
        PStorage root = StgOpenStorage(file, kRW);
        // The storage handle is a temporary that ends with this statement, while the stream goes
        // on being used. An open stream therefore must not depend on its storage's handle staying
        // alive.
        PStream s = root->OpenStorage(QStringLiteral("Chrome"), kRW)->OpenStream(QStringLiteral("History"), kRW);
        s->Seek(0, STREAM_SEEK_END);
        s->Write("tail", 4);
        root->DestroyElement(QStringLiteral("Nothing"));
        root->Commit();
    }
    tree[QStringLiteral("Chrome/History")] += "tail";
    tree.erase(QStringLiteral("Nothing/"));
    EXPECT_EQ(ReadTree(file), tree);
}

// A stream's contents handed over whole replace what it held; the giver's bytes stay its own when
// the stream is written to afterwards, and the unchanged streams (copied from the old file by the
// kernel) read back in another reader too.
TEST(CompoundFile, AssignedContentsReplaceAStreamAndStayTheGiversOwn)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    TTree tree = SampleTree();
    WriteTree(file, tree);
    const QByteArray given = Pattern(70000, 9);
    {
        PStorage root = StgOpenStorage(file, kRW);
        PStream s = root->OpenStorage(QStringLiteral("Chrome"), kRW)->OpenStream(QStringLiteral("History"), kRW);
        s->Assign(given);
        // Assign leaves the position at the end of the new contents, so the write that follows
        // appends and the stream grows to 70004 bytes. The write at 0 afterwards would reach the
        // giver's array if the engine wrote into the shared bytes.
        EXPECT_EQ(s->Seek(0, STREAM_SEEK_CUR), uint64_t(given.size()));
        s->Write("tail", 4);
        s->Seek(0, STREAM_SEEK_SET);
        s->Write("AB", 2);
        root->Commit();
    }
    EXPECT_EQ(given, Pattern(70000, 9));
    tree[QStringLiteral("Chrome/History")] = "AB" + given.mid(2) + "tail";
    EXPECT_EQ(ReadTree(file), tree);
    EXPECT_EQ(OlefileListing(file), ExpectedListing(tree));
}

// A stream whose first bytes are kept and whose rest is handed over reads as those bytes and the
// tail, before the commit and after it (olefile too), wherever the cut falls: on a sector's
// bounds or inside one, nothing or everything kept, from a stream as stored (whose bytes the
// commit copies from the old file), a mini stream, or one already changed in memory; kept twice
// over, less or more than the first time; written to afterwards without touching the tail given.
TEST(CompoundFile, KeptFirstBytesAndATailMakeTheStream)
{
    const QByteArray big = Pattern(100000, 5), mini = Pattern(4095, 3);
    const QByteArray tail = Pattern(3000, 11);
    struct TCase {
        const char *Name;
        QString Stream;
        // Pairs of the number of bytes kept and the tail put after them; a second pair works on
        // the result of the first.
        std::vector<std::pair<uint64_t, QByteArray>> Keeps;  // in order
        bool ChangedFirst = false, WrittenAfter = false;
    };
    const TCase cases[] = {
        {"nothing kept", QStringLiteral("Big100000"), {{0, tail}}},
        {"one byte", QStringLiteral("Big100000"), {{1, tail}}},
        {"a sector less one", QStringLiteral("Big100000"), {{511, tail}}},
        {"a sector", QStringLiteral("Big100000"), {{512, tail}}},
        {"a sector and one", QStringLiteral("Big100000"), {{513, tail}}},
        {"inside, no tail", QStringLiteral("Big100000"), {{50001, QByteArray()}}},
        {"everything", QStringLiteral("Big100000"), {{100000, tail}}},
        {"a mini stream", QStringLiteral("Mini4095"), {{100, tail}}},
        {"changed first", QStringLiteral("Big100000"), {{70000, tail}}, true},
        {"kept again, less", QStringLiteral("Big100000"), {{60000, tail}, {1000, QByteArray("x")}}},
        {"kept again, into the tail", QStringLiteral("Big100000"), {{60000, tail}, {61000, QByteArray("x")}}},
        {"written after", QStringLiteral("Big100000"), {{40000, tail}}, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.qvd"));
        TTree tree = SampleTree();
        WriteTree(file, tree);
        QByteArray expected = tree[c.Stream];
        {
            PStorage root = StgOpenStorage(file, kRW);
            PStream s = root->OpenStream(c.Stream, kRW);
            if (c.ChangedFirst) {
                s->Seek(0, STREAM_SEEK_SET);
                s->Write("changed", 7);
                expected.replace(0, 7, "changed");
            }
            for (const auto &[keep, bytes] : c.Keeps) {
                s->KeepFirst(keep, bytes);
                // The same step on a plain array. For "kept again, into the tail" the first pair
                // gives 60000 + 3000 bytes; the second keeps 61000 of them, so 1000 bytes of the
                // first tail stay, and "x" makes 61001.
                expected = expected.left(qsizetype(keep)) + bytes;
                EXPECT_EQ(s->Seek(0, STREAM_SEEK_CUR), uint64_t(expected.size()));
            }
            if (c.WrittenAfter) {
                // One write falls into the kept bytes and one goes after the tail, so both parts
                // have to accept changes after KeepFirst.
                s->Seek(10, STREAM_SEEK_SET);
                s->Write("AB", 2);
                s->Seek(0, STREAM_SEEK_END);
                s->Write("end", 3);
                expected = expected.left(10) + "AB" + expected.mid(12) + "end";
            }
            // Read through the open stream before the commit, when kept bytes and tail are still
            // separate pieces; the comparison further down reads the same contents from the new
            // file.
            EXPECT_EQ(ReadAll(s), expected);
            root->Commit();
        }
        EXPECT_EQ(tail, Pattern(3000, 11));
        EXPECT_EQ(big, Pattern(100000, 5));
        EXPECT_EQ(mini, Pattern(4095, 3));
        tree[c.Stream] = expected;
        EXPECT_EQ(ReadTree(file), tree);
        EXPECT_EQ(OlefileListing(file), ExpectedListing(tree));
    }
}

TEST(CompoundFile, StreamSeekResizeAndPartialReads)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    PStorage root = StgCreateDocfile(file, STGM_CREATE | kRW);
    PStream s = root->CreateStream(QStringLiteral("S"), kRW);
    s->Write("abcdef", 6);
    EXPECT_EQ(s->Seek(-2, STREAM_SEEK_CUR), 4u);
    s->Write("XYZ", 3);  // extends to 7
    EXPECT_EQ(s->Stat().cbSize, 7u);
    // A position past the end is allowed. The write at 10 makes the length 11 and leaves bytes 7
    // to 9 unwritten, which have to read as zeros.
    EXPECT_EQ(s->Seek(10, STREAM_SEEK_SET), 10u);
    s->Write("!", 1);  // the gap reads as zeros
    EXPECT_EQ(ReadAll(s), QByteArray("abcdXYZ\0\0\0!", 11));
    s->SetSize(5000);  // crosses the cutoff
    // From 11 bytes over the 4096 cutoff and back under it, the contents change between the two
    // ways of storing a stream; the first three bytes have to survive both moves.
    s->SetSize(3);
    EXPECT_EQ(ReadAll(s), QByteArray("abc"));
    char buf[8];
    s->Seek(1, STREAM_SEEK_SET);
    // Position 1 of 3 leaves two bytes, so a request for eight gives 2 and the next gives 0.
    // Reaching the end is told by the count and raises nothing.
    EXPECT_EQ(s->Read(buf, 8), 2u);
    EXPECT_EQ(s->Read(buf, 8), 0u);
    EXPECT_EQ(CodeOf([&] { s->Seek(-1, STREAM_SEEK_SET); }), STG_E_INVALIDFUNCTION);
}

TEST(CompoundFile, NamesCompareWithoutCaseAndRejectBadOnes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    PStorage root = StgCreateDocfile(file, STGM_CREATE | kRW);
    WriteStream(root, QStringLiteral("History"), "h");
    EXPECT_EQ(ReadAll(root->OpenStream(QStringLiteral("HISTORY"), kRO)), QByteArray("h"));
    EXPECT_EQ(CodeOf([&] { root->CreateStream(QStringLiteral("history"), kRW); }), STG_E_FILEALREADYEXISTS);
    // STGM_CREATE replaces it.
    EXPECT_EQ(root->CreateStream(QStringLiteral("history"), kRW | STGM_CREATE)->Stat().cbSize, 0u);
    struct {
        QString Name;
        uint32_t Code;
    } const cases[] = {
        {QString(), STG_E_INVALIDNAME},
        {QString(32, QLatin1Char('a')), STG_E_INVALIDNAME},
        {QStringLiteral("a/b"), STG_E_INVALIDNAME},
        {QStringLiteral("a\\b"), STG_E_INVALIDNAME},
        {QStringLiteral("a:b"), STG_E_INVALIDNAME},
        {QStringLiteral("a!b"), STG_E_INVALIDNAME},
        {QString(31, QLatin1Char('a')), 0},
        {QChar(5) + QStringLiteral("SummaryInformation"), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodeOf([&] { root->CreateStream(c.Name, kRW | STGM_CREATE); }), c.Code) << c.Name.toStdString();
    EXPECT_EQ(CodeOf([&] { root->OpenStream(QStringLiteral("missing"), kRO); }), STG_E_FILENOTFOUND);
    // A name that belongs to the other kind of element counts as not found; there is no code of
    // its own for a stream opened as a storage.
    EXPECT_EQ(CodeOf([&] { root->OpenStorage(QStringLiteral("History"), kRO); }), STG_E_FILENOTFOUND);
    EXPECT_EQ(CodeOf([&] { root->DestroyElement(QStringLiteral("missing")); }), STG_E_FILENOTFOUND);
    // Inside a file, elements open with exclusive sharing only, and only once at a time.
    EXPECT_EQ(CodeOf([&] { root->OpenStream(QStringLiteral("History"), STGM_READ); }), STG_E_INVALIDFLAG);
    // The handle has to stay in a variable: as a temporary it would be closed before the next
    // line, and the second open would succeed.
    PStream held = root->OpenStream(QStringLiteral("History"), kRO);
    EXPECT_EQ(CodeOf([&] { root->OpenStream(QStringLiteral("History"), kRO); }), STG_E_ACCESSDENIED);
}

namespace {

// The fields of a directory entry that the tree check needs. Links are indexes into the vector
// that DirectoryOf returns, so entries, free ones included, have to keep their order there.
struct TDirEntry {
    QString Name;
    uint8_t Type = 0, Color = 0;
    uint32_t Left = 0, Right = 0, Child = 0;
};

// The order the format prescribes for siblings: the shorter name first, and only names of equal
// length compared in upper case. "Z" therefore comes before "aa", unlike in a dictionary.
int CfbCompare(const QString &A, const QString &B)
{
    if (A.size() != B.size())
        return A.size() < B.size() ? -1 : 1;
    const QString a = A.toUpper(), b = B.toUpper();
    return a < b ? -1 : (a == b ? 0 : 1);
}

// Checks one sibling tree: search order, no red node with a red child, the same number of
// black nodes on every path. Returns the black height, -1 on a violation.
int CheckRedBlack(const std::vector<TDirEntry> &AEntries, uint32_t ANode, const QString *ALow, const QString *AHigh,
                  QStringList &ANames)
{
    // An absent child counts as one black node. A single black entry thus returns 2, and a result
    // above 0 means that the tree is sound.
    if (ANode == 0xFFFFFFFF)
        return 1;
    const TDirEntry &e = AEntries.at(ANode);
    // ALow and AHigh are the names of the nearest ancestors on either side, null where there is
    // none. The comparison is strict, so two names that differ only in case fail, and so does a
    // link back to an ancestor, which ends the recursion.
    if ((ALow && CfbCompare(*ALow, e.Name) >= 0) || (AHigh && CfbCompare(e.Name, *AHigh) >= 0))
        return -1;
    for (uint32_t kid : {e.Left, e.Right})
        if (e.Color == 0 && kid != 0xFFFFFFFF && AEntries.at(kid).Color == 0)
            return -1;
    const int l = CheckRedBlack(AEntries, e.Left, ALow, &e.Name, ANames);
    // Added between the two subtrees, so the list comes out in search order and the caller can
    // compare it with the sorted names.
    ANames << e.Name;
    const int r = CheckRedBlack(AEntries, e.Right, &e.Name, AHigh, ANames);
    if (l < 0 || r < 0 || l != r)
        return -1;
    return l + (e.Color == 1 ? 1 : 0);
}

// The directory entries of one of our files (sector chain followed through the FAT).
std::vector<TDirEntry> DirectoryOf(const QByteArray &AFile)
{
    const char *d = AFile.constData();
    const uint32_t numFat = le::Get32(d + cfb::HDR_NUM_FAT_SECTORS);
    std::vector<uint32_t> fat;
    constexpr uint32_t ss = cfb::V3_SECTOR_SIZE;
    for (uint32_t i = 0; i < numFat && i < cfb::HEADER_DIFAT; ++i) {
        const uint32_t s = le::Get32(d + cfb::HDR_DIFAT + 4 * i);
        // One sector holds 128 entries, and the header takes the first 512 bytes, so sector s
        // starts at 512 + s * 512. Appending the FAT sectors in their listed order makes the index
        // in the vector the sector number.
        for (uint32_t k = 0; k < ss / 4; ++k)
            fat.push_back(le::Get32(d + ss + s * ss + 4 * k));
    }
    std::vector<TDirEntry> out;
    // Follows the chain from the header's start sector. The limit on entries ends a chain that
    // loops, and at() throws for a sector outside the FAT.
    for (uint32_t s = le::Get32(d + cfb::HDR_FIRST_DIR_SECTOR); s != cfb::ENDOFCHAIN && out.size() < 100000; s = fat.at(s)) {
        for (uint32_t k = 0; k < ss / cfb::DIR_ENTRY; ++k) {
            const char *e = d + ss + s * ss + cfb::DIR_ENTRY * k;
            TDirEntry x;
            // The stored length is in bytes with the closing zero: 8 for "Big" gives 3 characters.
            // A free entry has length 0, which would give -1 and is raised to 0.
            const int chars = std::max(0, le::Get16(e + cfb::DE_NAME_LENGTH) / 2 - 1);
            for (int c = 0; c < chars; ++c)
                x.Name += QChar(char16_t(le::Get16(e + 2 * c)));
            x.Type = uint8_t(e[cfb::DE_TYPE]);
            x.Color = uint8_t(e[cfb::DE_COLOR]);
            x.Left = le::Get32(e + cfb::DE_LEFT);
            x.Right = le::Get32(e + cfb::DE_RIGHT);
            x.Child = le::Get32(e + cfb::DE_CHILD);
            out.push_back(x);
        }
    }
    return out;
}

}

TEST(CompoundFile, DirectoryIsARedBlackTreeInFormatOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    // Sizes 1..40 cover complete and incomplete trees; the names mix lengths and cases.
    for (int count : {1, 2, 3, 7, 8, 40}) {
        PStorage root = StgCreateDocfile(file, STGM_CREATE | kRW);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            // 7919 shares no factor with 1000, so the numbers do not repeat within the 40 names.
            // The first ones are b0, A919, A838 and b757: mixed lengths, and letters whose order
            // depends on comparing without case.
            const QString name = (i % 3 == 0 ? QStringLiteral("b") : QStringLiteral("A")) + QString::number(i * 7919 % 1000);
            names << name;
            WriteStream(root, name, QByteArray::number(i));
        }
        root->Commit();
        root.reset();
        const std::vector<TDirEntry> entries = DirectoryOf(FileBytes(file));
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].Type, 5);
        EXPECT_EQ(entries[0].Color, 1);
        QStringList inOrder;
        EXPECT_GT(CheckRedBlack(entries, entries[0].Child, nullptr, nullptr, inOrder), 0) << count;
        // The root entry's child is the top of the sibling tree. The recursive check would accept
        // a red node there, so its colour is tested separately.
        EXPECT_EQ(entries.at(entries[0].Child).Color, 1) << count;
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return CfbCompare(a, b) < 0; });
        EXPECT_EQ(inOrder, names) << count;
    }
}

TEST(CompoundFile, IsStorageFileOnlyForSaneCompoundFiles)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.qvd"));
    WriteTree(good, SampleTree());
    const QByteArray bytes = FileBytes(good);
    struct {
        const char *Name;
        QByteArray Data;
        bool Expected;
    } const cases[] = {
        {"good", bytes, true},
        {"empty", QByteArray(), false},
        {"text", QByteArray("just some text that is not a compound file at all"), false},
        {"signature only", bytes.left(8), false},
        {"header cut", bytes.left(300), false},
        {"bad byte order", QByteArray(bytes).replace(28, 2, "\x01\x02"), false},
        {"bad sector shift", QByteArray(bytes).replace(30, 2, "\x0A\x00"), false},
    };
    for (const auto &c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.Name));
        PutBytes(file, c.Data);
        EXPECT_EQ(StgIsStorageFile(file), c.Expected) << c.Name;
    }
    // A path that does not exist and a folder both give false; the function answers and does not
    // raise, unlike StgOpenStorage.
    EXPECT_FALSE(StgIsStorageFile(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(StgIsStorageFile(dir.path()));
}

TEST(CompoundFile, OpenErrorsCarryTheStorageCodes)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.qvd"));
    PutBytes(text, "plain text, no compound file here, long enough for a header? no.");
    const QString existing = dir.filePath(QStringLiteral("e.qvd"));
    WriteTree(existing, SampleTree());
    EXPECT_EQ(CodeOf([&] { StgOpenStorage(dir.filePath(QStringLiteral("missing.qvd")), kRO); }), STG_E_FILENOTFOUND);
    // An absent folder on the way has another code than an absent file in an existing folder, so a
    // caller can tell the two apart.
    EXPECT_EQ(CodeOf([&] { StgOpenStorage(dir.filePath(QStringLiteral("no/such/dir/x.qvd")), kRO); }), STG_E_PATHNOTFOUND);
    EXPECT_EQ(CodeOf([&] { StgOpenStorage(text, kRO); }), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(CodeOf([&] { StgCreateDocfile(existing, kRW); }), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(CodeOf([&] { StgOpenStorage(existing, STGM_READWRITE | 3); }), STG_E_INVALIDFLAG);
    // The expectation at the start of these checks already makes sure that this open raises; here
    // the text is looked at, which has to name the file.
    try {
        StgOpenStorage(dir.filePath(QStringLiteral("missing.qvd")), kRO);
    } catch (const EPlatformError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("missing.qvd could not be found"))) << e.what();
    }
}

TEST(CompoundFile, ReadOnlyOpenRefusesWrites)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, SampleTree());
    const QByteArray before = FileBytes(file);
    {
        PStorage root = StgOpenStorage(file, kRO);
        EXPECT_EQ(CodeOf([&] { root->CreateStream(QStringLiteral("New"), kRW); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(CodeOf([&] { root->OpenStream(QStringLiteral("One"), kRW); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(CodeOf([&] { root->DestroyElement(QStringLiteral("One")); }), STG_E_ACCESSDENIED);
        PStream s = root->OpenStream(QStringLiteral("One"), kRO);
        EXPECT_EQ(CodeOf([&] { s->Write("z", 1); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(CodeOf([&] { s->SetSize(0); }), STG_E_ACCESSDENIED);
        // Committing a root opened for reading is accepted and has no effect, so a caller need not
        // know how the file was opened. The byte comparison below holds it to that.
        root->Commit();
    }
    EXPECT_EQ(FileBytes(file), before);
}

TEST(CompoundFile, SecondOpenIsAShareViolationInThisAndOtherProcesses)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, SampleTree());
    // Tries the lock without waiting and prints what it found. If it gets the lock, it loses it
    // again when the process ends, so the probe can be repeated without disturbing the next step.
    const QString probe = QStringLiteral(
        "import fcntl, sys\n"
        "f = open(sys.argv[1], 'rb')\n"
        "try:\n"
        "    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
        "    print('free')\n"
        "except BlockingIOError:\n"
        "    print('locked')\n");
    auto otherProcessSees = [&] {
        QString out;
        RunProgram(kPython, {QStringLiteral("-c"), probe, file}, &out);
        return out.trimmed();
    };
    EXPECT_EQ(otherProcessSees(), QStringLiteral("free"));
    {
        PStorage root = StgOpenStorage(file, kRW);
        EXPECT_EQ(CodeOf([&] { StgOpenStorage(file, kRO); }), STG_E_SHAREVIOLATION);
        EXPECT_EQ(CodeOf([&] { StgCreateDocfile(file, STGM_CREATE | kRW); }), STG_E_SHAREVIOLATION);
        EXPECT_EQ(otherProcessSees(), QStringLiteral("locked"));
        // A commit puts a new file in place; the lock goes with it.
        WriteStream(root, QStringLiteral("Added"), "a");
        root->Commit();
        EXPECT_EQ(CodeOf([&] { StgOpenStorage(file, kRW); }), STG_E_SHAREVIOLATION);
        EXPECT_EQ(otherProcessSees(), QStringLiteral("locked"));
    }
    EXPECT_EQ(otherProcessSees(), QStringLiteral("free"));
    EXPECT_NO_THROW(StgOpenStorage(file, kRO));
}

// A reader's open lets go of the lock once the structure is read: a writer does not wait for
// it, and the reader goes on reading the file it opened, which the writer's rename left whole.
TEST(CompoundFile, AReaderNeverKeepsAWriterWaiting)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, TTree{{QStringLiteral("A"), Pattern(9000, 1)}});
    const StgReaderWait reading(5000);
    PStorage reader = StgOpenStorage(file, kRO);
    PStream a = reader->OpenStream(QStringLiteral("A"), kRO);
    {
        // A wait of 0 makes the transaction fail at once if the reader still held the lock, so
        // reaching the next line is already part of the check.
        StgTransaction writer(file, 0);
        PStorage root = StgOpenStorage(file, kRW);
        root->DestroyElement(QStringLiteral("A"));
        WriteStream(root, QStringLiteral("B"), "b");
        // The storage is closed without a commit of its own; the changes made through it are
        // written by the transaction's Commit.
        root.reset();
        writer.Commit();
    }
    // The writer has replaced the file under this name, and "A" is no longer in it. The reader
    // still has the earlier file open and gets its 9000 bytes from there.
    EXPECT_EQ(ReadAll(a), Pattern(9000, 1));
    EXPECT_EQ(ReadTree(file), (TTree{{QStringLiteral("B"), "b"}}));
}

// A writer waits for another holder's lock (a second here, within its 5) and then writes;
// a reader that waits does the same. The holder says when it holds the lock through its output.
TEST(CompoundFile, WritersAndReadersWaitForAHeldLock)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, TTree{{QStringLiteral("A"), "a"}});
    // The output is flushed before the pause. Otherwise the word would stay in Python's buffer
    // until the process ended, and the test would start waiting for a lock that is already gone.
    const QString holder = QStringLiteral(
        "import fcntl, sys, time\n"
        "f = open(sys.argv[1], 'rb')\n"
        "fcntl.flock(f, fcntl.LOCK_EX)\n"
        "print('locked', flush=True)\n"
        "time.sleep(1)\n");
    // The writer has to go first, as the reader's round reads the stream "B" that the writer's
    // round adds.
    for (const bool writer : {true, false}) {
        QProcess lock;
        lock.start(kPython, {QStringLiteral("-c"), holder, file});
        ASSERT_TRUE(lock.waitForReadyRead(30000));
        ASSERT_EQ(lock.readLine().trimmed(), QByteArray("locked"));
        if (writer) {
            StgTransaction t(file, 5000);
            WriteStream(StgOpenStorage(file, kRW), QStringLiteral("B"), "b");
            t.Commit();
        } else {
            const StgReaderWait reading(5000);
            EXPECT_EQ(ReadAll(StgOpenStorage(file, kRO)->OpenStream(QStringLiteral("B"), kRO)), QByteArray("b"));
        }
        lock.waitForFinished(30000);
    }
}

TEST(CompoundFile, CreateOverAnOldFileKeepsItUntilTheCommit)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, SampleTree());
    const QByteArray before = FileBytes(file);
    {
        PStorage root = StgCreateDocfile(file, STGM_CREATE | kRW);
        WriteStream(root, QStringLiteral("New"), "n");
        // The file is read by its name while the new root is open and already has a stream, so an
        // engine that emptied the old file on creation would fail here.
        EXPECT_EQ(FileBytes(file), before);
        root->Commit();
    }
    EXPECT_EQ(ReadTree(file), (TTree{{QStringLiteral("New"), QByteArray("n")}}));
    // A new name exists, empty and locked, as soon as it is created.
    const QString fresh = dir.filePath(QStringLiteral("fresh.qvd"));
    PStorage root = StgCreateDocfile(fresh, STGM_CREATE | kRW);
    EXPECT_TRUE(StgIsStorageFile(fresh));
    EXPECT_EQ(CodeOf([&] { StgOpenStorage(fresh, kRO); }), STG_E_SHAREVIOLATION);
}

TEST(CompoundFile, CommitKeepsPermissionsAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, SampleTree());
    // A commit puts a new file in place of the old one, and a new file starts with permissions of
    // its own. 0640 would be lost if they were not carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    {
        PStorage root = StgOpenStorage(file, kRW);
        WriteStream(root, QStringLiteral("More"), "m");
        root->Commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The temporary names start with a dot, so hidden files have to be listed for a forgotten one
    // to show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.qvd")});
}

TEST(CompoundFile, CommitThroughASymbolicLinkReplacesTheFileItNames)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("real.qvd"));
    const QString link = dir.filePath(QStringLiteral("link.qvd"));
    WriteTree(file, SampleTree());
    ASSERT_TRUE(QFile::link(file, link));
    {
        PStorage root = StgOpenStorage(link, kRW);
        WriteStream(root, QStringLiteral("More"), "m");
        root->Commit();
    }
    // Putting the new file in place under the link's own name would turn the link into a plain
    // file and leave real.qvd as it was. The two checks look at either half of that.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadTree(file).at(QStringLiteral("More")), QByteArray("m"));
}

TEST(CompoundFile, StaleTemporaryFilesOfKilledCommitsAreRemoved)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, SampleTree());
    // The names differ in the part before ".tmp": eight characters in the first two, six in
    // "backup". Age and form of the name both have to match before a file is removed, and each of
    // the other two files fails one of these conditions.
    const QString stale = dir.filePath(QStringLiteral(".t.qvd.abcd1234.tmp"));
    const QString fresh = dir.filePath(QStringLiteral(".t.qvd.wxyz5678.tmp"));
    const QString foreign = dir.filePath(QStringLiteral(".t.qvd.backup.tmp"));
    for (const QString &f : {stale, fresh, foreign})
        PutBytes(f, "half a file");
    // An hour back in time for these two. The foreign file is made just as old, so that its name
    // is the only thing that can save it.
    for (const QString &f : {stale, foreign}) {
        QFile q(f);
        q.open(QIODevice::ReadWrite);
        q.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    {
        PStorage root = StgOpenStorage(file, kRW);
        WriteStream(root, QStringLiteral("More"), "m");
        root->Commit();
    }
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));    // could be a commit under way
    EXPECT_TRUE(QFileInfo::exists(foreign));  // not a name we make
}

TEST(CompoundFile, ReadOnlyFileGivesAccessDeniedAndStaysIntact)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    WriteTree(file, SampleTree());
    const QByteArray before = FileBytes(file);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    // The folder can be written to, so replacing the file by a new one would succeed despite its
    // 0444. The engine has to respect the file's own permissions.
    EXPECT_EQ(CodeOf([&] { StgOpenStorage(file, kRW); }), STG_E_ACCESSDENIED);
    EXPECT_EQ(CodeOf([&] { StgCreateDocfile(file, STGM_CREATE | kRW); }), STG_E_ACCESSDENIED);
    EXPECT_EQ(ReadTree(file), SampleTree());
    EXPECT_EQ(FileBytes(file), before);
}

TEST(CompoundFile, ReadOnlyFolderGivesAccessDeniedAndLeavesTheFileIntact)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/t.qvd");
    WriteTree(file, SampleTree());
    const QByteArray before = FileBytes(file);
    ::chmod(QFile::encodeName(file).constData(), 0666);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // The administrator may write anywhere, so the check runs as an ordinary user then.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process may no longer change it.
        // Status 3 tells a failed switch of user from a failed check.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // The child is a copy of the test process, so it collects the codes and leaves by _exit
        // with a status. An assertion here would report into the copy and run on through the
        // remaining tests.
        const uint32_t open = CodeOf([&] { StgOpenStorage(file, kRW); });
        const uint32_t create = CodeOf([&] { StgCreateDocfile(file, STGM_CREATE | kRW); });
        const uint32_t fresh = CodeOf([&] { StgCreateDocfile(folder + QStringLiteral("/new.qvd"), STGM_CREATE | kRW); });
        ::_exit(open == STG_E_ACCESSDENIED && create == STG_E_ACCESSDENIED && fresh == STG_E_ACCESSDENIED ? 0 : 1);
    }
    // The folder gets its write permission back before the assertions, since one of them may leave
    // the function and the temporary folder could then not be removed.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.qvd")});
}

namespace {

// One version of the crash test's file: a counter and streams whose bytes follow from it.
void WriteVersion(const QString &AFile, uint32_t AVersion)
{
    PStorage root = StgOpenStorage(AFile, kRW);
    const QByteArray v = QByteArray::number(AVersion);
    WriteStream(root, QStringLiteral("Version"), v);
    // Size and bytes both follow from the number: version 8 has 350000 bytes from seed 8.
    // Neighbouring versions differ in length, so a mix of two saves cannot pass for either.
    WriteStream(root, QStringLiteral("Big"), Pattern(300000 + (AVersion % 7) * 50000, AVersion));
    PStorage sub = root->CreateStorage(QStringLiteral("Chrome"), kRW | STGM_CREATE);
    WriteStream(sub, QStringLiteral("History"), Pattern(1000 + AVersion % 3000, AVersion + 1));
    sub.reset();
    root->Commit();
}

// True when the file holds one complete version; sets AVersion.
bool CheckVersion(const QString &AFile, uint32_t &AVersion, QString &AWhy)
{
    try {
        const TTree tree = ReadTree(AFile);
        // The seed stream by itself means that no save has replaced the first file yet, which
        // counts as version 0.
        if (tree.size() == 1 && tree.count(QStringLiteral("Seed"))) {
            AVersion = 0;
            return true;
        }
        // at() throws when a stream is absent, and the handler for std::exception below turns that
        // into a reason, so a half-written tree gives false instead of ending the test.
        AVersion = tree.at(QStringLiteral("Version")).toUInt();
        const bool ok = tree.at(QStringLiteral("Big")) == Pattern(300000 + (AVersion % 7) * 50000, AVersion) &&
                        tree.at(QStringLiteral("Chrome/History")) == Pattern(1000 + AVersion % 3000, AVersion + 1);
        if (!ok)
            AWhy = QStringLiteral("streams do not match version %1").arg(AVersion);
        return ok;
    } catch (const EPlatformError &e) {
        AWhy = e.Message();
    } catch (const std::exception &e) {
        AWhy = QString::fromLatin1(e.what());
    }
    return false;
}

}

TEST(CompoundFile, KillDuringSavesAlwaysLeavesOneWholeVersion)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("crash.qvd"));
    WriteTree(file, TTree{{QStringLiteral("Seed"), QByteArray("seed")}});
    uint32_t last = 0;
    for (int round = 0; round < 25; ++round) {
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves new versions until killed, waiting for the lock when the parent still checks,
            // and tells the parent of each save that finished.
            ::close(saved[0]);
            // Counting goes on from the last version found, so numbers grow over the rounds and a
            // file that falls back to an older version can be noticed.
            for (uint32_t v = last + 1;; ++v) {
                for (;;) {
                    try {
                        WriteVersion(file, v);
                        break;
                    } catch (const EPlatformError &e) {
                        if (e.Code() != STG_E_SHAREVIOLATION)
                            ::_exit(2);
                    }
                }
                if (::write(saved[1], "s", 1) != 1)
                    ::_exit(3);
            }
        }
        ::close(saved[1]);
        // Every other round the kill comes only after a save has finished, however slow the
        // machine; the others may kill the first save itself.
        if (round % 2 == 1) {
            // The read waits for the child's first report. The parent has closed its own writing
            // end, so if the child ends early the read returns 0 instead of waiting for good.
            char c;
            ASSERT_EQ(::read(saved[0], &c, 1), 1) << "the saving child ended";
        }
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(5000, 60000)));
        ::kill(child, SIGKILL);
        ::close(saved[0]);
        // Waiting for the child means that it is gone, and its lock with it, before the file is
        // checked. An exit status instead of a signal shows that the child gave up on an error of
        // its own.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";
        uint32_t version = 0;
        QString why;
        ASSERT_TRUE(CheckVersion(file, version, why)) << "round " << round << ": " << why.toStdString();
        // Equal is allowed, since a kill may come before the round's first save has finished.
        EXPECT_GE(version, last);
        last = version;
    }
    // If no save ever finished, the rounds would have checked nothing but the seed file.
    EXPECT_GT(last, 0u) << "no save finished in any round";
}

namespace {

// A small file with known places: header fields are read back to find the structures.
struct TLayout {
    // The bytes as written, before damage. Cases work on copies, while offsets are computed from
    // this one.
    QByteArray Bytes;
    uint32_t FirstDir = 0, FirstMiniFat = 0, FatSector = 0;
    static constexpr qsizetype ss = cfb::V3_SECTOR_SIZE;
    // The header takes the place of one sector, so sector 14 starts at 512 + 14 * 512 = 7680.
    qsizetype SectorAt(uint32_t ASector) const { return ss + qsizetype(ASector) * ss; }
    qsizetype DirEntryAt(uint32_t AIndex) const { return SectorAt(FirstDir) + cfb::DIR_ENTRY * AIndex; }  // first dir sector only
    // Counts a cut last sector as a whole one: a file of 8192 bytes gives (7680 + 511) / 512 = 15.
    uint32_t SectorCount() const { return uint32_t((Bytes.size() - ss + ss - 1) / ss); }
};

// A's 100 bytes take two mini sectors and C's 10 bytes one, so the mini stream is in use along
// with B's ordinary chain. The file is small enough for a single FAT sector, the first one listed
// in the header.
TLayout SmallLayout(const QString &AFile)
{
    WriteTree(AFile, TTree{{QStringLiteral("A"), Pattern(100, 1)},
                           {QStringLiteral("B"), Pattern(5000, 2)},
                           {QStringLiteral("S/"), QByteArray()},
                           {QStringLiteral("S/C"), Pattern(10, 3)}});
    TLayout l;
    l.Bytes = FileBytes(AFile);
    l.FirstDir = le::Get32(l.Bytes.constData() + cfb::HDR_FIRST_DIR_SECTOR);
    l.FirstMiniFat = le::Get32(l.Bytes.constData() + cfb::HDR_FIRST_MINI_FAT);
    l.FatSector = le::Get32(l.Bytes.constData() + cfb::HDR_DIFAT);
    return l;
}

void Put16At(QByteArray &AData, qsizetype AOffset, uint16_t AValue)
{
    // The value is put in little-endian order into a small buffer and replaces as many bytes, so
    // the length of the file and the offsets behind it stay the same.
    char b[2];
    le::Put16(b, AValue);
    AData.replace(AOffset, 2, b, 2);
}

void Put32At(QByteArray &AData, qsizetype AOffset, uint32_t AValue)
{
    char b[4];
    le::Put32(b, AValue);
    AData.replace(AOffset, 4, b, 4);
}

int EntryIndexOf(const QByteArray &AData, const TLayout &AL, const QString &AName)
{
    // Looks at the four entries of the first directory sector: the root, A, B and S. C lies in the
    // next sector and gives -1, as does an unknown name.
    for (int i = 0; i < 4; ++i) {
        const char *e = AData.constData() + AL.DirEntryAt(i);
        QString n;
        for (int c = 0; c < le::Get16(e + cfb::DE_NAME_LENGTH) / 2 - 1; ++c)
            n += QChar(char16_t(le::Get16(e + 2 * c)));
        if (n == AName)
            return i;
    }
    return -1;
}

}

TEST(CompoundFile, DamagedFilesGiveAPlatformErrorNeverACrash)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.qvd"));
    const TLayout l = SmallLayout(good);
    ASSERT_EQ(EntryIndexOf(l.Bytes, l, QStringLiteral("Root Entry")), 0);
    const int a = EntryIndexOf(l.Bytes, l, QStringLiteral("A"));
    const int b = EntryIndexOf(l.Bytes, l, QStringLiteral("B"));
    const int s = EntryIndexOf(l.Bytes, l, QStringLiteral("S"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(s, 0);
    // B's sectors lie in one run, so bStart + 3 is its fourth sector. The cases that change the
    // FAT entry there damage a chain after four good steps.
    const uint32_t bStart = le::Get32(l.Bytes.constData() + l.DirEntryAt(b) + cfb::DE_START_SECTOR);
    const qsizetype fatAt = l.SectorAt(l.FatSector);
    const uint32_t aMini = le::Get32(l.Bytes.constData() + l.DirEntryAt(a) + cfb::DE_START_SECTOR);
    // The %1 in these beginnings stays open until the loop fills in the file. In the cases .arg()
    // belongs to the second literal alone, since it binds before the +, so numbers go there and
    // not into the file's place.
    const QString cFile = QStringLiteral("The compound file %1 is corrupt: ");
    const QString hFile = QStringLiteral("The file %1 is not a valid compound file: ");
    // Each case names the check that must refuse the file: its status, and its message names
    // what the check found after the system's text. The small file has 15 sectors after its header: B's 5000 bytes in 0-9, the
    // mini stream in 10, the directory's 8 entries in 11-12, the mini FAT in 13, the FAT in 14.
    struct TCase {
        const char *Name;
        std::function<void(QByteArray &)> Damage;
        uint32_t Code;
        QString Found;  // the whole message but its full stop; "%1" stands for the file
    };
    const TCase cases[] = {
        {"truncated header", [](QByteArray &d) { d.truncate(100); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("the header is cut short at 100 of 512 bytes")},
        {"not a compound file", [](QByteArray &d) { d[0] = 'X'; }, STG_E_FILEALREADYEXISTS,
         QStringLiteral("%1 already exists")},  // the system's text for a file that is no compound file
        {"byte order mark changed", [](QByteArray &d) { Put16At(d, cfb::HDR_BYTE_ORDER, 0xFEFF); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("byte order mark 0xfeff instead of 0xFFFE")},
        {"version 3 with 4096-byte sectors", [](QByteArray &d) { Put16At(d, cfb::HDR_SECTOR_SHIFT, 12); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("version 3 with sector shift 12")},
        {"mini sector shift changed", [](QByteArray &d) { Put16At(d, cfb::HDR_MINI_SECTOR_SHIFT, 7); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("mini sector shift 7 instead of 6")},
        {"mini cutoff changed", [](QByteArray &d) { Put32At(d, cfb::HDR_MINI_CUTOFF, 512); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("mini stream cutoff 512 instead of 4096")},
        {"header alone", [](QByteArray &d) { d.truncate(512); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("1 FAT sectors in a file of 0 sectors")},
        {"version 4 file shorter than its header sector", [](QByteArray &d) {
             // Version and sector shift are changed together. Changing one would be refused as a
             // mismatch before the length of the file is looked at.
             Put16At(d, cfb::HDR_MAJOR_VERSION, 4);
             Put16At(d, cfb::HDR_SECTOR_SHIFT, 12);
             d.truncate(1000);
         },
         STG_E_INVALIDHEADER, hFile + QStringLiteral("the file of 1000 bytes is shorter than its 4096-byte header sector")},
        {"FAT count past the end", [](QByteArray &d) { Put32At(d, cfb::HDR_NUM_FAT_SECTORS, 0x7FFFFFFF); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("2147483647 FAT sectors in a file of %1 sectors").arg(l.SectorCount())},
        {"DIFAT count past the end", [](QByteArray &d) { Put32At(d, cfb::HDR_NUM_DIFAT, 5000); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("5000 DIFAT sectors in a file of %1 sectors").arg(l.SectorCount())},
        {"mini FAT count past the end", [](QByteArray &d) { Put32At(d, cfb::HDR_NUM_MINI_FAT, 5000); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("5000 mini FAT sectors in a file of %1 sectors").arg(l.SectorCount())},
        {"directory start past the end", [](QByteArray &d) { Put32At(d, cfb::HDR_FIRST_DIR_SECTOR, 5000); }, STG_E_INVALIDHEADER,
         hFile + QStringLiteral("the directory starts at sector 5000, past the file's %1 sectors").arg(l.SectorCount())},
        {"FAT sector listed twice", [&](QByteArray &d) { Put32At(d, cfb::HDR_NUM_FAT_SECTORS, 2); Put32At(d, cfb::HDR_DIFAT + 4, l.FatSector); },
         STG_E_DOCFILECORRUPT, cFile + QStringLiteral("FAT sector %1 is used twice").arg(l.FatSector)},
        {"FAT sector past the end", [&](QByteArray &d) { Put32At(d, cfb::HDR_DIFAT, l.SectorCount()); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("FAT sector %1 lies past the file's %1 sectors").arg(l.SectorCount())},
        {"DIFAT ends early", [&](QByteArray &d) {
             // 110 FAT sectors need one DIFAT sector past the header's 109; the file has none.
             d.append(QByteArray(120 * 512, '\0'));
             // The 120 appended sectors make the file long enough to hold 110 FAT sectors. Without
             // them the count would already be refused as more than the file has.
             Put32At(d, cfb::HDR_NUM_FAT_SECTORS, 110);
             Put32At(d, cfb::HDR_NUM_DIFAT, 1);
         },
         STG_E_DOCFILECORRUPT, cFile + QStringLiteral("the DIFAT ends after 0 sectors, which list 109 of the 110 FAT sectors")},
        {"directory chain loops", [&](QByteArray &d) { Put32At(d, fatAt + 4 * l.FirstDir, l.FirstDir); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("sector chain of the directory loops at sector %1").arg(l.FirstDir)},
        {"directory chain runs into a free sector", [&](QByteArray &d) { Put32At(d, fatAt + 4 * l.FirstDir, 0xFFFFFFFF); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("sector chain of the directory runs into a free sector after 1 sector")},
        {"root entry of another type", [&](QByteArray &d) { d[l.DirEntryAt(0) + cfb::DE_TYPE] = 1; }, STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("directory entry 0 has type 1, not the root's")},
        {"stream chain points past the end", [&](QByteArray &d) { Put32At(d, fatAt + 4 * bStart, 900000); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("sector chain of stream \"B\" points past the end at sector 900000")},
        {"stream chain loops", [&](QByteArray &d) { Put32At(d, fatAt + 4 * (bStart + 3), bStart); },
         STG_E_DOCFILECORRUPT, cFile + QStringLiteral("sector chain of stream \"B\" loops at sector %1").arg(bStart)},
        {"stream chain runs into the directory", [&](QByteArray &d) { Put32At(d, fatAt + 4 * bStart, l.FirstDir); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("sector chain of stream \"B\" runs into another chain at sector %1").arg(l.FirstDir)},
        {"stream chain ends early", [&](QByteArray &d) { Put32At(d, fatAt + 4 * (bStart + 3), 0xFFFFFFFE); },
         STG_E_DOCFILECORRUPT, cFile + QStringLiteral("sector chain of stream \"B\" ends after 4 of 10 sectors")},
        {"stream bigger than the file", [&](QByteArray &d) { Put32At(d, l.DirEntryAt(b) + cfb::DE_STREAM_SIZE, 0x7FFFFFF0); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("sector chain of stream \"B\" needs 4194304 sectors, more than the %1 there are")
                     .arg(l.SectorCount())},  // 0x7FFFFFF0 bytes in 512-byte sectors, rounded up
        {"mini stream bigger than the file", [&](QByteArray &d) { Put32At(d, l.DirEntryAt(0) + cfb::DE_STREAM_SIZE, 0x7FFFFFF0); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("sector chain of the mini stream needs 4194304 sectors, more than the %1 there are")
                     .arg(l.SectorCount())},
        {"mini FAT loops", [&](QByteArray &d) { Put32At(d, l.SectorAt(l.FirstMiniFat) + 4 * aMini, aMini); },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("mini sector chain of stream \"A\" loops at mini sector %1").arg(aMini)},
        {"mini stream size past its chain", [&](QByteArray &d) {
             Put32At(d, l.DirEntryAt(a) + cfb::DE_START_SECTOR, 60);  // mini sector 60 lies beyond the mini stream
         },
         STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("mini sector chain of stream \"A\" points past the end at mini sector 60")},
        {"child index past the directory", [&](QByteArray &d) { Put32At(d, l.DirEntryAt(0) + cfb::DE_CHILD, 999); },
         STG_E_DOCFILECORRUPT, cFile + QStringLiteral("the directory tree links to entry 999 of 8")},
        {"tree cycle through a sibling", [&](QByteArray &d) { Put32At(d, l.DirEntryAt(s) + cfb::DE_CHILD, 0); },
         STG_E_DOCFILECORRUPT, cFile + QStringLiteral("the directory tree reaches entry 0 twice")},
        {"entry reached twice", [&](QByteArray &d) {
             // Both siblings of A are set to B, so B is reached twice whichever side is followed
             // first.
             Put32At(d, l.DirEntryAt(a) + cfb::DE_LEFT, uint32_t(b));
             Put32At(d, l.DirEntryAt(a) + cfb::DE_RIGHT, uint32_t(b));
         },
         STG_E_DOCFILECORRUPT, cFile + QStringLiteral("the directory tree reaches entry %1 twice").arg(b)},
        {"name length too long", [&](QByteArray &d) { d[l.DirEntryAt(a) + cfb::DE_NAME_LENGTH] = char(200); }, STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("directory entry %1 has a name of 200 bytes").arg(a)},
        {"free entry in the tree", [&](QByteArray &d) { d[l.DirEntryAt(a) + cfb::DE_TYPE] = 0; }, STG_E_DOCFILECORRUPT,
         cFile + QStringLiteral("directory entry %1 in the tree has type 0").arg(a)},
    };
    const QString file = dir.filePath(QStringLiteral("bad.qvd"));
    for (const TCase &c : cases) {
        QByteArray data = l.Bytes;
        c.Damage(data);
        PutBytes(file, data);
        // Stays 0 when the damaged file is read without an error, which then fails against the
        // expected code. An exception of another type is not caught and fails the test too.
        uint32_t code = 0;
        QString message;
        try {
            ReadEverything(file);
        } catch (const EPlatformError &e) {
            code = e.Code();
            message = e.Message();
        }
        EXPECT_EQ(code, c.Code) << c.Name;
        EXPECT_EQ(message, c.Found.arg(file) + QLatin1Char('.')) << c.Name;
    }
}

// The sizes in a damaged directory are checked against the file before a commit lays out the
// new image: 600 streams that each claim 4 GB would otherwise ask for a FAT of up to 16 GB
// (and 600 of them pass the format's sector count). The fuzzer found the slow first case.
TEST(CompoundFile, ACommitChecksUnchangedStreamsBeforeLayingOutTheImage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("claims.qvd"));
    TTree tree;
    for (int i = 0; i < 600; ++i)
        tree[QStringLiteral("s%1").arg(i)] = Pattern(10, i);
    WriteTree(file, tree);
    TLayout l;
    l.Bytes = FileBytes(file);
    l.FirstDir = le::Get32(l.Bytes.constData() + cfb::HDR_FIRST_DIR_SECTOR);
    // Our files keep the directory in one run of sectors; entry 0 is the root.
    for (int i = 1; i <= 600; ++i)
        Put32At(l.Bytes, l.DirEntryAt(uint32_t(i)) + cfb::DE_STREAM_SIZE, 0xFFFFFFF0);
    PutBytes(file, l.Bytes);
    const uint32_t code = CodeOf([&] {
        PStorage root = StgOpenStorage(file, kRW);
        // The commit needs a change to write. The 600 old streams are not touched, so their sizes
        // come from the damaged entries and have to be checked on the way.
        root->CreateStream(QStringLiteral("new"), kRW | STGM_CREATE);
        root->Commit();
    });
    EXPECT_EQ(code, STG_E_DOCFILECORRUPT) << std::hex << code;
    // The refusal has to come before the file is replaced: the damaged file is still there byte
    // for byte.
    EXPECT_EQ(FileBytes(file), l.Bytes);
}

// A stream whose directory entry cannot be followed is carried over by another writer's commit
// as it was found: the same claimed size, the sectors its chain gives; the rest is written.
TEST(CompoundFile, AStreamKeptAsFoundIsCopiedUnchangedByTheCommit)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kept.qvd"));
    const TLayout l = SmallLayout(file);
    const int a = EntryIndexOf(l.Bytes, l, QStringLiteral("A"));
    const int b = EntryIndexOf(l.Bytes, l, QStringLiteral("B"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const uint32_t bStart = le::Get32(l.Bytes.constData() + l.DirEntryAt(b) + cfb::DE_START_SECTOR);
    const qsizetype fatAt = l.SectorAt(l.FatSector);
    struct TCase {
        const char *Name;
        std::function<void(QByteArray &)> Damage;
        uint32_t Size;          // what B's entry claims
        bool RepairableBySize;  // B's whole chain is there: putting the size back gives its bytes
    };
    const TCase cases[] = {
        {"size of 300 MB", [&](QByteArray &d) { Put32At(d, l.DirEntryAt(b) + cfb::DE_STREAM_SIZE, 300u << 20); },
         300u << 20, true},
        {"size of 4 GiB", [&](QByteArray &d) { Put32At(d, l.DirEntryAt(b) + cfb::DE_STREAM_SIZE, 0xFFFFFFF0); },
         0xFFFFFFF0, true},
        {"start past the end", [&](QByteArray &d) { Put32At(d, l.DirEntryAt(b) + cfb::DE_START_SECTOR, 5000); }, 5000,
         false},
        {"chain loops", [&](QByteArray &d) { Put32At(d, fatAt + 4 * (bStart + 3), bStart); }, 5000, false},
        {"chain ends early", [&](QByteArray &d) { Put32At(d, fatAt + 4 * (bStart + 3), 0xFFFFFFFE); }, 5000, false},
    };
    for (const TCase &c : cases) {
        QByteArray data = l.Bytes;
        c.Damage(data);
        PutBytes(file, data);
        {
            PStorage root = StgOpenStorage(file, kRW);
            // The handle is closed right after the call, so the mark has to stay with the element
            // until the commit. The commit would otherwise refuse the file for B's damage.
            root->OpenStream(QStringLiteral("B"), kRW)->KeepAsFound();
            root->OpenStream(QStringLiteral("A"), kRW)->KeepAsFound();  // sound: nothing changes
            WriteStream(root, QStringLiteral("N"), Pattern(7000, 9));
            root->Commit();
        }
        TTree tree;
        {
            PStorage root = StgOpenStorage(file, STGM_READ | STGM_SHARE_EXCLUSIVE);
            PStream kept = root->OpenStream(QStringLiteral("B"), STGM_READ | STGM_SHARE_EXCLUSIVE);
            EXPECT_EQ(kept->Stat().cbSize, c.Size) << c.Name;
            // Carrying the stream over must not make it look sound: the claimed size is still
            // there, and checking it still fails.
            EXPECT_EQ(CodeOf([&] { kept->VerifiedSize(); }), STG_E_DOCFILECORRUPT) << c.Name;
            EXPECT_EQ(ReadAll(root->OpenStream(QStringLiteral("A"), STGM_READ | STGM_SHARE_EXCLUSIVE)), Pattern(100, 1))
                << c.Name;
            EXPECT_EQ(ReadAll(root->OpenStream(QStringLiteral("N"), STGM_READ | STGM_SHARE_EXCLUSIVE)), Pattern(7000, 9))
                << c.Name;
            PStorage sub = root->OpenStorage(QStringLiteral("S"), STGM_READ | STGM_SHARE_EXCLUSIVE);
            EXPECT_EQ(ReadAll(sub->OpenStream(QStringLiteral("C"), STGM_READ | STGM_SHARE_EXCLUSIVE)), Pattern(10, 3))
                << c.Name;
        }
        if (!c.RepairableBySize)
            continue;
        // The commit has written a new file in which entries and sectors may lie elsewhere, so the
        // places are read again instead of taken from the first layout.
        TLayout after;
        after.Bytes = FileBytes(file);
        after.FirstDir = le::Get32(after.Bytes.constData() + cfb::HDR_FIRST_DIR_SECTOR);
        const int nb = EntryIndexOf(after.Bytes, after, QStringLiteral("B"));
        ASSERT_GE(nb, 0) << c.Name;
        // With the true size back in the entry, B reads as its 5000 bytes. This shows that the
        // commit copied the sectors of the chain and not just the entry.
        Put32At(after.Bytes, after.DirEntryAt(uint32_t(nb)) + cfb::DE_STREAM_SIZE, 5000);
        PutBytes(file, after.Bytes);
        PStorage root = StgOpenStorage(file, STGM_READ | STGM_SHARE_EXCLUSIVE);
        EXPECT_EQ(ReadAll(root->OpenStream(QStringLiteral("B"), STGM_READ | STGM_SHARE_EXCLUSIVE)), Pattern(5000, 2))
            << c.Name;
    }
}

// Two streams that share a sector: which one is damaged does not depend on which is read first,
// so that a load and an append of the same file agree (the fuzzer found them disagreeing).
// Bytes cannot be kept of a stream whose chain does not check, nor more than it holds.
TEST(CompoundFile, KeepingTheFirstBytesOfADamagedStreamFails)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.qvd"));
    TLayout l = SmallLayout(file);
    const int b = EntryIndexOf(l.Bytes, l, QStringLiteral("B"));
    ASSERT_GE(b, 0);
    const uint32_t bStart = le::Get32(l.Bytes.constData() + l.DirEntryAt(uint32_t(b)) + cfb::DE_START_SECTOR);
    // Ends B's chain after 4 of its 10 sectors. The 100 bytes to be kept lie in the first of them,
    // and still the call is refused, because the chain is checked as a whole.
    Put32At(l.Bytes, l.SectorAt(l.FatSector) + 4 * qsizetype(bStart + 3), cfb::ENDOFCHAIN);
    PutBytes(file, l.Bytes);
    PStorage root = StgOpenStorage(file, kRW);
    EXPECT_EQ(CodeOf([&] { root->OpenStream(QStringLiteral("B"), kRW)->KeepFirst(100, QByteArray("tail")); }),
              STG_E_DOCFILECORRUPT);
    // A is sound and holds 100 bytes. Keeping 101 is the caller's mistake, so it has a code of its
    // own, apart from damage.
    EXPECT_EQ(CodeOf([&] { root->OpenStream(QStringLiteral("A"), kRW)->KeepFirst(101, QByteArray("tail")); }),
              STG_E_INVALIDPARAMETER);
}

TEST(CompoundFile, WhichOfTwoStreamsSharingASectorIsDamagedDoesNotDependOnTheOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shared.qvd"));
    const TLayout l = SmallLayout(file);
    const int a = EntryIndexOf(l.Bytes, l, QStringLiteral("A"));
    // The root's children come first (A, B, S), then S's: C is entry 4.
    const int c = 4;
    ASSERT_EQ(a, 1);
    ASSERT_EQ(le::Get16(l.Bytes.constData() + l.DirEntryAt(c) + cfb::DE_NAME), uint16_t('C'));
    QByteArray data = l.Bytes;
    // C now starts at A's first mini sector, so both streams claim it while each chain by itself
    // can be followed.
    Put32At(data, l.DirEntryAt(uint32_t(c)) + cfb::DE_START_SECTOR,
            le::Get32(l.Bytes.constData() + l.DirEntryAt(uint32_t(a)) + cfb::DE_START_SECTOR));
    PutBytes(file, data);
    std::vector<QStringList> damagedByOrder;
    // The file is opened anew for each order, so nothing the first pass found out can settle the
    // answer of the second.
    for (const bool aFirst : {true, false}) {
        PStorage root = StgOpenStorage(file, kRO);
        PStorage sub = root->OpenStorage(QStringLiteral("S"), kRO);
        PStream sa = root->OpenStream(QStringLiteral("A"), kRO), sc = sub->OpenStream(QStringLiteral("C"), kRO);
        QStringList damaged;
        for (const auto &[name, stream] : aFirst ? std::vector<std::pair<QString, PStream>>{{"A", sa}, {"C", sc}}
                                                 : std::vector<std::pair<QString, PStream>>{{"C", sc}, {"A", sa}})
            if (CodeOf([&] { stream->VerifiedSize(); }) == STG_E_DOCFILECORRUPT)
                damaged << name;
        // Sorted, so the comparison is about which streams are damaged and not about the order
        // they were asked in.
        damaged.sort();
        damagedByOrder.push_back(damaged);
    }
    EXPECT_EQ(damagedByOrder[0].size(), 1);
    EXPECT_EQ(damagedByOrder[0], damagedByOrder[1]);
}

TEST(CompoundFile, TruncatedLargeFileFailsCleanly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.qvd"));
    WriteTree(file, TTree{{QStringLiteral("Big"), Pattern(8 * 1024 * 1024, 5)}, {QStringLiteral("Small"), "s"}});
    const QByteArray full = FileBytes(file);
    // The cuts leave the header alone, a few sectors, parts of the stream, and a file that lacks
    // just its last sector and part of the one before. Our files keep their structures at the end,
    // so the smallest cut hits those as well.
    for (qsizetype cut : {qsizetype(512), qsizetype(4096), full.size() / 3, full.size() / 2, full.size() - 600}) {
        PutBytes(file, full.left(cut));
        const uint32_t code = CodeOf([&] { ReadEverything(file); });
        // Which code comes depends on the check that meets the cut first: counts in the header
        // against the length of the file, or a sector that a chain or list points to.
        EXPECT_TRUE(code == STG_E_DOCFILECORRUPT || code == STG_E_INVALIDHEADER) << cut << " gave " << std::hex << code;
    }
}

TEST(CompoundFile, RandomDamageNeverCrashesOrHangs)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.qvd"));
    const TLayout l = SmallLayout(good);
    // A fixed seed gives the same 3000 damaged files in each run, so a failure can be repeated.
    QRandomGenerator rng(20240601);
    const QString file = dir.filePath(QStringLiteral("fuzz.qvd"));
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray data = l.Bytes;
        const int flips = 1 + int(rng.bounded(8));
        for (int k = 0; k < flips; ++k) {
            // Mostly the structures, which are at the end of our files, sometimes anywhere.
            const qsizetype at = rng.bounded(4) ? data.size() - 1 - rng.bounded(qMin<qsizetype>(2048, data.size()))
                                                : rng.bounded(data.size());
            data[at] = char(rng.bounded(256));
        }
        PutBytes(file, data);
        try {
            ReadEverything(file);
        } catch (const EPlatformError &) {
            ++failures;
        }
    }
    // Damage inside a stream's contents goes unnoticed by the engine, so a round without an error
    // is fine. If no round at all raised one, the damage would have missed the structures.
    EXPECT_GT(failures, 0);
}
