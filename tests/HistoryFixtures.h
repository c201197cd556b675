#pragma once
// Helpers for the reader tests: history databases built with today's browser schemas, files,
// environment and the sqlite3 command as the independent reader.
#include "model/Zentu.QVT.Lib.Browser.h"
#include "support/Timestamps.h"
#include "tests/TestSupport.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

// QString in test failure messages as text.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const TCompactText &AText, std::ostream *AOut)
{
    *AOut << '"' << std::string(AText.Utf8Data(), size_t(AText.Utf8Size())) << '"';
}

namespace fixtures {

// A history.dat as Firefox writes it: its first line, the line that opens the column dictionary,
// the dictionary, then ABody (atom dictionaries, the table and its rows).
inline QByteArray MorkFile(const QByteArray &ABody)
{
    return "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n"
           "< <(a=c)> // (f=iso-8859-1)\n"
           "  (B8=Typed)(B9=LastPageVisited)(BA=ByteOrder)(80=ns:history:db:row:scope:history:all)\n"
           "  (81=ns:history:db:table:kind:history)(82=URL)(83=Referrer)(84=LastVisitDate)\n"
           "  (85=FirstVisitDate)(86=VisitCount)(87=Name)(88=Hostname)(89=Hidden)>\n\n" +
           ABody;
}


// A home folder of its own: HOME points at it, the XDG and Chrome variables are unset.
class ScopedHome {
public:
    ScopedHome()
        : FHome("HOME", FDir.path().toUtf8()), FXdg("XDG_CONFIG_HOME", QByteArray()),
          FChrome("CHROME_CONFIG_HOME", QByteArray())
    {
    }
    QString Path(const QString &ARelative = QString()) const
    {
        return ARelative.isEmpty() ? FDir.path() : FDir.path() + QLatin1Char('/') + ARelative;
    }
private:
    QTemporaryDir FDir;
    ScopedEnv FHome, FXdg, FChrome;
};

// A work folder for one reader: a profile folder that holds the source database (at
// ASourceInProfile below it), and a temporary folder for the reader's copies.
class ReaderWork {
public:
    explicit ReaderWork(const QString &ASourceInProfile) : FSourceInProfile(ASourceInProfile) {}
    QString Source() const { return Dir.path() + QStringLiteral("/profile/") + FSourceInProfile; }
    QString Profile() const { return QFileInfo(Source()).path(); }
    QString Temp() const
    {
        const QString t = Dir.path() + QStringLiteral("/temp");
        QDir().mkpath(t);
        return t;
    }
    QTemporaryDir Dir;
private:
    QString FSourceInProfile;
};

// Sets the modification time of APath ASeconds back: a database left alone that long.
inline void SetModifiedAgo(const QString &APath, int ASeconds)
{
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) << APath.toStdString();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ASeconds), QFileDevice::FileModificationTime));
}

// A reader set to keep UTC times, copy into the work's Temp and read AFiles.
inline void Prepare(TQVT_Browser &AReader, const ReaderWork &AWork, const QStringList &AFiles)
{
    AReader.SetConvertTimeToLocal(false);
    AReader.SetTemp(AWork.Temp());
    AReader.SetFiles(AFiles);
}

inline void Exec(sqlite3 *ADb, const char *ASql)
{
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(ADb, ASql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << ASql;
}

// A database connection for building test files; closed with the object.
class TestDb {
public:
    explicit TestDb(const QString &APath)
    {
        QDir().mkpath(QFileInfo(APath).path());
        EXPECT_EQ(sqlite3_open(APath.toUtf8().constData(), &FDb), SQLITE_OK);
    }
    ~TestDb() { Close(); }
    void Close()
    {
        if (FDb)
            sqlite3_close(FDb);
        FDb = nullptr;
    }
    void Exec(const char *ASql) { fixtures::Exec(FDb, ASql); }
    void Exec(const QString &ASql) { fixtures::Exec(FDb, ASql.toUtf8().constData()); }
    sqlite3 *Handle() const { return FDb; }
private:
    sqlite3 *FDb = nullptr;
};

// The table urls as today's Chrome creates it.
constexpr const char *kChromeSchema =
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
    "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
    "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
    "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);"
    "CREATE INDEX urls_url_index ON urls (url);"
    "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,"
    "from_visit INTEGER,external_referrer_url TEXT,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,"
    "visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL,"
    "opener_visit INTEGER,originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit INTEGER,"
    "originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,"
    "consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL,visited_link_id INTEGER DEFAULT 0 NOT NULL,"
    "app_id TEXT);";

// moz_places and moz_historyvisits as today's Firefox creates them.
constexpr const char *kFirefoxSchema =
    "CREATE TABLE moz_origins ( id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, "
    "frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, "
    "recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host) );"
    "CREATE TABLE moz_places (   id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, "
    "visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, "
    "frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, "
    "foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, "
    "preview_image_url TEXT, site_name TEXT, origin_id INTEGER REFERENCES moz_origins(id), "
    "recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE moz_historyvisits (  id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, "
    "visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, "
    "triggeringPlaceId INTEGER);"
    "CREATE INDEX moz_historyvisits_placedateindex ON moz_historyvisits (place_id, visit_date);"
    "CREATE INDEX moz_historyvisits_dateindex ON moz_historyvisits (visit_date);";

constexpr const char *kChromeQuery =
    "select id,url,title,visit_count,last_visit_time from urls order by last_visit_time desc";
constexpr const char *kFirefoxQuery =
    "SELECT moz_historyvisits.id, url, title, visit_count, visit_date FROM moz_places, moz_historyvisits "
    "WHERE moz_places.id = moz_historyvisits.place_id order by visit_date desc";

inline QString Sql(const QString &AText)
{
    QString t = AText;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// One row the sqlite3 command returned, the five columns of the readers' queries.
struct SqliteRow {
    QString ID, URL, Title;
    qint64 VisitCount = 0, Time = 0;
};

// Runs AQuery with the sqlite3 command (JSON output) on a read-only database. The rows are keyed
// by their first column.
// AImmutable for files nobody may touch (the shared fixtures): SQLite then takes no locks either.
inline QMap<QString, SqliteRow> Sqlite3Rows(const QString &ADatabase, const char *AQuery, bool AImmutable = false)
{
    QMap<QString, SqliteRow> rows;
    QString out, err;
    const QString uri = QStringLiteral("file:%1?%2").arg(ADatabase, AImmutable ? QStringLiteral("immutable=1") : QStringLiteral("mode=ro"));
    const int rc = RunProgram(QStringLiteral("sqlite3"), {QStringLiteral("-json"), uri, QString::fromUtf8(AQuery)},
                              &out, &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    const QJsonArray array = QJsonDocument::fromJson(out.toUtf8()).array();
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        auto field = [&](const char *AName) { return o.value(QLatin1String(AName)); };
        SqliteRow row;
        const QJsonValue id = o.contains(QLatin1String("id")) ? field("id") : QJsonValue();
        row.ID = QString::number(id.toInteger());
        row.URL = field("url").toString();
        row.Title = field("title").toString();
        row.VisitCount = field("visit_count").toInteger();
        row.Time = o.contains(QLatin1String("last_visit_time")) ? field("last_visit_time").toInteger()
                                                                : field("visit_date").toInteger();
        rows.insert(row.ID, row);
    }
    return rows;
}

inline bool HaveSqlite3Command()
{
    return !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty();
}

// The records must be the rows, field by field, and in ascending order of their visit.
inline void ExpectRecordsMatchRows(const TQVT_Browser &AReader, const QMap<QString, SqliteRow> &ARows,
                                   TDateTime (*AConvert)(bool, int64_t))
{
    ASSERT_EQ(AReader.RecordCount(), ARows.size());
    for (int i = 0; i < AReader.RecordCount(); ++i) {
        const TURLRecord &r = AReader.RecordAt(i);
        ASSERT_TRUE(ARows.contains(r._ID)) << r._ID.ToString().toStdString();
        const SqliteRow &row = ARows[r._ID];
        EXPECT_EQ(r.URL, row.URL) << r._ID.ToString().toStdString();
        EXPECT_EQ(r.Title, row.Title) << r._ID.ToString().toStdString();
        EXPECT_EQ(r.VisitCount, uint32_t(row.VisitCount)) << r._ID.ToString().toStdString();
        EXPECT_EQ(r.LastVisited, AConvert(false, row.Time)) << r._ID.ToString().toStdString();
        EXPECT_EQ(r.FirstVisited, 0.0);
        EXPECT_EQ(r._Tag, 0);
        EXPECT_EQ(r.Browser, AReader.BrowserID());
        if (i > 0) {
            EXPECT_LE(AReader.RecordAt(i - 1).LastVisited, r.LastVisited);
        }
    }
}

// A TDateTime from a calendar date and clock time (UTC), days before 1899-12-30 included.
inline TDateTime Dt(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0, int AMs = 0)
{
    TDateTime r = 0;
    EXPECT_TRUE(TryEncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, AMs, r));
    return r;
}

} // namespace fixtures
