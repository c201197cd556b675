// The property set parser on any bytes. What it accepts it must be able to write back, what it
// writes it must read again, and one write and read brings a set to a fixed point: writing it a
// second time gives the same bytes.
#include "fuzz/FuzzSupport.h"
#include "platform/PropertySet.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    oleps::PropertySet set;
    try {
        set = oleps::Parse(data);
    } catch (const EPlatformError &) {
        return 0;
    }
    // Every section by its own identifier, as a caller that asks for one would.
    for (const auto &section : set.Sections) {
        try {
            oleps::Parse(data, section.first);
        } catch (const EPlatformError &) {
        }
    }
    const QByteArray once = oleps::Serialize(set);
    oleps::PropertySet again;
    try {
        again = oleps::Parse(once);
    } catch (const EPlatformError &) {
        FuzzFail("a property set we wrote does not read");
    }
    const QByteArray twice = oleps::Serialize(again);
    oleps::PropertySet third;
    try {
        third = oleps::Parse(twice);
    } catch (const EPlatformError &) {
        FuzzFail("a property set we wrote twice does not read");
    }
    FUZZ_CHECK(oleps::Serialize(third) == twice);
    return 0;
}
