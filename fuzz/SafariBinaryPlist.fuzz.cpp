// Safari's History.plist on any bytes, seeded with the binary form: the XML reader first, the
// binary decoder (trailer, offset table, references) when that fails. Only the binary reader's open failure may escape.
#include "fuzz/FuzzSupport.h"
#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "support/InputLimits.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString path = FuzzWriteFile(QStringLiteral("History.plist"), AData, ASize);
    TQVT_Safari safari(nullptr);
    try {
        safari.LoadFromFile(path);
    } catch (const EFOpenError &) {
    }
    FUZZ_CHECK(safari.DataAvailable() == (safari.RecordCount() > 0));
    return 0;
}
