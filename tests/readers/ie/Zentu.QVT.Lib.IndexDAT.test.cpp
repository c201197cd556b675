#include "readers/ie/Zentu.QVT.Lib.IndexDAT.h"
#include "tests/IndexDATBuilder.h"
#include "tests/SkipLog.h"
#include "tests/TestSupport.h"
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
constexpr uint64_t kTicksPerSecond = 10000000ULL;

// 2015-08-25 11:05:18 UTC and a day later.
constexpr int64_t kVisit = 1440500718;
constexpr uint64_t kFirst = FileTime(kVisit);
constexpr uint64_t kLast = FileTime(kVisit + 86400);

// Exposes the list's own duplicate test and lets a test leave the live state.
class TTestIndexDAT : public TQVT_IE_IndexDAT {
public:
    using TQVT_IE_IndexDAT::TQVT_IE_IndexDAT;
    int Find(const TURLRecord &ARecord) const { return FindRecord(ARecord); }
    void MakeLoaded() { FLiveData = false; }
};

class IndexDAT : public ::testing::Test {
protected:
    // AName may contain folders, which are made first. Calls with the default name share one path,
    // so tests that need several files at once pass their own names. EXPECT_TRUE stands here
    // because ASSERT_TRUE cannot be used in a function that returns a value.
    QString Write(const QByteArray &ABytes, const QString &AName = QStringLiteral("index.dat"))
    {
        const QString path = FDir.path() + QLatin1Char('/') + AName;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(TIndexDATBuilder::Save(path, ABytes));
        return path;
    }

    // The records of one file read with UTC times.
    THistory Read(const QByteArray &ABytes)
    {
        // LoadFromFile appends, so each call takes a new reader; otherwise the records of an
        // earlier case would be counted again.
        TQVT_IE_IndexDAT reader(nullptr);
        reader.SetConvertTimeToLocal(false);
        reader.LoadFromFile(Write(ABytes));
        THistory list;
        for (int i = 0; i < reader.RecordCount(); ++i)
            list << reader.GetRecord(i);
        return list;
    }

    // Seven hits and the first visit are the same for every record made here; tests vary the
    // address and the last visit, the two values by which repeats are recognised.
    static TIndexDATRecord Url(const QByteArray &ALocation, uint64_t ALast = kLast)
    {
        TIndexDATRecord r;
        r.FirstVisited = kFirst;
        r.LastVisited = ALast;
        r.Location = ALocation;
        r.Hits = 7;
        return r;
    }

    // A file with one hash table whose entries point at the given records, in order.
    static QByteArray OneTable(const QList<TIndexDATRecord> &ARecords)
    {
        // Record returns the offset that Link stores in an entry, so a record is written before
        // its link. The low byte of 0x1000 is 0, which the reader accepts as an entry in use.
        TIndexDATBuilder b;
        b.HashTable();
        for (const TIndexDATRecord &r : ARecords)
            b.Link(b.Record(r), 0x1000);
        return b.Finish();
    }

    QTemporaryDir FDir;
};

TEST_F(IndexDAT, ReadsUrlLeakAndRedirectRecords)
{
    TIndexDATBuilder b;
    b.HashTable();
    TIndexDATRecord url = Url("Visited: user@http://example.com/");
    url.Data = TIndexDATBuilder::WideTitle(QStringLiteral("Example Domain"));
    b.Link(b.Record(url), 0x1000);
    TIndexDATRecord leak = Url("Visited: user@http://leak.example/", kLast + kTicksPerSecond);
    leak.Kind = TIndexDATBuilder::kLEAK;
    leak.Hits = 3;
    b.Link(b.Record(leak), 0x2000);
    b.Link(b.Redirect("http://redirect.example/"), 0x3005);
    const THistory list = Read(b.Finish());
    ASSERT_EQ(list.size(), 3);
    // Sorted ascending: the redirect has no time, then the two visits.
    EXPECT_EQ(list[0].URL, QStringLiteral("http://redirect.example/"));
    EXPECT_EQ(list[0].VisitCount, 0u);
    EXPECT_EQ(list[0].FirstVisited, 0);
    EXPECT_EQ(list[0].LastVisited, 0);
    EXPECT_TRUE(list[0].Title.isEmpty());
    EXPECT_EQ(list[1].URL, QStringLiteral("http://example.com/"));
    EXPECT_EQ(list[1].Title, QStringLiteral("Example Domain"));
    EXPECT_EQ(list[1].VisitCount, 7u);
    EXPECT_EQ(FormatDateTime(list[1].FirstVisited), QStringLiteral("2015-08-25 11:05:18.000"));
    EXPECT_EQ(FormatDateTime(list[1].LastVisited), QStringLiteral("2015-08-26 11:05:18.000"));
    EXPECT_EQ(list[2].URL, QStringLiteral("http://leak.example/"));
    EXPECT_EQ(list[2].VisitCount, 3u);
    for (const TURLRecord &r : list)
        EXPECT_EQ(r.Browser, bidIE);
}

TEST_F(IndexDAT, SizeWordMustEqualTheFileSize)
{
    const QByteArray good = OneTable({Url("http://a.example/")});
    struct Case { const char *name; int delta; int records; };
    const Case cases[] = {{"exact", 0, 1}, {"one more", 1, 0}, {"one less", -1, 0}};
    for (const Case &c : cases) {
        QByteArray file = good;
        // The size word is a little-endian number at offset 28. One byte too many or too few is
        // enough for the reader to give nothing from the file.
        const uint32_t word = uint32_t(file.size() + c.delta);
        for (int i = 0; i < 4; ++i)
            file[28 + i] = char(word >> (8 * i));
        EXPECT_EQ(Read(file).size(), c.records) << c.name;
    }
}

TEST_F(IndexDAT, SkipsUnusedEntriesEvenWhenTheyPointAtRecords)
{
    struct Case { const char *name; uint32_t hash; bool toRecord; uint32_t offset; int records; };
    // Only the low byte of the hash word counts: 0x1003 & 0xFF is 3 and the entry is skipped,
    // 0x0300 & 0xFF is 0 and it is read. The entry skipped for its hash points at a good record,
    // so nothing but the hash can be the reason.
    const Case cases[] = {
        {"valid entry", 0x1000, true, 0, 1},
        {"low byte 3", 0x1003, true, 0, 0},
        {"low byte 3 only in the low byte", 0x0300, true, 0, 1},
        {"deallocated offset", 0x1000, false, 0x0BADF00D, 0},
        {"offset 0", 0x1000, false, 0, 0},
    };
    for (const Case &c : cases) {
        TIndexDATBuilder b;
        const uint32_t table = b.HashTable();
        const uint32_t record = b.Record(Url("http://a.example/"));
        b.SetEntry(table, 0, c.hash, c.toRecord ? record : c.offset);
        EXPECT_EQ(Read(b.Finish()).size(), c.records) << c.name;
    }
}

// A file that is its own first record: offset 0 holds a valid "URL " record (the signature is
// never checked), and the only entry that names offset 0 is skipped.
TEST_F(IndexDAT, OffsetZeroIsSkippedAlthoughARecordIsThere)
{
    // The second pass builds the same file with the entry pointing at the copy. Its one record
    // proves that the file itself is readable and that offset 0 alone causes the empty result.
    for (const bool viaZero : {true, false}) {
        TIndexDATBuilder b;
        b.Put32(indexdat::kRecordKind, TIndexDATBuilder::kURL);
        // Two blocks of 128 bytes: the address starts at 0x70 and with its NUL takes 23 bytes, up
        // to 0x86, which lies past the first block's end at 0x7F.
        b.Put32(indexdat::kRecordBlocks, 2);
        b.Put64(indexdat::kLastVisited, kLast);
        b.Put32(indexdat::kLocationOffset, 0x70);
        b.PutBytes(0x70, QByteArray("http://header.example/\0", 23));
        const uint32_t table = b.HashTable();
        // A copy of the same bytes elsewhere, for the entry that does not name offset 0.
        const uint32_t copy = b.Record(Url("http://header.example/"));
        b.SetEntry(table, 0, 0x1000, viaZero ? 0 : copy);
        EXPECT_EQ(Read(b.Finish()).size(), viaZero ? 0 : 1) << viaZero;
    }
}

// The entry names 0x0BADF00D and a record really lies there (in a sparse file); the bound word
// keeps the walk to the first entries.
TEST_F(IndexDAT, DeallocatedOffsetIsSkippedAlthoughARecordIsThere)
{
    // The number is also a possible file position, about 187 MiB in, so the file has to be that
    // long for the entry to point at something.
    constexpr uint32_t at = 0x0BADF00D;
    TIndexDATBuilder rec;
    const uint32_t copyAt = rec.Record(Url("http://far.example/"));
    const QByteArray record = rec.Bytes().mid(copyAt);
    for (const bool badFood : {true, false}) {
        TIndexDATBuilder b;
        const uint32_t table = b.HashTable();
        b.Put32(table, 1); // the walk ends at table + 128
        const uint32_t copy = b.Size();
        b.PutBytes(copy, record);
        b.SetEntry(table, 0, 0x1000, badFood ? at : copy);
        QByteArray head = b.Finish();
        // Finish wrote the size of the head alone. The word at 28 must hold the final size,
        // 0x0BADF00D plus the record, or the file would be dropped whole and the first pass would
        // succeed for the wrong reason.
        const uint32_t size = at + uint32_t(record.size());
        for (int i = 0; i < 4; ++i)
            head[28 + i] = char(size >> (8 * i));
        QFile f(FDir.path() + QStringLiteral("/sparse.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(head);
        ASSERT_TRUE(f.seek(at));
        f.write(record);
        f.close();
        TQVT_IE_IndexDAT reader(nullptr);
        reader.LoadFromFile(f.fileName());
        EXPECT_EQ(reader.RecordCount(), badFood ? 0 : 1) << badFood;
    }
}

TEST_F(IndexDAT, AddressIsTheTextAfterTheFirstAt)
{
    struct Case { const char *location; const char *url; };
    const Case cases[] = {
        {"Visited: user@http://example.com/", "http://example.com/"},
        {"http://example.com/", "http://example.com/"},
        {"a@b@http://example.com/x@y", "b@http://example.com/x@y"},
        {"user@", ""}, // nothing left: no record
    };
    for (const Case &c : cases) {
        const THistory list = Read(OneTable({Url(c.location)}));
        if (*c.url == 0) {
            EXPECT_TRUE(list.isEmpty()) << c.location;
            continue;
        }
        ASSERT_EQ(list.size(), 1) << c.location;
        EXPECT_EQ(list[0].URL, QString::fromLatin1(c.url)) << c.location;
    }
}

TEST_F(IndexDAT, TitleFormsOfTheDataArea)
{
    QByteArray ansiFirst("\x41\x42\x43", 3); // no 0x10 first: the text at D itself
    struct Case { const char *name; QByteArray data; QString title; };
    const Case cases[] = {
        {"UTF-16 at D+20", TIndexDATBuilder::WideTitle(QStringLiteral("Straße")), QStringLiteral("Straße")},
        {"UTF-16 single A then more", TIndexDATBuilder::WideTitle(QStringLiteral("AB")), QStringLiteral("AB")},
        {"ANSI at D+20", TIndexDATBuilder::AnsiTitle("Caf\xe9 page"), QStringLiteral("Café page")},
        {"ANSI at D", ansiFirst + QByteArray(1, '\0'), QStringLiteral("ABC")},
        // Without a data area there is no title (the bytes at R are the record's own kind).
        {"no data area: none", QByteArray(), QString()},
    };
    for (const Case &c : cases) {
        TIndexDATRecord r = Url("http://a.example/");
        r.Data = c.data;
        const THistory list = Read(OneTable({r}));
        ASSERT_EQ(list.size(), 1) << c.name;
        EXPECT_EQ(list[0].Title, c.title) << c.name;
    }
}

// The title is the data area's entry 0x10, wherever it stands among the entries and whatever its
// first letter, and only within the data area's size and the record's blocks.
TEST_F(IndexDAT, TitleIsTheTitleEntryWithinTheDataArea)
{
    using B = TIndexDATBuilder;
    // A title entry is known by its id 0x10. This one has another id and takes 12 bytes: 4 of head
    // and 8 of value.
    const QByteArray number = B::DataEntry(0x14, 0x03, QByteArray::fromHex("0100000000000000"));
    // The icon address is text of type 0x1E, as an ANSI title is, so the reader must go by the id
    // and not by the type. The length 32 is given because the four NULs at the end would otherwise
    // be lost.
    const QByteArray icon = B::DataEntry(0x15, 0x1E, QByteArray("http://a.example/favicon.ico\0\0\0\0", 32));
    // Omega is stored as A9 03. A reader that took a zero second byte as the sign of UTF-16 would
    // misread it, so the type 0x1F has to decide.
    const QByteArray omega = B::DataEntry(0x10, 0x1F, B::Utf16(QStringLiteral("\u03a9mega page")) + QByteArray(2, '\0'));
    struct Case { const char *name; QByteArray data; uint32_t dataSize; QString title; };
    // The sizes count from the start of the data area, whose head takes 16 bytes. 16 + 12 ends
    // right after the number entry; 16 + 4 + 8 leaves 8 bytes of text, four UTF-16 units, hence
    // the omega and "meg".
    const Case cases[] = {
        {"after a number and an icon address", B::DataArea({number, icon, B::DataEntry(0x10, 0x1F, B::Utf16("Page") + QByteArray(2, '\0'))}),
         0, QStringLiteral("Page")},
        {"UTF-16 by its type, though its second byte is not 0", B::DataArea({omega}), 0, QStringLiteral("\u03a9mega page")},
        {"ANSI by its type", B::DataArea({number, B::DataEntry(0x10, 0x1E, "Caf\xe9\0")}), 0, QStringLiteral("Caf\u00e9")},
        {"no title entry", B::DataArea({number, icon}), 0, QString()},
        // The head and 4 zero bytes: an entry without a title, as most history entries are.
        {"a data area of 20 bytes", B::DataArea({}), 0, QString()},
        // The size field ends the area before the title's entry, whose bytes are still there.
        {"the title entry lies past the size", B::DataArea({number, omega}), 16 + 12, QString()},
        // The size field cuts the title: it ends where the data area ends.
        {"the size cuts the title", B::DataArea({omega}), 16 + 4 + 8, QStringLiteral("\u03a9meg")},
    };
    for (const Case &c : cases) {
        TIndexDATRecord r = Url("http://a.example/");
        r.Data = c.data;
        TIndexDATBuilder b;
        b.HashTable();
        const uint32_t at = b.Record(r);
        // The size field lies 72 bytes into the record. A 0 in the case means that the builder's
        // own size stays. Only the field is overwritten, after Record, while the bytes of the data
        // area remain in place.
        if (c.dataSize)
            b.Put32(at + 72, c.dataSize);
        b.Link(at, 0x1000);
        const THistory list = Read(b.Finish());
        ASSERT_EQ(list.size(), 1) << c.name;
        EXPECT_EQ(list[0].Title, c.title) << c.name;
    }
}

// A data size beyond the record's blocks (a damaged field) reads no further than the record:
// the next record's kind and filler do not become the title.
TEST_F(IndexDAT, TitleNeverRunsPastTheRecord)
{
    // The two blocks are 256 bytes, and the data area fills the second: 0x80 + 128 = 256. Another
    // record is written after this one, so reading too far would show up as a 129th character.
    TIndexDATRecord r = Url("http://a.example/");
    // An ANSI title without its NUL, ending exactly at the end of the record's two blocks.
    r.DataOffset = 0x80;
    r.Data = QByteArray(128, 'T');
    r.Blocks = 2;
    TIndexDATBuilder b;
    b.HashTable();
    const uint32_t at = b.Record(r);
    b.Put32(at + 72, 4096);
    b.Link(at, 0x1000);
    b.Link(b.Record(Url("http://b.example/", kLast + kTicksPerSecond)), 0x1000);
    const THistory list = Read(b.Finish());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Title, QString(128, QLatin1Char('T')));
}

TEST_F(IndexDAT, TitleRules)
{
    struct Case { QString title; QString kept; };
    // Two rules drop a title: it starts with three question marks, or it is a single character.
    // Two question marks are not enough for the first rule, and two characters are enough to be
    // kept. The record itself stays, only without a title.
    const Case cases[] = {
        {QStringLiteral("???"), QString()},
        {QStringLiteral("???abc"), QString()},
        {QStringLiteral("??abc"), QStringLiteral("??abc")},
        {QStringLiteral("A"), QString()},
        {QStringLiteral("AB"), QStringLiteral("AB")},
    };
    for (const Case &c : cases) {
        TIndexDATRecord r = Url("http://a.example/");
        r.Data = TIndexDATBuilder::WideTitle(c.title);
        const THistory list = Read(OneTable({r}));
        ASSERT_EQ(list.size(), 1) << c.title.toStdString();
        EXPECT_EQ(list[0].Title, c.kept) << c.title.toStdString();
    }
}

TEST_F(IndexDAT, OnlyTheLowByteOfEachOffsetCounts)
{
    TIndexDATRecord r = Url("http://low.example/");
    r.LocationOffset = 0x1268; // read as 0x68
    r.Data = TIndexDATBuilder::WideTitle(QStringLiteral("Low"));
    r.DataOffset = 0x3A0; // read as 0xA0
    const THistory list = Read(OneTable({r}));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].URL, QStringLiteral("http://low.example/"));
    EXPECT_EQ(list[0].Title, QStringLiteral("Low"));
}

TEST_F(IndexDAT, RepeatedUrlRecordOnceRepeatedRedirectTwice)
{
    TIndexDATBuilder b;
    b.HashTable();
    const uint32_t url = b.Record(Url("http://same.example/"));
    const uint32_t redirect = b.Redirect("http://redirected.example/");
    // Two entries lead to each of the two records. The URL record is held back the second time,
    // while the redirect is added again, which gives 1 + 2 = 3.
    b.Link(url, 0x1000);
    b.Link(url, 0x1000);
    b.Link(redirect, 0x2005);
    b.Link(redirect, 0x2005);
    const THistory list = Read(b.Finish());
    ASSERT_EQ(list.size(), 3);
    int redirects = 0;
    for (const TURLRecord &r : list)
        redirects += r.URL == QLatin1String("http://redirected.example/");
    EXPECT_EQ(redirects, 2);
}

TEST_F(IndexDAT, RepeatTestIsTheExactTimeAndTheCaseOfTheAddress)
{
    struct Case { const char *name; TIndexDATRecord second; int records; };
    // Record times have whole milliseconds. A tick is 100 nanoseconds, so 10,000 ticks are 1 ms
    // and make a new visit, while a single tick is lost in the conversion and that record counts
    // as a repeat. The user name is gone before addresses are compared.
    const Case cases[] = {
        {"same address and time", Url("http://a.example/"), 1},
        {"same after the user name", Url("other@http://a.example/"), 1},
        {"letter case differs", Url("http://A.example/"), 2},
        {"a millisecond later", Url("http://a.example/", kLast + 10000), 2},
        // Ticks below the millisecond do not reach the record time.
        {"a tick later", Url("http://a.example/", kLast + 1), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Read(OneTable({Url("http://a.example/"), c.second})).size(), c.records) << c.name;
}

// Records reached from many entries, some equal in address and time: each one kept is the first
// that TQVT_Browser::FindRecord finds for it, so the list holds no repeats FindRecord would see.
TEST_F(IndexDAT, RecordIndexAgreesWithFindRecord)
{
    QRandomGenerator rng(20260101);
    TIndexDATBuilder b;
    QSet<QPair<int, int>> distinct;
    QList<uint32_t> offsets;
    // 40 hosts and 5 times allow 200 different pairs, so 400 records are sure to repeat some;
    // distinct holds what should remain.
    for (int i = 0; i < 400; ++i) {
        const int u = int(rng.bounded(40)), t = int(rng.bounded(5));
        distinct.insert({u, t});
        offsets << b.Record(Url("u@http://host" + QByteArray::number(u) + ".example/", kLast + uint64_t(t) * 10000));
    }
    for (uint32_t offset : offsets)
        b.Link(offset, 0x1000);
    for (int i = 0; i < 100; ++i)
        b.Link(offsets[int(rng.bounded(offsets.size()))], 0x1000);
    TTestIndexDAT reader(nullptr);
    reader.SetConvertTimeToLocal(false);
    reader.LoadFromFile(Write(b.Finish()));
    ASSERT_EQ(reader.RecordCount(), distinct.size());
    // Find returns the first match, so a second record equal in address and time would get the
    // index of the first and not i.
    for (int i = 0; i < reader.RecordCount(); ++i)
        EXPECT_EQ(reader.Find(reader.GetRecord(i)), i);
    // Read again: every "URL " record is now a repeat of one already held.
    reader.LoadFromFile(reader.Files().first());
    EXPECT_EQ(reader.RecordCount(), distinct.size());
}

TEST_F(IndexDAT, WalkEndsAtTheBoundInThirtyTwoBitArithmetic)
{
    // Entry i of the first table lies at H + kHashEntries + kHashEntryBytes * i = H + 16 + 8i.
    struct Case { const char *name; uint32_t word; int records; };
    // The walk ends at H + 128 * word, cut to 32 bits. Word 1 leaves 112 bytes after the head of
    // 16, which is 14 entries of 8; word 2 leaves 240, which is 30. 0x02000000 * 128 is 2^32 and
    // wraps to H, yet the first entry is still read. The signature gives H + 0x29A0A400, far past
    // the end of this file, so all 40 entries are reached.
    const Case cases[] = {
        {"signature: the walk runs to the end of the file", 0x48534148, 40},
        {"bound after the first 30 entries", 2, 30},
        {"bound of one block", 1, 14},
        {"wraps to H: only the first entry", 0x02000000, 1},
        {"wraps to H + 128", 0x02000001, 14},
    };
    for (const Case &c : cases) {
        TIndexDATBuilder b;
        const uint32_t table = b.HashTable();
        for (int i = 0; i < 40; ++i)
            b.SetEntry(table, i, 0x1000, b.Record(Url("http://e" + QByteArray::number(i) + ".example/")));
        b.Put32(table, c.word);
        EXPECT_EQ(Read(b.Finish()).size(), c.records) << c.name;
    }
}

TEST_F(IndexDAT, WalkPassesOverLaterTablesThatAreNotLinked)
{
    TIndexDATBuilder b;
    b.HashTable();
    b.Link(b.Record(Url("http://first.example/")), 0x1000);
    const uint32_t record = b.Record(Url("http://second.example/"));
    // A second table that nothing links to: the first table's next-table word stays 0.
    const uint32_t second = b.Size();
    using namespace indexdat;
    b.PutBytes(second, QByteArray(kHashSignature) + QByteArray(kHashEntries - 4, '\0'));
    b.Put32(second + kHashEntries + kEntryHash, 0x2000);
    b.Put32(second + kHashEntries + kEntryRecord, record);
    // The head of 16 bytes and one entry of 8 are used. Zeros fill the remaining 128 - 24 = 104
    // bytes of the block, and an entry with offset 0 is skipped.
    const uint64_t used = kHashEntries + kHashEntryBytes;
    b.PutBytes(second + used, QByteArray(qsizetype(kBlockBytes - used), '\0'));
    // The first table has its signature as the bound, so the walk goes on through the file in
    // steps of 8 and meets the entry of the second table on the way.
    const THistory list = Read(b.Finish());
    ASSERT_EQ(list.size(), 2);
}

TEST_F(IndexDAT, TextThatRunsPastTheEndEndsThere)
{
    TIndexDATBuilder b;
    b.HashTable();
    TIndexDATRecord r = Url("http://end.example/no-nul");
    r.Terminate = false;
    r.Blocks = 4; // the buffer would reach past the end
    const uint32_t at = b.Record(r);
    b.Link(at, 0x1000);
    // The file is cut right behind the last letter of the address. Finish comes after this, so the
    // size word matches the shortened file and the reader does not drop it.
    b.Bytes().truncate(qsizetype(at + 0x68 + r.Location.size()));
    const THistory list = Read(b.Finish());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].URL, QStringLiteral("http://end.example/no-nul"));
}

TEST_F(IndexDAT, TimeThatCannotBeConvertedIsZero)
{
    // 2^63 does not fit a signed 64-bit file time. The record stays, with 0 as last visit and an
    // untouched first visit.
    TIndexDATRecord r = Url("http://a.example/", 0x8000000000000000ULL);
    const THistory list = Read(OneTable({r}));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].LastVisited, 0);
    EXPECT_EQ(FormatDateTime(list[0].FirstVisited), QStringLiteral("2015-08-25 11:05:18.000"));
}

TEST_F(IndexDAT, LocalTimeFollowsTheSystemZone)
{
    // CET is UTC+1 and summer time adds an hour from March to October, so 11:05:18 UTC on 26
    // August becomes 13:05:18.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TQVT_IE_IndexDAT reader(nullptr);
    reader.LoadFromFile(Write(OneTable({Url("http://a.example/")})));
    ASSERT_EQ(reader.RecordCount(), 1);
    // Summer time: UTC+2.
    EXPECT_EQ(FormatDateTime(reader.GetRecord(0).LastVisited), QStringLiteral("2015-08-26 13:05:18.000"));
}

// A daily or weekly entry keeps its first visit in the writer's local time, its last in UTC. When
// the two differ by a zone's offset they are one moment; otherwise this machine's zone (here New
// York, UTC-4 in August) converts the local copy. An entry of the main index is as stored.
TEST_F(IndexDAT, PeriodEntryFirstVisitIsTheMomentItsLocalCopyStandsFor)
{
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    const QByteArray daily = ":2015082520150826: user@http://a.example/";
    const int64_t hour = 3600;
    const struct {
        const char *What;
        QByteArray Location;
        uint64_t First, Last;
        const char *Expected;
    } cases[] = {
        {"written in Berlin (UTC+2)", daily, FileTime(kVisit + 2 * hour, 5120000), FileTime(kVisit, 5120000), "2015-08-25 11:05:18.512"},
        {"written in India (UTC+5:30)", daily, FileTime(kVisit + 5 * hour + 1800), FileTime(kVisit), "2015-08-25 11:05:18.000"},
        {"written in Hawaii (UTC-10)", daily, FileTime(kVisit - 10 * hour), FileTime(kVisit), "2015-08-25 11:05:18.000"},
        {"no UTC copy: this machine's zone", daily, FileTime(kVisit), 0, "2015-08-25 15:05:18.000"},
        {"not one moment: this machine's zone", daily, FileTime(kVisit), FileTime(kVisit + 3 * 86400), "2015-08-25 15:05:18.000"},
        {"the main index", "Visited: user@http://a.example/", FileTime(kVisit), FileTime(kVisit + 3600), "2015-08-25 11:05:18.000"},
    };
    for (const auto &c : cases) {
        TIndexDATRecord r = Url(c.Location, c.Last);
        r.FirstVisited = c.First;
        const THistory list = Read(OneTable({r}));
        ASSERT_EQ(list.size(), 1) << c.What;
        EXPECT_EQ(FormatDateTime(list[0].FirstVisited), QLatin1String(c.Expected)) << c.What;
        if (c.Last != 0) {
            EXPECT_LE(list[0].FirstVisited, list[0].LastVisited) << c.What;
        }
    }
}

// Content.IE5's index has the same format, but its header lists the folders of the cached files
// and its entries are cached responses: it is not read as history, and says why.
TEST_F(IndexDAT, CacheIndexIsRefused)
{
    TIndexDATBuilder b;
    b.HashTable();
    b.Put32(indexdat::kCacheFolderCount, 2);
    b.PutBytes(indexdat::kCacheFolders + indexdat::kCacheFolderName, "0FJ3K5PZ");
    b.PutBytes(indexdat::kCacheFolders + indexdat::kCacheFolderEntryBytes + indexdat::kCacheFolderName, "Q7XW2M1B");
    TIndexDATRecord r = Url("http://cached.example/logo.png");
    r.Data = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
    b.Link(b.Record(r), 0x1000);
    const QString path = Write(b.Finish());
    ScopedSkipLog log;
    TQVT_IE_IndexDAT reader(nullptr);
    reader.LoadFromFile(path);
    EXPECT_EQ(reader.RecordCount(), 0);
    const QString reason = QStringLiteral(
        "not a history index but a cache index (Content.IE5): its header lists 2 cache folder(s), 0FJ3K5PZ, Q7XW2M1B");
    EXPECT_EQ(reader.Refusal(path), reason);
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("readers: %1: %2").arg(path, reason))) << log.Lines().join('\n').toStdString();
    // libmsiecf's own reading of the header's folder table, where its Python binding is installed.
    for (const QString &python : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        QString out;
        if (RunProgram(python, {QStringLiteral("-c"), QStringLiteral("import pymsiecf, sys; f = pymsiecf.open(sys.argv[1]); "
                                                                     "print(*[f.get_cache_directory(i).decode() for i in range(f.number_of_cache_directories)])"),
                                path},
                       &out) == 0) {
            EXPECT_EQ(out.trimmed(), QStringLiteral("0FJ3K5PZ Q7XW2M1B"));
            break;
        }
    }

    // A folder table that is not one (names that are not 8 letters, or too many) does not refuse.
    b.PutBytes(indexdat::kCacheFolders + indexdat::kCacheFolderName, QByteArray(8, '\0'));
    reader.Clear();
    reader.LoadFromFile(Write(b.Finish(), QStringLiteral("other.dat")));
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_TRUE(reader.Refusal(FDir.path() + QStringLiteral("/other.dat")).isEmpty());
}

TEST_F(IndexDAT, LoadFromFileAppendsAndSortsTogether)
{
    TQVT_IE_IndexDAT reader(nullptr);
    reader.SetConvertTimeToLocal(false);
    // The file with the later visit is loaded first, so the right order needs a sort over both
    // files and not only within each.
    reader.LoadFromFile(Write(OneTable({Url("http://late.example/", kLast + 100 * kTicksPerSecond)}), "a/index.dat"));
    reader.LoadFromFile(Write(OneTable({Url("http://early.example/", kLast)}), "b/index.dat"));
    ASSERT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.GetRecord(0).URL, QStringLiteral("http://early.example/"));
    EXPECT_EQ(reader.GetRecord(1).URL, QStringLiteral("http://late.example/"));
    EXPECT_TRUE(reader.DataAvailable());
}

TEST_F(IndexDAT, ScanFilesListsTheFolderOnly)
{
    const QByteArray file = OneTable({Url("http://a.example/")});
    const QString top = Write(file, "History.IE5/index.dat");
    Write(file, "History.IE5/MSHist012015082520150826/index.dat");
    Write(file, "History.IE5/other.dat");
    TQVT_IE_IndexDAT reader(nullptr);
    // Of the three files only the index.dat directly in the folder is listed; the one in the
    // subfolder and other.dat are left out.
    reader.ScanFiles(FDir.path() + "/History.IE5");
    EXPECT_EQ(reader.Files(), QStringList{top});
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 1);
    // A new scan starts from nothing.
    reader.ScanFiles(FDir.path() + "/none");
    EXPECT_TRUE(reader.Files().isEmpty());
    EXPECT_EQ(reader.RecordCount(), 0);
}

TEST_F(IndexDAT, ScanFilesWithAnEmptyPathFindsNothingHere)
{
    TQVT_IE_IndexDAT reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_TRUE(reader.Files().isEmpty());
}

TEST_F(IndexDAT, ScanFilesOfLoadedDataChangesNothing)
{
    TTestIndexDAT reader(nullptr);
    reader.LoadFromFile(Write(OneTable({Url("http://a.example/")})));
    // On live data a new scan would drop the record first; with that state off, the file list and
    // the record stay.
    reader.MakeLoaded();
    reader.ScanFiles(FDir.path());
    EXPECT_EQ(reader.Files().size(), 1);
    EXPECT_EQ(reader.RecordCount(), 1);
}

TEST_F(IndexDAT, HistoryFolderOfAProfile)
{
    const QString vista = FDir.path() + "/vista";
    QDir().mkpath(vista + "/AppData/Local/Microsoft/Windows/History/History.IE5");
    EXPECT_EQ(HistoryFolderOf(vista), vista + "/AppData/Local/Microsoft/Windows/History/History.IE5");
    const QString xp = FDir.path() + "/xp";
    // The folder is made with a small h, and the answer has to give that spelling, which matters
    // where file names are case-sensitive.
    QDir().mkpath(xp + "/Local Settings/history/History.IE5");
    EXPECT_EQ(HistoryFolderOf(xp), xp + "/Local Settings/history/History.IE5");
    EXPECT_TRUE(HistoryFolderOf(QString()).isEmpty());
}

// Damaged files give no records, quickly, and allocate nothing near the counts they hold.
TEST_F(IndexDAT, DamagedFilesGiveNoRecords)
{
    // Takes the file by value, so good stays as it is for every case. The number goes in with its
    // low byte first.
    const auto patch = [](QByteArray AFile, int AOffset, uint32_t AValue) {
        for (int i = 0; i < 4; ++i)
            AFile[AOffset + i] = char(AValue >> (8 * i));
        return AFile;
    };
    TIndexDATBuilder b;
    const uint32_t table = b.HashTable();
    const uint32_t record = b.Record(Url("http://a.example/"));
    b.SetEntry(table, 0, 0x1000, record);
    const QByteArray good = b.Finish();
    // The undamaged file gives a record, so an empty list below comes from the damage.
    ASSERT_EQ(Read(good).size(), 1);
    struct Case { const char *name; QByteArray file; };
    // Offset 28 holds the file size, 32 the hash table's position, table + 20 the record offset in
    // the first entry and record + 4 the block count. The file cut in the middle gets a matching
    // size word so that it passes the size test. Near 4 GiB the sum H + 16 wraps in 32 bits:
    // 0xFFFFFFF0 gives 0 and 0xFFFFFFF8 gives 8, so a bounds test on the wrapped sum would pass.
    const Case cases[] = {
        {"empty file", QByteArray()},
        {"ten bytes", QByteArray(10, 'x')},
        {"wrong size word", patch(good, 28, 12345)},
        {"cut in the middle", patch(good.left(good.size() / 2), 28, uint32_t(good.size() / 2))},
        {"hash table past the end", patch(good, 32, uint32_t(good.size()))},
        {"hash table near 4 GiB", patch(good, 32, 0xFFFFFFF0)},
        {"hash table 8 below 4 GiB", patch(good, 32, 0xFFFFFFF8)},
        {"record past the end", patch(good, int(table) + 20, uint32_t(good.size()) + 128)},
        {"block count 2^32-1", patch(good, int(record) + 4, 0xFFFFFFFF)},
        {"block count beyond the file", patch(good, int(record) + 4, uint32_t(good.size() / 128))},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(Read(c.file).isEmpty()) << c.name;
}

// The real History.IE5 file against what msiecfexport (libmsiecf) exports from it.
TEST(IndexDATFixture, UrlRecordsAgreeWithMsiecfexport)
{
    NEVARO_FIXTURE_OR_SKIP(path, "msie/index.dat");
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("msiecfexport"));
    if (tool.isEmpty())
        GTEST_SKIP() << "msiecfexport is not installed";
    QTemporaryDir work;
    QProcess p;
    p.setWorkingDirectory(work.path());
    p.start(tool, {path});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());

    // "Location : Visited: user@http://..." then "Primary time : Aug 25, 2015 11:05:18.512000000".
    QSet<QString> expected;
    QString url, primary;
    // The label cannot contain a colon, so the first colon of the line ends it, and the colons of
    // an address or a time stay in the second group.
    const QRegularExpression field(QStringLiteral("^(\\w[\\w ]*\\w)\\s*:\\s(.*)$"));
    // Turns "Aug 25, 2015 11:05:18.512000000" into "2015-08-25 11:05:18.512", the form of
    // FormatDateTime. The nine-digit fraction is cut off and handled apart, and the C locale reads
    // the English month names.
    const auto time = [](const QString &AText) {
        // Whole seconds and the first three digits of the fraction.
        const QString whole = AText.section(QLatin1Char('.'), 0, 0);
        const QString ms = AText.section(QLatin1Char('.'), 1).left(3);
        const QDateTime t = QLocale::c().toDateTime(whole, QStringLiteral("MMM d, yyyy HH:mm:ss"));
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) + ms;
    };
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = field.match(line.trimmed());
        if (!m.hasMatch())
            continue;
        // The lines of an item are expected as location, primary time, secondary time; the last
        // one completes the entry. Text up to the first @ is dropped, as the reader does.
        if (m.captured(1) == QLatin1String("Location"))
            url = m.captured(2).section(QLatin1Char('@'), 1);
        else if (m.captured(1) == QLatin1String("Primary time"))
            primary = time(m.captured(2));
        else if (m.captured(1) == QLatin1String("Secondary time"))
            expected.insert(url + QLatin1Char('|') + primary + QLatin1Char('|') + time(m.captured(2)));
    }
    ASSERT_EQ(expected.size(), 15);

    TQVT_IE_IndexDAT reader(nullptr);
    reader.SetConvertTimeToLocal(false);
    reader.LoadFromFile(path);
    QSet<QString> ours;
    for (int i = 0; i < reader.RecordCount(); ++i) {
        const TURLRecord r = reader.GetRecord(i);
        ours.insert(r.URL + QLatin1Char('|') + FormatDateTime(r.FirstVisited) + QLatin1Char('|') +
                    FormatDateTime(r.LastVisited));
    }
    // Counted apart from the set, which would hide a record listed twice.
    EXPECT_EQ(reader.RecordCount(), 15);
    EXPECT_EQ(ours, expected);
}
} // namespace

// The real file: 15 history entries, of which 9 have a title in their data area and 6 have a
// data area of 20 bytes and no title. Titles read from the entries' bytes by hand; msiecfexport
// gives each record's offset range, and each title lies within its record's.
TEST_F(IndexDAT, RealFileTitlesLieWithinTheirRecords)
{
    NEVARO_FIXTURE_OR_SKIP(path, "msie/index.dat");
    const QMap<QString, QString> titled{
        {"http://www.bing.com/search?format=rss&q=ie+11&src=IE-SearchBox&FORM=IE8SRC", "RSS"},
        {"http://www.microsoft.com/de-ch/download/internet-explorer.aspx", "Internet Explorer - Microsoft Download Center"},
        {"http://www.msn.com/de-ch/?ocid=iehp", "MSN Schweiz - mit Hotmail Nachfolger Outlook und Messenger Skype"},
        {"http://www.bing.com/search?q=ie+11&src=IE-SearchBox&FORM=IE8SRC", "ie 11 - Bing"},
        {"http://www.microsoft.com/de-ch/download/confirmation.aspx?id=40901",
         "Download Internet Explorer 11 f\u00fcr IT-Experten und Entwickler f\u00fcr Windows 7 64-Bit Edition und "
         "Windows Server 2008 R2 64-Bit Edition from Official Microsoft Download Center"},
        {"http://www.microsoft.com/de-ch/download/internet-explorer-11-for-windows-7-details.aspx",
         "Download Internet Explorer 11 for Windows 7 from Official Microsoft Download Center"},
        {"http://windows.microsoft.com/en-au/internet-explorer/ie-8-welcome", "Your browser has been upgraded - Microsoft Windows"},
        {"http://www.microsoft.com/en-us/download/confirmation.aspx?id=40901",
         "Download Internet Explorer 11 for IT Professionals and Developers--Windows 7 64-bit Edition and "
         "Windows Server 2008 R2 64-bit Edition from Official Microsoft Download Center"},
        {"http://www.msn.com/de-ch/?ocid=iehp&AR=1", "MSN Schweiz - mit Hotmail Nachfolger Outlook und Messenger Skype"},
    };
    QString out, err;
    if (RunProgram(QStringLiteral("msiecfexport"), {path}, &out, &err) != 0)
        GTEST_SKIP() << "msiecfexport (libmsiecf-utils) is not available";
    // "Offset range : 20480 - 20736 (256)" then "Location : Visited: user@URL", per item.
    QMap<QString, QPair<qint64, qint64>> ranges;
    const QRegularExpression item(QStringLiteral("Offset range\\s*: (\\d+) - (\\d+) \\(\\d+\\)\\s*\\nLocation\\s*: [^@\\n]*@(\\S+)"));
    for (auto m = item.globalMatch(out.section(QStringLiteral("Exporting recovered items"), 0, 0)); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        ranges.insert(one.captured(3), {one.captured(1).toLongLong(), one.captured(2).toLongLong()});
    }
    ASSERT_EQ(ranges.size(), 15) << out.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const THistory list = Read(bytes);
    ASSERT_EQ(list.size(), 15);
    int withTitle = 0;
    for (const TURLRecord &r : list) {
        ASSERT_TRUE(ranges.contains(r.URL)) << r.URL.ToString().toStdString();
        EXPECT_EQ(r.Title, titled.value(r.URL)) << r.URL.ToString().toStdString();
        if (r.Title.isEmpty())
            continue;
        ++withTitle;
        const QPair<qint64, qint64> range = ranges.value(r.URL);
        const QByteArray record = bytes.mid(range.first, range.second - range.first);
        EXPECT_TRUE(record.contains(TIndexDATBuilder::Utf16(r.Title))) << r.URL.ToString().toStdString();
    }
    EXPECT_EQ(withTitle, 9);
}

// Beside the folder's own index file: the protected-mode ones (inside History.IE5 and in the
// History\Low\History.IE5 beside it) and every MSHist folder of each, each file listed once.
TEST_F(IndexDAT, ScanAllIndexFilesListsEveryIndexOnce)
{
    const QByteArray file = OneTable({Url("http://a.example/")});
    const QString top = Write(file, "History/History.IE5/index.dat");
    const QString daily = Write(file, "History/History.IE5/MSHist012015082520150826/index.dat");
    const QString low = Write(file, "History/History.IE5/low/index.dat");
    const QString lowBeside = Write(file, "History/Low/History.IE5/index.dat");
    const QString lowWeekly = Write(file, "History/Low/History.IE5/mshist012015081720150824/index.dat");
    Write(file, "History/History.IE5/Other/index.dat");
    // A link to a folder already listed adds nothing.
    QFile::link(FDir.path() + "/History/History.IE5/MSHist012015082520150826", FDir.path() + "/History/History.IE5/MSHistLink");
    TQVT_IE_IndexDAT reader(nullptr);
    reader.ScanAllIndexFiles(FDir.path() + "/History/History.IE5");
    // Letter case does not matter for the folder names: mshist in small letters is listed as
    // MSHist is, and both low and Low are found.
    EXPECT_EQ(reader.Files(), (QStringList{top, daily, low, lowBeside, lowWeekly}));
    // The same visit in all five is one record.
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 1);
}
