#pragma once
#include "platform/Errors.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include <stdexcept>

// Safari for Windows: "History.plist", a property list in the XML or the binary form.
class TQVT_Safari : public TQVT_Browser {
public:
    explicit TQVT_Safari(QObject *AOwner);

    // Looks for "Apple Computer\Safari\History.plist" under APath (a roaming application-data
    // folder), or under this user's when APath is empty (there is none on this platform).
    // Clears the list first.
    void ScanFiles(const QString &APath);
    // Reads AFilename alone where it is, appending to the records already held.
    void LoadFromFile(const QString &AFilename);
    // Appends the records of every file of Files, then sorts the list ascending. A file that
    // cannot be opened raises EFOpenError.
    void RefreshData() override;

private:
    void ReadPlist(const QString &AFilename);
    bool ReadXmlPlist(const QString &AFilename, QString &AWhyNot);
    void ReadBinaryPlist(const QString &AFilename, const QString &ANotXml);
};
