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

// In a Windows profile every profile of Vivaldi's user-data folder is read, each named as Local
// State names it; a folder given to ScanFiles is still searched by itself.
TEST(Vivaldi, UserDataOfAWindowsProfile)
{
    QTemporaryDir local;
    const QString data = local.path() + QStringLiteral("/Vivaldi/User Data/");
    WriteFile(data + QStringLiteral("Default/History"), "x");
    WriteFile(data + QStringLiteral("Profile 3/History"), "x");
    WriteFile(data + QStringLiteral("Local State"), R"({"profile":{"info_cache":{"Profile 3":{"name":"Work"}}}})");
    TQVT_Vivaldi reader(nullptr);
    reader.ScanUserData(local.path());
    EXPECT_EQ(reader.Files(), (QStringList{data + "Default/History", data + "Profile 3/History"}));
    EXPECT_EQ(reader.ProfileOf(data + "Profile 3/History"), QStringLiteral("Work"));
    EXPECT_EQ(reader.ProfileOf(data + "Default/History"), QStringLiteral("Default"));
    EXPECT_FALSE(reader.RemovesOldCopies());
    reader.ScanFiles(data + QStringLiteral("Profile 3"));
    EXPECT_EQ(reader.Files(), QStringList{data + "Profile 3/History"});
}
