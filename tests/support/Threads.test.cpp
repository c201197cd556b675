#include "support/Threads.h"
#include "platform/Process.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <sched.h>

// The threads follow the processors the process may run on (taskset, a container's cpuset), not
// the machine's count: on one processor, one thread.
TEST(Threads, WorkerCountFollowsTheAffinityMask)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableProcessors(), 1u);
    EXPECT_EQ(WorkerCount(100), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableProcessors(), unsigned(CPU_COUNT(&all)));
    EXPECT_EQ(WorkerCount(100, 2), std::min(2u, unsigned(CPU_COUNT(&all))));
}
