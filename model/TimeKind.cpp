#include "model/TimeKind.h"

namespace {
struct TTimeKindRow {
    TTimeSource Source;
    TTimeKind Local;  // ConvertTimeToLocal true
    TTimeKind Utc;    // ConvertTimeToLocal false
};

// A history file does not say what its writer asked for, and its times are the local times that
// the viewer and a default scan store.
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
