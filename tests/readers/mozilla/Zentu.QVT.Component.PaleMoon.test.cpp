#include "readers/mozilla/Zentu.QVT.Component.PaleMoon.h"
#include "tests/ReaderScanChecks.h"

using namespace fixtures;

TEST(PaleMoon, WindowsLayout)
{
    CheckMozillaWindowsLayout<TQVT_PaleMoon>(QStringLiteral("Moonchild Productions/Pale Moon"));
}

TEST(PaleMoon, LinuxPlace)
{
    CheckMozillaLinuxPlace<TQVT_PaleMoon>(QStringLiteral(".moonchild productions/pale moon"));
}

TEST(PaleMoon, NoMorkFallback)
{
    CheckNoMorkFallback<TQVT_PaleMoon>(QStringLiteral(".moonchild productions/pale moon"));
}
