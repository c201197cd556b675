/*
 * Runs the file, text, code page and process helpers against real files, folders and child
 * programs on a POSIX system. Tests that need files build them in a QTemporaryDir, which is
 * removed with its content when the test ends; the FindFiles tests share the tree that TTree lays
 * out. Masks and text searches are driven by tables. Tests whose result depends on the environment
 * set the variable through ScopedEnv before the call, so the settings of the machine do not leak
 * in. The programs mkfifo, python3, sh, echo and sleep must be present.
 */
#include "support/FileHelpers.h"
#include "tests/SkipLog.h"
#include "tests/TestSupport.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Makes the parent folders too, so a test can name a deep path at once. Opening with WriteOnly
// empties an existing file. The QFile closes on return, which flushes the data before a helper
// reads it. A failed ASSERT leaves only this function: the failure is recorded, but the calling
// test runs on.
void WriteFile(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(AData), AData.size());
}

// A file that cannot be opened gives a marker text and not an empty array, so a missing file never
// compares equal to an empty one.
QByteArray ReadFile(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The size is also the seed, so the same size gives the same bytes in every run and a failure can
// be repeated. Values run from 0 to 255, zero bytes included, so a copy that treated the data as
// text would show.
QByteArray RandomBytes(int ASize)
{
    QByteArray data(ASize, '\0');
    QRandomGenerator gen(ASize);
    for (char &c : data)
        c = char(gen.bounded(256));
    return data;
}

// Cuts the root and the slash after it from each path; a path outside the root stays whole. The
// result is a set because the order in which folders are read is not fixed. A set also hides
// duplicates, so a test that cares about them must check the size of the list as well.
QSet<QString> Relative(const QStringList &ALines, const QString &ARoot)
{
    QSet<QString> r;
    for (const QString &line : ALines)
        r.insert(line.startsWith(ARoot + '/') ? line.mid(ARoot.size() + 1) : line);
    return r;
}
} // namespace

TEST(FileHelpersSpecialFolders, UserFolders)
{
    QTemporaryDir dir;
    // The slash at the end of this value must not come back: the folder expected below is
    // "/config" without it, the same form as the others.
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + "/config/").toUtf8());
    ScopedEnv data("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    ScopedEnv home("HOME", dir.path().toUtf8());
    EXPECT_EQ(GetSpecialFolder(0, CSIDL_APPDATA), dir.path() + "/config");
    EXPECT_EQ(GetSpecialFolder(0, CSIDL_LOCAL_APPDATA), dir.path() + "/data");
    EXPECT_EQ(GetSpecialFolder(0, CSIDL_DESKTOP), dir.path() + "/Desktop");
    // A folder number without a counterpart here, known or not, gives an empty string. QString()
    // compares equal to any empty string, so null and empty are not told apart.
    EXPECT_EQ(GetSpecialFolder(0, CSIDL_HISTORY), QString());
    EXPECT_EQ(GetSpecialFolder(0, 5), QString());
}

TEST(FileHelpersSpecialFolders, TempAndSystem)
{
    QTemporaryDir dir;
    ScopedEnv tmp("TMPDIR", dir.path().toUtf8());
    EXPECT_EQ(GetTempFolder(false), dir.path());
    // The flag asks for a delimiter at the end.
    EXPECT_EQ(GetTempFolder(true), dir.path() + '/');
    EXPECT_EQ(GetSystemFolder(false), QString());
    // An empty folder stays empty even when the delimiter is asked for. Adding it regardless would
    // give "/", the root of the file system.
    EXPECT_EQ(GetSystemFolder(true), QString());
}

TEST(FileHelpersCopyFileShared, BlockBoundaries)
{
    QTemporaryDir dir;
    // Sizes just below, at and just above 8192, a whole multiple of it, and 100000, which is 12 *
    // 8192 + 1696 and so ends in a partial block. The target of one round is still there in the
    // next and gets overwritten.
    for (int size : {1, 8191, 8192, 8193, 3 * 8192, 100000}) {
        const QByteArray data = RandomBytes(size);
        WriteFile(dir.filePath("src"), data);
        ASSERT_TRUE(CopyFileShared(dir.filePath("src"), dir.filePath("dst"))) << size;
        EXPECT_EQ(ReadFile(dir.filePath("dst")), data) << size;
    }
}

TEST(FileHelpersCopyFileShared, EmptySourceGivesEmptyTarget)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("empty"), QByteArray());
    ASSERT_TRUE(CopyFileShared(dir.filePath("empty"), dir.filePath("copy")));
    // The size of a missing file is reported as 0 too, so only this check shows that an empty
    // target was really created.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("copy")));
    EXPECT_EQ(QFileInfo(dir.filePath("copy")).size(), 0);
}

TEST(FileHelpersCopyFileShared, ExistingTargetIsReplaced)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("src"), "new");
    // The old content has to be the longer one: a copy that wrote over it without cutting the file
    // would leave "newuch longer old content".
    WriteFile(dir.filePath("dst"), "a much longer old content");
    ASSERT_TRUE(CopyFileShared(dir.filePath("src"), dir.filePath("dst")));
    EXPECT_EQ(ReadFile(dir.filePath("dst")), "new");
}

TEST(FileHelpersCopyFileShared, FailuresCreateNothing)
{
    QTemporaryDir dir;
    EXPECT_FALSE(CopyFileShared(dir.filePath("missing"), dir.filePath("t1")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t1")));
    // A folder or a FIFO is not a file to copy (reading a FIFO would wait for a writer).
    EXPECT_FALSE(CopyFileShared(dir.path(), dir.filePath("t2")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t2")));
    // ASSERT, because without the FIFO the next check would pass merely for a missing source.
    ASSERT_EQ(RunProgram("mkfifo", {dir.filePath("fifo")}), 0);
    EXPECT_FALSE(CopyFileShared(dir.filePath("fifo"), dir.filePath("t3")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t3")));
    WriteFile(dir.filePath("src"), "x");
    // The folders of the target are not created by the copy; a target in a missing folder is a
    // failure.
    EXPECT_FALSE(CopyFileShared(dir.filePath("src"), dir.filePath("no/such/folder/t4")));
}

TEST(FileHelpersCopyFileShared, SourceHeldOpenAndLockedByAnotherProcess)
{
    QTemporaryDir dir;
    const QByteArray data = RandomBytes(50000);
    WriteFile(dir.filePath("History"), data);
    // The other process opens the file for reading and writing and takes an exclusive lock,
    // as a browser does with its database.
    QProcess holder;
    // The script prints "ready" only once it holds the lock, and flushes because output to a pipe
    // is buffered; waiting for that line ensures that the copy starts under the lock. The sleep of
    // 30 seconds keeps the lock during the copy, and the kill below ends it early.
    holder.start("python3", {"-c",
                             "import fcntl,sys,time\n"
                             "f=open(sys.argv[1],'r+b')\n"
                             "fcntl.flock(f,fcntl.LOCK_EX)\n"
                             "print('ready',flush=True)\n"
                             "time.sleep(30)\n",
                             dir.filePath("History")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_TRUE(CopyFileShared(dir.filePath("History"), dir.filePath("copy")));
    EXPECT_EQ(ReadFile(dir.filePath("copy")), data);
    holder.kill();
    // Waits for the killed process to end, so that the QProcess is not destroyed while it still
    // runs.
    holder.waitForFinished();
}

namespace {
// root/History, History-journal, History.bak, Profile 1/History, Profile 1/deep/global_history.dat,
// a/b/global_history.dat, and links: up -> root (a loop), a/b/again -> a, ext -> a folder outside.
struct TTree {
    // Owns everything on disk: the whole tree goes when the TTree does, so paths taken from it are
    // of use only while it lives.
    QTemporaryDir Dir;
    QString Root, Outside;
    TTree()
    {
        Root = Dir.filePath("root");
        Outside = Dir.filePath("outside");
        // Files of one name differ in length, so a sum of sizes tells which were found: 5 and 3
        // for History, 7, 2 and 1 for global_history.dat.
        WriteFile(Root + "/History", "12345");
        WriteFile(Root + "/History-journal", "1");
        WriteFile(Root + "/History.bak", "1");
        WriteFile(Root + "/Profile 1/History", "123");
        WriteFile(Root + "/Profile 1/deep/global_history.dat", "1234567");
        WriteFile(Root + "/a/b/global_history.dat", "12");
        WriteFile(Outside + "/global_history.dat", "1");
        // The folder that is to hold a link must exist already; the WriteFile calls above have
        // made root and a/b.
        QFile::link(Root, Root + "/up");
        QFile::link(Root + "/a", Root + "/a/b/again");
        QFile::link(Outside, Root + "/ext");
    }
};
} // namespace

TEST(FileHelpersFindFiles, NameWithoutDotMatchesMaskEndingInDot)
{
    TTree t;
    for (const char *mask : {"History.", "history."}) {
        QStringList list;
        // The last three flags are, in order: search subfolders, skip names already listed, files
        // only. Here the search stays in root, so Profile 1/History is not found, and the result
        // is the 5 bytes of root/History.
        const int64_t size = FindFiles(t.Root, mask, FILE_ATTRIBUTE_ALL, &list, false, false, true);
        EXPECT_EQ(list, QStringList{t.Root + "/History"}) << mask;
        EXPECT_EQ(size, 5) << mask;
    }
}

TEST(FileHelpersFindFiles, RecursionFollowsLinksButNeverLoops)
{
    TTree t;
    QStringList flat;
    // No file of that name lies in root itself, so without recursion both the list and the sum
    // stay empty.
    EXPECT_EQ(FindFiles(t.Root, "global_history.dat", FILE_ATTRIBUTE_ALL, &flat, false, false, true), 0);
    EXPECT_TRUE(flat.isEmpty());

    QStringList list;
    const int64_t size = FindFiles(t.Root, "global_history.dat", FILE_ATTRIBUTE_ALL, &list, true, false, true);
    // "up" and "a/b/again" lead back to folders already searched; "ext" leads to a new one.
    EXPECT_EQ(Relative(list, t.Root),
              (QSet<QString>{"a/b/global_history.dat", "Profile 1/deep/global_history.dat", "ext/global_history.dat"}));
    // Relative returns a set, which would hide a file listed twice by way of a loop; the length of
    // the list would not.
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(size, 2 + 7 + 1);
}

TEST(FileHelpersFindFiles, SaysWhyALinkOrAFifoIsPassedOver)
{
    TTree t;
    // A FIFO that matches the mask is named; one that does not is not worth a line.
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.Root + "/a/global_history.dat").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.Root + "/a/other.fifo").constData(), 0600), 0);
    QStringList list;
    ScopedSkipLog log;
    FindFiles(t.Root, "global_history.dat", FILE_ATTRIBUTE_ALL, &list, true, false, true);
    const QStringList lines = log.Lines();
    for (const QString &link : {t.Root + "/up", t.Root + "/a/b/again"})
        EXPECT_TRUE(lines.contains("platform: " + link + ": folder already searched (a link back to it): not followed"))
            << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("platform: " + t.Root +
                               "/a/global_history.dat: neither a file nor a folder (a socket, FIFO, device or dangling "
                               "link): not listed"))
        << lines.join('\n').toStdString();
    // Two links back and one matching FIFO make three lines. A line for other.fifo, or for "ext",
    // which is followed, would make a fourth.
    EXPECT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
}

TEST(FileHelpersFindFiles, UniqueSkipsNamesAlreadyListed)
{
    TTree t;
    // Uniqueness goes by the file name alone, without folder or case: this one entry from
    // elsewhere keeps out all three global_history.dat files of the tree.
    QStringList list{"/elsewhere/GLOBAL_HISTORY.DAT"};
    FindFiles(t.Root, "global_history.dat", FILE_ATTRIBUTE_ALL, &list, true, true, true);
    EXPECT_EQ(list, QStringList{"/elsewhere/GLOBAL_HISTORY.DAT"});
    QStringList fresh;
    FindFiles(t.Root, "History.", FILE_ATTRIBUTE_ALL, &fresh, true, true, true);
    EXPECT_EQ(fresh.size(), 1); // root/History or Profile 1/History, whichever comes first
    QStringList all;
    FindFiles(t.Root, "History.", FILE_ATTRIBUTE_ALL, &all, true, false, true);
    EXPECT_EQ(Relative(all, t.Root), (QSet<QString>{"History", "Profile 1/History"}));
}

TEST(FileHelpersFindFiles, FoldersAddedUnlessFilesOnly)
{
    TTree t;
    QStringList withFolders, filesOnly, noFolderBit;
    // A matching folder is listed only if the folder bit is in the attributes and files only is
    // off; the two calls after this one each take away one of these conditions.
    FindFiles(t.Root, "Profile*", FILE_ATTRIBUTE_ALL, &withFolders, false, false, false);
    FindFiles(t.Root, "Profile*", FILE_ATTRIBUTE_ALL, &filesOnly, false, false, true);
    FindFiles(t.Root, "Profile*", FILE_ATTRIBUTE_ALL & ~FILE_ATTRIBUTE_DIRECTORY, &noFolderBit, false, false, false);
    EXPECT_EQ(withFolders, QStringList{t.Root + "/Profile 1"});
    EXPECT_TRUE(filesOnly.isEmpty());
    EXPECT_TRUE(noFolderBit.isEmpty());
    // Only the folder bit: files have no attribute in the mask.
    QStringList onlyFolders;
    FindFiles(t.Root, "*", FILE_ATTRIBUTE_DIRECTORY, &onlyFolders, false, false, false);
    // A link to a folder counts as a folder, so "up" and "ext" stand beside the real ones. "again"
    // lies two levels down and is not reached.
    EXPECT_EQ(Relative(onlyFolders, t.Root), (QSet<QString>{"Profile 1", "a", "up", "ext"}));
}

TEST(FileHelpersFindFiles, TrailingDelimiterAndMissingFolder)
{
    TTree t;
    QStringList list;
    // The delimiter at the end of the folder must not be doubled in the paths listed.
    FindFiles(t.Root + "/", "History.bak", FILE_ATTRIBUTE_ALL, &list, false, false, true);
    EXPECT_EQ(list, QStringList{t.Root + "/History.bak"});
    QStringList none;
    EXPECT_EQ(FindFiles(t.Root + "/missing", "*", FILE_ATTRIBUTE_ALL, &none, true, false, false), 0);
    EXPECT_TRUE(none.isEmpty());
    // A null list is accepted and gives 0, although this tree holds files and the search is
    // recursive.
    EXPECT_EQ(FindFiles(t.Root, "*", FILE_ATTRIBUTE_ALL, nullptr, true, false, false), 0);
}

// One row: a file name, one or more masks separated by semicolons, and whether any of them
// matches.
struct MaskCase {
    const char *name;
    const char *masks;
    bool matches;
};
// The rules the rows fix: case is ignored, also inside brackets; a mask that ends in a dot takes
// only a name without an extension; "*" takes even an empty name, but "?" needs exactly one
// character. A mask must cover the whole name, so "*.sqlite" refuses "places.sqlite-wal". A
// bracket that is never closed and an empty mask match nothing.
const MaskCase kMaskCases[] = {
    {"History.", "History.", true},
    {"history.", "HISTORY.", true},
    {"History-journal", "History.", false},
    {"History.bak", "History.", false},
    {"Global.dat", "History.;Global.dat", true},
    {"places.sqlite", "*.sqlite", true},
    {"places.sqlite-wal", "*.sqlite", false},
    {"abc", "*", true},
    {"", "*", true},
    {"abc", "a?c", true},
    {"ac", "a?c", false},
    {"index.dat", "[ix]ndex.dat", true},
    {"Index.dat", "[ix]ndex.dat", true},
    {"undex.dat", "[ix]ndex.dat", false},
    {"file5", "file[0-9]", true},
    {"filex", "file[!0-9]", true},
    {"file5", "file[!0-9]", false},
    {"a.b.c", "*.c", true},
    {"aXbXc", "*X*X*", true},
    {"abc", "*X*", false},
    {"abc", "[abc", false},
    {"abc", "", false},
    {"Ärger", "ä*", true},
};

TEST(FileHelpersMatchesMasks, Table)
{
    // The texts are read as UTF-8 because the last row pairs "Ä" with "ä": ignoring case must
    // reach beyond ASCII.
    for (const auto &c : kMaskCases)
        EXPECT_EQ(MatchesMasks(QString::fromUtf8(c.name), QString::fromUtf8(c.masks)), c.matches)
            << c.name << " / " << c.masks;
}

TEST(FileHelpersStringHelpers, FileNameWithoutExt)
{
    // Both kinds of slash end a folder name, and only the last extension goes: "b.c.txt" gives
    // "b.c".
    EXPECT_EQ(FileNameWithoutExt("C:\\a\\b.c.txt"), "b.c");
    EXPECT_EQ(FileNameWithoutExt("/home/u/places.sqlite"), "places");
    // A dot in a folder name must not count: cutting at the last dot of the whole path would leave
    // "dir".
    EXPECT_EQ(FileNameWithoutExt("dir.d/History"), "History");
    // "." and ".." are kept whole; cut at their last dot they would become "" and ".".
    EXPECT_EQ(FileNameWithoutExt("."), ".");
    EXPECT_EQ(FileNameWithoutExt(".."), "..");
    EXPECT_EQ(FileNameWithoutExt("a.b/.."), "..");
}

TEST(FileHelpersStringHelpers, DequoteString)
{
    // Quotes go only as a pair, and one character cannot be both ends, so a lone quote stays.
    EXPECT_EQ(DequoteString("\"", '"'), "\"");
    EXPECT_EQ(DequoteString("\"\"", '"'), "");
    EXPECT_EQ(DequoteString("\"C:\\a b\\x.exe\"", '"'), "C:\\a b\\x.exe");
    EXPECT_EQ(DequoteString("\"open", '"'), "\"open");
    EXPECT_EQ(DequoteString("'a'", '"'), "'a'");
}

// The result is a position counted from 1; 0 means not found, and an empty pattern or text gives 0
// too.
struct SearchCase {
    const char *pattern, *text;
    bool caseSensitive, wholeWord;
    int result;
};
// With whole words, "cat" in "concat cat" skips the match at 4, which has a letter before it, and
// gives 8. The end of the text, a full stop and brackets all bound a word. In the "vbox" row,
// "IDE\Disk" takes eight characters, so the match is at 9.
const SearchCase kSearchCases[] = {
    {"abc", "xxabcxx", true, false, 3},
    {"ABC", "xxabcxx", true, false, 0},
    {"ABC", "xxabcxx", false, false, 3},
    {"vbox", "IDE\\DiskVBOX_HARDDISK", false, false, 9},
    {"cat", "concat cat", false, true, 8},
    {"cat", "cats", false, true, 0},
    {"cat", "cat.", false, true, 1},
    {"cat", "(cat)", false, true, 2},
    {"", "abc", false, false, 0},
    {"a", "", false, false, 0},
    {"X", "ßx", false, false, 2}, // one character stays one position
};

TEST(FileHelpersSearchText, Table)
{
    for (const auto &c : kSearchCases)
        EXPECT_EQ(SearchText(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), c.caseSensitive, c.wholeWord),
                  c.result)
            << c.pattern << " in " << c.text;
}

TEST(FileHelpersCodePages, WideToAnsi)
{
    // The variable is fixed so that the machine's own setting cannot change the bytes. Calls
    // without a page number work in Windows-1252 here, where "é" is E9 and "€" is 80.
    ScopedEnv cp("NEVARO_CODEPAGE", "");
    EXPECT_EQ(WideToAnsi(QString()), QByteArray());
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("café €")), QByteArray("caf\xE9 \x80"));
    // Unrepresentable characters become "?"; a pair of surrogates is one character.
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("a日本b😀")), QByteArray("a??b?"));
    // An accent after its letter is composed first; one without a composed form is dropped.
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("e\u0301")), QByteArray("\xE9"));
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("x\u0302")), QByteArray("x"));
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("Привет"), 1251), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"));
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("日本"), 932), QByteArray("\x93\xFA\x96\x7B"));
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("日€"), CP_UTF8), QByteArray("\xE6\x97\xA5\xE2\x82\xAC"));
    EXPECT_EQ(WideToAnsi(QString::fromUtf8("äx"), 28591), QByteArray("\xE4x"));
    // An unknown code page gives no bytes at all, not even for plain ASCII, and no question marks.
    EXPECT_EQ(WideToAnsi("abc", 12345), QByteArray());
}

TEST(FileHelpersCodePages, AnsiCodePageFromEnvironment)
{
    {
        // Each block has its own ScopedEnv, so the first setting is gone before the second is
        // made. Under 1251 the bytes C6 and E6 are "Ж" and "ж".
        ScopedEnv cp("NEVARO_CODEPAGE", "CP1251");
        EXPECT_EQ(WideToAnsi(QString::fromUtf8("Жж")), QByteArray("\xC6\xE6"));
        EXPECT_EQ(AnsiToWide("\xC6\xE6"), QString::fromUtf8("Жж"));
    }
    {
        // A charset name that is not known falls back to a page in which "é" is E9, unlike an
        // unknown page number passed as an argument, which gives nothing.
        ScopedEnv cp("NEVARO_CODEPAGE", "NO-SUCH-CHARSET");
        EXPECT_EQ(WideToAnsi(QString::fromUtf8("é")), QByteArray("\xE9"));
    }
}

TEST(FileHelpersCodePages, AnsiToWide)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "");
    EXPECT_EQ(AnsiToWide(QByteArray()), QString());
    EXPECT_EQ(AnsiToWide("caf\xE9 \x80"), QString::fromUtf8("café €"));
    // The few bytes that Windows-1252 leaves undefined come back as the character of that number.
    EXPECT_EQ(AnsiToWide("\x81"), QString(QChar(0x81)));
    EXPECT_EQ(AnsiToWide("\x93\xFA", 932), QString::fromUtf8("日"));
    // Bad input does not make decoding fail: the "a" survives and only the byte that is not valid
    // UTF-8 turns into U+FFFD.
    EXPECT_EQ(AnsiToWide("a\xFF", CP_UTF8), QString::fromUtf8("a\uFFFD"));
    EXPECT_EQ(AnsiToWide("\x93", 932), QString::fromUtf8("\uFFFD")); // cut-off double byte
}

// Every byte a single-byte code page leaves undefined in 0x80..0x9F is the C1 control of its
// number both ways, as in Windows' tables: Windows-1252's five, Windows-1251's 0x98, and
// Windows-1250's five; the bytes that stand for characters are not touched.
TEST(FileHelpersCodePages, UndefinedBytesRoundTripAsC1Controls)
{
    struct Case { uint16_t CodePage; QByteArray Bytes; };
    const Case cases[] = {
        {1252, QByteArray("\x81\x8D\x8F\x90\x9D")},
        {1251, QByteArray("\x98")},
        {1250, QByteArray("\x81\x83\x88\x90\x98")},
    };
    for (const Case &c : cases) {
        QString text;
        // The step through uint8_t matters where char is signed: 0x81 would otherwise be negative
        // and widen to U+FF81 and not U+0081.
        for (const char b : c.Bytes)
            text += QChar(char16_t(uint8_t(b)));
        EXPECT_EQ(AnsiToWide(c.Bytes, c.CodePage), text) << c.CodePage;
        EXPECT_EQ(WideToAnsi(text, c.CodePage), c.Bytes) << c.CodePage;
        EXPECT_TRUE(CanEncodeInCodePage(text, c.CodePage)) << c.CodePage;
        // All 256 bytes come back.
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all.append(char(b));
        EXPECT_EQ(WideToAnsi(AnsiToWide(all, c.CodePage), c.CodePage), all) << c.CodePage;
    }
    // A C1 control whose byte stands for a character cannot be written: U+0080 is not "€".
    EXPECT_FALSE(CanEncodeInCodePage(QString(QChar(0x80)), 1252));
    EXPECT_EQ(WideToAnsi(QString(QChar(0x80)), 1252), QByteArray("?"));
    // A multi-byte code page keeps its lead bytes: 0x81 alone is a cut-off character there.
    EXPECT_EQ(AnsiToWide("\x81", 932), QString::fromUtf8("\uFFFD"));
}

TEST(FileHelpersCodePages, CanEncodeInCodePage)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "");
    // This asks for more than WideToAnsi does: the text must come back unchanged, so replaced,
    // composed or dropped characters all count as a no.
    EXPECT_TRUE(CanEncodeInCodePage(QString::fromUtf8("café € œ")));
    EXPECT_TRUE(CanEncodeInCodePage(QString()));
    EXPECT_FALSE(CanEncodeInCodePage(QString::fromUtf8("日本")));
    EXPECT_TRUE(CanEncodeInCodePage(QString::fromUtf8("日本"), 932));
    EXPECT_FALSE(CanEncodeInCodePage(QString::fromUtf8("e\u0301"))); // would come back composed
    EXPECT_TRUE(CanEncodeInCodePage(QString::fromUtf8("日本😀"), CP_UTF8));
    // Half a surrogate pair has no UTF-8 form, so even this code page has text it must refuse.
    EXPECT_FALSE(CanEncodeInCodePage(QString(QChar(0xD800)), CP_UTF8));
    EXPECT_FALSE(CanEncodeInCodePage("abc", 12345));
}

TEST(FileHelpersRunAndWait, StartsWaitsAndReportsStart)
{
    QTemporaryDir dir;
    // The result tells only that the program started: exit code 3 still gives true. The quoted
    // part must reach sh as a single argument, and out.txt can be read straight after only because
    // the call has waited.
    EXPECT_TRUE(RunAndWait("/bin/sh", "-c \"pwd > out.txt; exit 3\"", -1, 10000, dir.path()));
    // pwd may print the path with its links resolved, so the expected folder is made canonical
    // too; trimmed drops the line end.
    EXPECT_EQ(ReadFile(dir.filePath("out.txt")).trimmed(), QDir(dir.path()).canonicalPath().toUtf8());
    EXPECT_FALSE(RunAndWait(dir.filePath("no-such-program"), QString(), -1, 1000, QString()));
    EXPECT_FALSE(RunAndWait(QString(), QString(), -1, 1000, QString()));
}

TEST(FileHelpersRunAndWait, ParametersNeverReachAShell)
{
    QTemporaryDir dir;
    // With a shell in between, the semicolon would start a second command and create "pwned" in
    // the working folder; here echo just prints it.
    EXPECT_TRUE(RunAndWait("/bin/echo", "hello; touch pwned", -1, 10000, dir.path()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("pwned")));
}

TEST(FileHelpersRunAndWait, WorkingFolderDefaultsToTheProgramsFolder)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("tool.sh");
    WriteFile(script, "#!/bin/sh\npwd > where.txt\n");
    // WriteFile does not make a file executable, and without the owner's execute right the script
    // could not start.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(RunAndWait(script, QString(), -1, 10000, QString()));
    EXPECT_EQ(ReadFile(dir.filePath("where.txt")).trimmed(), QDir(dir.path()).canonicalPath().toUtf8());
}

TEST(FileHelpersRunAndWait, TimeOutIsHonoured)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(RunAndWait("/bin/sleep", "3", -1, 100, QString()));
    // The limit lies between the 100 ms time-out and the 3 seconds of sleep: it leaves room for a
    // slow machine, yet a call that waited for the end would exceed it. Running out of time still
    // gives true, since the program did start.
    EXPECT_LT(timer.elapsed(), 2500);
}

TEST(FileHelpersResolveWindowsPath, MatchesComponentsWithoutRegardToCase)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("appdata/local/google"));
    // Two folders that differ only in case, which needs a file system that tells case apart.
    QDir().mkpath(dir.filePath("Exact/Local"));
    QDir().mkpath(dir.filePath("Exact/local"));
    // Parts found on disk take the spelling they have there; from the first missing one on,
    // "Chrome" and "User Data" keep their own. Backslashes become slashes.
    EXPECT_EQ(ResolveWindowsPath(dir.path(), "AppData\\Local\\Google\\Chrome\\User Data"),
              dir.path() + "/appdata/local/google/Chrome/User Data");
    EXPECT_EQ(ResolveWindowsPath(dir.path() + "/", "AppData/Local"), dir.path() + "/appdata/local");
    // An exact match wins; name order decides only when there is none.
    EXPECT_EQ(ResolveWindowsPath(dir.path(), "Exact\\Local"), dir.path() + "/Exact/Local");
    EXPECT_EQ(ResolveWindowsPath(dir.path(), "EXACT\\LOCAL"), dir.path() + "/Exact/Local"); // first in name order
    // A path with nothing on disk is still returned, so a result does not prove that the folder
    // exists.
    EXPECT_EQ(ResolveWindowsPath(dir.path(), "Nothing\\Here"), dir.path() + "/Nothing/Here");
    EXPECT_EQ(ResolveWindowsPath(dir.path(), QString()), dir.path());
}
