#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// What the WebCache reader needs of an Extensible Storage Engine database: open a file
// read-only, open a table by name, step through its rows in stored order, and read a column
// of the current row by name as raw bytes. Here the engine is libesedb; the tests put an
// in-memory database in its place.

// The outcome of reading one column of the current row.
enum class TEseColumnRead {
    Value,   // the bytes, as the engine retrieves them (long values whole, decompressed)
    Null,    // the column exists but holds nothing in this row (null or empty)
    Missing, // the table has no column of that name
    Error,   // no current row, or the value cannot be read
};

class TEseTable {
public:
    virtual ~TEseTable() = default;
    // Move to the first or the next row; false when there is none (or it cannot be read).
    virtual bool MoveFirst() = 0;
    virtual bool MoveNext() = 0;
    // Column names compare without regard to letter case, as the engine's do.
    virtual TEseColumnRead RetrieveColumn(const QString &AName, QByteArray &AValue) = 0;
};

class TEseDatabase {
public:
    virtual ~TEseDatabase() = default;
    // Null when the database holds no table of that name or it cannot be opened.
    virtual std::unique_ptr<TEseTable> OpenTable(const QString &AName) = 0;
};

// Opens AFilename read-only; null for anything that is not a readable database of this engine.
using TEseOpenDatabase = std::function<std::unique_ptr<TEseDatabase>(const QString &AFilename)>;

// The libesedb binding. Nothing in the file is ever written. The library can crash on some
// damaged files, so each file is first read whole in a copy of the process (platform/Isolation)
// and is not opened when that copy crashes or does not finish.
std::unique_ptr<TEseDatabase> OpenEseDatabase(const QString &AFilename);
