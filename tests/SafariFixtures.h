#pragma once
// Safari's History.db as today's Safari (macOS) creates it, for the tests that build one.
#include "tests/HistoryFixtures.h"

namespace fixtures {

constexpr const char *kSafariSchema =
    "CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT,url TEXT NOT NULL UNIQUE,"
    "domain_expansion TEXT NULL,visit_count INTEGER NOT NULL,daily_visit_counts BLOB NOT NULL,"
    "weekly_visit_counts BLOB NULL,autocomplete_triggers BLOB NULL,"
    "should_recompute_derived_visit_counts INTEGER NOT NULL,visit_count_score INTEGER NOT NULL,"
    "status_code INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "history_item INTEGER NOT NULL REFERENCES history_items(id) ON DELETE CASCADE,"
    "visit_time REAL NOT NULL,title TEXT NULL,load_successful BOOLEAN NOT NULL DEFAULT 1,"
    "http_non_get BOOLEAN NOT NULL DEFAULT 0,synthesized BOOLEAN NOT NULL DEFAULT 0,"
    "redirect_source INTEGER NULL UNIQUE REFERENCES history_visits(id) ON DELETE CASCADE,"
    "redirect_destination INTEGER NULL UNIQUE REFERENCES history_visits(id) ON DELETE CASCADE,"
    "origin INTEGER NOT NULL DEFAULT 0,generation INTEGER NOT NULL DEFAULT 0,"
    "attributes INTEGER NOT NULL DEFAULT 0,score INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE history_tombstones (id INTEGER PRIMARY KEY AUTOINCREMENT,start_time REAL NOT NULL,"
    "end_time REAL NOT NULL,url TEXT,generation INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE metadata (key TEXT NOT NULL UNIQUE, value);"
    "CREATE INDEX history_items__domain_expansion ON history_items (domain_expansion);"
    "CREATE INDEX history_visits__last_visit ON history_visits (history_item, visit_time DESC, synthesized ASC);"
    "CREATE INDEX history_visits__origin ON history_visits (origin, generation);"
    "INSERT INTO metadata (key, value) VALUES ('version', 10);";

// A page of the history and one visit of it (AVisitCount counts all the page's visits).
inline void AddSafariPage(TestDb &ADb, int AItem, const QString &AUrl, int AVisitCount)
{
    ADb.Exec(QStringLiteral("INSERT INTO history_items (id, url, visit_count, daily_visit_counts, "
                            "should_recompute_derived_visit_counts, visit_count_score) VALUES (%1, %2, %3, x'', 0, 0)")
                 .arg(AItem)
                 .arg(Sql(AUrl))
                 .arg(AVisitCount));
}

inline void AddSafariVisit(TestDb &ADb, int AVisit, int AItem, const char *ATime, const QString &ATitle)
{
    ADb.Exec(QStringLiteral("INSERT INTO history_visits (id, history_item, visit_time, title) VALUES (%1, %2, %3, %4)")
                 .arg(AVisit)
                 .arg(AItem)
                 .arg(QLatin1String(ATime))
                 .arg(ATitle.isNull() ? QStringLiteral("NULL") : Sql(ATitle)));
}

// Two pages and three visits. 788918400.25 s after 2001-01-01 00:00 UTC: 788918400 s is 9131 days
// exactly, and 9131 days = 8766 (2001 to 2024, six leap years) + 365 (2025), so the second visit
// is 2026-01-01 00:00:00.250 UTC.
inline void FillSafariHistory(TestDb &ADb)
{
    ADb.Exec(kSafariSchema);
    AddSafariPage(ADb, 1, QStringLiteral("https://example.org/a"), 2);
    AddSafariPage(ADb, 2, QStringLiteral("https://example.org/b?q='x'"), 1);
    AddSafariVisit(ADb, 10, 1, "788918000.5", QStringLiteral("A, first"));
    AddSafariVisit(ADb, 11, 1, "788918400.25", QStringLiteral("A, renamed"));
    AddSafariVisit(ADb, 12, 2, "788918500", QString());
    ADb.Exec("INSERT INTO history_tombstones (start_time, end_time, url) VALUES (700000000, 700000100, 'https://gone.example/')");
}

} // namespace fixtures
