/*
 * Checks that RunIsolated runs a callable on a copy of the process's memory and returns true when
 * it ends normally, false when it crashes, throws or outlasts the limit.
 */
#include "platform/Isolation.h"
#include <QElapsedTimer>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <gtest/gtest.h>

namespace {
TEST(Isolation, TrueWhenTheWorkEnds)
{
    int local = 0;
    EXPECT_TRUE(RunIsolated([&] { local = 1; }, 10000));
    EXPECT_EQ(local, 0); // the work ran on a copy
}

TEST(Isolation, FalseWhenTheWorkCrashesOrThrows)
{
    EXPECT_FALSE(RunIsolated([] { std::raise(SIGSEGV); }, 10000));
    EXPECT_FALSE(RunIsolated([] { throw std::runtime_error("no"); }, 10000));
}

TEST(Isolation, AWorkThatHangsIsStoppedAtTheTimeOut)
{
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(RunIsolated([] { for (;;) std::this_thread::sleep_for(std::chrono::seconds(1)); }, 300));
    // The endless loop can't return by itself.
    EXPECT_LT(t.elapsed(), 5000);
}
} // namespace
