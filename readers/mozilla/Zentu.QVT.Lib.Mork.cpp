#include "readers/mozilla/Zentu.QVT.Lib.Mork.h"
#include "model/RecordInstant.h"
#include "model/TimeKind.h"
#include "platform/Logging.h"
#include "readers/common/ReadFailures.h"
#include "platform/TimeZone.h"
#include "readers/common/BrowserPlaces.h"
#include "readers/mozilla/ProfilesIni.h"
#include "readers/common/WorkingCopy.h"
#include "support/FileHelpers.h"
#include "support/InputLimits.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <cmath>
#include <algorithm>
#include <cstdlib>

namespace {
const QLatin1String kFirstLineMarker("<!-- <mdb:mork:z v=\"1.4\"/>");
const QLatin1String kUndefinedAtom("!!!! ERROR !!!!");
// The column ids of Firefox's history table, fixed by the dictionary Firefox writes.
const QLatin1String kColumnURL("82");
const QLatin1String kColumnLastVisitDate("84");
const QLatin1String kColumnFirstVisitDate("85");
const QLatin1String kColumnVisitCount("86");
const QLatin1String kColumnName("87");
// Named in the column dictionary, under an id that differs between files.
const QLatin1String kNameTitle("Name");
const QLatin1String kNameByteOrder("ByteOrder");
const QLatin1String kBigEndian("BE");

// Blanks and control characters, as the system's trimming removes them.
QStringView Trim(QStringView AText)
{
    qsizetype start = 0, end = AText.size();
    while (start < end && AText[start].unicode() <= 0x20)
        ++start;
    while (end > start && AText[end - 1].unicode() <= 0x20)
        --end;
    return AText.mid(start, end - start);
}

// Lines end at CR LF, LF or CR.
class TLineReader {
public:
    explicit TLineReader(const QString &AText) : FText(AText) {}
    bool AtEnd() const { return FPos >= FText.size(); }
    QStringView Next()
    {
        const qsizetype start = FPos;
        qsizetype end = start;
        while (end < FText.size() && FText[end] != QLatin1Char('\r') && FText[end] != QLatin1Char('\n'))
            ++end;
        FPos = end + 1;
        if (end < FText.size() && FText[end] == QLatin1Char('\r') && FPos < FText.size() &&
            FText[FPos] == QLatin1Char('\n'))
            ++FPos;
        return QStringView(FText).mid(start, end - start);
    }
private:
    const QString &FText;
    qsizetype FPos = 0;
};

// PRTime (microseconds since 1970 UTC) as decimal text: every non-digit is dropped. False when no
// digit remains (the field is then left alone); a number beyond 64 bits is no time.
bool MorkDate(const QString &AText, bool AToLocal, TDateTime &ADate, int16_t &AOffset)
{
    QByteArray digits;
    for (QChar c : AText)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(char(c.unicode()));
    if (digits.isEmpty())
        return false;
    bool ok = false;
    const qlonglong microseconds = digits.toLongLong(&ok);
    ADate = StoreUtcTime(ok && microseconds != 0 ? MicrosecondsToDateTime(false, microseconds) : 0, AToLocal, AOffset);
    return true;
}

// The title cell: UTF-16 in the byte order of the machine that wrote the file, its bytes that are
// not printable written as $XX. A value without any such escape is taken as it stands.
QString MorkTitle(const QString &AValue, bool ABigEndian)
{
    if (!AValue.contains(QLatin1Char('$')))
        return AValue;
    auto hex = [](QChar AChar) {
        const char16_t c = AChar.unicode();
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    QByteArray bytes;
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue[i];
        if (c == QLatin1Char('$') && i + 2 < AValue.size() && hex(AValue[i + 1]) >= 0 && hex(AValue[i + 2]) >= 0) {
            bytes.append(char(hex(AValue[i + 1]) << 4 | hex(AValue[i + 2])));
            i += 2;
        } else if (c.unicode() < 0x100) {
            bytes.append(char(c.unicode()));
        } else {
            return AValue;
        }
    }
    if (bytes.size() % 2 != 0)
        return AValue;
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        const char16_t unit = ABigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

struct TColumn {
    QString ID;
    QString Value;
    QString Name; // as the column dictionary names it
};
} // namespace

TQVT_Mork::TQVT_Mork(QObject *AOwner) : TQVT_Browser(AOwner)
{
    SetBrowserID(bidFirefox);
}

void TQVT_Mork::ScanFiles()
{
    ScanFiles(QString());
}

void TQVT_Mork::ScanFiles(const QString &ABase)
{
    if (!LiveData())
        return;
    FFiles.clear();
    FProfiles.clear();
    const QString fileName = QStringLiteral("history.dat");
    auto addProfiles = [&](const QString &AIniFile, TProfileLayout ALayout) {
        if (!QFileInfo(AIniFile).isFile()) {
            if (!ABase.isEmpty())
                logging::Skipped(lcReaders, AIniFile, QStringLiteral("not found: no Firefox profiles here"));
            return;
        }
        const QStringList files = ProfileFiles(AIniFile, fileName, ALayout, &FProfiles);
        FFiles += FHome.Examined() ? FilesInsideFolder(files, FHome.Folder) : files;
    };
    if (!ABase.isEmpty()) {
        addProfiles(ResolveWindowsPath(ABase, QStringLiteral("Mozilla/Firefox/profiles.ini")),
                    TProfileLayout::WindowsRelative);
        return;
    }
    for (const QString &place : HomePlacePaths(FHome, bidFirefox, FirefoxProfileFolders()))
        addProfiles(place + QStringLiteral("/profiles.ini"), TProfileLayout::Linux);
}

void TQVT_Mork::LoadFromFile(const QString &AFilename)
{
    // Each line of the text is one entry, as a string list takes a text.
    QString text = AFilename;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    FFiles = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    RefreshData();
}

void TQVT_Mork::RefreshData()
{
    const QStringList files = FFiles;
    for (const QString &file : files)
        ParseMorkFile(file);
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}

void TQVT_Mork::ParseMorkFile(const QString &AFilename)
{
    // Only regular files: a FIFO would block the open. The whole text is held several times
    // over while it is parsed, so a file above the limit gives no records, as a damaged one does
    // (and is not copied either).
    const QFileInfo info(AFilename);
    if (!info.isFile()) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("not a regular file"));
        return;
    }
    if (info.size() > kMaxMorkFileSize) {
        // There, but not read: a source that could not be read, not one that holds nothing.
        ReportReadFailure(BrowserID(), AFilename,
                          QStringLiteral("not read (%1 bytes, more than %2)").arg(info.size()).arg(kMaxMorkFileSize));
        return;
    }
    QFile file(AFilename);
    TWorkingCopy copy;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable in place: a copy in a private folder, removed when the parse is over.
        const QString why = file.errorString();
        if (!copy.Make(AFilename, FTemp, QString())) {
            ReportReadFailure(BrowserID(), AFilename, QStringLiteral("cannot be opened (%1) nor copied").arg(why));
            return;
        }
        file.setFileName(copy.FileName());
        if (!file.open(QIODevice::ReadOnly)) {
            ReportReadFailure(BrowserID(), AFilename, QStringLiteral("its copy cannot be opened (%1)").arg(file.errorString()));
            return;
        }
    }
    const QByteArray data = file.readAll();
    file.close();
    if (data.isEmpty()) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("empty"));
        return;
    }
    ParseText(AnsiToWide(data, CP_ACP), AFilename);
}

namespace {
// Text phase: every line from the third on, trimmed, joined; a line that ends in "\" continues on
// the next without it. False when the first line is not Mork's.
bool JoinedText(const QString &AFileText, QString &AText)
{
    TLineReader reader(AFileText);
    const QStringView first = Trim(reader.Next());
    if (first.isEmpty() || !first.contains(kFirstLineMarker) || reader.AtEnd())
        return false;
    reader.Next();
    AText.reserve(AFileText.size());
    while (!reader.AtEnd()) {
        AText += Trim(reader.Next());
        if (AText.endsWith(QLatin1Char('\\')))
            AText.chop(1);
    }
    return true;
}

// Column phase: "(id=name)" entries up to ">"; anything else between entries ends the parse.
// Gives the position after the ">", or -1.
qsizetype ReadColumns(const QString &AText, QList<TColumn> &AColumns)
{
    const QChar *p = AText.constData();
    const qsizetype size = AText.size();
    enum { C0, C1, C2 } state = C0;
    QString id, value;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = p[i];
        switch (state) {
        case C0:
            if (c == QLatin1Char('('))
                state = C1;
            else if (c == QLatin1Char('>'))
                return i + 1;
            else
                return -1;
            break;
        case C1:
            if (c == QLatin1Char('='))
                state = C2;
            else
                id += c;
            break;
        case C2:
            if (c == QLatin1Char(')')) {
                AColumns.append({id, QString(), value});
                id.clear();
                value.clear();
                state = C0;
            } else {
                value += c;
            }
            break;
        }
    }
    return -1;
}

// The id of the column the dictionary names AName, the newest naming first; AFallback when none does.
QString ColumnNamed(const QList<TColumn> &AColumns, QLatin1String AName, QLatin1String AFallback)
{
    for (qsizetype k = AColumns.size() - 1; k >= 0; --k)
        if (AColumns[k].Name == AName)
            return AColumns[k].ID;
    return AFallback;
}

// How the rows are read: the reader's setting and what the file says of itself.
struct TRowRules {
    bool ToLocal = true;
    TTimeKind TimeKind = TTimeKind::Local;
    QString TitleColumn;
    QString ByteOrderColumn;
    bool BigEndian = false;
};

// A row's record from the values its cells left in the columns; the newest column of an id wins.
TURLRecord RowToRecord(const QList<TColumn> &AColumns, const QString &ARowID, const TRowRules &ARules)
{
    TURLRecord record;
    record._ID = ARowID;
    record._TimeKind = ARules.TimeKind;
    bool titled = false;
    for (qsizetype k = AColumns.size() - 1; k >= 0; --k) {
        const TColumn &column = AColumns[k];
        if (column.ID == ARules.TitleColumn) {
            if (!titled)
                record.Title = MorkTitle(column.Value, ARules.BigEndian);
            titled = true;
        } else if (column.ID == kColumnURL) {
            record.URL = column.Value;
        } else if (column.ID == kColumnLastVisitDate) {
            MorkDate(column.Value, ARules.ToLocal, record.LastVisited, record._LastOffset);
        } else if (column.ID == kColumnFirstVisitDate) {
            MorkDate(column.Value, ARules.ToLocal, record.FirstVisited, record._FirstOffset);
        } else if (column.ID == kColumnVisitCount) {
            bool ok = false;
            const int count = column.Value.toInt(&ok);
            record.VisitCount = static_cast<uint32_t>(ok ? count : 0);
        }
    }
    return record;
}

// Body phase: atom dictionaries "<(id=value)...>" and rows "[id(^column=value)(^column^atom)...]".
// The newest definition of an atom wins, so a hash that overwrites stands in for a list searched
// from its newest entry.
// AFilename only names the file in skip lines.
void ParseBody(const QString &AText, qsizetype AStart, QList<TColumn> &AColumns, TQVT_Browser &AList,
               const QString &AFilename, const QString &AProfile)
{
    const bool verbose = lcReaders().isDebugEnabled();
    const QChar *p = AText.constData();
    const qsizetype size = AText.size();
    QHash<QString, QString> atoms;
    enum { B0, B1, B2, B3, R0, R1, R2, R3, R4 } state = B0;
    QString id, value, rowID, columnID;
    int cellCount = 0;
    TRowRules rules;
    rules.ToLocal = AList.ConvertTimeToLocal();
    rules.TimeKind = TimeKindOf(TTimeSource::Mork, rules.ToLocal);
    rules.TitleColumn = ColumnNamed(AColumns, kNameTitle, kColumnName);
    rules.ByteOrderColumn = ColumnNamed(AColumns, kNameByteOrder, QLatin1String());

    auto findColumn = [&AColumns](const QString &AID) -> TColumn * {
        for (qsizetype k = AColumns.size() - 1; k >= 0; --k)
            if (AColumns[k].ID == AID)
                return &AColumns[k];
        return nullptr;
    };
    // One character of an atom's or a cell's value at i: true at the ")" that ends it; a backslash
    // takes the next character as it stands.
    qsizetype i = AStart;
    auto valueEnds = [&](QChar c) {
        if (c == QLatin1Char(')'))
            return true;
        if (c == QLatin1Char('\\')) {
            if (++i < size)
                value += p[i];
        } else {
            value += c;
        }
        return false;
    };

    for (; i < size; ++i) {
        const QChar c = p[i];
        switch (state) {
        case B0:
            if (c == QLatin1Char('<'))
                state = B1;
            else if (c == QLatin1Char('['))
                state = R0;
            break;
        case B1:
            if (c == QLatin1Char('('))
                state = B2;
            else if (c == QLatin1Char('>'))
                state = B0;
            break;
        case B2:
            if (c == QLatin1Char('='))
                state = B3;
            else
                id += c;
            break;
        case B3:
            if (valueEnds(c)) {
                atoms.insert(id, value);
                id.clear();
                value.clear();
                state = B1;
            }
            break;
        case R0:
            if (c == QLatin1Char('(')) {
                state = R1;
            } else if (c == QLatin1Char(']')) {
                if (cellCount > 1) {
                    TURLRecord record = RowToRecord(AColumns, rowID, rules);
                    record.Profile = AProfile;
                    AList.AddRecord(record);
                }
                else if (verbose)
                    logging::Skipped(lcReaders, AFilename,
                                     QStringLiteral("row '%1' skipped: %2 cell(s), a record needs two").arg(rowID).arg(cellCount));
                rowID.clear();
                cellCount = 0;
                for (TColumn &column : AColumns)
                    column.Value.clear();
                state = B0;
            } else if (c != QLatin1Char('-')) {
                rowID += c;
            }
            break;
        case R1:
            if (c != QLatin1Char('^')) {
                ReportReadFailure(AList.BrowserID(), AFilename,
                                  QStringLiteral("reading stopped in row '%1': a cell that does not start with '^'").arg(rowID));
                return;
            }
            state = R2;
            break;
        case R2:
            if (c == QLatin1Char('='))
                state = R3;
            else if (c == QLatin1Char('^'))
                state = R4;
            else
                columnID += c;
            break;
        case R3:
        case R4:
            if (valueEnds(c)) {
                ++cellCount;
                if (state == R4) {
                    const auto atom = atoms.constFind(value);
                    value = atom == atoms.constEnd() ? QString(kUndefinedAtom) : atom.value();
                }
                if (TColumn *column = findColumn(columnID))
                    column->Value = value;
                // The byte order of the titles, in the file's meta row, before the rows it rules.
                if (!rules.ByteOrderColumn.isEmpty() && columnID == rules.ByteOrderColumn)
                    rules.BigEndian = value == kBigEndian;
                columnID.clear();
                value.clear();
                state = R0;
            }
            break;
        }
    }
}
} // namespace

// The phases of the format as Firefox writes it: text, columns, body.
void TQVT_Mork::ParseText(const QString &AFileText, const QString &AFilename)
{
    QString text;
    if (!JoinedText(AFileText, text)) {
        logging::Skipped(lcReaders, AFilename,
                         QStringLiteral("not a Mork history (its first line is not %1 followed by more lines)").arg(kFirstLineMarker));
        return;
    }
    QList<TColumn> columns;  // in file order; the newest is searched first
    const qsizetype body = ReadColumns(text, columns);
    if (body < 0) {
        logging::Skipped(lcReaders, AFilename,
                         QStringLiteral("not a Mork history (its column dictionary is broken after %1 columns)").arg(columns.size()));
        return;
    }
    ParseBody(text, body, columns, *this, AFilename, FProfiles.value(AFilename));
}
