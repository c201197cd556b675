// The record stream of a history file on any bytes: ReadStreamLines as stored (raw) and through
// ZDecodeStream, then LineToRecord on every line. What is read must survive the writer: the
// records written as lines, coded and read back twice, come to a fixed point.
#include "fuzz/FuzzSupport.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "support/InputLimits.h"
#include <QBuffer>
#include <vector>

namespace {

QStringList Read(const QByteArray &ABytes, TCodeStreamProcedure ACodeStream)
{
    QByteArray copy = ABytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QStringList lines;
    ReadStreamLines(buffer, lines, ACodeStream);
    return lines;
}

QStringList AsRecordLines(const QStringList &ALines)
{
    THistory records;
    for (const QString &line : ALines)
        records.append(LineToRecord(line));
    QStringList out;
    RecordsToLines(records, out, 0);
    return out;
}

QStringList WriteAndRead(const QStringList &ALines, bool ACoded)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    WriteStreamLines(ALines, buffer, ACoded ? ZCodeStream : nullptr);
    buffer.close();
    return Read(bytes, ACoded ? ZDecodeStream : nullptr);
}

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray input(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    QStringList raw, decoded;
    try {
        raw = Read(input, nullptr);
        decoded = Read(input, ZDecodeStream);
    } catch (const EInputTooLarge &) {
        return 0;
    }
    // A stream that does not decode is read raw, so the two lists are mostly the same.
    std::vector<const QStringList *> lists{&decoded};
    if (raw != decoded)
        lists.push_back(&raw);
    // Writing costs far more than reading: one way of writing per input.
    const bool coded = ASize & 1;
    for (const QStringList *lines : lists) {
        // A record's line, read back, gives the same line: the codec's fixed point.
        const QStringList once = AsRecordLines(*lines);
        FUZZ_CHECK(AsRecordLines(once) == once);
        const QStringList back = WriteAndRead(once, coded);
        FUZZ_CHECK(back.size() == once.size());
        FUZZ_CHECK(WriteAndRead(back, coded) == back);
    }
    return 0;
}
