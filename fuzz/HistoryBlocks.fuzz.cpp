// A record stream on any bytes to the block decoder, beside the serial decoder: the blocks are
// taken only when they give exactly the text the serial decoder gives, and a load gives the
// records of that text's lines.
#include "fuzz/FuzzSupport.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "support/InputLimits.h"
#include <QBuffer>
#include <map>
#include <mutex>

namespace {

// The serial decoder's text; false when it refuses the stream.
bool DecodeSerially(const QByteArray &ACoded, QByteArray &AText)
{
    QByteArray in = ACoded;
    QBuffer i(&in), o(&AText);
    i.open(QIODevice::ReadOnly);
    o.open(QIODevice::ReadWrite);
    try {
        ZDecodeStream(i, o);
    } catch (const EDecompressionError &) {
        return false;
    }
    return true;
}

class TLoad : public TQVT_Browser {
public:
    TLoad() : TQVT_Browser(nullptr) { SetBrowserID(bidChrome); }
    void RefreshData() override {}
};

QStringList AsLines(const TQVT_Browser &AList)
{
    THistory records;
    for (int i = 0; i < AList.RecordCount(); ++i)
        records.append(AList.RecordAt(i));
    QStringList lines;
    RecordsToLines(records, lines, 0);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray coded(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    std::mutex lock;
    std::map<size_t, QByteArray> blocks;
    size_t count = 0;
    const bool taken = zstream::DecodeBlocks(
        coded, qsizetype(16) << 20,
        [&](size_t AIndex, const char *AText, qsizetype ATextSize) {
            const std::lock_guard<std::mutex> guard(lock);
            blocks[AIndex] = QByteArray(AText, ATextSize);
            return true;
        },
        count);
    if (!taken)
        return 0;
    QByteArray joined;
    for (const auto &[index, text] : blocks)
        joined.append(text);
    QByteArray serial;
    if (!DecodeSerially(coded, serial) || blocks.size() != count || joined != serial)
        FuzzFail("the blocks were taken, but do not give the serial decoder's text");
    // The records a load gives, through the blocks or not, are those of the text read as it is.
    try {
        TLoad load;
        load.LoadRecords(&coded, ZDecodeStream);
        TLoad plain;
        plain.LoadRecords(&serial, nullptr);
        if (AsLines(load) != AsLines(plain))
            FuzzFail("a load of the coded stream gives other records than its text read as it is");
    } catch (const EInputTooLarge &) {
        // Both reads refuse it.
    }
    return 0;
}
