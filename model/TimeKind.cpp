#include "model/TimeKind.h"

namespace {
struct TTimeKindRow {
    TTimeSource Source;
    TTimeKind Local;  // ConvertTimeToLocal true
    TTimeKind Utc;    // ConvertTimeToLocal false
};

// The old Firefox dates are shifted by the zone's standard offset whatever the setting, and the
// binary Safari dates are always made local; a history file's lines are local times unless its
// header says they are UTC (model/RecordInstant.h, ResolveOffsets).
constexpr TTimeKindRow kTimeKinds[] = {
    {TTimeSource::ChromiumHistory, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::OperaTextHistory, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::Places, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::Mork, TTimeKind::LocalStandard, TTimeKind::LocalStandard},
    {TTimeSource::IndexDAT, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::WebCache, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::URLHistory, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::SafariXml, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::SafariBinary, TTimeKind::Local, TTimeKind::Local},
    {TTimeSource::SafariDatabase, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::HistoryFile, TTimeKind::Local, TTimeKind::Local},
};
} // namespace

TTimeKind TimeKindOf(TTimeSource ASource, bool AConvertTimeToLocal)
{
    for (const TTimeKindRow &row : kTimeKinds)
        if (row.Source == ASource)
            return AConvertTimeToLocal ? row.Local : row.Utc;
    return TTimeKind::Local;
}
