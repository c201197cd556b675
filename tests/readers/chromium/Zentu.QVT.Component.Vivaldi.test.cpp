#include "readers/chromium/Zentu.QVT.Component.Vivaldi.h"
#include "tests/ReaderScanChecks.h"

using namespace fixtures;

TEST(Vivaldi, Identity)
{
    TQVT_Vivaldi reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidVivaldi);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Vivaldi"));
}

TEST(Vivaldi, GivenFolderIsSearchedItself)
{
    CheckGivenFolderIsSearchedItself<TQVT_Vivaldi>();
}

TEST(Vivaldi, LinuxPlaces)
{
    CheckLinuxProfileFolders<TQVT_Vivaldi>({QStringLiteral(".config/vivaldi/Default"), QStringLiteral(".config/vivaldi-snapshot/Default")});
}
