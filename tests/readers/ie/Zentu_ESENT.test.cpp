#include "readers/ie/Zentu_ESENT.h"
#include "tests/TestSupport.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

// The libesedb binding against a real ESE database (a Windows Search catalog, 4 KiB pages),
// with the values checked against what esedbinfo lists and esedbexport exports.
namespace {
uint64_t LittleEndian(const QByteArray &ABytes)
{
    uint64_t v = 0;
    for (qsizetype i = 0; i < ABytes.size() && i < 8; ++i)
        v |= uint64_t(uint8_t(ABytes[i])) << (8 * i);
    return v;
}

QString Utf16(const QByteArray &ABytes)
{
    QString s;
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2)
        s.append(QChar(char16_t(uint8_t(ABytes[i]) | uint8_t(ABytes[i + 1]) << 8)));
    return s;
}

// esedbexport's rows of one table: a header line of column names, then tab-separated values.
QList<QStringList> Export(const QString &ADatabase, const QString &ATable, QTemporaryDir &AWork)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("esedbexport"));
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.setWorkingDirectory(AWork.path());
    p.start(tool, {QStringLiteral("-t"), AWork.path() + QStringLiteral("/x"), QStringLiteral("-T"), ATable, ADatabase});
    if (!p.waitForFinished(60000))
        return {};
    const QStringList files = QDir(AWork.path() + QStringLiteral("/x.export")).entryList(QDir::Files);
    if (files.size() != 1)
        return {};
    QFile f(AWork.path() + QStringLiteral("/x.export/") + files.first());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            rows << QString::fromUtf8(line).split(QLatin1Char('\t'));
    return rows;
}

TEST(ESENT, OpensTheTablesThatEsedbinfoLists)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    const auto db = OpenEseDatabase(path);
    ASSERT_TRUE(db);
    for (const char *name : {"MSysObjects", "MSysObjids", "MSysLocales", "namespace", "string", "file", "backupset",
                             "global", "library"})
        EXPECT_TRUE(db->OpenTable(QString::fromLatin1(name))) << name;
    // Names compare without regard to case, as the engine's do.
    EXPECT_TRUE(db->OpenTable(QStringLiteral("BACKUPSET")));
    EXPECT_FALSE(db->OpenTable(QStringLiteral("Containers")));
}

TEST(ESENT, StepsTheRowsInStoredOrderWithTheirValues)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    const auto db = OpenEseDatabase(path);
    ASSERT_TRUE(db);
    const auto table = db->OpenTable(QStringLiteral("backupset"));
    ASSERT_TRUE(table);
    QByteArray v;
    ASSERT_TRUE(table->MoveFirst());
    // First row as esedbexport shows it: id 1, timestamp 130251268980890000.
    ASSERT_EQ(table->RetrieveColumn(QStringLiteral("id"), v), TEseColumnRead::Value);
    EXPECT_EQ(v.size(), 4);
    EXPECT_EQ(LittleEndian(v), 1u);
    ASSERT_EQ(table->RetrieveColumn(QStringLiteral("Timestamp"), v), TEseColumnRead::Value);
    EXPECT_EQ(v, QByteArray::fromHex("905926cbd6bece01"));
    EXPECT_EQ(LittleEndian(v), 130251268980890000ULL);
    EXPECT_EQ(table->RetrieveColumn(QStringLiteral("nosuchcolumn"), v), TEseColumnRead::Missing);
    int rows = 1;
    while (table->MoveNext())
        ++rows;
    EXPECT_EQ(rows, 150);
    EXPECT_FALSE(table->MoveNext());
    EXPECT_EQ(table->RetrieveColumn(QStringLiteral("id"), v), TEseColumnRead::Error);
}

TEST(ESENT, TextBinaryAndLargeTextColumns)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    const auto db = OpenEseDatabase(path);
    ASSERT_TRUE(db);
    QByteArray v;
    const auto global = db->OpenTable(QStringLiteral("global"));
    ASSERT_TRUE(global && global->MoveFirst());
    ASSERT_EQ(global->RetrieveColumn(QStringLiteral("key"), v), TEseColumnRead::Value);
    EXPECT_EQ(Utf16(v), QStringLiteral("FirstBackupTime") + QChar(0)); // stored with its NUL
    ASSERT_EQ(global->RetrieveColumn(QStringLiteral("value"), v), TEseColumnRead::Value);
    EXPECT_EQ(v.toHex(), QByteArray("91298845d7bece01"));
    const auto strings = db->OpenTable(QStringLiteral("string"));
    ASSERT_TRUE(strings && strings->MoveFirst());
    ASSERT_EQ(strings->RetrieveColumn(QStringLiteral("string"), v), TEseColumnRead::Value);
    EXPECT_EQ(Utf16(v), QStringLiteral("?UP\\AppData\\Local\\Microsoft\\Windows\\FileHistory") + QChar(0));
}

TEST(ESENT, NullIsToldApartFromMissing)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    const auto db = OpenEseDatabase(path);
    ASSERT_TRUE(db);
    const auto objects = db->OpenTable(QStringLiteral("MSysObjects"));
    ASSERT_TRUE(objects && objects->MoveFirst());
    QByteArray v;
    // The first catalog row: the table MSysObjects itself, no record offset, no template.
    ASSERT_EQ(objects->RetrieveColumn(QStringLiteral("Name"), v), TEseColumnRead::Value);
    EXPECT_EQ(v, QByteArray("MSysObjects"));
    EXPECT_EQ(objects->RetrieveColumn(QStringLiteral("RecordOffset"), v), TEseColumnRead::Null);
    EXPECT_EQ(objects->RetrieveColumn(QStringLiteral("TemplateTable"), v), TEseColumnRead::Null);
    EXPECT_EQ(objects->RetrieveColumn(QStringLiteral("Template"), v), TEseColumnRead::Missing);
}

TEST(ESENT, EveryRowAgreesWithEsedbexport)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    QTemporaryDir work;
    const QList<QStringList> exported = Export(path, QStringLiteral("namespace"), work);
    if (exported.isEmpty())
        GTEST_SKIP() << "esedbexport is not installed";
    const QStringList columns = exported.first();
    const auto db = OpenEseDatabase(path);
    ASSERT_TRUE(db);
    const auto table = db->OpenTable(QStringLiteral("namespace"));
    ASSERT_TRUE(table);
    int row = 1;
    QByteArray v;
    for (bool ok = table->MoveFirst(); ok; ok = table->MoveNext(), ++row) {
        ASSERT_LT(row, exported.size());
        for (int c = 0; c < columns.size(); ++c) {
            const TEseColumnRead r = table->RetrieveColumn(columns[c], v);
            if (exported[row][c].isEmpty()) {
                EXPECT_EQ(r, TEseColumnRead::Null) << row << " " << columns[c].toStdString();
                continue;
            }
            ASSERT_EQ(r, TEseColumnRead::Value) << row << " " << columns[c].toStdString();
            // Signed integers of the column's width, as esedbexport prints them.
            int64_t value = int64_t(LittleEndian(v));
            if (v.size() < 8 && columns[c] != QLatin1String("fileAttrib") && (value >> (8 * v.size() - 1)) & 1)
                value -= int64_t(1) << (8 * v.size());
            EXPECT_EQ(QString::number(value), exported[row][c]) << row << " " << columns[c].toStdString();
        }
    }
    EXPECT_EQ(row, exported.size());
}

TEST(ESENT, FilesThatAreNotDatabasesDoNotOpen)
{
    QTemporaryDir dir;
    const QString text = dir.path() + QStringLiteral("/text.edb");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    EXPECT_FALSE(OpenEseDatabase(text));
    EXPECT_FALSE(OpenEseDatabase(dir.path() + QStringLiteral("/missing.edb")));
    EXPECT_FALSE(OpenEseDatabase(dir.path()));
    const QString empty = dir.path() + QStringLiteral("/empty.edb");
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    EXPECT_FALSE(OpenEseDatabase(empty));
}

// A cut database may open, but then its tables or rows fail: never more than the file holds.
TEST(ESENT, TruncatedDatabaseFailsQuietly)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QTemporaryDir dir;
    for (const qsizetype cut : {qsizetype(4096), qsizetype(3 * 4096), bytes.size() / 2}) {
        const QString part = dir.path() + QStringLiteral("/cut.edb");
        QFile out(part);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.left(cut));
        out.close();
        const auto db = OpenEseDatabase(part);
        if (!db)
            continue;
        const auto table = db->OpenTable(QStringLiteral("namespace"));
        if (!table)
            continue;
        int rows = 0;
        QByteArray v;
        for (bool ok = table->MoveFirst(); ok && rows < 100000; ok = table->MoveNext(), ++rows)
            table->RetrieveColumn(QStringLiteral("usn"), v);
        EXPECT_LE(rows, 1373) << cut;
    }
}
// One byte that makes libesedb itself crash while it reads a record: the file is read in a
// copy of the process first, so here it only fails to open.
TEST(ESENT, ADatabaseThatCrashesTheLibraryDoesNotOpen)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    bytes[64078] = char(0x59);
    QTemporaryDir dir;
    const QString damaged = dir.path() + QStringLiteral("/damaged.edb");
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    EXPECT_FALSE(OpenEseDatabase(damaged));
}
} // namespace
