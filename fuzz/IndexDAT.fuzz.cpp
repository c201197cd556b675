// Internet Explorer's index.dat on any bytes: the hash-table walk and every record kind. The
// reader fails quietly.
#include "fuzz/FuzzSupport.h"
#include "readers/ie/Zentu.QVT.Lib.IndexDAT.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString path = FuzzWriteFile(QStringLiteral("index.dat"), AData, ASize);
    for (const bool local : {false, true}) {
        TQVT_IE_IndexDAT reader(nullptr);
        reader.SetConvertTimeToLocal(local);
        reader.LoadFromFile(path);
        FUZZ_CHECK(reader.DataAvailable() == (reader.RecordCount() > 0));
    }
    return 0;
}
