#include "readers/ie/Zentu.QVT.Lib.URLHistory.h"
#include "model/RecordInstant.h"
#include "model/TimeKind.h"
#include "readers/common/ReaderText.h"

namespace {
class TEmptyUrlHistoryEnum : public TUrlHistoryEnum {
public:
    bool Next(TStatURL &) override { return false; }
};

class TEmptyUrlHistoryStg : public TUrlHistoryStg {
public:
    std::unique_ptr<TUrlHistoryEnum> EnumUrls() override { return std::make_unique<TEmptyUrlHistoryEnum>(); }
};
} // namespace

std::unique_ptr<TUrlHistoryStg> CreateUrlHistoryStg()
{
    return std::make_unique<TEmptyUrlHistoryStg>();
}

TQVT_IE_URLHist::TQVT_IE_URLHist(QObject *AOwner) : TQVT_Browser(AOwner), FFactory(CreateUrlHistoryStg)
{
    SetBrowserID(bidIE);
}

void TQVT_IE_URLHist::RefreshData()
{
    Clear();
    const std::unique_ptr<TUrlHistoryStg> history = FFactory ? FFactory() : nullptr;
    if (!history)
        return;
    if (const std::unique_ptr<TUrlHistoryEnum> urls = history->EnumUrls()) {
        const bool toLocal = ConvertTimeToLocal();
        TStatURL entry;
        while (urls->Next(entry)) {
            TURLRecord rec;
            rec._TimeKind = TimeKindOf(TTimeSource::URLHistory, toLocal);
            rec.URL = entry.pwcsUrl;
            rec.Title = entry.pwcsTitle;
            // A time of 0 is no time.
            const auto time = [&](uint64_t AFileTime, int16_t &AOffset) {
                return StoreUtcTime(AFileTime == 0 ? 0 : FileTimeToDateTime(AFileTime, false), toLocal, AOffset);
            };
            rec.LastVisited = time(entry.ftLastVisited, rec._LastOffset);
            rec.FirstVisited = time(entry.ftLastUpdated, rec._FirstOffset);
            if (!TrimBlanks(rec.URL).isEmpty())
                AddRecord(rec);
            entry = TStatURL();
        }
    }
    Sort(false);
}
