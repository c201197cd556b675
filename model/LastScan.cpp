#include "model/LastScan.h"
#include "model/HistoryFileCheck.h"
#include "model/ZStream.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace {
// A sink that keeps nothing of a stream's text but the number of its lines.
class TLineCounter : public QIODevice {
public:
    TLineCounter() { open(QIODevice::WriteOnly); }
    qint64 Lines = 0;
protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *AData, qint64 ASize) override
    {
        Lines += std::count(AData, AData + ASize, '\n');
        return ASize;
    }
};

// The records one browser's stream holds: its lines, inflated and counted, never parsed, so that
// a large history costs the start page no more than its decoding.
qint64 StoredRecords(TStructuredStorage &ARoot, TBrowserID AID)
{
    const QString folderName = BrowserFolders[AID];
    QString damage;
    if (InspectStoredStream(ARoot._IStorage(), folderName, QStringLiteral("History"), damage) != TStoredStream::Sound)
        return 0;
    TStructuredStorage *folder = ARoot.OpenSubStorage(folderName, STGM_OPEN_READ, false);
    if (!folder)
        return 0;
    qint64 lines = 0;
    try {
        std::unique_ptr<TStorageStream> stream(folder->OpenStream(QStringLiteral("History"), STGM_OPEN_READ, false));
        if (stream) {
            TLineCounter counter;
            ZDecodeStream(*stream, counter);
            lines = counter.Lines;
        }
    } catch (const std::exception &) {
        // What does not inflate is counted as a load would read it: not at all.
    }
    folder->Close();
    return lines;
}
} // namespace

TLastScan ReadLastScan(const QString &AFilename)
{
    TLastScan scan;
    if (!QFileInfo(AFilename).isFile())
        return scan;
    scan.Exists = true;
    if (const QString problem = HistoryFileOpenProblem(AFilename); !problem.isEmpty()) {
        scan.Problem = QStringLiteral("%1: %2").arg(AFilename, problem);
        return scan;
    }
    try {
        const StgReaderWait reader(kHistoryWriterWaitMs);
        TStorageInfoRecord header;
        ReadStorageInfo(AFilename, header);
        scan.Appended = header.Timestamp;
        TStructuredStorage root(nullptr, StgOpenStorage(AFilename, STGM_OPEN_READ));
        for (int id = bidNone; id < BrowserIDCount; ++id)
            scan.Records += StoredRecords(root, TBrowserID(id));
    } catch (const std::exception &e) {
        scan.Problem = QStringLiteral("%1: %2").arg(AFilename, QString::fromUtf8(e.what()));
    }
    return scan;
}

QString LastScanText(const TLastScan &AScan)
{
    if (!AScan.Exists)
        return QStringLiteral("no scan yet");
    if (!AScan.Problem.isEmpty())
        return AScan.Problem;
    const QString records = AScan.Records == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(AScan.Records);
    if (AScan.Appended == 0)
        return QStringLiteral("no time in its header, %1").arg(records);
    return QStringLiteral("%1, %2").arg(FormatDateTime(AScan.Appended).left(19), records);
}
