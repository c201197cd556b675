#pragma once
#include <QString>

// The scan options the desktop program remembers between runs.

// The Chromium-family browsers list one record per visit instead of one per page.
bool EveryVisitSetting();
void SetEveryVisitSetting(bool AValue);
