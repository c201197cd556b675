/*
 * Checks the Yandex reader's identity and, through the shared templates that take the reader type
 * as parameter, its search of a given folder and its Linux places.
 */
#include "readers/chromium/Zentu.QVT.Component.Yandex.h"
#include "tests/ReaderScanChecks.h"

using namespace fixtures;

TEST(Yandex, Identity)
{
    TQVT_Yandex reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidYandex);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Yandex"));
}

TEST(Yandex, GivenFolderIsSearchedItself)
{
    CheckGivenFolderIsSearchedItself<TQVT_Yandex>();
}

TEST(Yandex, LinuxPlaces)
{
    CheckLinuxProfileFolders<TQVT_Yandex>({QStringLiteral(".config/yandex-browser/Default"), QStringLiteral(".config/yandex-browser-beta/Default")});
}
