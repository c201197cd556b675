#pragma once
#include "platform/Errors.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "readers/common/HomePlaces.h"
#include <memory>
#include <stdexcept>

class TQVT_SafariDatabase;

// Safari: "History.plist", a property list in the XML or the binary form (Safari for Windows and
// the Mac's before Safari 7), and the Mac's SQLite "History.db" since.
class TQVT_Safari : public TQVT_Browser {
public:
    explicit TQVT_Safari(QObject *AOwner);
    ~TQVT_Safari() override;

    // Looks for "Apple Computer\Safari\History.plist" under APath (a roaming application-data
    // folder), or, when APath is empty, in Home: Library/Safari/History.db and History.plist in a
    // macOS home, nothing in a Linux one. Clears the list first.
    void ScanFiles(const QString &APath);
    // The home whose places ScanFiles reads when it is given no folder.
    void SetHome(const THome &AHome) { FHome = AHome; }
    // Reads AFilename alone where it is (a database through a private working copy), appending
    // to the records already held.
    void LoadFromFile(const QString &AFilename);
    // Appends the records of every file of Files, each read as a database or a property list by
    // its first bytes, then sorts the list ascending. A property list that cannot be opened raises
    // EFOpenError.
    void RefreshData() override;

private:
    void ReadDatabase(const QString &AFilename);
    void ReadPlist(const QString &AFilename);
    bool ReadXmlPlist(const QString &AFilename, QString &AWhyNot);
    void ReadBinaryPlist(const QString &AFilename, const QString &ANotXml);

    THome FHome;
    std::unique_ptr<TQVT_SafariDatabase> FDatabase;
};
