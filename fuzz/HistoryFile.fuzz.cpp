// A whole history file (.qvd) on any bytes: the header read, a browser's load, an append of
// nothing, which must keep every line that was stored, and an append of one record after them.
#include "fuzz/FuzzSupport.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "platform/Errors.h"
#include "support/InputLimits.h"
#include <QFile>
#include <stdexcept>

namespace {

QByteArray FileBytes(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TFuzzBrowser : public TQVT_Browser {
public:
    explicit TFuzzBrowser(TBrowserID AID) : TQVT_Browser(nullptr) { SetBrowserID(AID); }
    void RefreshData() override {}
};

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString path = FuzzWriteFile(QStringLiteral("input.qvd"), AData, ASize);
    try {
        TStorageInfoRecord info;
        ReadStorageInfo(path, info);
    } catch (const EPlatformError &) {
    }
    // The seeds keep their records under Chrome; the others are reached by mutation.
    for (const TBrowserID id : {bidChrome, bidFirefox}) {
        TFuzzBrowser loaded(id);
        bool readHeader = true;
        try {
            loaded.LoadFromStorage(path, readHeader, ZDecodeStream);
        } catch (const EPlatformError &) {
            continue;
        } catch (const EInputTooLarge &) {
            continue;
        }
        FUZZ_CHECK(loaded.DataAvailable() == (loaded.RecordCount() > 0));

        // Appending no records keeps the stored lines.
        QStringList before;
        try {
            ReadStorageLines(path, loaded.StorageFolder(), QStringLiteral("History"), ZDecodeStream, before);
        } catch (const EPlatformError &) {
            continue;
        }
        // A damaged stream loads what came before the damage; the raw lines need not agree.
        const bool damaged = !loaded.LoadProblem().isEmpty();
        FUZZ_CHECK(damaged || before.size() == loaded.RecordCount());
        TFuzzBrowser live(id);
        bool writeHeader = false;
        const QByteArray stored = FileBytes(path);
        try {
            live.AppendToStorage(path, writeHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        } catch (const EPlatformError &) {
            // A damaged file may refuse to be written.
            continue;
        } catch (const EFOpenError &) {
            // A stored text that is not valid or is damaged is never written over.
            FUZZ_CHECK(FileBytes(path) == stored);
            continue;
        }
        // What could not be read whole is never appended to: with nothing to add, the file stays
        // as it was (the stream is kept without being read).
        if (damaged) {
            FUZZ_CHECK(FileBytes(path) == stored);
            continue;
        }
        QStringList after;
        ReadStorageLines(path, loaded.StorageFolder(), QStringLiteral("History"), ZDecodeStream, after);
        FUZZ_CHECK(after.size() == before.size());

        // A record after the stored ones is appended to them (the stored bytes kept where they
        // can be), unless the last stored one is of the same moment; a refusal writes nothing.
        TFuzzBrowser adder(id);
        TURLRecord added;
        added.URL = QStringLiteral("https://fuzz.example/added");
        added.Title = QStringLiteral("added");
        added.VisitCount = 1;
        added.LastVisited = 80000.5;
        adder.AddRecord(added);
        const QByteArray kept = FileBytes(path);
        try {
            adder.AppendToStorage(path, writeHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        } catch (const EPlatformError &) {
            continue;
        } catch (const EFOpenError &) {
            FUZZ_CHECK(FileBytes(path) == kept);
            continue;
        }
        QStringList grown;
        ReadStorageLines(path, loaded.StorageFolder(), QStringLiteral("History"), ZDecodeStream, grown);
        FUZZ_CHECK(grown.size() == before.size() || grown.size() == before.size() + 1);
        FUZZ_CHECK(grown.size() == before.size() || grown.last().contains(QStringLiteral("fuzz.example/added")));
    }
    return 0;
}
