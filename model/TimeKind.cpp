#include "model/TimeKind.h"

namespace {
struct TTimeKindRow {
    TTimeSource Source;
    TTimeKind Local;  // ConvertTimeToLocal true
    TTimeKind Utc;    // ConvertTimeToLocal false
};

// A history file's lines are the local times that the viewer and a default scan store, unless its
// header says they are UTC (model/RecordInstant.h, ResolveOffsets).
constexpr TTimeKindRow kTimeKinds[] = {
    {TTimeSource::ChromiumHistory, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::OperaTextHistory, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::Places, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::Mork, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::IndexDAT, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::WebCache, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::URLHistory, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::SafariXml, TTimeKind::Local, TTimeKind::Utc},
    {TTimeSource::SafariBinary, TTimeKind::Local, TTimeKind::Utc},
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
