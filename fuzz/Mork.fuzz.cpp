// Old Firefox's Mork history.dat on any bytes. The reader fails quietly: nothing may escape it.
#include "fuzz/FuzzSupport.h"
#include "readers/mozilla/Zentu.QVT.Lib.Mork.h"
#include "support/Timestamps.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString path = FuzzWriteFile(QStringLiteral("history.dat"), AData, ASize);
    TQVT_Mork mork(nullptr);
    mork.SetTemp(FuzzDir() + QLatin1Char('/'));
    mork.LoadFromFile(path);
    FUZZ_CHECK(mork.DataAvailable() == (mork.RecordCount() > 0));
    // Sorted oldest first; the sort tells times apart to the millisecond only. Compared as moments:
    // before 1899 a later time of day is a smaller TDateTime.
    for (int i = 1; i < mork.RecordCount(); ++i)
        FUZZ_CHECK(!(DateTimeToFileTime(mork.RecordAt(i).LastVisited) + 10000 < DateTimeToFileTime(mork.RecordAt(i - 1).LastVisited)));
    return 0;
}
