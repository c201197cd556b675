/*
 * Opens an ESE database through libesedb and hands out its tables as row cursors that return
 * column values as raw bytes. OpenEseDatabase first has a copy of the process read everything,
 * then opens the file again here. The database and its tables share one open file, which closes
 * when the last of them goes. A caller must move to a row before retrieving a column, and a
 * value's claimed size is held against the file's length before memory is taken for it.
 */
#include "readers/ie/Zentu_ESENT.h"
#include "platform/Isolation.h"
#include "platform/Logging.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <vector>

// The library's header pulls in libbfio's only for a function we do not call.
#include <libesedb/features.h>
#undef LIBESEDB_HAVE_BFIO
#include <libesedb.h>

namespace {
class TEseError {
public:
    ~TEseError() { Reset(); }
    // Frees the previous error first, because the library adds to an error that is already set
    // rather than replacing it. Text therefore speaks of the latest call that was given this
    // pointer.
    libesedb_error_t **Out()
    {
        Reset();
        return &FError;
    }
    QString Text() const
    {
        char text[512] = {};
        // Covers both a call that failed without setting an error and a message that could not be
        // put into the buffer.
        if (!FError || libesedb_error_sprint(FError, text, sizeof text) < 0)
            return QStringLiteral("no reason given");
        return QString::fromUtf8(text).simplified();
    }

private:
    void Reset()
    {
        if (FError)
            libesedb_error_free(&FError);
    }
    libesedb_error_t *FError = nullptr;
};

// The open file, shared by the database and every table opened from it.
struct TEseFile {
    libesedb_file_t *File = nullptr;
    // File length in bytes, the upper limit for the size of a value; a larger claim is taken as a
    // read error, not as a request for memory.
    uint64_t Size = 0;
    ~TEseFile()
    {
        TEseError error;
        if (File) {
            libesedb_file_close(File, error.Out());
            libesedb_file_free(&File, error.Out());
        }
    }
};

bool IsTextType(uint32_t AType)
{
    return AType == LIBESEDB_COLUMN_TYPE_TEXT || AType == LIBESEDB_COLUMN_TYPE_LARGE_TEXT;
}

// Writes each unit low byte first, whatever the byte order of the machine, and stops at the first
// zero unit. The units 0x0061, 0x0062, 0 become the four bytes 61 00 62 00; a lone 0 gives an
// empty array, which the callers report as Null.
QByteArray Utf16Bytes(const std::vector<uint16_t> &AUnits)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(AUnits.size() * 2));
    for (uint16_t u : AUnits) {
        if (u == 0)
            break;
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

class TLibEseTable : public TEseTable {
public:
    // Takes ownership of ATable and keeps a share in the file. If a count fails it is set to zero,
    // so the table reads as empty, or its columns as Missing, instead of failing to open.
    TLibEseTable(std::shared_ptr<TEseFile> AFile, libesedb_table_t *ATable) : FFile(std::move(AFile)), FTable(ATable)
    {
        TEseError error;
        if (libesedb_table_get_number_of_records(FTable, &FRecordCount, error.Out()) != 1)
            FRecordCount = 0;
        // Column names are looked up once per table; each row is then read by position.
        int columns = 0;
        if (libesedb_table_get_number_of_columns(FTable, &columns, 0, error.Out()) != 1)
            columns = 0;
        for (int i = 0; i < columns; ++i) {
            libesedb_column_t *column = nullptr;
            if (libesedb_table_get_column(FTable, i, &column, 0, error.Out()) != 1)
                continue;
            size_t nameSize = 0;
            TColumn info{i, 0, 0};
            // The size includes the closing zero, which lets fromUtf8 find the end by itself. The
            // 4096 limit keeps a corrupt size from asking for a huge buffer. A column whose name,
            // identifier or type cannot be read is left out and later counts as Missing.
            if (libesedb_column_get_utf8_name_size(column, &nameSize, error.Out()) == 1 && nameSize > 0 &&
                nameSize < 4096 && libesedb_column_get_identifier(column, &info.Id, error.Out()) == 1 &&
                libesedb_column_get_type(column, &info.Type, error.Out()) == 1) {
                std::vector<uint8_t> name(nameSize);
                if (libesedb_column_get_utf8_name(column, name.data(), nameSize, error.Out()) == 1) {
                    const QString key = QString::fromUtf8(reinterpret_cast<const char *>(name.data())).toLower();
                    // With names that differ only in case, the first column wins.
                    if (!FColumns.contains(key))
                        FColumns.insert(key, info);
                }
            }
            libesedb_column_free(&column, error.Out());
        }
    }

    ~TLibEseTable() override
    {
        // The record goes before its table, and the table before the file: FFile is released after
        // this body has run.
        FreeRecord();
        TEseError error;
        libesedb_table_free(&FTable, error.Out());
    }

    bool MoveFirst() override
    {
        FRow = 0;
        return LoadRecord();
    }

    bool MoveNext() override
    {
        // FRow stops at FRecordCount. With 3 rows it goes 0, 1, 2, 3, and at 3 each further call
        // returns false without moving on.
        if (FRow < FRecordCount)
            ++FRow;
        return LoadRecord();
    }

    QStringList ColumnNames() const { return FColumns.keys(); }

    TEseColumnRead RetrieveColumn(const QString &AName, QByteArray &AValue) override
    {
        // Cleared first, so a result other than Value never leaves the bytes of an earlier column
        // in AValue.
        AValue.clear();
        const auto column = FColumns.constFind(AName.toLower());
        if (column == FColumns.cend())
            return TEseColumnRead::Missing;
        // No row is loaded before MoveFirst or after the last row. The name is looked up first, so
        // an unknown column is Missing even then.
        if (!FRecord)
            return TEseColumnRead::Error;
        const int entry = ValueEntry(*column);
        if (entry < 0)
            return TEseColumnRead::Null; // a column added after the row was written
        return ReadValue(entry, column->Type, AValue);
    }

private:
    struct TColumn {
        int Entry;
        uint32_t Id;
        uint32_t Type;
    };

    void FreeRecord()
    {
        // libesedb_record_free also sets FRecord to null, which marks that there is no current row
        // and lets the next libesedb_table_get_record fill it; the library refuses a pointer that
        // is already set.
        if (FRecord) {
            TEseError error;
            libesedb_record_free(&FRecord, error.Out());
        }
    }

    bool LoadRecord()
    {
        FreeRecord();
        if (FRow >= FRecordCount)
            return false;
        TEseError error;
        if (libesedb_table_get_record(FTable, FRow, &FRecord, error.Out()) != 1) {
            FRecord = nullptr;
            FRow = FRecordCount; // a damaged row ends the table, as a failing move does
            return false;
        }
        if (libesedb_record_get_number_of_values(FRecord, &FValueCount, error.Out()) != 1)
            FValueCount = 0;
        return true;
    }

    // The value of a column normally sits at the column's own position.
    int ValueEntry(const TColumn &AColumn)
    {
        TEseError error;
        uint32_t id = 0;
        // Position alone is not proof that this is the right value, so the identifier must match
        // too. Otherwise the loop below looks through the whole row, and -1 means the row has no
        // such column.
        if (AColumn.Entry < FValueCount &&
            libesedb_record_get_column_identifier(FRecord, AColumn.Entry, &id, error.Out()) == 1 && id == AColumn.Id)
            return AColumn.Entry;
        for (int i = 0; i < FValueCount; ++i)
            if (libesedb_record_get_column_identifier(FRecord, i, &id, error.Out()) == 1 && id == AColumn.Id)
                return i;
        return -1;
    }

    // Picks one of three ways: long values go to ReadLongValue, compressed text is unpacked by the
    // library, and other uncompressed values are copied byte for byte. The flags are read before
    // the long-value test, since ReadLongValue needs them too.
    TEseColumnRead ReadValue(int AEntry, uint32_t AType, QByteArray &AValue)
    {
        TEseError error;
        uint8_t flags = 0;
        if (libesedb_record_get_value_data_flags(FRecord, AEntry, &flags, error.Out()) != 1)
            return TEseColumnRead::Error;
        const bool compressed = (flags & LIBESEDB_VALUE_FLAG_COMPRESSED) != 0;
        const int isLong = libesedb_record_is_long_value(FRecord, AEntry, error.Out());
        if (isLong < 0)
            return TEseColumnRead::Error;
        if (isLong == 1)
            return ReadLongValue(AEntry, AType, compressed, AValue);
        if (compressed) {
            // Only text is stored compressed in practice; the library unpacks it.
            if (!IsTextType(AType))
                return TEseColumnRead::Error;
            size_t units = 0;
            const int r = libesedb_record_get_value_utf16_string_size(FRecord, AEntry, &units, error.Out());
            if (r == 0 || (r == 1 && units == 0))
                return TEseColumnRead::Null;
            if (r != 1 || units > FFile->Size)
                return TEseColumnRead::Error;
            std::vector<uint16_t> text(units);
            if (libesedb_record_get_value_utf16_string(FRecord, AEntry, text.data(), units, error.Out()) != 1)
                return TEseColumnRead::Error;
            AValue = Utf16Bytes(text);
            return AValue.isEmpty() ? TEseColumnRead::Null : TEseColumnRead::Value;
        }
        size_t size = 0;
        if (libesedb_record_get_value_data_size(FRecord, AEntry, &size, error.Out()) != 1)
            return TEseColumnRead::Error;
        if (size == 0)
            return TEseColumnRead::Null;
        if (size > FFile->Size)
            return TEseColumnRead::Error;
        // Stored bytes are kept as they are, so a closing zero in uncompressed text stays in
        // AValue, unlike in the compressed case, where Utf16Bytes cuts it off.
        AValue.resize(qsizetype(size));
        if (libesedb_record_get_value_data(FRecord, AEntry, reinterpret_cast<uint8_t *>(AValue.data()), size,
                                           error.Out()) != 1) {
            AValue.clear();
            return TEseColumnRead::Error;
        }
        return TEseColumnRead::Value;
    }

    // A long value lives outside the row, in the table's long-value tree.
    TEseColumnRead ReadLongValue(int AEntry, uint32_t AType, bool ACompressed, QByteArray &AValue)
    {
        TEseError error;
        libesedb_long_value_t *value = nullptr;
        const int r = libesedb_record_get_long_value(FRecord, AEntry, &value, error.Out());
        if (r == 0)
            return TEseColumnRead::Null;
        if (r != 1)
            return TEseColumnRead::Error;
        // Error stands unless a branch below replaces it, which covers compressed values that are
        // not text and sizes above the file's length. All branches run on to the free call at the
        // end, so value is released once on each path.
        TEseColumnRead result = TEseColumnRead::Error;
        if (ACompressed && IsTextType(AType)) {
            size_t units = 0;
            const int s = libesedb_long_value_get_utf16_string_size(value, &units, error.Out());
            if (s == 0 || (s == 1 && units == 0)) {
                result = TEseColumnRead::Null;
            } else if (s == 1 && units <= FFile->Size) {
                std::vector<uint16_t> text(units);
                if (libesedb_long_value_get_utf16_string(value, text.data(), units, error.Out()) == 1) {
                    AValue = Utf16Bytes(text);
                    result = AValue.isEmpty() ? TEseColumnRead::Null : TEseColumnRead::Value;
                }
            }
        } else if (!ACompressed) {
            size64_t size = 0;
            if (libesedb_long_value_get_data_size(value, &size, error.Out()) == 1) {
                if (size == 0) {
                    result = TEseColumnRead::Null;
                } else if (size <= FFile->Size) {
                    AValue.resize(qsizetype(size));
                    if (libesedb_long_value_get_data(value, reinterpret_cast<uint8_t *>(AValue.data()), size_t(size),
                                                     error.Out()) == 1)
                        result = TEseColumnRead::Value;
                    else
                        AValue.clear();
                }
            }
        }
        libesedb_long_value_free(&value, error.Out());
        return result;
    }

    std::shared_ptr<TEseFile> FFile;
    libesedb_table_t *FTable;
    QHash<QString, TColumn> FColumns;
    int FRecordCount = 0;
    int FRow = 0;
    int FValueCount = 0;
    libesedb_record_t *FRecord = nullptr;
};

class TLibEseDatabase : public TEseDatabase {
public:
    explicit TLibEseDatabase(std::shared_ptr<TEseFile> AFile) : FFile(std::move(AFile)) {}

    std::unique_ptr<TEseTable> OpenTable(const QString &AName) override { return OpenLibTable(AName); }

    QStringList TableNames() const
    {
        QStringList names;
        TEseError error;
        int count = 0;
        if (libesedb_file_get_number_of_tables(FFile->File, &count, error.Out()) != 1)
            return names;
        for (int i = 0; i < count; ++i) {
            libesedb_table_t *table = nullptr;
            if (libesedb_file_get_table(FFile->File, i, &table, error.Out()) != 1)
                continue;
            size_t size = 0;
            if (libesedb_table_get_utf8_name_size(table, &size, error.Out()) == 1 && size > 0 && size < 4096) {
                std::vector<uint8_t> text(size);
                if (libesedb_table_get_utf8_name(table, text.data(), size, error.Out()) == 1)
                    names << QString::fromUtf8(reinterpret_cast<const char *>(text.data()));
            }
            libesedb_table_free(&table, error.Out());
        }
        return names;
    }

    // Tries the exact name first and searches all names only when that finds nothing, so
    // "containers" still finds a table stored as "Containers". The result is the concrete type,
    // because ReadWholeDatabase needs ColumnNames, which TEseTable does not offer.
    std::unique_ptr<TLibEseTable> OpenLibTable(const QString &AName)
    {
        TEseError error;
        const QByteArray name = AName.toUtf8();
        libesedb_table_t *table = nullptr;
        const int r = libesedb_file_get_table_by_utf8_name(FFile->File, reinterpret_cast<const uint8_t *>(name.constData()),
                                                           size_t(name.size()), &table, error.Out());
        if (r == 1 && table)
            return std::make_unique<TLibEseTable>(FFile, table);
        if (r < 0)
            return nullptr;
        // Table names compare without regard to case in the engine.
        int count = 0;
        if (libesedb_file_get_number_of_tables(FFile->File, &count, error.Out()) != 1)
            return nullptr;
        for (int i = 0; i < count; ++i) {
            // The library takes only a null pointer here. A table that matches passes to the new
            // TLibEseTable, which frees it; the others are freed at the end of the round.
            table = nullptr;
            if (libesedb_file_get_table(FFile->File, i, &table, error.Out()) != 1)
                continue;
            size_t size = 0;
            if (libesedb_table_get_utf8_name_size(table, &size, error.Out()) == 1 && size > 0 && size < 4096) {
                std::vector<uint8_t> text(size);
                if (libesedb_table_get_utf8_name(table, text.data(), size, error.Out()) == 1 &&
                    QString::fromUtf8(reinterpret_cast<const char *>(text.data())).compare(AName, Qt::CaseInsensitive) == 0)
                    return std::make_unique<TLibEseTable>(FFile, table);
            }
            libesedb_table_free(&table, error.Out());
        }
        return nullptr;
    }

private:
    std::shared_ptr<TEseFile> FFile;
};

// AWhyNot, when given, receives the reason a file does not open.
std::unique_ptr<TLibEseDatabase> OpenLibDatabase(const QString &AFilename, uint64_t ASize, QString *AWhyNot = nullptr)
{
    auto file = std::make_shared<TEseFile>();
    file->Size = ASize;
    TEseError error;
    if (libesedb_file_initialize(&file->File, error.Out()) != 1) {
        if (AWhyNot)
            *AWhyNot = QStringLiteral("not read (%1)").arg(error.Text());
        file->File = nullptr;
        return nullptr;
    }
    if (libesedb_file_open(file->File, QFile::encodeName(AFilename).constData(), LIBESEDB_OPEN_READ, error.Out()) != 1) {
        if (AWhyNot)
            *AWhyNot = QStringLiteral("not an ESE database (%1)").arg(error.Text());
        // The file was never opened, so it is freed without a close, and the null pointer keeps
        // the destructor of TEseFile from touching it again.
        TEseError ignored;
        libesedb_file_free(&file->File, ignored.Out());
        file->File = nullptr;
        return nullptr;
    }
    return std::make_unique<TLibEseDatabase>(std::move(file));
}

// Every value of every table, read the way the database is read afterwards.
void ReadWholeDatabase(const QString &AFilename, uint64_t ASize)
{
    const std::unique_ptr<TLibEseDatabase> db = OpenLibDatabase(AFilename, ASize);
    if (!db)
        return;
    QByteArray value;
    for (const QString &name : db->TableNames()) {
        const std::unique_ptr<TLibEseTable> table = db->OpenLibTable(name);
        if (!table)
            continue;
        // Every listed column is read by name through RetrieveColumn, so the trial passes through
        // the same lookup, long-value and unpacking code as a real read. The bytes are thrown
        // away; what counts is getting to the end.
        const QStringList columns = table->ColumnNames();
        for (bool row = table->MoveFirst(); row; row = table->MoveNext())
            for (const QString &column : columns)
                table->RetrieveColumn(column, value);
    }
    // A name that is not found makes OpenLibTable go through all table names, a path that an exact
    // match does not take.
    db->OpenLibTable(QStringLiteral("\x01 no table has this name"));
}
} // namespace

std::unique_ptr<TEseDatabase> OpenEseDatabase(const QString &AFilename)
{
    // Only regular files: opening a FIFO or a device could block.
    const QFileInfo info(AFilename);
    if (!info.isFile()) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("not a regular file"));
        return nullptr;
    }
    // The size sets the time limit and the cap on values. A file of 50,000,000 bytes gets 120,000
    // + 100,000 = 220,000 ms; from 1,740,000,000 bytes on, the limit stays at 3,600,000 ms, which
    // also fits an int.
    const uint64_t size = uint64_t(info.size());
    // libesedb trusts more of a damaged file than it should and can crash on it. So the whole
    // database is read once in a copy of this process first; a file that copy does not get
    // through, in two minutes and two seconds per megabyte, is not opened here at all.
    const int timeoutMs = int(std::min<uint64_t>(120000 + size / 500, 3600000));
    if (!RunIsolated([&] { ReadWholeDatabase(AFilename, size); }, timeoutMs)) {
        logging::Skipped(lcReaders, AFilename,
                         QStringLiteral("not opened (a trial read of the whole database failed or took more than %1 s; "
                                        "damaged or not an ESE database)").arg(timeoutMs / 1000));
        return nullptr;
    }
    QString whyNot;
    std::unique_ptr<TLibEseDatabase> db = OpenLibDatabase(AFilename, size, &whyNot);
    if (!db)
        logging::Skipped(lcReaders, AFilename, whyNot);
    return db;
}
