#pragma once
#include "model/TimeKind.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "readers/common/HomePlaces.h"
#include <QString>

struct sqlite3;

// What the Chromium-family and Mozilla-family readers share: one SQLite history database read
// with one query whose five columns are, in order, an id, the address, the title, the visit count
// and the visit time; through a working copy, or in place when it is quiet (TQuietSource) and the
// query is read in ranges.
class TQVT_SQLiteReader : public TQVT_Browser {
public:
    // The SQLite library handed to LoadSQLiteLibrary at each refresh; SQLite is linked here, so
    // the setting is kept and has no effect.
    QString SQLITEDLL() const { return FSQLITEDLL; }
    void SetSQLITEDLL(const QString &AValue) { FSQLITEDLL = AValue; }

    // Whether the working copy that an older version left beside a source ("<name>.bak", see
    // TWorkingCopy::RemoveOldBackup) is removed before the source is read. ScanFiles turns it on
    // for this user's own browsers and off for a folder it is given, whose files are being
    // examined and must stay untouched.
    bool RemovesOldCopies() const { return FRemovesOldCopies; }
    void SetRemovesOldCopies(bool AValue) { FRemovesOldCopies = AValue; }

    // The home whose standard places ScanFiles reads when it is given no folder: this user's, or
    // one being examined (whose files are then only read, as those of a given folder).
    const THome &Home() const { return FHome; }
    void SetHome(const THome &AHome) { FHome = AHome; }

protected:
    using TTimeConversion = TDateTime (*)(bool AToLocal, int64_t AValue);

    // The query of a family and how its rows are read.
    struct THistoryQuery {
        const char *Sql;
        TTimeConversion TimeConversion;  // the fifth column to TDateTime
        TTimeSource TimeSource;          // what kind of time that gives
        bool CatchOpenErrors;            // failures of opening and preparing stay inside
        bool MapCopy;                    // read the copy memory-mapped (pays for queries that seek at random)
        // The same rows from one table for the rowids ?1 to ?2, in rowid order, where Sql scans
        // that table whole and sorts by the fifth column alone, descending: the ranges are read
        // on several threads and put in the query's order here. Null: Sql is read as it is.
        const char *RangeSql = nullptr;
        const char *RangeTable = nullptr;  // the table RangeSql reads
    };

    TQVT_SQLiteReader(QObject *AOwner, TBrowserID AID, const THistoryQuery &AQuery);

    // Reads one database: no copy and no records while the library is not loaded; a database that
    // does not open or lacks the query's tables gives no records.
    // Every record read carries AProfile.
    void ReadHistoryDatabase(const QString &AFilename, const QString &AProfile = QString());
    const THistoryQuery &Query() const { return FQuery; }
    void SetQuery(const THistoryQuery &AQuery) { FQuery = AQuery; }

    // Opens the working file. A working copy is opened for reading and writing (SQLite may have to
    // apply its journal); a source read in place is opened read-only and immutable, so that nothing
    // is ever written to it or beside it. The handle is returned even when the open failed.
    virtual sqlite3 *OpenDatabase(const QString &AFilename, bool AInPlace);

    // The reader's standard places in its home: ALinuxPlaces, or the macOS ones.
    QStringList HomePlaces(std::span<const TPlace> ALinuxPlaces) const
    {
        return HomePlacePaths(FHome, BrowserID(), ALinuxPlaces);
    }

    QString FSQLITEDLL;
    bool FRemovesOldCopies = true;
    THome FHome;

private:
    // Opens AWorkingFile (AFilename or its copy) and adds the query's rows, the failures reported
    // as AFilename's. A trial reports nothing and adds records only when it reads the query in
    // ranges: false when it did not, or anything failed.
    bool ReadFile(const QString &AFilename, const QString &AWorkingFile, bool AInPlace, const QString &AProfile, bool ATrial);
    // The rows of RangeSql in the query's order, added; false, with nothing added, when the
    // query's plan is not the one that order stands for or any part could not be read as planned.
    bool ReadInRanges(sqlite3 *ADatabase, const QString &AWorkingFile, bool AInPlace, const QString &AProfile);

    THistoryQuery FQuery;
};
