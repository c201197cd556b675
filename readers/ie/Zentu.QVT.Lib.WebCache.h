#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include "readers/ie/Zentu_ESENT.h"

// The WebCache database that Internet Explorer 10 and later and the legacy Edge keep: an ESE
// database whose "Containers" table names one "Container_<id>" table per cache container. The
// reader takes the "History" containers (for Edge only those whose directory names "edge").
class TQVT_WebCache : public TQVT_Browser {
public:
    explicit TQVT_WebCache(QObject *AOwner);
    ~TQVT_WebCache() override;

    // Finds "WebCache*.dat" in APath (the WebCache folder itself), or in this user's place when
    // APath is empty (there is none on this platform), and copies them into a private folder
    // made for this scan inside Temp; Files then lists the copies. Clears the list first.
    void ScanFiles(const QString &APath);
    // Reads AFilename where it is: nothing is copied or repaired.
    void LoadFromFile(const QString &AFilename);
    // Appends the records of every file of Files, then sorts the list ascending.
    void RefreshData() override;
    // Also removes the private folder of the last scan, with the copies in it.
    void Clear() override;

    // Repair every copy before reading it (with the system's repair tool, when there is one).
    bool CheckDB() const { return FCheckDB; }
    void SetCheckDB(bool AValue) { FCheckDB = AValue; }
    // The browser whose containers are read: bidIE (all "History" containers) or bidEdge.
    void SetBID(TBrowserID AID) { FBID = AID; }
    // For bidIE: leave out the containers that bidEdge reads, so that a scan that runs both
    // lists each visit once.
    bool SkipEdgeContainers() const { return FSkipEdge; }
    void SetSkipEdgeContainers(bool AValue) { FSkipEdge = AValue; }
    // The engine that opens the databases; libesedb unless a test gives another.
    void SetDatabaseOpener(const TEseOpenDatabase &AOpener) { FOpenDatabase = AOpener; }
    // The private folder of the last scan; empty when there is none.
    QString ScanFolder() const { return FScanFolder; }

private:
    void ReadDatabase(const QString &AFilename);
    void RepairDatabase(const QString &AFilename);
    void RemoveScanFolder();

    bool FCheckDB = true;
    bool FSkipEdge = false;
    TEseOpenDatabase FOpenDatabase;
    QString FScanFolder;
};

// The WebCache folder of a Windows user profile folder; empty for an empty profile.
QString WebCacheFolderOf(const QString &AProfileFolder);
