#include "tests/HistoryFixtures.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// nevaro-cli read --format jsonl: the "datetime" is the true UTC instant of the visit for every
// reader, whatever kind of time the reader keeps (local or UTC), in any
// zone and with or without --utc; "last_visited" stays the time as the record holds it.
namespace {
struct TimeCase {
    const char *Kind;
    const char *File;        // a fixture, or "mork" for the history.dat the test writes
    const char *Zone;
    bool Utc;
    const char *LastVisited; // the first record's time as held
    const char *Datetime;    // its instant
};

// The first record of each file, worked out by hand:
// - Safari, binary and XML: 394993453.2 s after 2001-01-01 UTC = 2013-07-08 16:24:13.200 UTC,
//   local only without --utc (Berlin in July +2: 18:24:13.200);
// - Mork: PRTime 1183456789000000 = 2007-07-03 09:59:49 UTC, local only without --utc (New York
//   in July -4: 05:59:49, Berlin +2: 11:59:49);
// - Chrome: 2011-04-07 12:03:11 UTC (Berlin in April +2: 14:03:11);
// - old Opera: 2013-11-11 22:45:18 UTC (Kolkata +5:30: 2013-11-12 04:15:18);
// - Firefox places: 2011-07-01 11:16:21.371 UTC (New York in July -4: 07:16:21.371);
// - index.dat: 2015-08-25 11:05:18.512 UTC (Sydney in August +10: 21:05:18.512).
const TimeCase kTimeCases[] = {
    {"safari", "safari/History.plist", "Europe/Berlin", true, "2013-07-08 16:24:13.200", "2013-07-08T16:24:13.200Z"},
    {"safari", "safari/History.plist", "Europe/Berlin", false, "2013-07-08 18:24:13.200", "2013-07-08T16:24:13.200Z"},
    {"safari", "safari/History.plist", "America/New_York", true, "2013-07-08 16:24:13.200", "2013-07-08T16:24:13.200Z"},
    {"safari", "safari/History-xml.plist", "Europe/Berlin", true, "2013-07-08 16:24:13.200", "2013-07-08T16:24:13.200Z"},
    {"safari", "safari/History-xml.plist", "Europe/Berlin", false, "2013-07-08 18:24:13.200", "2013-07-08T16:24:13.200Z"},
    {"mork", "mork", "America/New_York", false, "2007-07-03 05:59:49.000", "2007-07-03T09:59:49.000Z"},
    {"mork", "mork", "America/New_York", true, "2007-07-03 09:59:49.000", "2007-07-03T09:59:49.000Z"},
    {"mork", "mork", "Europe/Berlin", false, "2007-07-03 11:59:49.000", "2007-07-03T09:59:49.000Z"},
    {"mork", "mork", "Australia/Sydney", true, "2007-07-03 09:59:49.000", "2007-07-03T09:59:49.000Z"},
    {"chrome", "chrome/History", "Europe/Berlin", true, "2011-04-07 12:03:11.000", "2011-04-07T12:03:11.000Z"},
    {"chrome", "chrome/History", "Europe/Berlin", false, "2011-04-07 14:03:11.000", "2011-04-07T12:03:11.000Z"},
    {"opera", "opera/global_history.dat", "Asia/Kolkata", true, "2013-11-11 22:45:18.000", "2013-11-11T22:45:18.000Z"},
    {"opera", "opera/global_history.dat", "Asia/Kolkata", false, "2013-11-12 04:15:18.000", "2013-11-11T22:45:18.000Z"},
    {"firefox", "firefox/places.sqlite", "America/New_York", true, "2011-07-01 11:16:21.371", "2011-07-01T11:16:21.371Z"},
    {"firefox", "firefox/places.sqlite", "America/New_York", false, "2011-07-01 07:16:21.371", "2011-07-01T11:16:21.371Z"},
    {"indexdat", "msie/index.dat", "Australia/Sydney", true, "2015-08-25 11:05:18.512", "2015-08-25T11:05:18.512Z"},
    {"indexdat", "msie/index.dat", "Australia/Sydney", false, "2015-08-25 21:05:18.512", "2015-08-25T11:05:18.512Z"},
};

TEST(ListingTimes, DatetimeIsTheInstantForEveryReaderZoneAndSetting)
{
    QTemporaryDir dir;
    const QString mork = dir.filePath(QStringLiteral("history.dat"));
    fixtures::WriteFile(mork, fixtures::MorkFile("<(B1=https://www.mozilla.org/)>\n"
                                                 "{1:^80 {(k^81:c)(s=9)}\n"
                                                 "  [-A8(^82^B1)(^84=1183456789000000)(^86=3)]}\n"));
    for (const TimeCase &c : kTimeCases) {
        const std::string name = std::string(c.Kind) + " " + c.File + " " + c.Zone + (c.Utc ? " --utc" : "");
        const QString file = QLatin1String(c.File) == QLatin1String("mork") ? mork : FixturePath(QString::fromLatin1(c.File));
        if (file.isEmpty()) {
            std::cout << "skipped, fixture absent: " << name << '\n';
            continue;
        }
        QStringList args{QStringLiteral("read"), QString::fromLatin1(c.Kind), file, QStringLiteral("--format"), QStringLiteral("jsonl")};
        if (c.Utc)
            args << QStringLiteral("--utc");
        const ProgramRun run = RunWith(CliPath(), args, {{QStringLiteral("TZ"), QString::fromLatin1(c.Zone)}});
        ASSERT_EQ(run.Status, 0) << name << run.Err.toStdString();
        const QJsonObject first = QJsonDocument::fromJson(run.Out.section(QLatin1Char('\n'), 0, 0).toUtf8()).object();
        EXPECT_EQ(first.value(QStringLiteral("last_visited")).toString(), QLatin1String(c.LastVisited)) << name;
        EXPECT_EQ(first.value(QStringLiteral("datetime")).toString(), QLatin1String(c.Datetime)) << name;
    }
}
} // namespace

namespace {
// Chromium time: microseconds since 1601-01-01 UTC; 2026-10-25 00:00 UTC is 13,437,360,000 s on.
constexpr int64_t kChrome20261025 = 13437360000LL * 1000000;

// A Chrome History of visits at the given seconds after 2026-10-25 00:00 UTC, one page each.
void WriteChromeHistory(const QString &APath, const std::vector<int64_t> &ASeconds)
{
    fixtures::TestDb db(APath);
    db.Exec(fixtures::kChromeSchema);
    for (size_t i = 0; i < ASeconds.size(); ++i) {
        const int64_t t = kChrome20261025 + ASeconds[i] * 1000000;
        db.Exec(QStringLiteral("INSERT INTO urls(id,url,title,visit_count,last_visit_time) VALUES(%1,'https://e/%1','',1,%2);"
                               "INSERT INTO visits(id,url,visit_time) VALUES(%1,%1,%2)")
                    .arg(i + 1)
                    .arg(t));
    }
}

// Visits at 2026-10-25 00:30:01, 01:10:00 and 01:30:01 UTC: in Berlin 02:30:01 summer time, then
// (clocks back at 01:00 UTC) 02:10:00 and 02:30:01 winter time, one wall-clock time twice.
QString RepeatedHourHistory(const QString &AFolder)
{
    const QString path = AFolder + QStringLiteral("/History");
    WriteChromeHistory(path, {30 * 60 + 1, 70 * 60, 90 * 60 + 1});
    return path;
}
} // namespace

TEST(ListingTimes, RepeatedHourKeepsItsInstantsOrderAndRange)
{
    QTemporaryDir dir;
    const QString history = RepeatedHourHistory(dir.path());
    const QMap<QString, QString> berlin{{QStringLiteral("TZ"), QStringLiteral("Europe/Berlin")}};
    for (const QStringList &extra : {QStringList(), QStringList{QStringLiteral("--every-visit")}}) {
        const QStringList args = QStringList{QStringLiteral("read"), QStringLiteral("chrome"), history,
                                             QStringLiteral("--format"), QStringLiteral("jsonl")} + extra;
        const ProgramRun all = RunWith(CliPath(), args, berlin);
        ASSERT_EQ(all.Status, 0) << all.Err.toStdString();
        QStringList instants, held;
        for (const QString &line : all.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            instants << o.value(QStringLiteral("datetime")).toString();
            held << o.value(QStringLiteral("last_visited")).toString();
        }
        EXPECT_EQ(instants, (QStringList{QStringLiteral("2026-10-25T00:30:01.000Z"), QStringLiteral("2026-10-25T01:10:00.000Z"),
                                         QStringLiteral("2026-10-25T01:30:01.000Z")})) << extra.join(' ').toStdString();
        EXPECT_EQ(held, (QStringList{QStringLiteral("2026-10-25 02:30:01.000"), QStringLiteral("2026-10-25 02:10:00.000"),
                                     QStringLiteral("2026-10-25 02:30:01.000")}));
        const ProgramRun hour = RunWith(CliPath(), args + QStringList{QStringLiteral("--since"), QStringLiteral("2026-10-25T01:00:00Z"),
                                                                      QStringLiteral("--until"), QStringLiteral("2026-10-25T02:00:00Z")},
                                        berlin);
        ASSERT_EQ(hour.Status, 0);
        EXPECT_EQ(hour.Out.count(QLatin1Char('\n')), 2);
        EXPECT_FALSE(hour.Out.contains(QLatin1String("00:30:01.000Z")));
    }
}

namespace {
// nevaro-cli with HOME pointed at a folder of the test's and the zone given.
ProgramRun RunIn(const QString &AZone, const QString &AHome, const QStringList &AArgs,
                 const QMap<QString, QString> &AMore = {})
{
    QMap<QString, QString> env{{QStringLiteral("HOME"), AHome}, {QStringLiteral("TZ"), AZone}};
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CHROME_CONFIG_HOME", "NEVARO_HISTORY_DIR"})
        env.insert(QString::fromLatin1(name), QString());
    for (auto i = AMore.begin(); i != AMore.end(); ++i)
        env.insert(i.key(), i.value());
    return RunWith(CliPath(), AArgs, env);
}

// The jsonl datetime of each URL.
QMap<QString, QString> InstantsByUrl(const QString &AJsonl)
{
    QMap<QString, QString> result;
    for (const QString &line : AJsonl.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        result.insert(o.value(QStringLiteral("url")).toString(), o.value(QStringLiteral("datetime")).toString());
    }
    return result;
}
} // namespace

// Scanned in Berlin, dumped in New York: the instants are those the sources give. Visits in
// summer and in winter, none in the hour that comes twice (a local line there cannot say which).
// Then a scan in New York appends to each file in the file's own convention.
TEST(ListingTimes, FileSaysHowItsTimesWereWritten)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString history = home + QStringLiteral("/.config/google-chrome/Default/History");
    QDir().mkpath(QFileInfo(history).path());
    // 2026-07-01 12:00 UTC is 113 days before 2026-10-25, 2026-01-15 12:00 UTC 282 days before.
    WriteChromeHistory(history, {-113 * 86400 + 12 * 3600, -282 * 86400 + 12 * 3600 + 1});
    const QStringList readArgs{QStringLiteral("read"), QStringLiteral("chrome"), history, QStringLiteral("--format"),
                               QStringLiteral("jsonl")};
    const QMap<QString, QString> truth = InstantsByUrl(RunIn(QStringLiteral("UTC"), home, readArgs).Out);
    ASSERT_EQ(truth.size(), 2);
    for (const bool utc : {false, true}) {
        const QString file = dir.filePath(utc ? QStringLiteral("utc.qvd") : QStringLiteral("local.qvd"));
        QStringList scan{QStringLiteral("scan"), QStringLiteral("--out"), file};
        if (utc)
            scan << QStringLiteral("--utc");
        ASSERT_EQ(RunIn(QStringLiteral("Europe/Berlin"), home, scan).Status, 0);
        const QStringList dump{QStringLiteral("dump"), file, QStringLiteral("--format"), QStringLiteral("jsonl")};
        EXPECT_EQ(InstantsByUrl(RunIn(QStringLiteral("America/New_York"), home, dump).Out), truth) << (utc ? "--utc" : "");
    }
    // A later visit, 2026-10-26 12:00 UTC, scanned in New York without --utc onto both files.
    {
        QFile::remove(history);
        WriteChromeHistory(history, {-113 * 86400 + 12 * 3600, -282 * 86400 + 12 * 3600 + 1, 86400 + 12 * 3600});
    }
    QMap<QString, QString> later = InstantsByUrl(RunIn(QStringLiteral("UTC"), home, readArgs).Out);
    ASSERT_EQ(later.size(), 3);
    for (const bool utc : {false, true}) {
        const QString file = dir.filePath(utc ? QStringLiteral("utc.qvd") : QStringLiteral("local.qvd"));
        ASSERT_EQ(RunIn(QStringLiteral("America/New_York"), home, {QStringLiteral("scan"), QStringLiteral("--out"), file}).Status, 0);
        const QStringList dump{QStringLiteral("dump"), file, QStringLiteral("--format"), QStringLiteral("jsonl")};
        EXPECT_EQ(InstantsByUrl(RunIn(QStringLiteral("Asia/Tokyo"), home, dump).Out), later) << (utc ? "--utc" : "");
        // The file's lines stay in its convention: the new one in Berlin time, or in UTC.
        const ProgramRun tsv = RunIn(QStringLiteral("Asia/Tokyo"), home, {QStringLiteral("dump"), file});
        EXPECT_TRUE(tsv.Out.contains(utc ? QLatin1String("2026-10-26 12:00:00.000") : QLatin1String("2026-10-26 13:00:00.000")))
            << tsv.Out.toStdString();
    }
    // The scan's own listing shows the times as read, whichever convention its append wrote.
    const ProgramRun unsaved = RunIn(QStringLiteral("America/New_York"), home,
                                     {QStringLiteral("scan"), QStringLiteral("--no-save"), QStringLiteral("--format"), QStringLiteral("tsv")});
    ASSERT_EQ(unsaved.Status, 0) << unsaved.Err.toStdString();
    for (const bool utc : {false, true}) {
        const QString file = dir.filePath(utc ? QStringLiteral("utc.qvd") : QStringLiteral("local.qvd"));
        const ProgramRun listed = RunIn(QStringLiteral("America/New_York"), home,
                                        {QStringLiteral("scan"), QStringLiteral("--out"), file, QStringLiteral("--format"), QStringLiteral("tsv")});
        ASSERT_EQ(listed.Status, 0) << listed.Err.toStdString();
        EXPECT_EQ(listed.Out, unsaved.Out) << (utc ? "--utc" : "");
    }
}

TEST(ListingTimes, ImportedInACodePageDumpsItsTitlesUnderAnother)
{
    QTemporaryDir dir;
    const QString tsv = dir.filePath(QStringLiteral("ru.tsv"));
    const QString file = dir.filePath(QStringLiteral("ru.qvd"));
    fixtures::WriteFile(tsv, QStringLiteral("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\n"
                                            "Chrome\t1\t\t2024-05-01 10:00:00.000\t\u0422\u043e\u043b\u044c\u043a\u043e "
                                            "\u043a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430\thttps://ru.example/\t1\n")
                                 .toUtf8());
    ASSERT_EQ(RunIn(QStringLiteral("UTC"), dir.path(), {QStringLiteral("import"), tsv, QStringLiteral("--out"), file},
                    {{QStringLiteral("NEVARO_CODEPAGE"), QStringLiteral("CP1251")}})
                  .Status,
              0);
    const ProgramRun dump = RunIn(QStringLiteral("UTC"), dir.path(), {QStringLiteral("dump"), file});
    EXPECT_TRUE(dump.Out.contains(QStringLiteral("\u0422\u043e\u043b\u044c\u043a\u043e \u043a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430")))
        << dump.Out.toStdString();
}
