#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include <QHash>

// Internet Explorer's History.IE5 index file: a URL-cache memory-mapped file whose hash entries
// point at "URL ", "LEAK" and "REDR" records. Used by TQVT_IE as its last source, or alone.
class TQVT_IE_IndexDAT : public TQVT_Browser {
public:
    explicit TQVT_IE_IndexDAT(QObject *AOwner);

    // Lists the "index.dat" files of APath (the History.IE5 folder itself), or of this user's
    // history folder when APath is empty (there is none on this platform). Clears the list first.
    void ScanFiles(const QString &APath);
    // ScanFiles, then the other index files of the same history: the protected-mode history
    // ("Low" inside History.IE5, and History\Low\History.IE5 beside it) and the daily and weekly
    // "MSHist*" folders inside each History.IE5. Each file is listed once.
    void ScanAllIndexFiles(const QString &APath);
    // Reads AFilename alone, appending to the records already held.
    void LoadFromFile(const QString &AFilename);
    // Appends the records of every file of Files, then sorts the list ascending. A cache index
    // (Content.IE5, the same format for the cached files) is not read: Refusal says why. A daily
    // or weekly entry's local-time first visit is given as the moment it stands for.
    void RefreshData() override;
    // Why the last RefreshData did not read AFilename as a history index; empty when it did.
    QString Refusal(const QString &AFilename) const;

private:
    QHash<QString, QString> FRefusals;
};

// The History.IE5 folder of a Windows user profile folder (Vista and later, or Windows XP);
// empty for an empty profile.
QString HistoryFolderOf(const QString &AProfileFolder);
