// The lane an engine's slow work runs on: order, the latest of a run of seeks, and its end.
#include "app/moviecontroller/KLVEngineLane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
struct Journal {
    std::mutex lock;
    std::vector<int> entries;
    void add(int v)
    {
        std::lock_guard guard(lock);
        entries.push_back(v);
    }
    std::vector<int> taken()
    {
        std::lock_guard guard(lock);
        return entries;
    }
};

void waitIdle(const KLVEngineLane& lane)
{
    while (lane.busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST(EngineLane, RunsInOrderOffTheCallerAndCoalescesWaitingSeeks)
{
    KLVEngineLane lane;
    Journal journal;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> elsewhere{false};
    const auto caller = std::this_thread::get_id();
    // The first job holds the lane, so the rest wait behind it.
    lane.post([&] {
        elsewhere = std::this_thread::get_id() != caller && lane.runsHere();
        released.wait();
        journal.add(0);
    });
    EXPECT_TRUE(lane.busy());
    EXPECT_FALSE(lane.runsHere());
    lane.post([&] { journal.add(1); }, KLVEngineLane::kSeek);
    lane.post([&] { journal.add(2); }, KLVEngineLane::kSeek); // replaces 1: not started yet
    lane.post([&] { journal.add(3); });
    lane.post([&] { journal.add(4); }, KLVEngineLane::kSeek); // after an ordinary job: kept
    release.set_value();
    waitIdle(lane);
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(journal.taken(), (std::vector<int>{0, 2, 3, 4}));
}

TEST(EngineLane, StopFinishesTheRunningJobAndDropsTheRest)
{
    Journal journal;
    std::promise<void> started;
    {
        KLVEngineLane lane;
        lane.post([&] {
            started.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            journal.add(0);
        });
        lane.post([&] { journal.add(1); });
        started.get_future().wait();
        lane.stop();
        EXPECT_FALSE(lane.busy());
        lane.post([&] { journal.add(2); }); // after the end: dropped
        EXPECT_FALSE(lane.busy());
    }
    EXPECT_EQ(journal.taken(), (std::vector<int>{0}));
}

TEST(EngineLane, WhenIdleCallsBackOnceTheLastJobIsDoneAndTheLaneSaysSo)
{
    KLVEngineLane lane;
    Journal journal;
    // Idle: at once, on the caller.
    lane.whenIdle([&] { journal.add(-1); });
    EXPECT_EQ(journal.taken(), (std::vector<int>{-1}));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    lane.post([&] {
        released.wait();
        journal.add(0);
    });
    lane.post([&] { journal.add(1); });
    std::promise<std::pair<bool, bool>> busyAndQuietThen;
    std::promise<void> leave;
    std::shared_future<void> left = leave.get_future().share();
    lane.whenIdle([&] {
        journal.add(2);
        busyAndQuietThen.set_value({lane.busy(), lane.quiet()});
        left.wait();
    });
    EXPECT_EQ(journal.taken(), (std::vector<int>{-1})) << "called before the jobs were done";
    EXPECT_FALSE(lane.quiet());
    release.set_value();
    // After every job posted before it, with the lane no longer busy: a readiness looked at from
    // the callback is not refused for the lane's own last job. But the lane is not quiet until
    // the callback is through, so whoever waits for everything to rest waits for what it hands on.
    const auto [busyThen, quietThen] = busyAndQuietThen.get_future().get();
    EXPECT_FALSE(busyThen);
    EXPECT_FALSE(quietThen);
    EXPECT_FALSE(lane.quiet());
    leave.set_value();
    for (int i = 0; i < 10000 && !lane.quiet(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(lane.quiet());
    EXPECT_EQ(journal.taken(), (std::vector<int>{-1, 0, 1, 2}));
}
