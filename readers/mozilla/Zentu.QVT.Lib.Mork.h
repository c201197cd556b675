#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include "readers/common/HomePlaces.h"
#include <QHash>
#include <QString>

// Old Firefox's history: "history.dat" in the Mork text format. Not a general Mork parser: it
// relies on the layout Firefox writes (its first line, the column dictionary that follows, the
// columns 82 URL, 84 LastVisitDate, 85 FirstVisitDate and 86 VisitCount, the title column the
// dictionary names Name, else 87, and the ByteOrder cell of its titles) and reads only those.
// Its times are PRTime, UTC, converted to local time only when ConvertTimeToLocal says so.
class TQVT_Mork : public TQVT_Browser {
public:
    explicit TQVT_Mork(QObject *AOwner);

    // Fills Files with the history.dat of every Firefox profile of this user; nothing while
    // LiveData is false. Files is emptied first, the records stay.
    void ScanFiles();
    // The same for a Windows profile: ABase is its roaming application-data folder, and every
    // profile path is taken as relative to its "Mozilla/Firefox" folder. An empty ABase is ScanFiles().
    void ScanFiles(const QString &ABase);
    // The home whose Firefox profiles ScanFiles() reads: this user's, or one being examined.
    void SetHome(const THome &AHome) { FHome = AHome; }
    // Files becomes the lines of AFilename (normally one path), then RefreshData.
    void LoadFromFile(const QString &AFilename);
    // Parses every file of Files in list order, appending; then sorts, oldest first.
    void RefreshData() override;

private:
    void ParseMorkFile(const QString &AFilename);
    void ParseText(const QString &AText, const QString &AFilename);

    THome FHome;
    QHash<QString, QString> FProfiles; // listed file -> the Name of its profile in profiles.ini
};
