// A card's sound pull against a close of the file on another thread: the close frees the sample
// queues and their blocks, so a pull either reads them whole before that or finds none, and a
// packet the playout still holds stays readable.

#include "EngineHarness.h"
#include "ThreadGate.h"

#include "engine/decoder/ssEngineOutputSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Stage = ssMediaDecoder3::SampleQueueStage;

// Holds the thread that reaches `holdAt`; tells when a close reaches the taking out of the queues.
struct StageGates {
    Stage holdAt;
    ThreadGate pull;
    ThreadGate takingOut;

    explicit StageGates(Stage stage)
        : holdAt(stage)
    {
        takingOut.release(); // only told, never held
    }
    static void hook(void* context, Stage stage)
    {
        auto* gates = static_cast<StageGates*>(context);
        if (stage == Stage::TakingOut)
            gates->takingOut.hold();
        else if (stage == gates->holdAt)
            gates->pull.hold();
    }
};

// Plays a file with sound to the card and pulls its first block.
bool pullFirst(EngineHarness& harness, ssEngineOutputSource& source, ssAudioPacket* packet)
{
    ssMediaDecoder3& engine = harness.engine();
    if (harness.open("h264_2997_aac") != 0 || engine.SetAudioOutput(1) != 0 || !harness.waitForBuffers())
        return false;
    engine.Play();
    for (int i = 0; i < 2000; ++i) {
        if (source.PullAudioPacket(0, packet) == 0)
            return packet->samples && packet->frames > 0 && packet->channels == 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace

TEST(CardSoundPull, APullHeldBeforeItsReadFindsNoQueueOnceTheFileIsClosed)
{
    EngineHarness harness;
    ssMediaDecoder3& engine = harness.engine();
    ssEngineOutputSource source(engine);
    ssAudioPacket held;
    ASSERT_TRUE(pullFirst(harness, source, &held));
    const std::vector<int32_t> heldCopy(held.samples, held.samples + size_t(held.frames) * 2);

    StageGates gates(Stage::BeforeRead);
    engine.SetSampleQueueHook(&StageGates::hook, &gates);
    int32_t result = 0;
    std::thread card([&] {
        ssAudioPacket packet;
        result = source.PullAudioPacket(0, &packet);
    });
    ASSERT_TRUE(gates.pull.waitHeld());
    engine.Open("", false); // an empty path closes the file
    EXPECT_TRUE(gates.takingOut.waitHeld());
    gates.pull.release();
    card.join();
    engine.SetSampleQueueHook(nullptr, nullptr);

    EXPECT_NE(result, 0);
    // The playout's leftover of the closed file is still its own to play out.
    EXPECT_EQ(std::vector<int32_t>(held.samples, held.samples + heldCopy.size()), heldCopy);
}

TEST(CardSoundPull, AReplacingOpenWaitsForAPullReadingTheQueueAndItsPacketOutlivesTheClose)
{
    EngineHarness harness;
    ssMediaDecoder3& engine = harness.engine();
    ssEngineOutputSource source(engine);
    ssAudioPacket first;
    ASSERT_TRUE(pullFirst(harness, source, &first));

    StageGates gates(Stage::Reading);
    engine.SetSampleQueueHook(&StageGates::hook, &gates);
    int32_t result = -1;
    ssAudioPacket packet;
    std::thread card([&] { result = source.PullAudioPacket(0, &packet); });
    ASSERT_TRUE(gates.pull.waitHeld());
    int32_t opened = -1;
    std::thread replace([&] { opened = harness.open("h264_2997_aac"); });
    // The replacing open's close is at the queues; the pull reading them is let go.
    ASSERT_TRUE(gates.takingOut.waitHeld());
    gates.pull.release();
    card.join();
    replace.join();
    engine.SetSampleQueueHook(nullptr, nullptr);

    EXPECT_EQ(opened, 0);
    ASSERT_EQ(result, 0);
    EXPECT_GT(packet.time, first.time);
    EXPECT_EQ(packet.channels, 2);
    ASSERT_GT(packet.frames, 0);
    // Read after the blocks were freed (the address checker's build finds a read of them): the
    // packet is the source's own copy.
    const std::vector<int32_t> samples(packet.samples, packet.samples + size_t(packet.frames) * 2);
    EXPECT_EQ(samples.size(), size_t(packet.frames) * 2);
}
