/*
 * Fills the record list from the listed databases or, when none is listed, from history.dat
 * through an owned TQVT_Mork, then sorts it.
 */
#include "readers/mozilla/Zentu.QVT.Component.Firefox.h"
#include "readers/mozilla/Zentu.QVT.Lib.Mork.h"
#include "readers/common/Zentu_SqLite3Api.h"

TQVT_Firefox::TQVT_Firefox(QObject *AOwner)
    : TQVT_MozillaReader(AOwner, bidFirefox, "Mozilla/Firefox", FirefoxProfileFolders()),
      FMork(std::make_unique<TQVT_Mork>(nullptr))
{
}

// Defined here because unique_ptr needs the complete TQVT_Mork to delete it; the header only
// forward-declares that class.
TQVT_Firefox::~TQVT_Firefox() = default;

void TQVT_Firefox::CopyMorkRecords()
{
    Clear();
    for (int i = 0; i < FMork->RecordCount(); ++i)
        AddRecord(FMork->RecordAt(i));
}

void TQVT_Firefox::RefreshData()
{
    LoadSQLiteLibrary(FSQLITEDLL);
    if (FFiles.isEmpty()) {
        // A Windows profile being examined gives its own history.dat, never this user's.
        FMork->SetTemp(FTemp);
        FMork->SetHome(FHome);
        FMork->ScanFiles(FScanBase);
        FMork->RefreshData();
        CopyMorkRecords();
        // FMork's refresh appends, so records left in it would be copied again by the next one.
        FMork->Clear();
    } else {
        ReadListedDatabases();
    }
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}
