// The WebCache reader's column decoding on any values: an in-memory database stands in for the
// engine, and the input decides its tables, rows and every column's outcome (bytes, null,
// missing, unreadable). The reader fails quietly.
#include "fuzz/FuzzSupport.h"
#include "readers/ie/Zentu.QVT.Lib.WebCache.h"
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <memory>
#include <vector>

namespace {

struct TCell {
    TEseColumnRead Read = TEseColumnRead::Missing;
    QByteArray Bytes;
};
using TRow = std::map<QString, TCell>;
using TRows = std::vector<TRow>;

class TFakeTable : public TEseTable {
public:
    explicit TFakeTable(const TRows &ARows) : FRows(ARows) {}
    bool MoveFirst() override { FAt = 0; return FAt < FRows.size(); }
    bool MoveNext() override { return FAt < FRows.size() && ++FAt < FRows.size(); }
    TEseColumnRead RetrieveColumn(const QString &AName, QByteArray &AValue) override
    {
        if (FAt >= FRows.size())
            return TEseColumnRead::Error;
        // Column names compare without regard to case, as the engine's do.
        for (const auto &[name, cell] : FRows[FAt]) {
            if (name.compare(AName, Qt::CaseInsensitive) == 0) {
                AValue = cell.Read == TEseColumnRead::Value ? cell.Bytes : QByteArray();
                return cell.Read;
            }
        }
        return TEseColumnRead::Missing;
    }
private:
    const TRows &FRows;
    size_t FAt = 0;
};

class TFakeDatabase : public TEseDatabase {
public:
    std::map<QString, TRows> Tables;
    std::unique_ptr<TEseTable> OpenTable(const QString &AName) override
    {
        auto it = Tables.find(AName);
        return it == Tables.end() ? nullptr : std::make_unique<TFakeTable>(it->second);
    }
};

QByteArray Utf16(const QString &AText)
{
    return QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
}

// One cell: mostly values, sometimes the other outcomes; a value is either typical of the
// column (from a few choices) or raw bytes.
TCell MakeCell(FuzzedDataProvider &AIn, const std::vector<QByteArray> &ATypical)
{
    TCell c;
    switch (AIn.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: c.Read = TEseColumnRead::Null; return c;
    case 1: c.Read = TEseColumnRead::Missing; return c;
    case 2: c.Read = TEseColumnRead::Error; return c;
    case 3: case 4:
        c.Read = TEseColumnRead::Value;
        c.Bytes = ATypical[AIn.ConsumeIntegralInRange<size_t>(0, ATypical.size() - 1)];
        return c;
    default: {
        c.Read = TEseColumnRead::Value;
        const std::string raw = AIn.ConsumeRandomLengthString(64);
        c.Bytes = QByteArray(raw.data(), qsizetype(raw.size()));
        return c;
    }
    }
}

QByteArray Le(uint64_t AValue, int ABytes)
{
    QByteArray b;
    for (int i = 0; i < ABytes; ++i)
        b.append(char(AValue >> (8 * i)));
    return b;
}

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    FuzzedDataProvider in(AData, ASize);
    auto db = std::make_shared<TFakeDatabase>();
    const std::vector<QByteArray> names{Utf16(QStringLiteral("History")), Utf16(QStringLiteral(" history ")),
                                        Utf16(QStringLiteral("Content")), Utf16(QStringLiteral("HISTORY\u0000x"))};
    const std::vector<QByteArray> dirs{Utf16(QStringLiteral("C:\\Users\\u\\AppData\\Local\\Microsoft\\Windows\\History\\History.IE5\\")),
                                       Utf16(QStringLiteral("...\\MicrosoftEdge\\History\\")), QByteArray()};
    const std::vector<QByteArray> ids{Le(1, 8), Le(2, 4), Le(3, 1), Le(uint64_t(-1), 8), Le(0x8000000000000000ULL, 8)};
    const std::vector<QByteArray> urls{Utf16(QStringLiteral("Visited: user@https://example.org/")),
                                       Utf16(QStringLiteral(":2023010120230102: user@http://a/")),
                                       Utf16(QStringLiteral("@")), Utf16(QStringLiteral("  "))};
    const std::vector<QByteArray> counts{Le(0, 4), Le(7, 4), Le(0xFFFFFFFF, 4), Le(uint64_t(-1), 8)};
    const std::vector<QByteArray> times{Le(0, 8), Le(0x01D9000000000000ULL, 8), Le(uint64_t(-1), 8),
                                        Le(0x7FFFFFFFFFFFFFFFULL, 8), Le(1, 8), Le(0x8000000000000000ULL, 8)};

    TRows containers;
    const int nContainers = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < nContainers; ++i) {
        TRow row;
        row[QStringLiteral("Name")] = MakeCell(in, names);
        row[QStringLiteral("Directory")] = MakeCell(in, dirs);
        row[QStringLiteral("ContainerId")] = MakeCell(in, ids);
        containers.push_back(row);
    }
    db->Tables[QStringLiteral("Containers")] = containers;
    const int nTables = in.ConsumeIntegralInRange<int>(0, 4);
    for (int t = 0; t < nTables; ++t) {
        const QString id = in.ConsumeBool() ? QString::number(t + 1) : QString::number(in.ConsumeIntegral<int64_t>());
        TRows rows;
        const int nRows = in.ConsumeIntegralInRange<int>(0, 8);
        for (int r = 0; r < nRows; ++r) {
            TRow row;
            row[QStringLiteral("Url")] = MakeCell(in, urls);
            row[QStringLiteral("AccessCount")] = MakeCell(in, counts);
            row[QStringLiteral("AccessedTime")] = MakeCell(in, times);
            rows.push_back(row);
        }
        db->Tables[QStringLiteral("Container_") + id] = rows;
    }

    for (const TBrowserID id : {bidIE, bidEdge}) {
        for (const bool local : {false, true}) {
            TQVT_WebCache reader(nullptr);
            reader.SetBID(id);
            reader.SetCheckDB(false);
            reader.SetConvertTimeToLocal(local);
            reader.SetDatabaseOpener([db](const QString &) -> std::unique_ptr<TEseDatabase> {
                auto copy = std::make_unique<TFakeDatabase>();
                copy->Tables = db->Tables;
                return copy;
            });
            reader.LoadFromFile(QStringLiteral("WebCacheV01.dat"));
            FUZZ_CHECK(reader.DataAvailable() == (reader.RecordCount() > 0));
        }
    }
    return 0;
}
