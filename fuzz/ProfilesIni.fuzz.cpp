// A Mozilla profiles.ini on any bytes: the profile paths it lists and where each one leads, in
// every layout. Nothing is created or written by either.
#include "fuzz/FuzzSupport.h"
#include "readers/mozilla/ProfilesIni.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString path = FuzzWriteFile(QStringLiteral("profiles.ini"), AData, ASize);
    const QStringList paths = ReadProfilePaths(path);
    int n = 0;
    for (const QString &p : paths) {
        // Each path is resolved on disk; a few are enough to reach every rule.
        if (++n > 8)
            break;
        for (const TProfileLayout layout : {TProfileLayout::Linux, TProfileLayout::Windows, TProfileLayout::WindowsRelative})
            ProfileFilePath(FuzzDir(), p, QStringLiteral("places.sqlite"), layout);
    }
    return 0;
}
