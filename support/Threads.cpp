#include "support/Threads.h"
#include <algorithm>
#include <system_error>
#include <thread>

unsigned WorkerCount(unsigned AItems, unsigned ALimit)
{
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (ALimit)
        threads = std::min(threads, ALimit);
    return std::max(1u, std::min(threads, AItems));
}

void RunOnThreads(unsigned AThreads, const std::function<void()> &AWork)
{
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < AThreads; ++t) {
        try {
            pool.emplace_back(AWork);
        } catch (const std::system_error &) {
            break;
        }
    }
    AWork();
    for (std::thread &t : pool)
        t.join();
}

void RethrowFirst(const std::vector<std::exception_ptr> &AFailures)
{
    for (const std::exception_ptr &f : AFailures)
        if (f)
            std::rethrow_exception(f);
}
