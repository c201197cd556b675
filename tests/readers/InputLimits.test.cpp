// The read limits of support/InputLimits.h, each where its reader applies it. Files above a limit
// are sparse (resized, never written), so the tests cost nothing of the size they test.
#include "model/HistoryText.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "platform/Errors.h"
#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "readers/common/ReadFailures.h"
#include "readers/mozilla/Zentu.QVT.Lib.Mork.h"
#include "support/InputLimits.h"
#include "tests/TestBrowser.h"
#include "tests/TestSupport.h"
#include "tests/ZCoding.h"
#include "platform/SystemFacts.h"
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <zlib.h>

namespace {

// A device that reports any size and counts what is read from it; every read fails.
class TSizedDevice : public QIODevice {
public:
    explicit TSizedDevice(qint64 ASize) : FSize(ASize) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return FSize; }
    bool isSequential() const override { return false; }
    int Reads = 0;
protected:
    qint64 readData(char *, qint64) override
    {
        ++Reads;
        return -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
private:
    qint64 FSize;
};

void Put32(QByteArray &AData, qsizetype AAt, uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AData[AAt + i] = char(AValue >> (8 * i));
}

void PutName(QByteArray &AData, qsizetype AEntry, const QString &AName)
{
    for (qsizetype i = 0; i < AName.size(); ++i) {
        AData[AEntry + 2 * i] = char(AName.at(i).unicode() & 0xFF);
        AData[AEntry + 2 * i + 1] = char(AName.at(i).unicode() >> 8);
    }
    AData[AEntry + 64] = char((AName.size() + 1) * 2);
}

// A compound file (version 3) holding the storage "Chrome" with a stream "History" of AStreamSize
// bytes. Only the header, the FAT, the DIFAT and the directory are written; the stream's
// sectors are the sparse rest of the file, zeros when read.
bool MakeFileWithBigStream(const QString &APath, uint64_t AStreamSize)
{
    constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
    const uint64_t data = (AStreamSize + 511) / 512;
    // Sectors: the FAT, then the DIFAT, then the directory, then the stream.
    uint64_t fat = 1, difat = 0;
    for (;;) {
        difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
        const uint64_t need = (fat + difat + 1 + data + 127) / 128;
        if (need <= fat)
            break;
        fat = need;
    }
    const uint64_t dir = fat + difat;
    const uint64_t first = dir + 1;
    const uint64_t total = first + data;

    QByteArray head(512, '\0');
    const char sig[8] = {char(0xD0), char(0xCF), 0x11, char(0xE0), char(0xA1), char(0xB1), 0x1A, char(0xE1)};
    head.replace(0, 8, QByteArray(sig, 8));
    head[24] = 0x3E;
    head[26] = 3;
    head[28] = char(0xFE);
    head[29] = char(0xFF);
    head[30] = 9;
    head[32] = 6;
    Put32(head, 44, uint32_t(fat));
    Put32(head, 48, uint32_t(dir));
    Put32(head, 56, 4096);
    Put32(head, 60, kEnd);
    Put32(head, 68, difat ? uint32_t(fat) : kEnd);
    Put32(head, 72, uint32_t(difat));
    for (uint32_t i = 0; i < 109; ++i)
        Put32(head, 76 + 4 * i, i < fat ? i : kFree);

    QByteArray table(qsizetype(fat * 512), '\0');
    for (uint64_t s = 0; s < fat * 128; ++s) {
        uint32_t v = kFree;
        if (s < fat)
            v = kFatSect;
        else if (s < dir)
            v = kDifSect;
        else if (s == dir || s + 1 == total)
            v = kEnd;
        else if (s < total)
            v = uint32_t(s + 1);
        Put32(table, qsizetype(s * 4), v);
    }
    QByteArray difatBytes(qsizetype(difat * 512), '\0');
    for (uint64_t k = 0; k < difat; ++k) {
        for (uint32_t i = 0; i < 127; ++i) {
            const uint64_t f = 109 + k * 127 + i;
            Put32(difatBytes, qsizetype(k * 512 + 4 * i), f < fat ? uint32_t(f) : kFree);
        }
        Put32(difatBytes, qsizetype(k * 512 + 508), k + 1 < difat ? uint32_t(fat + k + 1) : kEnd);
    }

    QByteArray entries(512, '\0');
    for (int e = 0; e < 4; ++e) {
        Put32(entries, e * 128 + 68, kFree);
        Put32(entries, e * 128 + 72, kFree);
        Put32(entries, e * 128 + 76, kFree);
    }
    PutName(entries, 0, QStringLiteral("Root Entry"));
    entries[66] = 5;
    Put32(entries, 76, 1);
    Put32(entries, 116, kEnd);
    PutName(entries, 128, QStringLiteral("Chrome"));
    entries[128 + 66] = 1;
    entries[128 + 67] = 1;
    Put32(entries, 128 + 76, 2);
    PutName(entries, 256, QStringLiteral("History"));
    entries[256 + 66] = 2;
    entries[256 + 67] = 1;
    Put32(entries, 256 + 116, uint32_t(first));
    Put32(entries, 256 + 120, uint32_t(AStreamSize));

    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(head);
    f.write(table);
    f.write(difatBytes);
    f.write(entries);
    return f.resize(qint64((total + 1) * 512));
}

// The written part of such a file, with its size: what an append would have changed.
QByteArray Fingerprint(const QString &APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.read(4 << 20), QCryptographicHash::Sha1) + QByteArray::number(f.size());
}

QByteArray Deflate(const QByteArray &AText)
{
    uLongf size = compressBound(uLong(AText.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(AText.constData()),
              uLong(AText.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

} // namespace

TEST(InputLimits, LimitsAreOrdered)
{
    EXPECT_EQ(kMaxMorkFileSize, 256 << 20);
    EXPECT_EQ(kMaxPropertyListSize, 256 << 20);
    EXPECT_EQ(kMaxTextHistorySize, 256 << 20);
}

// A record stream's budget: a quarter of the machine's memory, never more than deflate could give
// from the coded bytes (1,032 text bytes a coded byte, each a line at worst), lowered and never
// raised by NEVARO_HISTORY_BUDGET.
TEST(InputLimits, ARecordStreamsBudgetIsTiedToTheMemoryAndTheCodedSize)
{
    const int64_t memory = PhysicalMemoryBytes();
    ASSERT_GT(memory, 0);
    const int64_t large = int64_t(1) << 40;
    EXPECT_EQ(HistoryTextBudget(large), memory / 4);
    // Above the old fixed limit of 512 MB on any machine of 4 GB or more.
    if (memory >= int64_t(4) << 30) {
        EXPECT_GT(HistoryTextBudget(int64_t(100) << 20), int64_t(512) << 20);
    }
    EXPECT_EQ(HistoryTextBudget(1000), 1000 * 1032 * (1 + kHistoryLineCost));
    EXPECT_EQ(HistoryTextBudget(0), 0);
    {
        ScopedEnv lowered("NEVARO_HISTORY_BUDGET", "12345678");
        EXPECT_EQ(HistoryTextBudget(large), 12345678);
        EXPECT_EQ(HistoryTextBudget(10), 10 * 1032 * (1 + kHistoryLineCost));
    }
    {
        ScopedEnv raised("NEVARO_HISTORY_BUDGET", QByteArray::number(memory));
        EXPECT_EQ(HistoryTextBudget(large), memory / 4);
    }
    EXPECT_EQ(HistoryTextCost(1000, 10), 1000 + 10 * kHistoryLineCost);
}

TEST(InputLimits, ARecordStreamAboveTheLimitIsRefusedBeforeItIsRead)
{
    ScopedEnv lowered("NEVARO_HISTORY_BUDGET", "1000000");
    for (const TCodeStreamProcedure code : {TCodeStreamProcedure(nullptr), TCodeStreamProcedure(ZDecodeStream)}) {
        TSizedDevice big(1000001);
        QStringList lines{QStringLiteral("old")};
        try {
            ReadStreamLines(big, lines, code);
            ADD_FAILURE() << "no error";
        } catch (const EInputTooLarge &e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("1000001 bytes")), -1) << e.what();
        }
        EXPECT_EQ(big.Reads, 0);
        EXPECT_TRUE(lines.isEmpty());
        // At the limit the stream is read (here the device fails, which gives no lines).
        TSizedDevice limit(1000000);
        EXPECT_NO_THROW(ReadStreamLines(limit, lines, code));
        EXPECT_GT(limit.Reads, 0);
    }
}

// A small coded stream inflates past a limit: the error is not taken for a coding error (after
// which the stored bytes would be read raw, as lines of garbage).
TEST(InputLimits, TextAndLineLimitsStopTheDecodingAndAreNotReadRaw)
{
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text += "3;1;45000.0000000000;45000.0000000000;t;u\r\n";
    QByteArray coded = Deflate(text);
    struct Case {
        const char *Name;
        int64_t MaxText, MaxLines;
        bool Raises;
    } const cases[] = {
        {"text limit", 1000, 1000000, true},
        {"line limit", 1 << 20, 999, true},
        {"both fit", int64_t(text.size()), 1000, false},
    };
    for (const Case &c : cases) {
        for (const bool zlib : {true, false}) {
            QByteArray bytes = zlib ? coded : text;
            QBuffer stream(&bytes);
            stream.open(QIODevice::ReadOnly);
            int lines = 0;
            historytext::TLineReader reader([&] { lines = 0; }, [&](const historytext::TLineReader::TLine &) { ++lines; },
                                            c.MaxText, c.MaxLines);
            if (c.Raises) {
                EXPECT_THROW(historytext::ReadStreamText(stream, zlib ? ZDecodeStream : nullptr, reader), EInputTooLarge)
                    << c.Name << (zlib ? " coded" : " raw");
            } else {
                EXPECT_TRUE(historytext::ReadStreamText(stream, zlib ? ZDecodeStream : nullptr, reader)) << c.Name;
                EXPECT_EQ(lines, 1000) << c.Name;
            }
        }
    }
}

// A history file whose stream is above the limit: the load and the append both say so, the
// append writes nothing, and the file keeps its bytes.
TEST(InputLimits, AHistoryFileWithAStreamAboveTheLimitIsRefusedWhole)
{
    ScopedEnv lowered("NEVARO_HISTORY_BUDGET", QByteArray::number(4 << 20));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.qvd"));
    ASSERT_TRUE(MakeFileWithBigStream(path, uint64_t(4 << 20) + 1));
    const QByteArray before = Fingerprint(path);

    TestBrowser loaded(bidChrome);
    bool readHeader = false;
    EXPECT_THROW(loaded.LoadFromStorage(path, readHeader, ZDecodeStream), EInputTooLarge);
    EXPECT_EQ(loaded.RecordCount(), 0);
    EXPECT_FALSE(loaded.DataAvailable());
    // The load of several components at once reads the streams itself.
    TestBrowser together(bidChrome);
    EXPECT_THROW(LoadComponents(path, readHeader, ZDecodeStream, {&together}), EInputTooLarge);

    TestBrowser live(bidChrome);
    TURLRecord r;
    r.URL = QStringLiteral("https://example.org/");
    r.LastVisited = 45000;
    live.AddRecord(r);
    bool writeHeader = false;
    EXPECT_THROW(live.AppendToStorage(path, writeHeader, 1, QString(), ZCodeStream, ZDecodeStream), EInputTooLarge);
    EXPECT_EQ(Fingerprint(path), before);

    // The same file with the stream just inside the limit opens and reads (zeros: one line).
    const QString fits = dir.filePath(QStringLiteral("fits.qvd"));
    ASSERT_TRUE(MakeFileWithBigStream(fits, 4096));
    TestBrowser small(bidChrome);
    EXPECT_NO_THROW(small.LoadFromStorage(fits, readHeader, ZDecodeStream));
    EXPECT_EQ(small.RecordCount(), 1);
}

namespace {
// Records of about 100 bytes a line, each three seconds after the one before.
void AddVisits(TQVT_Browser &ABrowser, int AFrom, int ATo)
{
    for (int i = AFrom; i < ATo; ++i) {
        TURLRecord r;
        r.VisitCount = 1;
        r.LastVisited = 45000 + i * 3 / 86400.0;
        r.Title = QStringLiteral("Page %1 of a site").arg(i);
        r.URL = QStringLiteral("https://site%1.example/p/%2").arg(i % 977).arg(i);
        ABrowser.AddRecord(r);
    }
}
} // namespace

// A stream that decodes to more than its budget (text and a record's cost a line) is refused by
// every load, whether it is read in blocks or serially, and at the budget it loads; nothing that
// would not load is written: a save raises, an append refuses that browser's storage, and the
// file keeps its bytes.
TEST(InputLimits, NoStreamIsWrittenOrLoadedAboveItsBudget)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.qvd"));
    TestBrowser live(bidChrome);
    AddVisits(live, 0, 30000);
    bool header = false;
    live.SaveToStorage(path, header, 1, QString(), ZCodeStream);
    TestBrowser probe(bidChrome);
    probe.LoadFromStorage(path, header, ZDecodeStream);
    ASSERT_EQ(probe.RecordCount(), 30000);
    THistory all;
    for (int i = 0; i < live.RecordCount(); ++i)
        all.append(live.RecordAt(i));
    const QByteArray text = historytext::EncodeHistory(QStringList(), all, 0);
    const int64_t cost = HistoryTextCost(text.size(), 30000);
    // Several blocks, so that the load reads them on threads.
    ASSERT_GT(text.size(), int64_t(2) << 20);

    for (const bool atBudget : {false, true}) {
        ScopedEnv lowered("NEVARO_HISTORY_BUDGET", QByteArray::number(atBudget ? cost : cost - 1));
        TestBrowser loaded(bidChrome);
        if (atBudget) {
            EXPECT_NO_THROW(loaded.LoadFromStorage(path, header, ZDecodeStream));
            EXPECT_EQ(loaded.RecordCount(), 30000);
        } else {
            EXPECT_THROW(loaded.LoadFromStorage(path, header, ZDecodeStream), EInputTooLarge);
            EXPECT_THROW(LoadComponents(path, header, ZDecodeStream, {&loaded}), EInputTooLarge);
        }
        // The same text in one piece, as other programs write it, is read serially.
        QByteArray plain = ZCodeInOnePiece(text);
        QBuffer stream(&plain);
        stream.open(QIODevice::ReadOnly);
        QStringList lines;
        if (atBudget) {
            ReadStreamLines(stream, lines, ZDecodeStream);
            EXPECT_EQ(lines.size(), 30000);
        } else {
            EXPECT_THROW(ReadStreamLines(stream, lines, ZDecodeStream), EInputTooLarge);
        }
    }

    const QByteArray before = fixtures::ReadFile(path);
    ScopedEnv lowered("NEVARO_HISTORY_BUDGET", QByteArray::number(cost + 50 * (100 + kHistoryLineCost)));
    // Saved anew, the list with a thousand more would cost more than the budget.
    TestBrowser more(bidChrome);
    AddVisits(more, 0, 31000);
    const QString other = dir.filePath(QStringLiteral("other.qvd"));
    EXPECT_THROW(more.SaveToStorage(other, header, 1, QString(), ZCodeStream), EInputTooLarge);
    // Appended, it keeps the stored stretch's coded bytes or rewrites the whole text: either way
    // the browser's storage is refused and stays as it was.
    for (const char *codePage : {"WINDOWS-1252", "UTF-8"}) {
        ScopedEnv cp("NEVARO_CODEPAGE", codePage);
        EXPECT_THROW(more.AppendToStorage(path, header, 1, QString(), ZCodeStream, ZDecodeStream), EStorageRefused)
            << codePage;
        EXPECT_TRUE(fixtures::ReadFile(path) == before) << codePage;
    }
    // Ten more fit.
    TestBrowser few(bidChrome);
    AddVisits(few, 0, 30010);
    EXPECT_NO_THROW(few.AppendToStorage(path, header, 1, QString(), ZCodeStream, ZDecodeStream));
    TestBrowser loaded(bidChrome);
    loaded.LoadFromStorage(path, header, ZDecodeStream);
    EXPECT_EQ(loaded.RecordCount(), 30010);
}

TEST(InputLimits, AMorkFileAboveTheLimitGivesNoRecords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.dat"));
    const QByteArray text = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n"
                            "< <(a=c)> // (f=iso-8859-1)\n"
                            "  (80=ns:history:db:row:scope:history:all)(81=ns:history:db:table:kind:history)\n"
                            "  (82=URL)(84=LastVisitDate)(85=FirstVisitDate)(86=VisitCount)>\n\n"
                            "[A1(^82=https://a/)(^86=5)(^84=2000000)]\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    TQVT_Mork fits(nullptr);
    fits.SetTemp(dir.path() + QLatin1Char('/'));
    fits.LoadFromFile(path);
    EXPECT_EQ(fits.RecordCount(), 1);

    ASSERT_TRUE(QFile::resize(path, kMaxMorkFileSize + 1));
    TQVT_Mork big(nullptr);
    big.SetTemp(dir.path() + QLatin1Char('/'));
    TReadFailures failures;
    {
        TReadFailureScope scope;
        big.LoadFromFile(path);
        failures = scope.Failures();
    }
    EXPECT_EQ(big.RecordCount(), 0);
    EXPECT_FALSE(big.DataAvailable());
    // There but not read: a failure that names the file, as a database above the copy limit is.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].File, path);
    EXPECT_TRUE(failures[0].Reason.contains(QStringLiteral("more than"))) << failures[0].Reason.toStdString();
}

// Both forms are read whole: a property list above the limit is a file that cannot be opened,
// which the Safari reader reports (and reads nothing of it).
TEST(InputLimits, APropertyListAboveTheLimitCannotBeOpened)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("History.plist"));
    for (const QByteArray &head : {QByteArray("bplist00"), QByteArray("<?xml version=\"1.0\"?><plist>")}) {
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(head);
        }
        ASSERT_TRUE(QFile::resize(path, kMaxPropertyListSize + 1));
        TQVT_Safari safari(nullptr);
        try {
            safari.LoadFromFile(path);
            ADD_FAILURE() << "no error for " << head.constData();
        } catch (const EFOpenError &e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("is too large to read: 268435457 bytes")), -1)
                << e.what();
        }
        EXPECT_EQ(safari.RecordCount(), 0);
        // A small file is read (this one holds nothing the reader takes).
        ASSERT_TRUE(QFile::resize(path, 4096));
        TQVT_Safari small(nullptr);
        EXPECT_NO_THROW(small.LoadFromFile(path));
    }
}

// Old Opera's text history is read whole too; a failure to read it reaches the caller.
TEST(InputLimits, ATextHistoryAboveTheLimitCannotBeOpened)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("global_history.dat"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Title\nhttps://a/\n1000000000\n-1\n");
    }
    TQVT_Opera fits(nullptr);
    fits.SetFiles({path});
    fits.RefreshData();
    EXPECT_EQ(fits.RecordCount(), 1);

    ASSERT_TRUE(QFile::resize(path, kMaxTextHistorySize + 1));
    TQVT_Opera big(nullptr);
    big.SetFiles({path});
    try {
        big.RefreshData();
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("is too large to read: 268435457 bytes")), -1)
            << e.what();
    }
    EXPECT_EQ(big.RecordCount(), 0);
}
