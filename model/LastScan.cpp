#include "model/LastScan.h"
#include "model/HistoryFileCheck.h"
#include "model/ZStream.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SIF.h"
#include <QFileInfo>
#include <exception>
#include <memory>
#include <vector>

namespace {
// One browser's sub-storage, loaded only to be counted.
class TCountedBrowser : public TQVT_Browser {
public:
    TCountedBrowser(TBrowserID AID) : TQVT_Browser(nullptr) { SetBrowserID(AID); }
    void RefreshData() override {}
};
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
        TStorageInfoRecord header;
        ReadStorageInfo(AFilename, header);
        scan.Appended = header.Timestamp;
        // Counted as a viewer counts them: every browser's records that load.
        std::vector<std::unique_ptr<TCountedBrowser>> browsers;
        QList<TQVT_Browser *> components;
        for (int id = bidNone; id < BrowserIDCount; ++id) {
            browsers.push_back(std::make_unique<TCountedBrowser>(TBrowserID(id)));
            components << browsers.back().get();
        }
        bool readHeader = false;
        LoadComponents(AFilename, readHeader, ZDecodeStream, components);
        for (const TQVT_Browser *browser : components)
            scan.Records += browser->RecordCount();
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
