// Links between engines outliving neither end: an engine going away leaves its followers
// following nobody before any of it goes, a walk on its link finishes reading it first, a link
// asked for while the master went is not made, and a follower's sound no longer reads it.

#include "EngineHarness.h"
#include "ThreadGate.h"

#include "engine/decoder/ssMediaDecoder3.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using LinkStep = ssMediaDecoder3::LinkStep;

std::unique_ptr<ssMediaDecoder3> fileless()
{
    return std::make_unique<ssMediaDecoder3>(nullptr, nullptr);
}

// Which of two things happened first, waited for without a clock.
class FirstOfTwo {
public:
    void tell(int which)
    {
        std::lock_guard lock(mutex_);
        if (first_ == 0)
            first_ = which;
        changed_.notify_all();
    }
    int wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return first_ != 0; });
        return first_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int first_ = 0;
};

} // namespace

TEST(EngineLinks, AnEngineGoingAwayLeavesItsFollowersFollowingNobody)
{
    // Engines without files: their state words and delays make their clocks.
    auto master = fileless();
    auto middle = fileless();
    auto other = fileless();
    auto last = fileless();
    master->SetAudioDelay(500);
    middle->SetAudioDelay(20);
    last->SetAudioDelay(7);
    ASSERT_EQ(middle->SetMaster(master.get(), 0.0), 0);
    ASSERT_EQ(other->SetMaster(master.get(), 0.0), 0);
    ASSERT_EQ(last->SetMaster(middle.get(), 0.0), 0);
    master->SetThreadStates(ssStatePlaying);
    middle->SetThreadStates(ssStatePlaying);
    ASSERT_DOUBLE_EQ(last->GetPlaybackClock(), 0.5 + 0.02 + 0.007);

    master.reset();
    EXPECT_EQ(middle->GetMaster(), middle.get());
    EXPECT_EQ(other->GetMaster(), other.get());
    EXPECT_DOUBLE_EQ(middle->GetPlaybackClock(), 0.02);
    // The link below the one that went stays: the chain now starts at the middle.
    EXPECT_EQ(last->GetMaster(), middle.get());
    EXPECT_DOUBLE_EQ(last->GetPlaybackClock(), 0.02 + 0.007);

    middle.reset();
    EXPECT_EQ(last->GetMaster(), last.get());
    EXPECT_DOUBLE_EQ(last->GetPlaybackClock(), 0.007);
}

TEST(EngineLinks, ALinkToAMasterThatWentIsNotMade)
{
    // As a link waiting on a busy lane finds it: the address of a master that went since.
    auto earlier = fileless();
    auto master = fileless();
    ssMediaDecoder3 slave(nullptr, nullptr);
    ASSERT_EQ(slave.SetMaster(earlier.get(), 0.0), 0);
    ssMediaDecoder3* gone = master.get();
    master.reset();
    EXPECT_EQ(slave.SetMaster(gone, 0.5), -1);
    // The link asked for replaced the earlier one, so the slave follows nobody.
    EXPECT_EQ(slave.GetMaster(), &slave);
    earlier->SetThreadStates(ssStatePlaying);
    EXPECT_DOUBLE_EQ(slave.GetPlaybackClock(), 0.0);
    // Unlinking needs no master.
    EXPECT_EQ(slave.SetMaster(nullptr, 0.0), 0);
}

TEST(EngineLinks, AMasterGoingAwayWaitsForAWalkOnItsLinkToFinish)
{
    auto master = fileless();
    ssMediaDecoder3 slave(nullptr, nullptr);
    master->SetAudioDelay(300);
    ASSERT_EQ(slave.SetMaster(master.get(), 0.0), 0);
    master->SetThreadStates(ssStatePlaying);

    // The slave's walk held where it has its master's address and reads the master next.
    ThreadGate walk;
    slave.ObserveLinks([&walk](LinkStep step) {
        if (step == LinkStep::PassingLink)
            walk.hold();
    });
    double clock = -1.0;
    std::thread walker([&] { clock = slave.GetPlaybackClock(); });
    ASSERT_TRUE(walk.waitHeld());
    slave.ObserveLinks(nullptr);

    // The master goes while the walk is held: either it waits for the walk, or (the fault) it is
    // gone before the walk reads it.
    FirstOfTwo first;
    constexpr int kWaitsForWalk = 1, kGone = 2;
    master->ObserveLinks([&first](LinkStep step) {
        if (step == LinkStep::WaitsForWalkers)
            first.tell(kWaitsForWalk);
    });
    std::thread remover([&] {
        master.reset();
        first.tell(kGone);
    });
    EXPECT_EQ(first.wait(), kWaitsForWalk);
    walk.release();
    walker.join();
    remover.join();
    EXPECT_DOUBLE_EQ(clock, 0.3);
    EXPECT_EQ(slave.GetMaster(), &slave);
    EXPECT_DOUBLE_EQ(slave.GetPlaybackClock(), 0.0);
}

TEST(EngineLinks, AFollowersSoundPlaysOnAfterItsMasterWent)
{
    // Both with sound: the follower's sound output goes by its master's clock while linked.
    auto master = std::make_unique<EngineHarness>();
    EngineHarness slave;
    ASSERT_EQ(master->open("h264_2997_aac"), 0);
    ASSERT_EQ(slave.open("h264_2997_aac"), 0);
    ASSERT_TRUE(master->waitForBuffers());
    ASSERT_TRUE(slave.waitForBuffers());
    ASSERT_EQ(slave.engine().SetMaster(&master->engine(), 0.0), 0);
    master->engine().Play();
    slave.engine().Play();
    for (int i = 0; i < 20; ++i)
        slave.step();
    master.reset();
    // Each step has the sink pull the slave's sound, which asks its master's clock no more.
    for (int i = 0; i < 20; ++i)
        slave.step();
    EXPECT_EQ(slave.engine().GetMaster(), &slave.engine());
    EXPECT_EQ(slave.engine().GetThreadState(), ssStatePlaying);
}
