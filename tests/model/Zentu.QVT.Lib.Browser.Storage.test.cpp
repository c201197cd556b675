// The history file: record line codec, stream routines, zlib procedures, save, append and load.
#include "model/HistoryText.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include "tests/SkipLog.h"
#include "tests/TestBrowser.h"
#include "tests/TestSupport.h"
#include "tests/ZCoding.h"
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <map>
#include <zlib.h>

namespace {

// Fills every stored field. Tests that go through a component often pass bidNone, because the
// component puts its own identifier on the records; tests that render records directly must give
// the right one here.
TURLRecord Rec(TBrowserID AID, uint32_t ACount, TDateTime AFirst, TDateTime ALast, const QString &ATitle,
               const QString &AURL)
{
    TURLRecord r;
    r.Browser = AID;
    r.VisitCount = ACount;
    r.FirstVisited = AFirst;
    r.LastVisited = ALast;
    r.Title = ATitle;
    r.URL = AURL;
    return r;
}

// Renders one record without a component, so the identifier is written just as the record has it.
// value(0) gives an empty string if no line came out, which fails the comparison instead of
// stopping the run.
QString Line(const TURLRecord &ARecord)
{
    QStringList lines;
    RecordsToLines(THistory{ARecord}, lines, 0);
    return lines.value(0);
}

QByteArray Bytes(const QString &AFile)
{
    QFile f(AFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT returns from this helper only; the calling test carries on and fails at its own
// checks.
void PutBytes(const QString &AFile, const QByteArray &AData)
{
    QFile f(AFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AData);
}

// The list starts with a stale entry, so a reader that appends to its output instead of replacing
// it fails every comparison. The bytes are copied because QBuffer needs an array it may change.
QStringList ReadLines(const QByteArray &ABytes, TCodeStreamProcedure ACodeStream = nullptr)
{
    QByteArray data = ABytes;
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    QStringList lines{QStringLiteral("stale")};
    ReadStreamLines(b, lines, ACodeStream);
    return lines;
}

// Also checks for every caller that the writer leaves the stream at position 0, ready to be read
// from the start.
QByteArray WriteLines(const QStringList &ALines, TCodeStreamProcedure ACodeStream = nullptr)
{
    QByteArray data;
    QBuffer b(&data);
    b.open(QIODevice::ReadWrite);
    WriteStreamLines(ALines, b, ACodeStream);
    EXPECT_EQ(b.pos(), 0);
    return data;
}

// Writes one raw stream into AFile at APath ("Folder\\Name"), as another writer might have.
void PutNamedStream(const QString &AFile, const QString &APath, const QByteArray &AData)
{
    TStructuredStorage root(nullptr, StgIsStorageFile(AFile) ? StgOpenStorage(AFile, STGM_OPEN_READWRITE)
                                                             : StgCreateDocfile(AFile, STGM_CREATE_READWRITE));
    std::unique_ptr<TStorageStream> s(root.OpenStream(APath, STGM_OPEN_READWRITE, true));
    s->Clear();
    s->Write(AData.constData(), AData.size());
    s.reset();
    root.Commit();
}

// Writes one raw "History" stream into AFile under AFolder, as another writer might have.
void PutStream(const QString &AFile, const QString &AFolder, const QByteArray &AData)
{
    // Opens an existing compound file and creates one otherwise, so repeated calls gather several
    // folders in one file. A file that exists but is no compound file takes the creating branch.
    TStructuredStorage root(nullptr, StgIsStorageFile(AFile) ? StgOpenStorage(AFile, STGM_OPEN_READWRITE)
                                                             : StgCreateDocfile(AFile, STGM_CREATE_READWRITE));
    // The last argument asks for missing parts of the path to be created. AFolder may itself hold
    // a backslash: "Brave\\Other" gives a stream Brave\Other\History.
    std::unique_ptr<TStorageStream> s(root.OpenStream(AFolder + QStringLiteral("\\History"), STGM_OPEN_READWRITE, true));
    // Without this, data shorter than the stream's earlier content would leave the old end behind
    // it.
    s->Clear();
    s->Write(AData.constData(), AData.size());
    s.reset();
    root.Commit();
}

// Removes the stream AName of AFolder, as a writer that knows nothing of it leaves the folder.
void DropStream(const QString &AFile, const QString &AFolder, const QString &AName)
{
    TStructuredStorage root(nullptr, StgOpenStorage(AFile, STGM_OPEN_READWRITE));
    TStructuredStorage *folder = root.OpenSubStorage(AFolder, STGM_OPEN_READWRITE, false);
    ASSERT_NE(folder, nullptr);
    folder->DeleteElement(AName);
    folder->Close();
    root.Commit();
}

QByteArray GetStream(const QString &AFile, const QString &APath)
{
    TStructuredStorage root(nullptr, StgOpenStorage(AFile, STGM_OPEN_READ));
    std::unique_ptr<TStorageStream> s(root.OpenStream(APath, STGM_OPEN_READ, false));
    if (!s)
        return QByteArray("<none>");
    return s->readAll();
}

// 45000 is 2023-03-15; one second is 1/86400.
constexpr double kSec = 1.0 / 86400.0;

// Serves as an independent reader of the coded streams. Tests that start it fail, rather than
// skip, when it is not there.
const QString kPython = QStringLiteral("/usr/bin/python3");

} // namespace

// ---- the record line ----

TEST(BrowserStorageRecordLine, FormatOfEveryField)
{
    // The visit count is printed as a signed 32-bit number, so 4294967295 becomes -1. Times are
    // rounded to ten decimals, and a value that rounds to zero loses its minus sign: -1e-12 is
    // written as 0.0000000000. Without that, equal times could give different lines.
    struct Case {
        TURLRecord Record;
        const char *Line;
    };
    const Case cases[] = {
        {Rec(bidChrome, 5, 0, 45000.5, QStringLiteral("Title"), QStringLiteral("https://a.example/")),
         "3;5;0.0000000000;45000.5000000000;Title;https://a.example/"},
        // 2^31 and above are written as the signed value.
        {Rec(bidNone, 2147483648u, 1.25, 2.125, QString(), QString()), "-1;-2147483648;1.2500000000;2.1250000000;;"},
        {Rec(bidBrave, 4294967295u, -1.25, 45000.123456789012, QString(), QString()),
         "11;-1;-1.2500000000;45000.1234567890;;"},
        // Ten digits, rounded: 1/3 of a day.
        {Rec(bidIE, 0, 1.0 / 3.0, 2.0 / 3.0, QString(), QString()), "0;0;0.3333333333;0.6666666667;;"},
        {Rec(bidIE, 0, -0.0, -1e-12, QString(), QString()), "0;0;0.0000000000;0.0000000000;;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Line(c.Record), QLatin1String(c.Line));
}

// The semicolon separates the fields and CR or LF ends a line, so all three are replaced inside
// the title and the URL. The title "one;two" is stored as one<SEMI>two and therefore still counts
// as one field.
TEST(BrowserStorageRecordLine, EscapesAndReadsBack)
{
    const TURLRecord r = Rec(bidFirefox, 2, 45000.25, 45000.75, QStringLiteral("one;two"),
                             QStringLiteral("https://x.example/a\r\nb;c\rd\ne"));
    const QString line = Line(r);
    EXPECT_EQ(line, "2;2;45000.2500000000;45000.7500000000;one<SEMI>two;https://x.example/a<CR><LF>b<SEMI>c<CR>d<LF>e");
    const TURLRecord back = LineToRecord(line);
    EXPECT_EQ(back.Browser, bidFirefox);
    EXPECT_EQ(back.VisitCount, 2u);
    // Quarters and halves of a day are exact in binary and within ten decimals, so the round trip
    // can be compared for equality.
    EXPECT_EQ(back.FirstVisited, 45000.25);
    EXPECT_EQ(back.LastVisited, 45000.75);
    EXPECT_EQ(back.Title, r.Title);
    EXPECT_EQ(back.URL, r.URL);
}

TEST(BrowserStorageRecordLine, CommaLocaleStillUsesPoint)
{
    // A German locale, built for the test when the system has none.
    QTemporaryDir dir;
    const int built = QProcess::execute(QStringLiteral("localedef"),
                                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                         QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    // Has to be in place before setlocale is called, as the C library looks in this directory when
    // it loads a locale by name.
    ScopedEnv path("LOCPATH", QFile::encodeName(dir.path()));
    // The name is copied, since the returned pointer may refer to storage that the next setlocale
    // call overwrites.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    const bool german = built == 0 && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const QLocale oldQt;
    // Both locales are switched, the C library's and Qt's, because number formatting could depend
    // on either one.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char probe[32];
    std::snprintf(probe, sizeof probe, "%1.1f", 1.5);
    const QString line = Line(Rec(bidChrome, 1, 45000.5, 45001.25, QString(), QString()));
    const TURLRecord back = LineToRecord(QStringLiteral("3;1;45000,5;45001.25;;"));
    // Both are put back before any check or skip, so that no way out of this test leaves a comma
    // locale to the tests after it.
    QLocale::setDefault(oldQt);
    std::setlocale(LC_ALL, old.c_str());
    if (!german)
        GTEST_SKIP() << "no German locale could be made";
    // Proves that the C library really prints a comma at this point; otherwise the next checks
    // would pass without testing anything.
    EXPECT_STREQ(probe, "1,5") << "the locale did not take";
    EXPECT_EQ(line, "3;1;45000.5000000000;45001.2500000000;;");
    // A comma is no decimal separator in a stored line.
    EXPECT_EQ(back.FirstVisited, 0.0);
    EXPECT_EQ(back.LastVisited, 45001.25);
}

TEST(BrowserStorageLineToRecord, FieldSplittingQuirks)
{
    // A field is taken only when a separator follows it, and whatever is left after the last one
    // taken becomes the URL. "1;2;3;4" gives browser 1, count 2, first visit 3 and URL "4". After
    // five fields the rest is kept whole, further semicolons included, as in "u;v;w". A line
    // without a separator gives a record of zeros and empty texts.
    struct Case {
        const char *Line;
        int Browser;
        uint32_t Count;
        double First, Last;
        const char *Title, *URL;
    };
    // Failed numbers fall back by field: an unreadable identifier becomes -1, an unreadable count
    // or time 0. The identifier keeps its low eight bits as a signed value, so 255 is -1 and 256
    // is 0. Times accept ".5", "1." and blanks around the number, but not "1e", "nan", "inf" or a
    // value too large for a double.
    const Case cases[] = {
        {"3;https://a.example/", 3, 0, 0, 0, "", "https://a.example/"},
        {"no separator at all", 0, 0, 0, 0, "", ""},
        {"", 0, 0, 0, 0, "", ""},
        {"-1;0;0.0000000000;0.0000000000;;", -1, 0, 0, 0, "", ""},
        // Three fields: the third moves on to the URL, the timestamps stay 0.
        {"1;2;3", 1, 2, 0, 0, "", "3"},
        {"1;2;3;4", 1, 2, 3, 0, "", "4"},
        {"1;2;3;4;5", 1, 2, 3, 4, "", "5"},
        {"a;b;c;d;t;u;v;w", -1, 0, 0, 0, "t", "u;v;w"},
        // Only the low eight bits of the identifier count.
        {"256;1;;;;", 0, 1, 0, 0, "", ""},
        {"255;1;;;;", -1, 1, 0, 0, "", ""},
        {"12;1;;;;", 12, 1, 0, 0, "", ""},
        {"-1;-1;;;;", -1, 4294967295u, 0, 0, "", ""},
        {"1;2147483648;;;;", 1, 0, 0, 0, "", ""},
        {"1;-2147483648;;;;", 1, 2147483648u, 0, 0, "", ""},
        // The run-time's integer syntax: leading blanks, a sign, hexadecimal after "$" or "0x".
        {" 7;$1F;;;;", 7, 31, 0, 0, "", ""},
        {"+5;0x10;;;;", 5, 16, 0, 0, "", ""},
        {"7 ;;;;;", -1, 0, 0, 0, "", ""},
        {"3.0;4x;;;;", -1, 0, 0, 0, "", ""},
        {"3;4; 1.5 ;-2.5e1;;", 3, 4, 1.5, -25, "", ""},
        {"3;4;.5;1.;;", 3, 4, 0.5, 1, "", ""},
        {"3;4;1e;.;;", 3, 4, 0, 0, "", ""},
        {"3;4;1,5;nan;;", 3, 4, 0, 0, "", ""},
        {"3;4;1e999;inf;;", 3, 4, 0, 0, "", ""},
    };
    for (const Case &c : cases) {
        const TURLRecord r = LineToRecord(QString::fromUtf8(c.Line));
        EXPECT_EQ(int(r.Browser), c.Browser) << c.Line;
        EXPECT_EQ(r.VisitCount, c.Count) << c.Line;
        EXPECT_EQ(r.FirstVisited, c.First) << c.Line;
        EXPECT_EQ(r.LastVisited, c.Last) << c.Line;
        EXPECT_EQ(r.Title, QString::fromUtf8(c.Title)) << c.Line;
        EXPECT_EQ(r.URL, QString::fromUtf8(c.URL)) << c.Line;
        // The three fields from here on are not part of the stored line, so reading one has to
        // leave them at their defaults.
        EXPECT_TRUE(r._ID.isEmpty());
        EXPECT_FALSE(r._Marked);
        EXPECT_EQ(r._Tag, 0);
    }
}

TEST(BrowserStorageLineToRecord, UnescapesInAnyLetterCase)
{
    struct Case {
        const char *Text, *Expected;
    };
    const Case cases[] = {
        {"a<CR>b", "a\rb"},
        {"a<cr>b<Lf>c<sEmI>d", "a\rb\nc;d"},
        {"<CR><LF><SEMI>", "\r\n;"},
        // Nothing escapes "<", so the text "<CR>" itself reads back as a CR.
        {"<<CR>>", "<\r>"},
        {"<CR", "<CR"},
        {"<SEM>", "<SEM>"},
        {"<C R>", "<C R>"},
        // Upper-casing as the platform does it: the dotless i is an I.
        {"<SEM\xc4\xb1>", ";"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        // The text is used for the title and the URL at once. With <SEMI> in the title the URL
        // still comes out whole, which shows that the line is split first and unescaped
        // afterwards; the other order would turn the new semicolon into a separator.
        const TURLRecord r = LineToRecord(QStringLiteral("1;1;1;1;") + text + QLatin1Char(';') + text);
        EXPECT_EQ(r.Title, QString::fromUtf8(c.Expected)) << c.Text;
        EXPECT_EQ(r.URL, QString::fromUtf8(c.Expected)) << c.Text;
    }
}

// The index counts records, not lines of the list: 1 skips record u1, while the line already in
// the list stays. An index equal to the number of records adds nothing and is no error.
TEST(BrowserStorageRecordsToLines, AppendsFromStartIndex)
{
    const THistory data{Rec(bidIE, 1, 0, 1, QStringLiteral("a"), QStringLiteral("u1")),
                        Rec(bidIE, 2, 0, 2, QStringLiteral("b"), QStringLiteral("u2")),
                        Rec(bidIE, 3, 0, 3, QStringLiteral("c"), QStringLiteral("u3"))};
    QStringList list{QStringLiteral("old")};
    RecordsToLines(data, list, 1);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], "old");
    EXPECT_EQ(list[1], "0;2;0.0000000000;2.0000000000;b;u2");
    EXPECT_EQ(list[2], "0;3;0.0000000000;3.0000000000;c;u3");
    RecordsToLines(data, list, 3);
    EXPECT_EQ(list.size(), 3);
}

// ---- stream text ----

TEST(BrowserStorageWriteStreamLines, AnsiBytesWithCrLf)
{
    // Fixes the code page for this test, so the expected bytes do not depend on the machine's
    // settings.
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    // é is 0xE9 and € is 0x80 in Windows-1252.
    EXPECT_EQ(WriteLines({QStringLiteral("caf\u00e9"), QString(), QStringLiteral("\u20ac")}),
              QByteArray("caf\xe9\r\n\r\n\x80\r\n"));
    // An empty list writes no bytes at all, neither a line break nor a byte-order mark.
    EXPECT_EQ(WriteLines({}), QByteArray());
}

// The encoding is chosen for the text as a whole. The first line alone would be written with the
// single byte 0xE9, but the Cyrillic line and the emoji force UTF-8 on it too, where the same
// letter takes the two bytes C3 A9.
TEST(BrowserStorageWriteStreamLines, TextTheCodePageCannotHoldGoesAsUtf8)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const QStringList lines{QStringLiteral("caf\u00e9"), QStringLiteral("\u0416\u0438\u0437\u043d\u044c \U0001F600")};
    const QByteArray bytes = WriteLines(lines);
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF") + QStringLiteral("caf\u00e9\r\n\u0416\u0438\u0437\u043d\u044c \U0001F600\r\n").toUtf8());
    EXPECT_EQ(ReadLines(bytes), lines);
    // A decomposed letter is kept as it is rather than composed by the conversion.
    const QStringList decomposed{QStringLiteral("cafe\u0301")};
    EXPECT_EQ(ReadLines(WriteLines(decomposed)), decomposed);
}

// Each text fits its own code page, so no mark is written and the reader depends on the same
// setting to understand the bytes. That is why the writing and the reading share one ScopedEnv.
TEST(BrowserStorageWriteStreamLines, OtherCodePagesHoldTheirOwnLetters)
{
    struct Case {
        const char *CodePage;
        QString Line;
        QByteArray Bytes;
    };
    const Case cases[] = {
        {"CP1251", QStringLiteral("\u0416\u0438\u0437\u043d\u044c;x"), "\xC6\xE8\xE7\xED\xFC;x\r\n"},
        // A multi-byte code page: 0x7B ("{") is the second byte of a character here.
        {"CP932", QStringLiteral("\u65e5\u672c;x"), "\x93\xFA\x96\x7B;x\r\n"},
    };
    for (const Case &c : cases) {
        ScopedEnv cp("NEVARO_CODEPAGE", c.CodePage);
        const QByteArray bytes = WriteLines({c.Line});
        EXPECT_EQ(bytes, c.Bytes) << c.CodePage;
        EXPECT_EQ(ReadLines(bytes), QStringList{c.Line}) << c.CodePage;
        EXPECT_EQ(ReadLines(ZCode(bytes), ZDecodeStream), QStringList{c.Line}) << c.CodePage;
        // Puts four fields in front to make a whole record line, then goes through decompression,
        // code page and splitting. The part before the semicolon must arrive as the title and "x"
        // as the URL.
        const TURLRecord r = LineToRecord(ReadLines(ZCode("1;2;3;4;" + bytes), ZDecodeStream).value(0));
        EXPECT_EQ(r.Title, c.Line.section(QLatin1Char(';'), 0, 0)) << c.CodePage;
        EXPECT_EQ(r.URL, "x") << c.CodePage;
    }
}

TEST(BrowserStorageWriteStreamLines, CodedThroughProcedure)
{
    const QByteArray coded = WriteLines({QStringLiteral("a"), QStringLiteral("b")}, ZCodeStream);
    // Level 9 with a 15-bit window: the zlib header 78 DA.
    ASSERT_GE(coded.size(), 2);
    EXPECT_EQ(uchar(coded[0]), 0x78);
    EXPECT_EQ(uchar(coded[1]), 0xDA);
    EXPECT_EQ(ReadLines(coded, ZDecodeStream), QStringList({"a", "b"}));
}

// CR LF is one break, while a lone CR or LF is a break of its own. So "a\n\rb" holds an empty line
// between the two, and in "a\r\r\nb\n\n" the second CR pairs with the LF after it. A break at the
// end closes the last line and does not start another.
TEST(BrowserStorageReadStreamLines, LineBreaksOfEveryKind)
{
    struct Case {
        QByteArray Text;
        QStringList Lines;
    };
    const Case cases[] = {
        {"", {}},
        {"x", {"x"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb\rc\nd\r\n", {"a", "", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb\n\n", {"a", "", "b", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadLines(c.Text), c.Lines) << c.Text.toStdString();
}

TEST(BrowserStorageReadStreamLines, ByteOrderMarksSelectTheEncoding)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const QString text = QStringLiteral("\u0416;\u00e9\r\nx");
    const QStringList lines{QStringLiteral("\u0416;\u00e9"), QStringLiteral("x")};
    // The UTF-16 bytes are built by hand in both orders: U+0416 becomes 16 04 in the first array
    // and 04 16 in the second. The marks in front are FF FE and FE FF.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    EXPECT_EQ(ReadLines(le), lines);
    EXPECT_EQ(ReadLines(be), lines);
    // An odd last byte is no character.
    EXPECT_EQ(ReadLines(le + QByteArray("\x41")), lines);
    EXPECT_EQ(ReadLines(QByteArray("\xEF\xBB\xBF") + text.toUtf8()), lines);
    // Without a mark: the ANSI code page, every byte a character.
    EXPECT_EQ(ReadLines("\xE9\x80\x81;\r\n"), QStringList{QStringLiteral("\u00e9\u20ac\u0081;")});
    // A mark alone, or its first bytes alone.
    EXPECT_EQ(ReadLines("\xFF\xFE"), QStringList());
    EXPECT_EQ(ReadLines("\xEF\xBB"), QStringList{QStringLiteral("\u00ef\u00bb")});
}

// One bad sequence gives up the whole text, including good lines before it, as in the first case.
// A partial result would look like a shorter history, and an append could then replace the full
// one with it.
TEST(BrowserStorageReadStreamLines, TextNotValidInItsEncodingGivesNoLines)
{
    const QByteArray cases[] = {
        "\xEF\xBB\xBF" "good\r\nbad \xC3(\r\n",
        "\xEF\xBB\xBF" "overlong \xC0\xAF\r\n",
        "\xEF\xBB\xBF" "surrogate \xED\xA0\x80\r\n",
        "\xEF\xBB\xBF" "cut at the end \xE2\x82",
    };
    for (const QByteArray &c : cases) {
        EXPECT_EQ(ReadLines(c), QStringList()) << c.toStdString();
        // The same must hold when the text arrives through the decoder, where lines may have been
        // split off before the bad bytes turn up.
        EXPECT_EQ(ReadLines(ZCode(c), ZDecodeStream), QStringList()) << c.toStdString();
    }
}

TEST(BrowserStorageReadStreamLines, UncodedStreamReadsRawWithDecoder)
{
    // A decoder that rejects the input does not make the read fail: the stream's own bytes are
    // then taken as text, so uncoded streams stay readable.
    EXPECT_EQ(ReadLines("1;2;3\r\n", ZDecodeStream), QStringList{"1;2;3"});
    // A stream that starts as zlib and breaks off is read raw as well.
    const QByteArray coded = ZCode(QByteArray(100000, 'x'));
    const QStringList raw = ReadLines(coded.left(coded.size() / 2), ZDecodeStream);
    EXPECT_FALSE(raw.isEmpty());
    EXPECT_NE(raw.value(0), QString(100000, QLatin1Char('x')));
}

TEST(BrowserStorageReadStreamLines, LinesCutByPieceBoundaries)
{
    // CR LF pairs that straddle the decoder's 32 KiB pieces and the raw reader's 64 KiB pieces.
    QStringList lines{QString(32767, QLatin1Char('a')), QString(32765, QLatin1Char('b')),
                      QString(1, QLatin1Char('c')), QString()};
    for (int i = 0; i < 3000; ++i)
        lines.append(QStringLiteral("%1;line \u00e9").arg(i));
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    // The 32767 letters and the CR fill the first 32 KiB exactly, so the LF opens the next piece.
    // The second line ends with its LF as byte 65536, the last one of the first 64 KiB. A reader
    // that forgets a CR at the end of a piece would report an extra empty line.
    const QByteArray text = WriteLines(lines);
    EXPECT_EQ(ReadLines(text), lines);
    EXPECT_EQ(ReadLines(ZCode(text), ZDecodeStream), lines);
    // Byte by byte into the line reader, a byte-order mark included.
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("\u0416\r\nx\ry\r").toUtf8();
    QStringList got;
    // Fed one byte at a time, the mark, the two bytes of U+0416 and the CR LF pair are all split
    // between writes, so the reader has to carry its state across calls.
    historytext::TLineReader reader([&] { got.clear(); },
                                    [&](const historytext::TLineReader::TLine &l) { got.append(l.ToString()); });
    for (char c : utf8)
        reader.write(&c, 1);
    // Tells the reader that the text is complete; the result says whether it was valid in its
    // encoding.
    EXPECT_TRUE(reader.Finish());
    EXPECT_EQ(got, QStringList({QStringLiteral("\u0416"), "x", "y"}));
}

// ---- zlib ----

TEST(BrowserStorageZStream, RoundTripAndPositions)
{
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text.append(QByteArray::number(i * 7919 % 10007)).append("\r\n");
    QByteArray in = text, coded;
    QBuffer i(&in), o(&coded);
    i.open(QIODevice::ReadOnly);
    o.open(QIODevice::ReadWrite);
    // The input is moved off its start on purpose. Coding must begin at position 0 all the same,
    // or the first 17 bytes would be missing from the decoded text.
    i.seek(17);
    ZCodeStream(i, o);
    EXPECT_EQ(i.pos(), 0);
    EXPECT_EQ(o.pos(), 0);
    EXPECT_LT(coded.size(), text.size());
    QByteArray decoded;
    QBuffer d(&decoded);
    d.open(QIODevice::ReadWrite);
    // Here the coded stream stands at its end, so decoding would find no input unless it rewinds
    // first.
    o.seek(coded.size());
    ZDecodeStream(o, d);
    EXPECT_EQ(decoded, text);
    EXPECT_EQ(o.pos(), 0);
    EXPECT_EQ(d.pos(), 0);
    // Python's zlib agrees.
    QProcess py;
    py.start(kPython, {QStringLiteral("-c"), QStringLiteral("import sys, zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))")});
    ASSERT_TRUE(py.waitForStarted());
    py.write(coded);
    // Python reads until end of input, so without this it would wait and the test would run into
    // the timeout.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.readAllStandardOutput(), text);
}

// A text of several blocks is coded on several threads into one zlib stream: Python's zlib and
// our decoder read it back, it codes to the same bytes every time, and it is hardly larger than
// zlib's own coding of it in one piece.
TEST(BrowserStorageZStream, ALargeTextCodesInBlocksToOneStream)
{
    QByteArray history;
    // The factors are widened to 64 bits because the text needs well over 30000 lines, and i *
    // 104729 passes the range of a 32-bit int from i = 20506 on.
    for (int i = 0; history.size() < (3 << 20); ++i)
        history.append(QStringLiteral("3;%1;45000.%2;45001.%3;Page %4 of a site;https://site%5.example/p/%4\r\n")
                           .arg(i % 17).arg(qint64(i) * 7919 % 100000).arg(qint64(i) * 104729 % 100000).arg(i).arg(i % 977).toUtf8());
    // Just above the size coded in one piece (a last block of one byte), and exactly three blocks.
    for (const qsizetype size : {qsizetype(2 << 20) + 1, qsizetype(3 << 20)}) {
        const QByteArray text = history.left(size);
        const QByteArray coded = ZCode(text);
        // The blocks may finish on their threads in any order, so equal bytes from a second run
        // show that they are joined by position and not by completion.
        EXPECT_EQ(ZCode(text), coded);
        QByteArray in = coded, decoded;
        QBuffer i(&in), d(&decoded);
        i.open(QIODevice::ReadOnly);
        d.open(QIODevice::ReadWrite);
        ZDecodeStream(i, d);
        // The size is compared first and the content as a plain truth value, so a failure does not
        // print megabytes of text.
        EXPECT_EQ(decoded.size(), text.size());
        EXPECT_TRUE(decoded == text);

        // Coding in separate blocks loses some matches across their borders. The comparison with
        // the same text coded in one piece keeps that loss below one percent.
        const qsizetype serialSize = ZCodeInOnePiece(text).size();
        ASSERT_GT(serialSize, 0);
        EXPECT_LT(double(coded.size()), double(serialSize) * 1.01) << coded.size() << " against " << serialSize;

        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("coded")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(coded);
        // Closing writes out what QFile still buffers; Python opens the file by name and would
        // otherwise see a shortened stream.
        f.close();
        QString out, err;
        ASSERT_EQ(RunProgram(kPython, {QStringLiteral("-c"),
                                       QStringLiteral("import sys, zlib, hashlib; "
                                                      "print(hashlib.md5(zlib.decompress(open(sys.argv[1], 'rb').read())).hexdigest())"),
                                       f.fileName()},
                             &out, &err),
                  0)
            << err.toStdString();
        EXPECT_EQ(out.trimmed(), QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()));
    }
}

TEST(BrowserStorageZStream, DecodeErrorsCarryZlibText)
{
    struct Case {
        QByteArray Input;
        const char *Message;
    };
    // Cutting five bytes off removes the four-byte checksum and one byte before it. Input that
    // ends too early, empty input included, gives "buffer error"; bytes that cannot be a zlib
    // stream give "data error".
    const QByteArray coded = ZCode(QByteArray("some text to code\r\n").repeated(50));
    const Case cases[] = {
        {QByteArray(), "buffer error"},
        {coded.left(coded.size() - 5), "buffer error"},
        {coded.left(1), "buffer error"},
        {QByteArray("plain text, not zlib"), "data error"},
    };
    for (const Case &c : cases) {
        QByteArray in = c.Input, out;
        QBuffer i(&in), o(&out);
        i.open(QIODevice::ReadOnly);
        o.open(QIODevice::ReadWrite);
        try {
            ZDecodeStream(i, o);
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const EDecompressionError &e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

// A coded empty text still has a zlib header and trailer, so it is not an empty byte array. Both
// must be told apart: decoding no bytes at all raises an error, while decoding this gives an empty
// text.
TEST(BrowserStorageZStream, EmptyTextCodesToAnEmptyZlibStream)
{
    const QByteArray coded = ZCode(QByteArray());
    EXPECT_FALSE(coded.isEmpty());
    QByteArray in = coded, out;
    QBuffer i(&in), o(&out);
    i.open(QIODevice::ReadOnly);
    o.open(QIODevice::ReadWrite);
    ZDecodeStream(i, o);
    EXPECT_TRUE(out.isEmpty());
}

// The output is opened for reading only, so each write to it fails. Both procedures have to raise
// their own error type then, as a caller would otherwise store a short or empty stream without
// noticing.
TEST(BrowserStorageZStream, OutputThatCannotBeWrittenRaises)
{
    QByteArray in("text to code"), out;
    QBuffer i(&in), o(&out);
    i.open(QIODevice::ReadOnly);
    o.open(QIODevice::ReadOnly);
    EXPECT_THROW(ZCodeStream(i, o), ECompressionError);
    QByteArray coded = ZCode(in);
    QBuffer c(&coded);
    c.open(QIODevice::ReadOnly);
    EXPECT_THROW(ZDecodeStream(c, o), EDecompressionError);
}

// ---- save, append, load ----

class BrowserStorage : public ::testing::Test {
protected:
    // Only chooses the path. The file does not exist until a test saves or puts something there,
    // so tests can also start from a missing file.
    void SetUp() override { FFile = FDir.filePath(QStringLiteral("h.qvd")); }
    QTemporaryDir FDir;
    QString FFile;
    // Passed by reference, because a save clears the flag after it has written the header; a
    // literal would not do.
    bool FHeader = false;  // the header step is tested on its own
};

TEST_F(BrowserStorage, SaveAndLoadRoundTrip)
{
    TestBrowser chrome(bidChrome);
    chrome.AddRecord(Rec(bidNone, 3, 45000.25, 45000.5, QStringLiteral("a;b"), QStringLiteral("https://a/\r\nx")));
    chrome.AddRecord(Rec(bidNone, 0, 0, 45001.125, QString(), QStringLiteral("https://b/")));
    chrome.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);

    TestBrowser loaded(bidChrome);
    // The file was saved without a header, so an empty handler takes over the reading. What is
    // left to check is that the load calls for it once and clears the flag.
    loaded.SetOnReadHeader([](const QString &, TStorageInfoRecord *) {});
    bool read = true;
    EXPECT_TRUE(loaded.LoadFromStorage(FFile, read, ZDecodeStream));
    EXPECT_FALSE(read);
    EXPECT_FALSE(loaded.LiveData());
    EXPECT_TRUE(loaded.DataAvailable());
    EXPECT_EQ(loaded.StorageFilename(), FFile);
    EXPECT_EQ(loaded.StreamCodeProc(), &ZDecodeStream);
    // The loop below reads both records by index, so a wrong count has to stop the test here.
    ASSERT_EQ(loaded.RecordCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const TURLRecord &a = chrome.RecordAt(i), &b = loaded.RecordAt(i);
        EXPECT_EQ(b.Browser, bidChrome);
        EXPECT_EQ(b.VisitCount, a.VisitCount);
        EXPECT_EQ(b.FirstVisited, a.FirstVisited);
        EXPECT_EQ(b.LastVisited, a.LastVisited);
        EXPECT_EQ(b.Title, a.Title);
        EXPECT_EQ(b.URL, a.URL);
    }
    // Checks the stored bytes too, since a writer and a reader with the same mistake would still
    // agree with each other. The records were added with bidNone but are stored with the
    // component's 3.
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Chrome\\History")),
              ZCode("3;3;45000.2500000000;45000.5000000000;a<SEMI>b;https://a/<CR><LF>x\r\n"
                    "3;0;0.0000000000;45001.1250000000;;https://b/\r\n"));
}

// Every character a title can hold comes back from a UTF-8 stream, by the block load as by the
// serial one; a byte-order mark at a field's start is dropped on load, as it always was, and a
// second one is kept.
TEST_F(BrowserStorage, TextsOfEveryKindComeBack)
{
    const QString titles[] = {
        QStringLiteral("\u65E5\u672C\u8A9E \U0001F600 caf\u00E9"), QString::fromUtf16(u"nul\0inside", 10),
        QStringLiteral("inner \uFEFF mark"), QStringLiteral("c1 \u0085 control; <b>"),
        QStringLiteral("\u2013 dash"), QStringLiteral("\uFEFF\uFEFFtwo marks"),
    };
    TestBrowser chrome(bidChrome);
    for (int i = 0; i < int(std::size(titles)); ++i)
        chrome.AddRecord(Rec(bidNone, 1, 0, 45000 + i, titles[i], QStringLiteral("https://a/%1").arg(i)));
    chrome.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    TestBrowser loaded(bidChrome);
    loaded.SetOnReadHeader([](const QString &, TStorageInfoRecord *) {});
    bool read = true;
    ASSERT_TRUE(loaded.LoadFromStorage(FFile, read, ZDecodeStream));
    ASSERT_EQ(loaded.RecordCount(), int(std::size(titles)));
    for (int i = 0; i < loaded.RecordCount(); ++i) {
        const TURLRecord &r = loaded.RecordAt(i);
        const QString expected = i == 5 ? QStringLiteral("\uFEFFtwo marks") : titles[r.URL.ToString().mid(10).toInt()];
        EXPECT_EQ(r.Title.ToString(), expected) << i;
    }
}

TEST_F(BrowserStorage, LoadSetsTheComponentsIdentifier)
{
    // The stored identifiers do not count, -1 included.
    PutStream(FFile, QStringLiteral("Talvenor"), ZCode("-1;0;0.0000000000;0.0000000000;;\r\n5;1;0;1;t;u\r\n"));
    PutStream(FFile, QStringLiteral("Opera"), ZCode("-1;0;0.0000000000;0.0000000000;;\r\n"));
    // A component made without an identifier stands for bidNone and reads the folder Talvenor.
    TestBrowser all;
    bool read = false;
    all.LoadFromStorage(FFile, read, ZDecodeStream);
    // The line of -1, zeros and empty texts counts as a record like any other; it is neither
    // skipped nor taken as the end of the list.
    ASSERT_EQ(all.RecordCount(), 2);
    EXPECT_EQ(all.RecordAt(0).Browser, bidNone);
    EXPECT_EQ(all.RecordAt(1).Browser, bidNone);
    EXPECT_EQ(all.RecordAt(1).URL, "u");
    TestBrowser opera(bidOpera);
    opera.LoadFromStorage(FFile, read, ZDecodeStream);
    ASSERT_EQ(opera.RecordCount(), 1);
    EXPECT_EQ(opera.RecordAt(0).Browser, bidOpera);
    EXPECT_TRUE(opera.RecordAt(0).Title.isEmpty());
    EXPECT_TRUE(opera.RecordAt(0).URL.isEmpty());
}

// Loading turns a component into a view of a file, and from then on saving and appending raise
// EAbort. The header flag is still true afterwards, so the refusal comes before the header step
// and before any write.
TEST_F(BrowserStorage, LoadedComponentDoesNotSave)
{
    TestBrowser chrome(bidChrome);
    chrome.AddRecord(Rec(bidNone, 1, 0, 45000, QString(), QStringLiteral("u")));
    chrome.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    const QByteArray before = Bytes(FFile);
    bool read = false;
    TestBrowser loaded(bidChrome);
    loaded.LoadFromStorage(FFile, read, ZDecodeStream);
    bool header = true;
    EXPECT_THROW(loaded.SaveToStorage(FFile, header, 1, QString(), ZCodeStream), EAbort);
    EXPECT_THROW(loaded.AppendToStorage(FFile, header, 1, QString(), ZCodeStream, ZDecodeStream), EAbort);
    EXPECT_TRUE(header);
    EXPECT_EQ(Bytes(FFile), before);
}

TEST_F(BrowserStorage, SharedHeaderFlagWritesTheHeaderOnce)
{
    int writes = 0;
    TestBrowser a(bidChrome), b(bidFirefox);
    // The handler is installed on both components, so a second header write would raise the count
    // to 2 wherever it came from.
    for (TestBrowser *c : {&a, &b})
        c->SetOnWriteHeader([&](const QString &AFile, int AFormat, const QString &AComment) {
            ++writes;
            EXPECT_EQ(AFile, FFile);
            EXPECT_EQ(AFormat, 1);
            EXPECT_EQ(AComment, "note");
        });
    bool header = true;
    a.SaveToStorage(FFile, header, 1, QStringLiteral("note"), ZCodeStream);
    EXPECT_FALSE(header);
    // Gets the same flag variable, which the save before has already cleared. That is how several
    // components writing one file share a single header.
    b.AppendToStorage(FFile, header, 1, QStringLiteral("note"), ZCodeStream, ZDecodeStream);
    EXPECT_EQ(writes, 1);
    // The default writer puts the format and the comment into the component's header.
    TestBrowser c(bidSafari);
    header = true;
    c.SaveToStorage(FFile, header, 7, QStringLiteral("why"), ZCodeStream);
    EXPECT_EQ(c.StorageInfo().SIFFormat, 7);
    EXPECT_EQ(c.StorageInfo().Comment, "why");
    // Reads the header back from the file, as the component's own copy could hold the values
    // without their having been stored.
    TStorageInfoRecord info;
    ReadStorageInfo(FFile, info);
    EXPECT_EQ(info.SIFFormat, 7);
    EXPECT_EQ(info.Comment, "why");
}

// An append takes the last visit of the last stored record and searches the component's list from
// the newest record down for one less than two seconds away. Only records after that match are
// added; without a match all are. With t + 10 s stored and t, t + 10, t + 11 and t + 20 s in the
// list, t + 20 is too far and t + 11 matches, so just t + 20 is added.
TEST_F(BrowserStorage, AppendTwoSecondRule)
{
    const double t = 45000.5;
    struct Case {
        const char *Name;
        QList<double> Stored;    // last visits already in the file
        QList<double> Live;      // the component's list, ascending
        QList<double> Expected;  // last visits in the file afterwards
    };
    const Case cases[] = {
        {"new ones after the match", {t, t + 10 * kSec}, {t, t + 10 * kSec, t + 20 * kSec, t + 30 * kSec},
         {t, t + 10 * kSec, t + 20 * kSec, t + 30 * kSec}},
        {"newest within two seconds: nothing new", {t}, {t - 60 * kSec, t + 1.5 * kSec}, {t}},
        {"1999 ms is within", {t}, {t + 1.999 * kSec}, {t}},
        {"2000 ms is not: all appended", {t}, {t - 5 * kSec, t + 2 * kSec}, {t, t - 5 * kSec, t + 2 * kSec}},
        {"no match: every record, duplicates too", {t + 100 * kSec}, {t, t + 50 * kSec}, {t + 100 * kSec, t, t + 50 * kSec}},
        // The search runs from the newest record down and stops at the first within reach.
        {"first from the end wins", {t + 10 * kSec}, {t, t + 10 * kSec, t + 11 * kSec, t + 20 * kSec},
         {t + 10 * kSec, t + 20 * kSec}},
        {"empty file: all", {}, {t, t + 1 * kSec}, {t, t + 1 * kSec}},
    };
    for (const Case &c : cases) {
        // Each case starts without a file. When nothing is stored beforehand the append has to
        // create it, and with no last record to compare every record is new.
        QFile::remove(FFile);
        if (!c.Stored.isEmpty()) {
            TestBrowser old(bidChrome);
            for (double v : c.Stored)
                old.AddRecord(Rec(bidNone, 1, 0, v, QStringLiteral("old"), QStringLiteral("u")));
            old.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
        }
        TestBrowser live(bidChrome);
        for (double v : c.Live)
            live.AddRecord(Rec(bidNone, 2, 0, v, QStringLiteral("new"), QStringLiteral("u")));
        live.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        TestBrowser back(bidChrome);
        bool read = false;
        back.LoadFromStorage(FFile, read, ZDecodeStream);
        QList<double> got;
        for (int i = 0; i < back.RecordCount(); ++i)
            got.append(back.RecordAt(i).LastVisited);
        ASSERT_EQ(got.size(), c.Expected.size()) << c.Name;
        // The tolerance of 1e-9 day is less than a tenth of a millisecond: wider than the rounding
        // to ten decimals, yet far below the two seconds the rule is about.
        for (int i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.Expected[i], 1e-9) << c.Name << " #" << i;
        // The old lines stay as they were.
        for (int i = 0; i < c.Stored.size(); ++i)
            EXPECT_EQ(back.RecordAt(i).Title, "old") << c.Name;
    }
}

TEST_F(BrowserStorage, AppendKeepsOrChangesTheEncodingAsTheWholeTextNeeds)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const QByteArray bom("\xEF\xBB\xBF");
    const QString zhe = QStringLiteral("\u0416");
    // The stored text is decoded, its lines are kept as they are, the new ones follow, and the
    // encoding is then chosen again for the whole. Old numbers are not rendered anew: "0;1" stays
    // "0;1" while the new line has ten decimals.
    struct Case {
        const char *Name;
        QByteArray Stored;
        QString NewTitle;
        QByteArray Expected;
    };
    // The UTF-16 literal is given with its length of 24, since it contains zero bytes. It is also
    // cut into pieces after each "\0", because a digit right behind would be read as part of the
    // octal escape.
    const Case cases[] = {
        {"ANSI stays ANSI, byte for byte", "2;1;0;1;caf\xe9;u\r\n", QStringLiteral("new"),
         "2;1;0;1;caf\xe9;u\r\n2;1;0.0000000000;100.0000000000;new;v\r\n"},
        {"line breaks become CR LF, empty lines stay", "2;1;0;1;a;u\n\n2;1;0;1;b;u\r2;1;0;1;c;u", QStringLiteral("new"),
         "2;1;0;1;a;u\r\n\r\n2;1;0;1;b;u\r\n2;1;0;1;c;u\r\n2;1;0.0000000000;100.0000000000;new;v\r\n"},
        {"UTF-8 that needs it stays UTF-8", bom + QStringLiteral("2;1;0;1;%1;u\r\n").arg(zhe).toUtf8(), QStringLiteral("new"),
         bom + QStringLiteral("2;1;0;1;%1;u\r\n2;1;0.0000000000;100.0000000000;new;v\r\n").arg(zhe).toUtf8()},
        {"UTF-8 the code page can hold becomes ANSI", bom + QStringLiteral("2;1;0;1;caf\u00e9;u\r\n").toUtf8(),
         QStringLiteral("new"), "2;1;0;1;caf\xe9;u\r\n2;1;0.0000000000;100.0000000000;new;v\r\n"},
        {"a new record the code page cannot hold makes all UTF-8", "2;1;0;1;caf\xe9;u\r\n", zhe,
         bom + QStringLiteral("2;1;0;1;caf\u00e9;u\r\n2;1;0.0000000000;100.0000000000;%1;v\r\n").arg(zhe).toUtf8()},
        // 0x81 has no character in Windows-1252: it reads as U+0081, which writes back as 0x81.
        {"a byte without a character stays that byte", "2;1;0;1;a\x81;u\r\n", QStringLiteral("new"),
         "2;1;0;1;a\x81;u\r\n2;1;0.0000000000;100.0000000000;new;v\r\n"},
        {"a new record with such a character is written as that byte", "2;1;0;1;a;u\r\n", QStringLiteral("\u008d"),
         "2;1;0;1;a;u\r\n2;1;0.0000000000;100.0000000000;\x8d;v\r\n"},
        {"UTF-16 is rewritten in the code page", QByteArray("\xFF\xFE" "2\0;\0" "1\0;\0" "0\0;\0" "1\0;\0" "\xe9\0;\0" "u\0", 24),
         QStringLiteral("new"), "2;1;0;1;\xe9;u\r\n2;1;0.0000000000;100.0000000000;new;v\r\n"},
    };
    for (const Case &c : cases) {
        QFile::remove(FFile);
        PutStream(FFile, QStringLiteral("Firefox"), c.Stored);
        TestBrowser live(bidFirefox);
        // The stored records end at day 1 and this one is at day 100, so no match is found and it
        // is added in each case.
        live.AddRecord(Rec(bidNone, 1, 0, 100, c.NewTitle, QStringLiteral("v")));
        // Without coding procedures the stream holds the plain text, which can then be compared
        // byte by byte.
        live.AppendToStorage(FFile, FHeader, 1, QString(), nullptr, nullptr);
        EXPECT_EQ(GetStream(FFile, QStringLiteral("Firefox\\History")), c.Expected) << c.Name;
    }
}

// An append with nothing to add leaves a stream of zero bytes, whereas a save runs the empty text
// through the coder and stores an empty zlib stream. Loading the latter gives no records, and
// DataAvailable stays false.
TEST_F(BrowserStorage, EmptyListsLeaveEmptyOrCodedEmptyStreams)
{
    TestBrowser empty(bidEdge);
    empty.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Edge\\History")), QByteArray());
    TestBrowser saved(bidYandex);
    saved.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    const QByteArray coded = GetStream(FFile, QStringLiteral("Yandex\\History"));
    EXPECT_EQ(coded, ZCode(QByteArray()));
    bool read = false;
    saved.Clear();
    TestBrowser back(bidYandex);
    back.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(back.RecordCount(), 0);
    EXPECT_FALSE(back.DataAvailable());
}

// A save drops the browser's folder and builds it again, so other streams inside it go as well.
// The extra stream Chrome\Other is there to show this; an implementation that only rewrote History
// would leave it behind.
TEST_F(BrowserStorage, SaveReplacesTheWholeSubStorage)
{
    PutStream(FFile, QStringLiteral("Chrome"), "junk");
    {
        TStructuredStorage root(nullptr, StgOpenStorage(FFile, STGM_OPEN_READWRITE));
        std::unique_ptr<TStorageStream> extra(root.OpenStream(QStringLiteral("Chrome\\Other"), STGM_OPEN_READWRITE, true));
        extra.reset();
        root.Commit();
    }
    TestBrowser chrome(bidChrome);
    chrome.AddRecord(Rec(bidNone, 1, 0, 2, QString(), QStringLiteral("u")));
    chrome.SaveToStorage(FFile, FHeader, 1, QString(), nullptr);
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Chrome\\History")), QByteArray("3;1;0.0000000000;2.0000000000;;u\r\n"));
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Chrome\\Other")), QByteArray("<none>"));
}

TEST_F(BrowserStorage, UncodedStreamLoadsWithDecoder)
{
    // The text is stored as it is, yet the load below is given a decoder. The decoder fails on it
    // and the raw bytes are read as lines.
    PutStream(FFile, QStringLiteral("Vivaldi"), "6;4;45000.0000000000;45000.5000000000;T;https://v/\r\n");
    TestBrowser v(bidVivaldi);
    bool read = false;
    v.LoadFromStorage(FFile, read, ZDecodeStream);
    ASSERT_EQ(v.RecordCount(), 1);
    EXPECT_EQ(v.RecordAt(0).URL, "https://v/");
    EXPECT_EQ(v.RecordAt(0).VisitCount, 4u);
}

// Text that is not valid in its encoding loads as nothing; an append would replace it by the new
// records alone, so it refuses and leaves the file as it was.
TEST_F(BrowserStorage, InvalidTextLoadsNothingAndIsNeverReplaced)
{
    // The byte FF cannot occur in UTF-8. It stands in the second line only, but the good first
    // line is given up with it.
    PutStream(FFile, QStringLiteral("Brave"), ZCode("\xEF\xBB\xBF" "11;1;0;1;ok;u\r\n11;1;0;2;bad \xFF;u\r\n"));
    TestBrowser b(bidBrave);
    bool read = false;
    {
        // Collects the log lines written within this block. The load raises no error for such a
        // text, so the message is the only sign that the records were there but could not be read.
        ScopedSkipLog log;
        b.LoadFromStorage(FFile, read, ZDecodeStream);
        EXPECT_TRUE(log.Lines().contains("storage: " + FFile + ": Brave/History is not valid text: no records"))
            << log.Lines().join('\n').toStdString();
    }
    EXPECT_EQ(b.RecordCount(), 0);
    EXPECT_FALSE(b.DataAvailable());

    const QByteArray before = Bytes(FFile);
    TestBrowser live(bidBrave);
    live.AddRecord(Rec(bidBrave, 1, 0, 3, QStringLiteral("new"), QStringLiteral("https://new/")));
    // The header is asked for as well, so the byte comparison at the end also shows that the
    // refused append did not write one.
    bool header = true;
    try {
        live.AppendToStorage(FFile, header, 1, QString(), ZCodeStream, ZDecodeStream);
        ADD_FAILURE() << "the append went through";
    } catch (const EFOpenError &e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("The Brave history stored in")), -1) << e.what();
    }
    EXPECT_EQ(Bytes(FFile), before);
}

TEST_F(BrowserStorage, MissingPartsLoadNothing)
{
    TestBrowser b(bidBrave);
    // The component starts with a record, so the first load has to empty the list even though it
    // finds no file.
    b.AddRecord(Rec(bidNone, 1, 0, 1, QString(), QStringLiteral("u")));
    bool read = false;
    // No file, a file that is not a compound file, a file without the sub-storage, a
    // sub-storage without the stream, and a "History" that is a storage.
    b.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(b.RecordCount(), 0);
    // The component counts as loaded although nothing was found, and so no longer as live data.
    EXPECT_FALSE(b.LiveData());
    PutBytes(FFile, "plain text");
    b.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(b.RecordCount(), 0);
    QFile::remove(FFile);
    PutStream(FFile, QStringLiteral("Chrome"), "3;1;0;1;;u\r\n");
    b.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(b.RecordCount(), 0);
    // Creates Brave\Other\History, so the browser's folder now exists but has no stream named
    // History directly inside.
    PutStream(FFile, QStringLiteral("Brave\\Other"), "x");
    b.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(b.RecordCount(), 0);
    // Creates Brave\History\History, which makes History a storage. The load must treat this as a
    // missing stream and not fail on the wrong kind of entry.
    PutStream(FFile, QStringLiteral("Brave\\History"), "x");
    b.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(b.RecordCount(), 0);
    EXPECT_FALSE(b.DataAvailable());
}

// Loading such a file just gives no records, but a save would have to replace it. It is refused
// with EFOpenError, and the content stays as it was.
TEST_F(BrowserStorage, FileThatIsNotCompoundIsRefusedOnSave)
{
    PutBytes(FFile, "not a compound file");
    TestBrowser b(bidIE);
    b.AddRecord(Rec(bidNone, 1, 0, 1, QString(), QStringLiteral("u")));
    EXPECT_THROW(b.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream), EFOpenError);
    EXPECT_EQ(Bytes(FFile), QByteArray("not a compound file"));
}

TEST_F(BrowserStorage, TruncatedFileRaisesOnLoad)
{
    // Enough records to spread the file over many sectors, so that cutting off one leaves the
    // header and directory in place while cutting it in half does not.
    TestBrowser b(bidIE);
    for (int i = 0; i < 3000; ++i)
        b.AddRecord(Rec(bidNone, uint32_t(i), 0, 45000 + i * kSec, QStringLiteral("title %1").arg(i),
                        QStringLiteral("https://example.com/%1/%2").arg(i).arg(i * 7919 % 10007)));
    b.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    const QByteArray whole = Bytes(FFile);
    ASSERT_GT(whole.size(), 4096);
    // Without its last sector (the allocation table comes last) the header still looks right,
    // but the sectors it names are gone: the open raises.
    PutBytes(FFile, whole.left(whole.size() - 512));
    ASSERT_TRUE(StgIsStorageFile(FFile));
    TestBrowser back(bidIE);
    bool read = false;
    // A file that is recognised but damaged has to raise, since an empty list without an error
    // would look like a browser with no history. The list is still empty after the error.
    try {
        back.LoadFromStorage(FFile, read, ZDecodeStream);
        ADD_FAILURE() << "a truncated file loaded";
    } catch (const EPlatformError &e) {
        EXPECT_EQ(e.Code(), STG_E_DOCFILECORRUPT) << e.what();
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_EQ(back.RecordCount(), 0);
    // Cut in half, the directory is gone too and it is no compound file at all: no records.
    PutBytes(FFile, whole.left(whole.size() / 2));
    ASSERT_FALSE(StgIsStorageFile(FFile));
    // No exception is expected this time: a file that is not recognised as a compound file is
    // handled like a missing one.
    back.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(back.RecordCount(), 0);
}

TEST_F(BrowserStorage, FailedAppendLeavesTheFileAndRaises)
{
    TestBrowser b(bidChrome);
    b.AddRecord(Rec(bidNone, 1, 0, 45000, QString(), QStringLiteral("u1")));
    b.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    const QByteArray before = Bytes(FFile);
    // Added after the save, so each append below has exactly one new record to write. The
    // component was filled by hand and not loaded, so it may still append.
    b.AddRecord(Rec(bidNone, 1, 0, 45001, QString(), QStringLiteral("u2")));

    // Held open by another storage.
    {
        // Opened for reading only, yet it keeps writers out. The append reports a sharing
        // violation, which differs from the access error of a read-only file below.
        TStructuredStorage holder(nullptr, StgOpenStorage(FFile, STGM_OPEN_READ));
        try {
            b.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
            ADD_FAILURE() << "append into a file held open";
        } catch (const EPlatformError &e) {
            EXPECT_EQ(e.Code(), STG_E_SHAREVIOLATION) << e.what();
        }
    }
    EXPECT_EQ(Bytes(FFile), before);

    // Made read-only.
    QFile::setPermissions(FFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    try {
        b.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        ADD_FAILURE() << "append into a read-only file";
    } catch (const EPlatformError &e) {
        EXPECT_EQ(e.Code(), STG_E_ACCESSDENIED) << e.what();
    }
    EXPECT_THROW(b.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream), EPlatformError);
    // Write permission has to come back before the last append, which is expected to succeed.
    QFile::setPermissions(FFile, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(Bytes(FFile), before);

    // And once it is free again the append goes through.
    b.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
    // Two records show that the refused appends left no trace: the stored u1 matches by time, and
    // u2 was added once.
    TestBrowser back(bidChrome);
    bool read = false;
    back.LoadFromStorage(FFile, read, ZDecodeStream);
    EXPECT_EQ(back.RecordCount(), 2);
}

TEST_F(BrowserStorage, TextOutsideTheCodePageSurvives)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    // Both components start with the same record, but only one later holds text outside the code
    // page. Their streams end up in different encodings within one file, so the choice is made for
    // each stream and not for the file.
    TestBrowser plain(bidFirefox), wide(bidOpera);
    plain.AddRecord(Rec(bidNone, 1, 0, 1, QStringLiteral("caf\u00e9"), QStringLiteral("u")));
    wide.AddRecord(Rec(bidNone, 1, 0, 1, QStringLiteral("caf\u00e9"), QStringLiteral("u")));
    wide.AddRecord(Rec(bidNone, 1, 0, 2, QStringLiteral("\u65e5\u672c"), QStringLiteral("https://\u0434.example/")));
    plain.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    wide.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    // Byte for byte in the code page when it can hold the text, else UTF-8 with its mark.
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Firefox\\History")), ZCode("2;1;0.0000000000;1.0000000000;caf\xe9;u\r\n"));
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Opera\\History")),
              ZCode(QByteArray("\xEF\xBB\xBF") +
                    QStringLiteral("5;1;0.0000000000;1.0000000000;caf\u00e9;u\r\n"
                                   "5;1;0.0000000000;2.0000000000;\u65e5\u672c;https://\u0434.example/\r\n").toUtf8()));
    TestBrowser back(bidOpera);
    bool read = false;
    back.LoadFromStorage(FFile, read, ZDecodeStream);
    ASSERT_EQ(back.RecordCount(), 2);
    EXPECT_EQ(back.RecordAt(1).Title, wide.RecordAt(1).Title);
    EXPECT_EQ(back.RecordAt(1).URL, wide.RecordAt(1).URL);
    // An append keeps the old UTF-8 lines whole.
    wide.AddRecord(Rec(bidNone, 1, 0, 3, QStringLiteral("plain"), QStringLiteral("v")));
    // The last stored visit is day 2, which matches the second record, so only day 3 is added. The
    // new line would fit the code page, but the stored ones do not, and the stream therefore stays
    // UTF-8.
    wide.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
    TestBrowser again(bidOpera);
    again.LoadFromStorage(FFile, read, ZDecodeStream);
    ASSERT_EQ(again.RecordCount(), 3);
    EXPECT_EQ(again.RecordAt(1).Title, wide.RecordAt(1).Title);
    EXPECT_EQ(again.RecordAt(2).URL, "v");
}

// The semicolon between the characters is escaped before the text is turned into bytes, so <SEMI>
// stands in the stream as plain ASCII between two-byte characters.
TEST_F(BrowserStorage, MultiByteCodePageRoundTrip)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "CP932");
    TestBrowser b(bidYandex);
    b.AddRecord(Rec(bidNone, 4, 1.5, 2.5, QStringLiteral("\u65e5\u672c;\u8a9e"), QStringLiteral("https://\u65e5.example/")));
    b.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Yandex\\History")),
              ZCode("7;4;1.5000000000;2.5000000000;\x93\xFA\x96\x7B<SEMI>\x8C\xEA;https://\x93\xFA.example/\r\n"));
    TestBrowser back(bidYandex);
    bool read = false;
    back.LoadFromStorage(FFile, read, ZDecodeStream);
    ASSERT_EQ(back.RecordCount(), 1);
    EXPECT_EQ(back.RecordAt(0).Title, b.RecordAt(0).Title);
    EXPECT_EQ(back.RecordAt(0).URL, b.RecordAt(0).URL);
    EXPECT_EQ(back.RecordAt(0).LastVisited, 2.5);
}

TEST_F(BrowserStorage, OtherReadersSeeOurStreams)
{
    TestBrowser chrome(bidChrome), edge(bidEdgeChromium), all;
    chrome.AddRecord(Rec(bidNone, 2, 45000.25, 45000.5, QStringLiteral("A;B"), QStringLiteral("https://c/")));
    edge.AddRecord(Rec(bidNone, 1, 0, 45001, QStringLiteral("caf\u00e9"), QStringLiteral("https://e/")));
    bool header = true;
    chrome.SaveToStorage(FFile, header, 1, QString(), ZCodeStream);
    edge.SaveToStorage(FFile, header, 1, QString(), ZCodeStream);
    all.SaveToStorage(FFile, header, 1, QString(), ZCodeStream);
    edge.AppendToStorage(FFile, header, 1, QString(), ZCodeStream, ZDecodeStream);

    QString out, err;
    const QString script = QStringLiteral(
        "import sys, zlib, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for e in sorted(o.listdir(streams=True, storages=True)):\n"
        "    p = '/'.join(e)\n"
        "    if o.get_type(e) == olefile.STGTY_STORAGE:\n"
        "        print(p + '/')\n"
        "    elif e[-1] == 'History':\n"
        "        print(p + '\\t' + zlib.decompress(o.openstream(e).read()).hex())\n"
        "    else:\n"
        "        print(p)\n");
    ASSERT_EQ(RunProgram(kPython, {QStringLiteral("-c"), script, FFile}, &out, &err), 0) << err.toStdString();
    const QString chromeText = QString::fromLatin1(QByteArray("3;2;45000.2500000000;45000.5000000000;A<SEMI>B;https://c/\r\n").toHex());
    const QString edgeText = QString::fromLatin1(QByteArray("10;1;0.0000000000;45001.0000000000;caf\xe9;https://e/\r\n").toHex());
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              // The header, and beside it how the streams were written (the user-defined properties).
              QStringList({QStringLiteral("\x05" "DocumentSummaryInformation"), QStringLiteral("\x05SummaryInformation"), QStringLiteral("Chrome/"), QStringLiteral("Chrome/History\t") + chromeText,
                           QStringLiteral("Edge-Chromium/"), QStringLiteral("Edge-Chromium/History\t") + edgeText,
                           QStringLiteral("Talvenor/"), QStringLiteral("Talvenor/History\t")}));

    ASSERT_EQ(RunProgram(QStringLiteral("gsf"), {QStringLiteral("list"), FFile}, &out, &err), 0) << err.toStdString();
    QStringList listed;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() >= 3 && (f[0] == QLatin1String("f") || f[0] == QLatin1String("d")))
            listed.append(f[0] + QLatin1Char(' ') + f.last());
    }
    listed.sort();
    EXPECT_TRUE(listed.contains(QStringLiteral("f Chrome/History"))) << out.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("f Edge-Chromium/History"))) << out.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("f Talvenor/History"))) << out.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("d Chrome"))) << out.toStdString();
}

// A stream written on a machine of another code page may hold any byte, also the five that
// Windows-1252 leaves undefined; an append keeps them, and olefile and zlib, which know nothing
// of code pages, see the same bytes before the new line.
TEST_F(BrowserStorage, UndefinedBytesSurviveAnAppendByteForByte)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    // The bytes 81, 8D, 8F, 90 and 9D have no character in this code page. They are placed in the
    // title and the URL, followed by two ordinary letters for comparison.
    const QByteArray stored("2;3;45000.0000000000;45000.5000000000;\x81\x8d\x8f\x90\x9d \xc0\xe9;http://a/\x90\r\n");
    PutStream(FFile, QStringLiteral("Firefox"), ZCode(stored));
    TestBrowser live(bidFirefox);
    live.AddRecord(Rec(bidNone, 1, 0, 45001, QStringLiteral("new"), QStringLiteral("v")));
    live.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);

    QString out, err;
    const QString script = QStringLiteral(
        "import sys, zlib, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "print(zlib.decompress(o.openstream(['Firefox', 'History']).read()).hex())\n");
    ASSERT_EQ(RunProgram(kPython, {QStringLiteral("-c"), script, FFile}, &out, &err), 0) << err.toStdString();
    // The text before the new line has to equal the stored bytes exactly. A conversion that put a
    // question mark or dropped a byte would show up here.
    EXPECT_EQ(out.trimmed(), QString::fromLatin1((stored + "2;1;0.0000000000;45001.0000000000;new;v\r\n").toHex()));

    // Read back, the five are the C1 controls of their numbers.
    TestBrowser back(bidFirefox);
    bool read = false;
    back.LoadFromStorage(FFile, read, ZDecodeStream);
    // Both lines must be there before the first is looked at; the new one is half a day later and
    // so counts as new.
    ASSERT_EQ(back.RecordCount(), 2);
    EXPECT_EQ(back.RecordAt(0).Title, QStringLiteral("\u0081\u008d\u008f\u0090\u009d \u00c0\u00e9"));
    EXPECT_EQ(back.RecordAt(0).URL, QStringLiteral("http://a/\u0090"));
}

// ---- appends that code only the last stretch ----

namespace {
// The MD5 of the text Python's zlib decodes from each coded stream, whole, in one run.
QStringList PythonDecodedMd5(const std::vector<QByteArray> &ACoded)
{
    // All streams go to Python in one run, each as a file named by its index, so the process
    // starts once and its output lines keep the order of the input. Callers check the number of
    // lines before they use them.
    QTemporaryDir dir;
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("import sys, zlib, hashlib\n"
                                    "for f in sys.argv[1:]:\n"
                                    "    print(hashlib.md5(zlib.decompress(open(f, 'rb').read())).hexdigest())\n")};
    for (size_t i = 0; i < ACoded.size(); ++i) {
        const QString name = dir.filePath(QString::number(i));
        PutBytes(name, ACoded[i]);
        args << name;
    }
    QString out, err;
    // An EXPECT is used because the function returns a value, and gtest's ASSERT works only in
    // functions returning void.
    EXPECT_EQ(RunProgram(kPython, args, &out, &err), 0) << err.toStdString();
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Copies the records with the identifier the component has given them, so that encoding the copy
// gives the text a rewrite of the whole list would store.
THistory AllOf(const TQVT_Browser &AList)
{
    THistory all;
    for (int i = 0; i < AList.RecordCount(); ++i)
        all.append(AList.RecordAt(i));
    return all;
}

QString Md5(const QByteArray &AText)
{
    return QString::fromLatin1(QCryptographicHash::hash(AText, QCryptographicHash::Md5).toHex());
}

// The same i always gives the same record. Visits lie 30 seconds apart, so the two-second rule can
// match a record only with itself: i = 120 is one hour after i = 0. A given title replaces the
// generated one.
TURLRecord Visit(int i, const QString &ATitle = QString())
{
    return Rec(bidNone, uint32_t(i % 17), 45000, 45000 + i * 30 * kSec,
               ATitle.isEmpty() ? QStringLiteral("Page %1 of a site").arg(i) : ATitle,
               QStringLiteral("https://site%1.example/p/%2").arg(i % 977).arg(i));
}
} // namespace

// Texts of every size up to several blocks: the stream decodes whole in Python's zlib, and the
// stretch after its last full flush point decodes alone to the text's last lines.
TEST(BrowserStorageZStream, LastStretchFollowsAFullFlushPoint)
{
    QByteArray history;
    for (int i = 0; history.size() < (3 << 20) + 100; ++i)
        history.append(QStringLiteral("3;%1;45000.5;45001.%2;Page %2 of a site;https://site%3.example/p/%2\r\n")
                           .arg(i % 17).arg(i).arg(i % 977).toUtf8());
    // Empty, one line, just under and over the stretch, a block, several blocks (on threads).
    const qsizetype sizes[] = {0, 70, zstream::kStretch - 10, zstream::kStretch + 5000, 300000, (3 << 20) + 100};
    std::vector<QByteArray> coded;
    std::vector<QByteArray> texts;
    for (const qsizetype size : sizes) {
        QByteArray text = history.left(size);
        // Whole lines only, as history texts are.
        if (const qsizetype lf = text.lastIndexOf('\n'); lf >= 0)
            text.truncate(lf + 1);
        else
            text.clear();
        texts.push_back(text);
        coded.push_back(ZCode(text));
        zstream::TTail tail;
        // Computes from the plain text where the last stretch has to begin, while FindTail derives
        // it from the coded bytes. Coder and reader must agree, or an append would keep the wrong
        // part.
        const qsizetype start = zstream::StretchStart(text.constData(), text.size());
        ASSERT_EQ(zstream::FindTail(coded.back(), tail), !text.isEmpty()) << size;
        if (text.isEmpty())
            continue;
        ASSERT_GE(start, 0) << size;
        EXPECT_TRUE(tail.Text == text.mid(start)) << size;
        // The stretch starts at the beginning of a line, so it may exceed its nominal size by a
        // part of one; the lines here are well below 200 bytes.
        EXPECT_LE(tail.Text.size(), zstream::kStretch + 200) << size;
        // The checksum covers the text from its very start, not just the stretch. An append can
        // then carry it on over the new lines and write a correct trailer without coding the front
        // again.
        EXPECT_EQ(tail.Adler, uint32_t(adler32(1, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size()))));
    }
    const QStringList md5 = PythonDecodedMd5(coded);
    ASSERT_EQ(md5.size(), qsizetype(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(md5[qsizetype(i)], Md5(texts[i])) << sizes[i];
}

// Appends at several sizes, the last above the size coded on several threads: each keeps the
// coded bytes before the stored stretch as they were, and the result decodes whole in Python's
// zlib to the text a whole rewrite would give.
TEST_F(BrowserStorage, AppendCodesOnlyTheStretchAndWhatIsNew)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    // The sizes run from a single line to a text of several blocks, each with a file of its own.
    for (const int stored : {1, 300, 5000, 45000}) {
        QFile::remove(FFile);
        TestBrowser live(bidChrome);
        for (int i = 0; i < stored; ++i)
            live.AddRecord(Visit(i));
        live.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
        std::vector<QByteArray> coded;
        std::vector<QByteArray> expected;
        int total = stored;
        // The three rounds build on each other in the same file, so the second and third append to
        // streams that were themselves made by an append. Starting from 1 record, the file ends
        // with 2562.
        for (const int added : {1, 60, 2500}) {
            const QByteArray before = GetStream(FFile, QStringLiteral("Chrome\\History"));
            zstream::TTail tail;
            ASSERT_TRUE(zstream::FindTail(before, tail)) << stored;
            // The append reads the stretch alone: a few hundred lines of 64 KiB at most.
            historytext::TStoredText read;
            ASSERT_TRUE(historytext::ReadStorageText(FFile, QStringLiteral("Chrome"), QStringLiteral("History"), ZDecodeStream, read));
            EXPECT_TRUE(read.IsTail()) << stored;
            // The count is that of the lines read and not of the whole history. With 45000 records
            // stored it stays at 1000 or less, which shows that the front was not turned into
            // records.
            EXPECT_LE(read.Count, qMin(total, 1000)) << stored;
            // The rule for finding new records needs just the last stored one, which the stretch
            // contains.
            EXPECT_EQ(read.LastRecord().URL, Visit(total - 1).URL);
            for (int i = total; i < total + added; ++i)
                live.AddRecord(Visit(i));
            total += added;
            live.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
            const QByteArray after = GetStream(FFile, QStringLiteral("Chrome\\History"));
            // CodedAt is where the stretch begins in the coded stream. All bytes before it must be
            // unchanged; from there on the stretch and the new lines are coded afresh.
            EXPECT_TRUE(after.startsWith(before.left(tail.CodedAt))) << stored << " + " << added;
            coded.push_back(after);
            // This is the text a full rewrite would have stored at this point. It is kept for each
            // round and compared by checksum with what Python decodes.
            expected.push_back(historytext::EncodeHistory(QStringList(), AllOf(live), 0));
        }
        const QStringList md5 = PythonDecodedMd5(coded);
        ASSERT_EQ(md5.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(md5[qsizetype(i)], Md5(expected[i])) << stored << " round " << i;
        TestBrowser loaded(bidChrome);
        bool header = false;
        loaded.LoadFromStorage(FFile, header, ZDecodeStream);
        // The component's own loader must also read across the seams the appends left, since
        // Python alone would not show a fault in it.
        ASSERT_EQ(loaded.RecordCount(), total);
        EXPECT_EQ(loaded.GetRecord(total - 1).URL, Visit(total - 1).URL);
    }
}

// A stream coded elsewhere, without a flush point, and one in UTF-8: the first is decoded and
// rewritten whole, with a flush point from then on; the second keeps its encoding and its mark.
TEST_F(BrowserStorage, AppendWithoutAFlushPointRewritesWholeAndGivesItOne)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    THistory records;
    for (int i = 0; i < 3000; ++i) {
        records.append(Visit(i, i == 7 ? QStringLiteral("\u0416 page") : QString()));
        // EncodeHistory renders these records directly, so nobody else fills in the identifier;
        // with bidNone the stored lines would begin with -1.
        records.last().Browser = bidChrome;
    }
    struct Case {
        const char *Name;
        int Skip;  // records left out of the stored text (the one with a Zhe is record 7)
        bool Plain;
    };
    for (const Case &c : {Case{"plain zlib, ANSI", 8, true}, Case{"ours, UTF-8", 0, false}}) {
        QFile::remove(FFile);
        // Stores the records from Skip up to 1999, while the component below gets them up to 2999.
        // Record 1999 is the match, so 1000 are new. A Skip of 8 leaves out record 7 with its
        // Cyrillic title, and the text then fits the code page.
        const THistory stored = records.mid(c.Skip, 2000 - c.Skip);
        const QByteArray text = historytext::EncodeHistory(QStringList(), stored, 0);
        QByteArray coded;
        if (c.Plain) {
            // Plain zlib output in one piece has no full flush point, so FindTail finds no place
            // from which the end could be decoded alone.
            coded = ZCodeInOnePiece(text);
            ASSERT_FALSE(coded.isEmpty());
            zstream::TTail none;
            EXPECT_FALSE(zstream::FindTail(coded, none));
        } else {
            coded = ZCode(text);
        }
        PutStream(FFile, QStringLiteral("Chrome"), coded);
        historytext::TStoredText read;
        ASSERT_TRUE(historytext::ReadStorageText(FFile, QStringLiteral("Chrome"), QStringLiteral("History"), ZDecodeStream, read));
        // Without a flush point the whole text is read, otherwise the stretch only. The appended
        // text must be the same either way.
        EXPECT_EQ(read.IsTail(), !c.Plain) << c.Name;
        TestBrowser live(bidChrome);
        for (const TURLRecord &r : records.mid(c.Skip))
            live.AddRecord(r);
        live.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        const QByteArray after = GetStream(FFile, QStringLiteral("Chrome\\History"));
        zstream::TTail tail;
        // Checked after both appends: the stream rewritten whole must have gained a flush point,
        // and the other must still have one.
        EXPECT_TRUE(zstream::FindTail(after, tail)) << c.Name;
        const QByteArray expected = historytext::EncodeHistory(QStringList(), AllOf(live), 0);
        // The mark is expected only in the second case. There the stretch itself holds no Cyrillic
        // letter, as record 7 is far in front, so the encoding must come from the start of the
        // stream and not from the stretch.
        EXPECT_EQ(expected.startsWith("\xEF\xBB\xBF"), !c.Plain) << c.Name;
        const QStringList md5 = PythonDecodedMd5({after});
        ASSERT_EQ(md5.size(), 1);
        EXPECT_EQ(md5[0], Md5(expected)) << c.Name;
    }
}

// Many records are rendered in slices on several threads: the bytes are those of the lines
// rendered one after another, in ANSI and, with one character the code page lacks, in UTF-8
// with one byte-order mark at the start.
TEST(BrowserStorageWriteStreamLines, ManyRecordsRenderAsTheirLines)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    for (const bool utf8 : {false, true}) {
        THistory records;
        // The number is prime, so it cannot be divided into equal slices. The character outside
        // the code page comes at record 99000, close to the end: one slice alone meets it, yet
        // every slice must be written in UTF-8. Every fiftieth title has an accented letter, whose
        // bytes differ between the two encodings.
        for (int i = 0; i < 100003; ++i)
            records.append(Visit(i, i == 99000 && utf8 ? QStringLiteral("\u0416") : (i % 50 ? QString() : QStringLiteral("caf\u00e9"))));
        QStringList lines;
        RecordsToLines(records, lines, 0);
        const QByteArray expected = historytext::EncodeLines(lines);
        EXPECT_EQ(expected.startsWith("\xEF\xBB\xBF"), utf8);
        EXPECT_TRUE(historytext::EncodeHistory(QStringList(), records, 0) == expected) << utf8;
        // Five lines are given as finished text and the records follow from index 5, which is how
        // old lines and new records are joined. The result must not depend on where that border
        // lies.
        EXPECT_TRUE(historytext::EncodeHistory(lines.mid(0, 5), records, 5) == expected) << utf8;
    }
}

// A stream damaged before its last stretch decodes only up to the damage, or (its first two
// blocks changing places) decodes to a text whose checksum is not the trailer's: an append is
// refused and leaves the file as it was, whether it would keep the coded bytes (records the code
// page holds) or rewrite the whole text (one it lacks), so no appended line lands past the damage.
// So it is with the stream's index beside it (written for the bytes before the damage) and without.
TEST_F(BrowserStorage, AppendRefusesAStreamDamagedBeforeItsLastStretch)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const QString titles[] = {QString(), QStringLiteral("\u0416 page")};
    for (const bool indexed : {true, false})
    for (const auto &[title, swap] : {std::pair{titles[0], false}, std::pair{titles[0], true},
                                      std::pair{titles[1], false}, std::pair{titles[1], true}}) {
        SCOPED_TRACE(title.toStdString() + (swap ? " swapped" : " flipped") + (indexed ? ", indexed" : ", no index"));
        QFile::remove(FFile);
        TestBrowser live(bidChrome);
        for (int i = 0; i < 45000; ++i)
            live.AddRecord(Visit(i));
        bool header = true;
        live.SaveToStorage(FFile, header, 1, QString(), ZCodeStream);
        QByteArray coded = GetStream(FFile, QStringLiteral("Chrome\\History"));
        const QByteArray index = GetStream(FFile, QStringLiteral("Chrome\\HistoryIndex"));
        zstream::TBlockIndex blocks;
        ASSERT_TRUE(zstream::ReadIndex(index, coded, blocks));
        if (!indexed)
            DropStream(FFile, QStringLiteral("Chrome"), QStringLiteral("HistoryIndex"));
        zstream::TTail tail;
        ASSERT_TRUE(zstream::FindTail(coded, tail, index));
        if (swap) {
            const QByteArray mark("\0\0\xFF\xFF", 4);
            const qsizetype first = coded.indexOf(mark) + 4, second = coded.indexOf(mark, first) + 4;
            ASSERT_LT(second, tail.CodedAt);
            coded = coded.left(2) + coded.mid(first, second - first) + coded.mid(2, first - 2) + coded.mid(second);
        } else {
            coded[tail.CodedAt / 2] = char(coded[tail.CodedAt / 2] ^ 0x55);
        }
        PutStream(FFile, QStringLiteral("Chrome"), coded);
        EXPECT_FALSE(zstream::FindTail(coded, tail));
        EXPECT_FALSE(zstream::FindTail(coded, tail, index));
        const QByteArray before = fixtures::ReadFile(FFile);

        live.AddRecord(Visit(45000, title));
        header = false;
        EXPECT_THROW(live.AppendToStorage(FFile, header, 1, QString(), ZCodeStream, ZDecodeStream), EStorageRefused);
        EXPECT_TRUE(fixtures::ReadFile(FFile) == before);
    }
}

namespace {
// The facts an append takes from the stream's tail, alike in both.
void ExpectSameTail(const zstream::TTail &AGot, const zstream::TTail &AExpected)
{
    EXPECT_EQ(AGot.CodedAt, AExpected.CodedAt);
    EXPECT_TRUE(AGot.Text == AExpected.Text);
    EXPECT_EQ(AGot.Adler, AExpected.Adler);
    EXPECT_EQ(AGot.KeptText, AExpected.KeptText);
    EXPECT_EQ(AGot.KeptLines, AExpected.KeptLines);
    EXPECT_TRUE(AGot.Kept == AExpected.Kept);
}

// The Chrome stream of AFile after an append: Python's zlib decodes it to the text of every record
// of AAll, and its index gives what decoding the whole stream gives. Its tail by the index.
zstream::TTail ExpectAppendedChromeStream(const QString &AFile, const TQVT_Browser &AAll)
{
    const QByteArray after = GetStream(AFile, QStringLiteral("Chrome\\History"));
    const QStringList md5 = PythonDecodedMd5({after});
    EXPECT_EQ(md5.size(), 1);
    EXPECT_EQ(md5.value(0), Md5(historytext::EncodeHistory(QStringList(), AllOf(AAll), 0)));
    zstream::TTail byIndex, whole;
    EXPECT_TRUE(zstream::FindTail(after, whole));
    EXPECT_TRUE(zstream::FindTail(after, byIndex, GetStream(AFile, QStringLiteral("Chrome\\HistoryIndex"))));
    ExpectSameTail(byIndex, whole);
    return byIndex;
}
} // namespace

// A stream of several blocks is written with its index beside it, by a save and by every append:
// what the index gives an append is what decoding the whole stream gives, down to the text's size
// and lines. A stream without one (written before indexes were, or by another program) is
// appended to as before, and gets one. olefile and gsf list both streams, and zlib decodes the
// record stream to the text of the records; a small list has no index.
TEST_F(BrowserStorage, AStreamsIndexGivesWhatDecodingTheStreamGives)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    TestBrowser live(bidChrome), small(bidFirefox);
    for (int i = 0; i < 45000; ++i)
        live.AddRecord(Visit(i));
    small.AddRecord(Visit(1));
    live.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    small.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    EXPECT_EQ(GetStream(FFile, QStringLiteral("Firefox\\HistoryIndex")), QByteArray("<none>"));
    std::vector<QByteArray> coded, expected;
    // Saved; appended to through its index; appended to with the index gone.
    for (const int round : {0, 1, 2}) {
        SCOPED_TRACE(round);
        const QByteArray stream = GetStream(FFile, QStringLiteral("Chrome\\History"));
        const QByteArray index = GetStream(FFile, QStringLiteral("Chrome\\HistoryIndex"));
        zstream::TBlockIndex blocks;
        ASSERT_TRUE(zstream::ReadIndex(index, stream, blocks));
        EXPECT_GT(blocks.size(), size_t(3));
        zstream::TTail byIndex, decoded;
        ASSERT_TRUE(zstream::FindTail(stream, byIndex, index));
        ASSERT_TRUE(zstream::FindTail(stream, decoded));
        ExpectSameTail(byIndex, decoded);
        const QByteArray text = historytext::EncodeHistory(QStringList(), AllOf(live), 0);
        EXPECT_EQ(byIndex.KeptText + byIndex.Text.size(), text.size());
        EXPECT_EQ(byIndex.KeptLines + byIndex.Text.count('\n'), live.RecordCount());
        coded.push_back(stream);
        expected.push_back(text);
        if (round == 1)
            DropStream(FFile, QStringLiteral("Chrome"), QStringLiteral("HistoryIndex"));
        for (int i = live.RecordCount(), end = i + 700; i < end; ++i)
            live.AddRecord(Visit(i));
        live.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        const QByteArray after = GetStream(FFile, QStringLiteral("Chrome\\History"));
        EXPECT_TRUE(after.startsWith(stream.left(decoded.CodedAt)));
    }
    const QStringList md5 = PythonDecodedMd5(coded);
    ASSERT_EQ(md5.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(md5[qsizetype(i)], Md5(expected[i])) << i;

    QString out, err;
    const QString script = QStringLiteral(
        "import sys, zlib, hashlib, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "print(' '.join(sorted('/'.join(e) for e in o.listdir() if e[0] in ('Chrome', 'Firefox'))))\n"
        "print(hashlib.md5(zlib.decompress(o.openstream(['Chrome', 'History']).read())).hexdigest())\n");
    ASSERT_EQ(RunProgram(kPython, {QStringLiteral("-c"), script, FFile}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("Chrome/History Chrome/HistoryIndex Firefox/History"),
                           Md5(historytext::EncodeHistory(QStringList(), AllOf(live), 0))}));
    ASSERT_EQ(RunProgram(QStringLiteral("gsf"), {QStringLiteral("list"), FFile}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Chrome/HistoryIndex"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Chrome/History\n"))) << out.toStdString();
}

// An append inside a transaction leaves the stored bytes where they lie; when a new record needs
// the text in UTF-8 after all, the whole stream is read again from the same file and rewritten, and
// a later append in the same transaction goes on from the first one's stream: Python's zlib gives
// the text of every record, the stored ones first.
TEST_F(BrowserStorage, AnAppendThatLeftTheStoredBytesWhereTheyLieReadsThemAgainWhenItMust)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "a record the code page lacks" : "records the code page holds");
        QFile::remove(FFile);
        TestBrowser live(bidChrome);
        for (int i = 0; i < 45000; ++i)
            live.AddRecord(Visit(i));
        bool header = true;
        live.SaveToStorage(FFile, header, 1, QString(), ZCodeStream);
        const QByteArray stored = GetStream(FFile, QStringLiteral("Chrome\\History"));
        zstream::TTail tail;
        ASSERT_TRUE(zstream::FindTail(stored, tail, GetStream(FFile, QStringLiteral("Chrome\\HistoryIndex"))));
        {
            TStorageTransaction transaction(FFile);
            live.AddRecord(Visit(45000, utf8 ? QStringLiteral("\u0416 page") : QString()));
            live.AppendToStorage(FFile, header, 1, QString(), ZCodeStream, ZDecodeStream);
            live.AddRecord(Visit(45001));
            live.AppendToStorage(FFile, header, 1, QString(), ZCodeStream, ZDecodeStream);
            transaction.Commit();
        }
        EXPECT_EQ(GetStream(FFile, QStringLiteral("Chrome\\History")).startsWith(stored.left(tail.CodedAt)), !utf8);
        ExpectAppendedChromeStream(FFile, live);
    }
}

// An index that does not agree with its stream, in its own checksum, its size, a block's place,
// the CRC-32 of a block's bytes or its text's checksum, or that belongs to another stream, is not
// used: the stream is decoded, the append goes on from what decoding gives, and the index written
// then is the stream's own.
TEST_F(BrowserStorage, AnIndexThatDoesNotAgreeWithItsStreamIsNotUsed)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    TestBrowser live(bidChrome);
    for (int i = 0; i < 45000; ++i)
        live.AddRecord(Visit(i));
    live.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
    const QByteArray stream = GetStream(FFile, QStringLiteral("Chrome\\History"));
    const QByteArray index = GetStream(FFile, QStringLiteral("Chrome\\HistoryIndex"));
    zstream::TBlockIndex blocks;
    ASSERT_TRUE(zstream::ReadIndex(index, stream, blocks));
    ASSERT_GT(blocks.size(), size_t(3));
    zstream::TTail decoded;
    ASSERT_TRUE(zstream::FindTail(stream, decoded));
    // The index of the stream with one record less.
    TestBrowser shorter(bidChrome);
    for (int i = 0; i < 44999; ++i)
        shorter.AddRecord(Visit(i));
    QByteArray other;
    historytext::CodeStreamText(historytext::EncodeHistory(QStringList(), AllOf(shorter), 0), ZCodeStream, &other);
    ASSERT_FALSE(other.isEmpty());

    // An index of the stream's blocks, one fact changed, with a checksum of its own that agrees.
    const auto lie = [&](const std::function<void(zstream::TBlockIndex &)> &AChange) {
        zstream::TBlockIndex changed = blocks;
        AChange(changed);
        return zstream::IndexOf(stream, changed);
    };
    QByteArray flipped = index;
    flipped[40] = char(flipped[40] ^ 1);
    const std::pair<const char *, QByteArray> cases[] = {
        {"own checksum", flipped},
        {"cut short", index.left(index.size() - 40)},
        {"empty", QByteArray()},
        {"another stream's", other},
        {"a block's CRC-32", lie([](zstream::TBlockIndex &A) { A[1].CodedCrc ^= 1; })},
        {"a block's text checksum", lie([](zstream::TBlockIndex &A) { A[1].TextAdler ^= 1; })},
        {"a block's bounds", lie([](zstream::TBlockIndex &A) {
             A[1].CodedSize -= 1;
             A[2].CodedAt -= 1;
             A[2].CodedSize += 1;
         })},
        {"the stretch's lines", lie([](zstream::TBlockIndex &A) { A.back().Lines += 1; })},
    };
    for (const auto &[name, used] : cases) {
        SCOPED_TRACE(name);
        zstream::TTail tail;
        ASSERT_TRUE(zstream::FindTail(stream, tail, used));
        ExpectSameTail(tail, decoded);

        QFile::remove(FFile);
        live.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
        PutNamedStream(FFile, QStringLiteral("Chrome\\HistoryIndex"), used);
        TestBrowser more(bidChrome);
        for (int i = 0; i < 45100; ++i)
            more.AddRecord(Visit(i));
        more.AppendToStorage(FFile, FHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        EXPECT_TRUE(GetStream(FFile, QStringLiteral("Chrome\\History")).startsWith(stream.left(decoded.CodedAt)));
        const zstream::TTail byIndex = ExpectAppendedChromeStream(FFile, more);
        EXPECT_EQ(byIndex.KeptLines + byIndex.Text.count('\n'), 45100);
    }
}

// A history of several blocks loads through its blocks to the records that were saved, in the
// code page and as UTF-8 (whose byte-order mark only the first block holds), and the same
// text coded in one piece, read serially, gives the same records.
TEST_F(BrowserStorage, LargeHistoriesLoadTheSameInBlocksAsInOnePiece)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    for (const QString &title : {QString(), QStringLiteral("\u0416 page")}) {
        SCOPED_TRACE(title.toStdString());
        QFile::remove(FFile);
        TestBrowser live(bidChrome);
        // The special title sits in the middle of the list, so most blocks hold nothing but ASCII
        // and cannot tell the encoding by themselves.
        for (int i = 0; i < 40000; ++i)
            live.AddRecord(Visit(i, i == 20000 ? title : QString()));
        live.SaveToStorage(FFile, FHeader, 1, QString(), ZCodeStream);
        QStringList saved;
        RecordsToLines(AllOf(live), saved, 0);
        const QByteArray coded = GetStream(FFile, QStringLiteral("Chrome\\History"));
        // More than two flush marks mean more than two blocks; with fewer the test would not reach
        // the loading in blocks.
        ASSERT_GT(coded.count(QByteArray("\0\0\xFF\xFF", 4)), 2);

        const QByteArray stored = ZDecode(coded);
        // The same text as a single zlib stream without flush points, which can be decoded only
        // from start to end. It gives the serial reading to compare with.
        const QByteArray onePiece = ZCodeInOnePiece(stored);
        ASSERT_FALSE(onePiece.isEmpty());

        for (const QByteArray &form : {coded, onePiece}) {
            PutStream(FFile, QStringLiteral("Chrome"), form);
            TestBrowser loaded(bidChrome);
            bool read = false;
            // Loads through the function that takes a list of components, here with a single one,
            // and not through the component's own method as the other tests do.
            LoadComponents(FFile, read, ZDecodeStream, {&loaded});
            EXPECT_TRUE(loaded.LoadProblem().isEmpty());
            QStringList lines;
            RecordsToLines(AllOf(loaded), lines, 0);
            // Both lists are compared as rendered lines, which covers every stored field and the
            // order of the records in one step.
            EXPECT_EQ(lines, saved);
            EXPECT_EQ(loaded.RecordAt(0).Browser, bidChrome);
        }
    }
}
