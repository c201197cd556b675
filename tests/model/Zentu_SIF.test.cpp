// The information header of history files.
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include "support/SystemInfo.h"
#include "tests/TestSupport.h"
#include <QFile>
#include <QTemporaryDir>
#include <QCoreApplication>

namespace {

// Named by absolute path, so PATH plays no part. The tests that go through OlefileSummary need
// this interpreter with the olefile module importable; without either they fail, they are not
// skipped.
const QString kPython = QStringLiteral("/usr/bin/python3");

// The "name=value" lines a Python script prints of AFile.
QMap<QString, QString> NameValues(const QString &AScript, const QString &AFile)
{
    QString out, err;
    EXPECT_EQ(RunProgram(kPython, {QStringLiteral("-c"), AScript, AFile}, &out, &err), 0) << err.toStdString();
    QMap<QString, QString> result;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            result.insert(line.left(eq), line.mid(eq + 1));
    }
    return result;
}

// What olefile makes of the summary information, one "name=value" line each, and the names of
// the property sets in the file.
QMap<QString, QString> OlefileSummary(const QString &AFile)
{
    const QString script = QStringLiteral(
        "import sys, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "m = o.get_metadata()\n"
        "def s(v):\n"
        "    return (v.decode('utf-8', 'replace') if isinstance(v, bytes) else str(v)).rstrip('\\x00')\n"
        "for k in ('title', 'subject', 'author', 'keywords', 'comments', 'create_time', 'creating_application', 'security'):\n"
        "    print(k + '=' + s(getattr(m, k)))\n"
        "p = o.getproperties('\\x05SummaryInformation', convert_time=False)\n"
        "print('propids=' + ','.join(str(k) for k in sorted(p)))\n"
        "print('sets=' + ','.join('/'.join(e) for e in o.listdir() if e[-1].startswith('\\x05')))\n");
    return NameValues(script, AFile);
}

// The local values plus a format and a comment, both of which LocalStorageInfo leaves zero or
// empty, so a test that reads them back can tell stored values from defaults.
TStorageInfoRecord Filled()
{
    TStorageInfoRecord r = LocalStorageInfo();
    r.SIFFormat = 1;
    r.Comment = QStringLiteral("first scan");
    return r;
}

} // namespace

TEST(SIFLocal, ValuesAtComponentCreation)
{
    const TStorageInfoRecord r = LocalStorageInfo();
    EXPECT_EQ(r.LoggedUser, UserName);
    EXPECT_EQ(r.CSVersion, "1.5.0");
    EXPECT_EQ(r.CSName, "Zentu QVT Component Suite");
    EXPECT_EQ(r.OSName, OSNameText);
    EXPECT_EQ(r.OSVersion, OSVersionText);
    // The largest unsigned 32-bit number, so a signed 32-bit field could not hold it.
    EXPECT_EQ(r.SessionID, 4294967295u);
    // The Unix-user form of the identifier, with the number id(1) gives.
    QString uid;
    // Asserted because the comparison below means nothing without the number. The output ends in a
    // line break, hence trimmed(): "1000\n" gives "S-1-22-1-1000".
    ASSERT_EQ(RunProgram(QStringLiteral("id"), {QStringLiteral("-u")}, &uid), 0);
    EXPECT_EQ(r.LoggedUserSID, QStringLiteral("S-1-22-1-") + uid.trimmed());
    EXPECT_EQ(r.Session, SessionKindToText(SessionKindFlags));
    EXPECT_EQ(r.EXEBits, 32);
    // Everything else is empty or zero.
    EXPECT_EQ(r.SIFVersion, 0);
    EXPECT_EQ(r.SIFFormat, 0);
    EXPECT_TRUE(r.Machine.isEmpty());
    EXPECT_TRUE(r.Title.isEmpty());
    EXPECT_TRUE(r.Application.isEmpty());
    EXPECT_EQ(r.Timestamp, 0.0);
    EXPECT_TRUE(r.Security.isEmpty());
    EXPECT_TRUE(r.Account.isEmpty());
    EXPECT_TRUE(r.Comment.isEmpty());
    EXPECT_TRUE(r.IP.isEmpty());
}

// Two kinds of fields come back: those copied from the record passed in, and those
// WriteStorageInfo fills in itself. Machine, Title, Account and SIFVersion are empty or zero in
// Filled() and still come back with values.
TEST(SIF, WriteThenRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    TStorageInfoRecord info = Filled();
    // A negative format shows that the sign survives the 64-bit property it is stored in.
    info.SIFFormat = -3;
    info.IP = QStringLiteral("10.0.0.1");
    WriteStorageInfo(file, info);
    TStorageInfoRecord back;
    // Set beforehand because the reader must leave FileName alone; it belongs to the caller and is
    // not part of the stored header.
    back.FileName = QStringLiteral("kept");
    ReadStorageInfo(file, back);
    EXPECT_EQ(back.SIFVersion, 2);
    EXPECT_EQ(back.SIFFormat, -3);
    EXPECT_EQ(back.Machine, MachineName.toUpper());
    EXPECT_EQ(back.Title, ProgramVersion.ProductName);
    EXPECT_EQ(back.Copyright, ProgramVersion.Copyright);
    EXPECT_EQ(back.Application, ProgramVersion.ProductName + QLatin1Char(' ') + ProgramVersion.FileVersion);
    EXPECT_EQ(back.OSName, info.OSName);
    EXPECT_EQ(back.OSVersion, info.OSVersion);
    // For a user who is not an administrator the text is empty; a null and an empty QString
    // compare equal.
    EXPECT_EQ(back.Security, IsAdministrator() ? QStringLiteral("Admin") : QString());
    EXPECT_EQ(back.LoggedUser, info.LoggedUser);
    EXPECT_EQ(back.LoggedUserSID, info.LoggedUserSID);
    EXPECT_EQ(back.Account, GetCurrentUserName());
    EXPECT_EQ(back.Session, info.Session);
    EXPECT_EQ(back.SessionID, 4294967295u);
    EXPECT_EQ(back.Comment, "first scan");
    EXPECT_EQ(back.IP, "10.0.0.1");
    EXPECT_EQ(back.CSVersion, "1.5.0");
    EXPECT_EQ(back.CSName, "Zentu QVT Component Suite");
    EXPECT_EQ(back.EXEBits, 32);
    EXPECT_EQ(back.FileName, "kept");
    // Only that a time was stored; its value is checked in CreationTimeIsTheLocalWallClock.
    EXPECT_NE(back.Timestamp, 0.0);
}

TEST(SIF, NamedPropertiesInOrderAndTypes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    WriteStorageInfo(file, Filled());
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    // Declared after root so that it is destroyed first: the property set must not outlive the
    // storage it was opened from.
    std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READ, false));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->Stat().clsid, QUuid());
    const PPropertyStorage ps = set->_IPropertyStorage();
    // Named properties get identifiers in the order they were written.
    const char *const names[] = {"SIFVersion", "SIFFormat", "OS.LoggedUser", "OS.LoggedUserSID", "OS.Account",
                                 "OS.Platform", "OS.Version", "OS.Name", "ParentProcessPID", "Session",
                                 "SessionID", "IP", "CS.Name", "CS.Version", "EXE.Bits"};
    const bool integer[] = {true, true, false, false, false, true, false, false, true, false, true, false, false, false, true};
    std::map<QString, STATPROPSTG> byName;
    // The enumeration also yields the standard summary properties, which have an identifier but no
    // name; they are left out here.
    for (const STATPROPSTG &s : ps->Enum())
        if (!s.lpwstrName.isEmpty())
            byName[s.lpwstrName] = s;
    // The map is sorted by name, so the writing order is checked by walking the names array and
    // asking for a strictly rising identifier at each step.
    uint32_t previous = 0;
    for (size_t i = 0; i < std::size(names); ++i) {
        const QString name = QString::fromLatin1(names[i]);
        // Must come before the lookups below: operator[] would insert an empty entry for a missing
        // name and spoil the size check after the loop.
        ASSERT_TRUE(byName.count(name)) << names[i];
        EXPECT_EQ(byName[name].vt, integer[i] ? VT_I8 : VT_LPWSTR) << names[i];
        EXPECT_GT(byName[name].propid, previous) << names[i];
        previous = byName[name].propid;
    }
    // The loop finds missing names; this finds extra ones. A new named property has to be added to
    // both arrays.
    EXPECT_EQ(byName.size(), std::size(names));
    // Stored as a positive 64-bit number. Sign extension from 32 bits would give -1 here.
    EXPECT_EQ(ReadNamedInt64(ps, QStringLiteral("SessionID")), 4294967295LL);
    // The stored number is the id of the process that writes the header, which is the test program
    // itself.
    EXPECT_EQ(ReadNamedInt64(ps, QStringLiteral("ParentProcessPID")), int64_t(QCoreApplication::applicationPid()));
    EXPECT_EQ(ReadNamedInt64(ps, QStringLiteral("EXE.Bits")), 32);
    EXPECT_EQ(ReadNamedInt64(ps, QStringLiteral("OS.Platform")), int64_t(OSVersionInfo.dwPlatformId));
    EXPECT_EQ(ReadPropString(ps, PIDSI_KEYWORDS), OSNameText + QLatin1Char(' ') + OSVersionText);
}

// A second, independent reader of the format: it catches mistakes that our writer and reader would
// share and so hide from WriteThenRead.
TEST(SIF, OlefileReadsOurSummary)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    WriteStorageInfo(file, Filled());
    const QMap<QString, QString> m = OlefileSummary(file);
    EXPECT_EQ(m.value("title"), ProgramVersion.ProductName);
    EXPECT_EQ(m.value("subject"), MachineName.toUpper());
    EXPECT_EQ(m.value("author"), ProgramVersion.Copyright);
    EXPECT_EQ(m.value("comments"), "first scan");
    EXPECT_EQ(m.value("keywords"), OSNameText + QLatin1Char(' ') + OSVersionText);
    EXPECT_EQ(m.value("creating_application"), ProgramVersion.ProductName + QLatin1Char(' ') + ProgramVersion.FileVersion);
    // The dictionary (0), the code page (1), the eight summary properties, then the named ones.
    EXPECT_EQ(m.value("propids").split(QLatin1Char(',')).mid(0, 10),
              QStringList({"0", "1", "2", "3", "4", "5", "6", "12", "18", "19"}));
    EXPECT_FALSE(m.value("create_time").isEmpty());
}

TEST(SIF, CreationTimeIsTheLocalWallClock)
{
    // Written at some local time, read back as that time in every zone; olefile, which takes the
    // value for UTC, shows the local wall clock too, so it is shifted by the writer's offset.
    for (const char *zone : {"Pacific/Kiritimati", "America/Los_Angeles", "UTC"}) {
        // Set before the first NowLocal() so that the two bounds, the write and the read all
        // happen in the same zone. Kiritimati is 14 hours ahead of UTC and Los Angeles 7 or 8
        // behind, so a wrongly applied offset falls far outside the bounds.
        ScopedTimeZone tz(zone);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("h.qvd"));
        const TDateTime before = NowLocal();
        WriteStorageInfo(file, Filled());
        const TDateTime after = NowLocal();
        TStorageInfoRecord back;
        ReadStorageInfo(file, back);
        // Whole milliseconds are kept; allow one for rounding.
        const double ms = 1.0 / 86400000.0;
        EXPECT_GE(back.Timestamp, before - ms) << zone;
        EXPECT_LE(back.Timestamp, after + ms) << zone;
        const QString olefile = OlefileSummary(file).value("create_time");
        // olefile: "YYYY-MM-DD HH:MM:SS[.ffffff]", the same wall clock to the second.
        const QString ours = FormatDateTime(back.Timestamp);
        // "YYYY-MM-DD HH:MM:SS" is 19 characters, so the cut drops the fraction, which olefile
        // prints only when it is not zero.
        EXPECT_EQ(olefile.left(19), ours.left(19)) << zone;
    }
}

TEST(SIF, VersionFallbackToTheThreeNumbers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    {
        TStructuredStorage root(nullptr, StgCreateDocfile(file, STGM_CREATE_READWRITE));
        std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, true));
        const PPropertyStorage ps = set->_IPropertyStorage();
        // The version text is empty, so the reader has to join the three numbers below: 6, 1 and
        // 7601 give "6.1.7601".
        WriteNamedString(ps, QStringLiteral("OS.Version"), QString());
        WriteNamedInt64(ps, QStringLiteral("OS.MajorVersion"), 6);
        WriteNamedInt64(ps, QStringLiteral("OS.MinorVersion"), 1);
        WriteNamedInt64(ps, QStringLiteral("OS.BuildNumber"), 7601);
        // The set is closed before the commit, and the block then closes the file, since
        // ReadStorageInfo cannot open a file that is still held.
        set.reset();
        root.Commit();
    }
    TStorageInfoRecord back;
    ReadStorageInfo(file, back);
    EXPECT_EQ(back.OSVersion, "6.1.7601");
}

TEST(SIF, FileWithoutTheSetReadsEmpty)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    {
        TStructuredStorage root(nullptr, StgCreateDocfile(file, STGM_CREATE_READWRITE));
        // The returned storage belongs to the caller and is deleted at once; creating it is enough
        // to make a valid compound file that has no summary information.
        delete root.OpenSubStorage(QStringLiteral("Chrome"), STGM_OPEN_READWRITE, true);
        root.Commit();
    }
    // Starts from a filled record to show that the old values are cleared, not merely left unset.
    TStorageInfoRecord info = Filled();
    info.Machine = QStringLiteral("OLD");
    info.FileName = QStringLiteral("kept");
    ReadStorageInfo(file, info);
    EXPECT_EQ(info.SIFVersion, 0);
    EXPECT_TRUE(info.Machine.isEmpty());
    EXPECT_TRUE(info.LoggedUser.isEmpty());
    EXPECT_TRUE(info.Comment.isEmpty());
    EXPECT_TRUE(info.CSName.isEmpty());
    EXPECT_EQ(info.SessionID, 0u);
    EXPECT_EQ(info.EXEBits, 0);
    EXPECT_EQ(info.Timestamp, 0.0);
    // The fallback of the previous test with none of the three numbers present, so this field ends
    // as zeros and not as an empty text.
    EXPECT_EQ(info.OSVersion, "0.0.0");
    EXPECT_EQ(info.FileName, "kept");
}

TEST(SIF, NotACompoundFileLeavesTheRecord)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    TStorageInfoRecord info = Filled();
    // The file does not exist yet. That is no error for the reader, and unlike a compound file
    // without the set, it does not clear the record.
    ReadStorageInfo(file, info);
    EXPECT_EQ(info.Comment, "first scan");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text");
    f.close();
    ReadStorageInfo(file, info);
    EXPECT_EQ(info.Comment, "first scan");
    EXPECT_EQ(info.LoggedUser, UserName);
}

TEST(SIF, SecondWriteReplacesTheWholeSet)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    TStorageInfoRecord first = Filled();
    first.IP = QStringLiteral("192.168.0.9");
    WriteStorageInfo(file, first);
    // A property only the first set has, to see it go.
    {
        // Adds to the set already in the file, unlike WriteStorageInfo, which replaces it.
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
        std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, false));
        WriteNamedString(set->_IPropertyStorage(), QStringLiteral("Extra"), QStringLiteral("x"));
        set.reset();
        root.Commit();
    }
    TStorageInfoRecord second = Filled();
    second.Comment = QStringLiteral("second");
    WriteStorageInfo(file, second);
    TStorageInfoRecord back;
    ReadStorageInfo(file, back);
    EXPECT_EQ(back.Comment, "second");
    // Filled() has no IP, so the address of the first write must not show through.
    EXPECT_TRUE(back.IP.isEmpty());
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READ, false));
    EXPECT_TRUE(ReadNamedString(set->_IPropertyStorage(), QStringLiteral("Extra")).isEmpty());
    set.reset();
    // Exactly one property set, at the top level: a leftover one would add a comma, a nested one a
    // slash.
    EXPECT_EQ(OlefileSummary(file).value("sets"), "\x05SummaryInformation");
}

TEST(SIF, HeaderGoesBesideTheStreams)
{
    // The header joins an existing history file; a file of another kind is refused and kept.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    {
        TStructuredStorage root(nullptr, StgCreateDocfile(file, STGM_CREATE_READWRITE));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READWRITE, true));
        s->Write("abc", 3);
        s.reset();
        root.Commit();
    }
    WriteStorageInfo(file, Filled());
    {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READ, false));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->readAll(), "abc");
    }
    QFile::remove(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text");
    f.close();
    // The file can be opened but is no compound file, which raises EFOpenError; a file that cannot
    // be opened raises EPlatformError, as in OpenFailuresRaise.
    EXPECT_THROW(WriteStorageInfo(file, Filled()), EFOpenError);
    // Reading the text back proves that the refused write neither truncated nor replaced the file.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "text");
}

TEST(SIF, OpenFailuresRaise)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.qvd"));
    WriteStorageInfo(file, Filled());
    // Stays open to the end of the test, and even this read-only holder keeps out both the reader
    // and the writer below.
    TStructuredStorage holder(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    TStorageInfoRecord back;
    try {
        ReadStorageInfo(file, back);
        // Without this the test would pass if nothing were thrown. try and catch are used here
        // because the error code is checked too.
        ADD_FAILURE() << "read while held";
    } catch (const EPlatformError &e) {
        EXPECT_EQ(e.Code(), STG_E_SHAREVIOLATION);
    }
    EXPECT_THROW(WriteStorageInfo(file, Filled()), EPlatformError);
    // A different path, so the holder plays no part: the writer creates a missing file but not a
    // missing folder.
    EXPECT_THROW(WriteStorageInfo(dir.filePath(QStringLiteral("missing/h.qvd")), Filled()), EPlatformError);
}

namespace {
// The user-defined properties as an independent reader finds them: olefile gives the stream, the
// second section (FMTID_UserDefinedProperties) is walked by hand: its dictionary names the values.
QMap<QString, QString> UserDefinedByOlefile(const QString &AFile)
{
    const QString script = QStringLiteral(
        "import sys, struct, uuid, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "print('first=' + ','.join('%d:%s' % kv for kv in sorted(o.getproperties('\\x05DocumentSummaryInformation').items())))\n"
        "d = o.openstream('\\x05DocumentSummaryInformation').read()\n"
        "for i in range(struct.unpack_from('<I', d, 24)[0]):\n"
        "    fmtid = uuid.UUID(bytes_le=d[28 + 20 * i:44 + 20 * i])\n"
        "    if str(fmtid) != 'd5cdd505-2e9c-101b-9397-08002b2cf9ae':\n"
        "        continue\n"
        "    off = struct.unpack_from('<I', d, 44 + 20 * i)[0]\n"
        "    count = struct.unpack_from('<I', d, off + 4)[0]\n"
        "    at = {struct.unpack_from('<I', d, off + 8 + 8 * j)[0]: off + struct.unpack_from('<I', d, off + 12 + 8 * j)[0] for j in range(count)}\n"
        "    names, p = {}, at[0] + 4\n"
        "    for _ in range(struct.unpack_from('<I', d, at[0])[0]):\n"
        "        pid, n = struct.unpack_from('<II', d, p)\n"
        "        names[pid] = d[p + 8:p + 8 + 2 * n].decode('utf-16-le').rstrip('\\x00')\n"
        "        p += 8 + 2 * n + (-2 * n) % 4\n"
        "    for pid, name in names.items():\n"
        "        vt = struct.unpack_from('<H', d, at[pid])[0]\n"
        "        if vt == 31:\n"
        "            n = struct.unpack_from('<I', d, at[pid] + 4)[0]\n"
        "            v = d[at[pid] + 8:at[pid] + 8 + 2 * n].decode('utf-16-le').rstrip('\\x00')\n"
        "        else:\n"
        "            v = str(struct.unpack_from('<q', d, at[pid] + 4)[0])\n"
        "        print(name + '=' + v)\n");
    return NameValues(script, AFile);
}
} // namespace

// How the streams were written goes into the user-defined section, which a reader of the summary
// alone never sees; it reads back, and olefile finds the same values there.
TEST(SIF, ConventionInTheUserDefinedSection)
{
    ScopedTimeZone tz("Europe/Berlin");
    const ScopedEnv codePage("NEVARO_CODEPAGE", "CP1251");
    QTemporaryDir dir;
    for (const bool local : {true, false}) {
        const QString file = dir.filePath(local ? QStringLiteral("local.qvd") : QStringLiteral("utc.qvd"));
        TStorageInfoRecord info = Filled();
        SetWritingConvention(info, local);
        WriteStorageInfo(file, info);
        TStorageInfoRecord back;
        ReadStorageInfo(file, back);
        EXPECT_EQ(back.TimeZone, "Europe/Berlin");
        EXPECT_TRUE(back.ZoneOffset == 60 || back.ZoneOffset == 120) << back.ZoneOffset;
        EXPECT_EQ(back.TimeKind, local ? "local" : "utc");
        EXPECT_EQ(back.CodePage, "CP1251");
        EXPECT_EQ(back.Comment, "first scan") << "the summary as before";
        const QMap<QString, QString> seen = UserDefinedByOlefile(file);
        EXPECT_EQ(seen.value("first"), "1:1200") << "the document summary itself is empty";
        EXPECT_EQ(seen.value("Nevaro.TimeZone"), "Europe/Berlin");
        EXPECT_EQ(seen.value("Nevaro.TimeZoneOffset"), QString::number(back.ZoneOffset));
        EXPECT_EQ(seen.value("Nevaro.Times"), local ? "local" : "utc");
        EXPECT_EQ(seen.value("Nevaro.CodePage"), "CP1251");
    }
}

TEST(SIF, FileThatDoesNotSayReadsAsWrittenHere)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.qvd"));
    WriteStorageInfo(file, Filled());
    TStorageInfoRecord back;
    back.TimeKind = QStringLiteral("utc");
    ReadStorageInfo(file, back);
    EXPECT_TRUE(back.TimeKind.isEmpty());
    EXPECT_TRUE(back.TimeZone.isEmpty());
    EXPECT_TRUE(back.CodePage.isEmpty());
    EXPECT_EQ(OlefileSummary(file).value("sets"), QString(QChar(5)) + QStringLiteral("SummaryInformation"));
}
