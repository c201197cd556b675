#pragma once
#include "readers/common/SQLiteReader.h"
#include <QString>

// Safari's history since Safari 7 (macOS): "History.db", an SQLite database whose visits
// (history_visits) point at their pages (history_items). Every visit is one record: its time and
// title are the visit's, its address and visit count the page's.
class TQVT_SafariDatabase : public TQVT_SQLiteReader {
public:
    explicit TQVT_SafariDatabase(QObject *AOwner);

    // Reads AFilename through a private working copy (its -wal and -journal taken along),
    // appending. A file that is not such a database gives no records.
    void ReadDatabase(const QString &AFilename);
    // Reads every file of Files in list order, appending; then sorts, oldest first.
    void RefreshData() override;

    // True when AFilename begins as every SQLite database does; only its first bytes are read.
    static bool IsSQLiteFile(const QString &AFilename);
};
