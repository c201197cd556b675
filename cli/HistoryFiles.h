#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include <QString>
#include <vector>

// History files as the commands of nevaro-cli read them.

// Empty when APath names a history file that can be opened, else the message that says why not.
QString HistoryFileProblem(const QString &APath);

// Appends the records of every browser's sub-storage of the file, each with its browser's
// identifier; of a damaged stream, the records before the damage, and what was wrong goes to
// AProblems. Raises the platform error of a file that cannot be opened.
void LoadHistoryFile(const QString &APath, THistory &ARecords, QStringList *AProblems = nullptr);
// As above, each browser's records a list of its own, added to ALists.
void LoadHistoryFile(const QString &APath, std::vector<THistory> &ALists, QStringList *AProblems = nullptr);

// Ascending by last visit to the millisecond; records of the same moment keep their order, so a
// listing read back and saved again lists the same way.
void SortByLastVisit(THistory &ARecords);
// The records of the lists, one after another, in the order SortByLastVisit gives their
// concatenation; nothing is moved. The runs in order (one a browser and file) are merged on
// several threads, each a range of times.
std::vector<const TURLRecord *> MergedByLastVisit(const std::vector<THistory> &ALists);

// A component of one browser for loading and saving on its own.
class TCliBrowser : public TQVT_Browser {
public:
    TCliBrowser(QObject *AOwner, TBrowserID AID);
    void RefreshData() override {}
    // Ascending by last visit as a history file's list is (CompareVisitTimes); records of the same
    // moment keep their order.
    void SortStably();
    const THistory &Records() const { return FData; }
};
