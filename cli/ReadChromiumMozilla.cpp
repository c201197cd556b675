#include "cli/ReadKind.h"
#include "readers/chromium/Zentu.QVT.Component.Brave.h"
#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "readers/chromium/Zentu.QVT.Component.EdgeChromium.h"
#include "readers/mozilla/Zentu.QVT.Component.Firefox.h"
#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "readers/mozilla/Zentu.QVT.Component.PaleMoon.h"
#include "readers/mozilla/Zentu.QVT.Component.SeaMonkey.h"
#include "readers/chromium/Zentu.QVT.Component.Vivaldi.h"
#include "readers/chromium/Zentu.QVT.Component.Yandex.h"
#include "readers/mozilla/Zentu.QVT.Lib.Mork.h"
#include <type_traits>

namespace {
void Prepare(TQVT_Browser *AReader, const ReadOptions &AOptions)
{
    AReader->SetConvertTimeToLocal(!AOptions.Utc);
    AReader->SetTemp(AOptions.TempFolder);
}

// The one file named, read through a copy in the command's private folder; nothing beside it is
// written or removed.
template <class TReader>
TQVT_Browser *ReadDatabase(QObject *AOwner, const QString &APath, const ReadOptions &AOptions)
{
    auto *reader = new TReader(AOwner);
    Prepare(reader, AOptions);
    reader->SetRemovesOldCopies(false);
    if constexpr (std::is_base_of_v<TQVT_ChromiumReader, TReader>)
        reader->SetEveryVisit(AOptions.EveryVisit);
    reader->SetFiles({APath});
    reader->RefreshData();
    return reader;
}

TQVT_Browser *ReadMork(QObject *AOwner, const QString &APath, const ReadOptions &AOptions)
{
    auto *reader = new TQVT_Mork(AOwner);
    Prepare(reader, AOptions);
    reader->LoadFromFile(APath);
    return reader;
}

const ReadKind kChrome("chrome", "a Chrome \"History\" database", &ReadDatabase<TQVT_Chrome>);
const ReadKind kEdgeChromium("edge-chromium", "a Chromium-based Edge \"History\" database",
                             &ReadDatabase<TQVT_EdgeChromium>);
const ReadKind kBrave("brave", "a Brave \"History\" database", &ReadDatabase<TQVT_Brave>);
const ReadKind kOpera("opera", "an Opera \"History\" database or old Opera's global_history.dat",
                      &ReadDatabase<TQVT_Opera>);
const ReadKind kVivaldi("vivaldi", "a Vivaldi \"History\" database (or a .dat text history)",
                        &ReadDatabase<TQVT_Vivaldi>);
const ReadKind kYandex("yandex", "a Yandex Browser \"History\" database (or a .dat text history)",
                       &ReadDatabase<TQVT_Yandex>);
const ReadKind kFirefox("firefox", "a Firefox places.sqlite", &ReadDatabase<TQVT_Firefox>);
const ReadKind kSeaMonkey("seamonkey", "a SeaMonkey places.sqlite", &ReadDatabase<TQVT_SeaMonkey>);
const ReadKind kPaleMoon("palemoon", "a Pale Moon places.sqlite", &ReadDatabase<TQVT_PaleMoon>);
const ReadKind kMork("mork", "old Firefox's Mork history.dat", &ReadMork);
} // namespace
