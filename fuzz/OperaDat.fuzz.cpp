// Old Opera's global_history.dat on any bytes. Its reader lets the line list's index error
// through (a last group of fewer than four lines); nothing else may escape.
#include "fuzz/FuzzSupport.h"
#include "platform/Errors.h"
#include "readers/chromium/Zentu.QVT.Component.Opera.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString path = FuzzWriteFile(QStringLiteral("global_history.dat"), AData, ASize);
    for (const bool local : {false, true}) {
        TQVT_Opera opera(nullptr);
        opera.SetConvertTimeToLocal(local);
        opera.SetFiles({path});
        try {
            opera.RefreshData();
        } catch (const EListError &) {
        }
    }
    return 0;
}
