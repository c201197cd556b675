#include "readers/mozilla/Zentu.QVT.Component.SeaMonkey.h"
#include "tests/ReaderScanChecks.h"

using namespace fixtures;

TEST(SeaMonkey, WindowsLayout)
{
    CheckMozillaWindowsLayout<TQVT_SeaMonkey>(QStringLiteral("Mozilla/SeaMonkey"));
}

TEST(SeaMonkey, LinuxPlace)
{
    CheckMozillaLinuxPlace<TQVT_SeaMonkey>(QStringLiteral(".mozilla/seamonkey"));
}

TEST(SeaMonkey, NoMorkFallback)
{
    CheckNoMorkFallback<TQVT_SeaMonkey>(QStringLiteral(".mozilla/seamonkey"));
}
