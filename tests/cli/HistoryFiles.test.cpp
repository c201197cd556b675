// The order of dump's listing: the lists merged by last visit without moving their records, the
// order a stable sort of them one after another gives.
#include "cli/HistoryFiles.h"
#include "tests/TestSupport.h"
#include <random>

namespace {
TURLRecord At(TDateTime ALastVisited, int ATag)
{
    TURLRecord r;
    r.LastVisited = ALastVisited;
    r._Tag = ATag;
    return r;
}
} // namespace

TEST(HistoryFiles, MergedByLastVisitIsTheStableSortOfTheLists)
{
    struct Case {
        const char *Name;
        int Lists, PerList;
        bool Sorted;
        int Moments;  // distinct times to draw from: few give many ties
    } const cases[] = {
        {"empty", 0, 0, true, 1},
        {"one list", 1, 1000, true, 1000000},
        {"three sorted, many records", 3, 200000, true, 1 << 30},
        {"sorted with ties across lists", 4, 50000, true, 5000},
        {"one moment", 3, 70000, true, 1},
        {"out of order", 2, 20000, false, 300},
    };
    std::mt19937 random(27);
    for (const Case &c : cases) {
        std::vector<THistory> lists(size_t(c.Lists));
        int tag = 0;
        for (THistory &list : lists) {
            std::vector<int> moments(size_t(c.PerList));
            for (int &m : moments)
                m = int(random() % uint32_t(c.Moments));
            if (c.Sorted)
                std::sort(moments.begin(), moments.end());
            for (const int m : moments)
                list.append(At(45000 + m / 86400.0, tag++));
        }
        THistory all;
        for (const THistory &list : lists)
            all.append(list);
        SortByLastVisit(all);
        const std::vector<const TURLRecord *> merged = MergedByLastVisit(lists);
        ASSERT_EQ(qsizetype(merged.size()), all.size()) << c.Name;
        for (qsizetype i = 0; i < all.size(); ++i)
            ASSERT_EQ(merged[size_t(i)]->_Tag, all.at(i)._Tag) << c.Name << " at " << i;
    }
}
