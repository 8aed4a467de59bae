// Linking and unlinking channels' engines run on the follower's lane; while that lane is busy,
// the master's channel may go. Neither the follower's walks nor the queued link reach it then.
#include "app/moviecontroller/KLVDecoderEngine.h"
#include "engine/decoder/ssMediaDecoder3.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

// An engine without a file: its state word and delay make its clock.
std::unique_ptr<KLVDecoderEngine> engine() { return std::make_unique<KLVDecoderEngine>(".", nullptr); }

// Holds an engine's lane with a job of its own until released.
class LaneHold {
public:
    explicit LaneHold(KLVDecoderEngine& engine)
    {
        std::promise<void> holding;
        auto held = holding.get_future();
        engine.Enqueue([&holding, released = release_.get_future().share()](KLVPlaybackEngine&) {
            holding.set_value();
            released.wait();
        });
        held.wait();
    }
    ~LaneHold() { release_.set_value(); }

private:
    std::promise<void> release_;
};

// Returns once every job queued on the engine's lane before it has run.
void drain(KLVDecoderEngine& engine)
{
    std::promise<void> done;
    engine.Enqueue([&done](KLVPlaybackEngine&) { done.set_value(); });
    done.get_future().wait();
}

} // namespace

TEST(DecoderEngineLinks, AMasterGoneWhileItsSlavesUnlinkWaitsIsNotReachedFromTheSlave)
{
    auto master = engine();
    auto slave = engine();
    master->decoder()->SetAudioDelay(400);
    slave->SetMaster(master.get(), 0.0);
    drain(*slave);
    master->decoder()->SetThreadStates(ssStatePlaying);
    ASSERT_DOUBLE_EQ(slave->decoder()->GetPlaybackClock(), 0.4);
    {
        // As a channel going away does: its slaves' unlinks queue behind their lanes' work.
        LaneHold busy(*slave);
        slave->SetMaster(nullptr, 0.0);
        master.reset();
        // The slave's threads walk its chain meanwhile.
        EXPECT_EQ(slave->decoder()->GetMaster(), slave->decoder());
        EXPECT_DOUBLE_EQ(slave->decoder()->GetPlaybackClock(), 0.0);
    }
    drain(*slave);
    EXPECT_EQ(slave->decoder()->GetMaster(), slave->decoder());
}

TEST(DecoderEngineLinks, ALinkQueuedBehindTheLaneToAMasterThatWentIsNotMade)
{
    auto master = engine();
    auto slave = engine();
    master->decoder()->SetThreadStates(ssStatePlaying);
    {
        LaneHold busy(*slave);
        slave->SetMaster(master.get(), 0.0);
        master.reset();
    }
    drain(*slave);
    EXPECT_EQ(slave->decoder()->GetMaster(), slave->decoder());
    EXPECT_DOUBLE_EQ(slave->decoder()->GetPlaybackClock(), 0.0);
}
