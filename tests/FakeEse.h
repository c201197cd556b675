#pragma once
// An in-memory stand-in for the ESE binding: databases made of tables of rows, each row a map
// from column name to bytes or null. A column a table does not list is missing.
#include "readers/ie/Zentu_ESENT.h"
#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

struct TFakeEseTable {
    QStringList Columns;
    QList<QHash<QString, std::optional<QByteArray>>> Rows;
};

struct TFakeEseDatabaseData {
    QHash<QString, TFakeEseTable> Tables;
    QStringList Opened; // table names asked for, in order
    std::mutex Lock;    // a scan reads its members on several threads
};

class TFakeEseTableCursor : public TEseTable {
public:
    explicit TFakeEseTableCursor(const TFakeEseTable &ATable) : FTable(ATable) {}
    bool MoveFirst() override
    {
        FRow = 0;
        return FRow < FTable.Rows.size();
    }
    bool MoveNext() override
    {
        if (FRow < FTable.Rows.size())
            ++FRow;
        return FRow < FTable.Rows.size();
    }
    TEseColumnRead RetrieveColumn(const QString &AName, QByteArray &AValue) override
    {
        AValue.clear();
        QString column;
        for (const QString &c : FTable.Columns)
            if (c.compare(AName, Qt::CaseInsensitive) == 0)
                column = c;
        if (column.isEmpty())
            return TEseColumnRead::Missing;
        if (FRow >= FTable.Rows.size())
            return TEseColumnRead::Error;
        const std::optional<QByteArray> value = FTable.Rows[FRow].value(column);
        if (!value || value->isEmpty())
            return TEseColumnRead::Null;
        AValue = *value;
        return TEseColumnRead::Value;
    }

private:
    const TFakeEseTable &FTable;
    qsizetype FRow = 0;
};

class TFakeEseDatabase : public TEseDatabase {
public:
    explicit TFakeEseDatabase(std::shared_ptr<TFakeEseDatabaseData> AData) : FData(std::move(AData)) {}
    std::unique_ptr<TEseTable> OpenTable(const QString &AName) override
    {
        {
            const std::lock_guard<std::mutex> guard(FData->Lock);
            FData->Opened << AName;
        }
        const auto t = FData->Tables.constFind(AName);
        if (t == FData->Tables.cend())
            return nullptr;
        return std::make_unique<TFakeEseTableCursor>(*t);
    }

private:
    std::shared_ptr<TFakeEseDatabaseData> FData;
};

// Databases by the text their file holds, so that a copied file opens the same database.
class TFakeEse {
public:
    std::shared_ptr<TFakeEseDatabaseData> Add(const QByteArray &AKey)
    {
        auto data = std::make_shared<TFakeEseDatabaseData>();
        FDatabases.insert(AKey, data);
        return data;
    }
    TEseOpenDatabase Opener()
    {
        return [this](const QString &AFilename) -> std::unique_ptr<TEseDatabase> {
            {
                const std::lock_guard<std::mutex> guard(FLock);
                FOpenedFiles << AFilename;
            }
            QFile f(AFilename);
            if (!f.open(QIODevice::ReadOnly))
                return nullptr;
            const auto d = FDatabases.constFind(f.readAll());
            if (d == FDatabases.cend())
                return nullptr;
            return std::make_unique<TFakeEseDatabase>(*d);
        };
    }
    QStringList FOpenedFiles;

private:
    std::mutex FLock;  // a scan reads its members on several threads
    QHash<QByteArray, std::shared_ptr<TFakeEseDatabaseData>> FDatabases;
};

inline QByteArray EseText(const QString &AText)
{
    QByteArray bytes;
    for (QChar c : AText) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

inline QByteArray EseInteger(uint64_t AValue, int ABytes = 8)
{
    QByteArray bytes;
    for (int i = 0; i < ABytes; ++i)
        bytes.append(char(AValue >> (8 * i)));
    return bytes;
}

// A WebCache-shaped database: "Containers" and one table per container.
struct TFakeWebCache {
    struct TContainer {
        int64_t Id;
        QString Name;
        QString Directory;
        QList<QHash<QString, std::optional<QByteArray>>> Rows;
        bool Present = true; // false: the container's table is not there
    };

    static QHash<QString, std::optional<QByteArray>> Row(const QString &AUrl, uint64_t AAccessed, uint64_t ACount)
    {
        return {{QStringLiteral("Url"), EseText(AUrl)},
                {QStringLiteral("AccessedTime"), EseInteger(AAccessed)},
                {QStringLiteral("AccessCount"), EseInteger(ACount, 4)}};
    }

    static void Fill(TFakeEseDatabaseData &AData, const QList<TContainer> &AContainers)
    {
        TFakeEseTable containers;
        containers.Columns = {QStringLiteral("ContainerId"), QStringLiteral("Name"), QStringLiteral("Directory")};
        for (const TContainer &c : AContainers) {
            containers.Rows.append({{QStringLiteral("ContainerId"), EseInteger(uint64_t(c.Id))},
                                    {QStringLiteral("Name"), EseText(c.Name + QChar(0))},
                                    {QStringLiteral("Directory"), EseText(c.Directory + QChar(0))}});
            if (!c.Present)
                continue;
            TFakeEseTable table;
            table.Columns = {QStringLiteral("Url"), QStringLiteral("AccessedTime"), QStringLiteral("AccessCount")};
            table.Rows = c.Rows;
            AData.Tables.insert(QStringLiteral("Container_%1").arg(c.Id), table);
        }
        AData.Tables.insert(QStringLiteral("Containers"), containers);
    }
};
