#include "support/InputLimits.h"
#include "platform/SystemFacts.h"
#include <QtGlobal>
#include <algorithm>
#include <limits>

namespace {
// The most text deflate gives from one coded byte: a match of 258 bytes in two bits.
constexpr int64_t kMaxInflateRatio = 1032;
// A machine that does not say how much memory it has is taken to have this much.
constexpr int64_t kAssumedMemory = int64_t(4) << 30;
} // namespace

int64_t HistoryTextBudget(int64_t ACodedSize)
{
    const int64_t physical = PhysicalMemoryBytes();
    int64_t budget = (physical > 0 ? physical : kAssumedMemory) / 4;
    bool set = false;
    const int64_t lowered = qEnvironmentVariable("NEVARO_HISTORY_BUDGET").toLongLong(&set);
    if (set && lowered >= 0)
        budget = std::min(budget, lowered);
    const int64_t coded = std::max<int64_t>(ACodedSize, 0);
    const int64_t perCoded = kMaxInflateRatio * (1 + kHistoryLineCost);
    if (coded < std::numeric_limits<int64_t>::max() / perCoded)
        budget = std::min(budget, coded * perCoded);
    return budget;
}
