#pragma once
// Channels over real engines, each on a virtual card of its own, on one manual reference clock
// that the test moves one card period at a time. Before each period the rig lets the main thread
// answer what the engines told it, fires the channel timers due in the period and waits until
// every engine's threads rest (ssMediaDecoder3::ThreadsRest: each has rendered every frame it
// will before the card asks again), so what airs does not depend on how fast this machine
// decodes; a real-time bound only fails the test. The barcode each card put on air is recorded
// by reference period.

#include "app/document/KLVPlaylistNode.h"
#include "platform/decklink/virtual/VirtualCardControl.h"
#include "tests/engine/output/CardsForOutputs.h"
#include "tests/support/Instrumented.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/support/FakeChannelDelegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KLVChannelController;
class ThreadGate;

namespace airs {

struct CardFormat {
    int64_t frameDuration; // the card's period, frameDuration / timeScale seconds
    int64_t timeScale;
    int width;
    int height;
};

class AirsRig {
public:
    AirsRig(int channels, const CardFormat& format);
    ~AirsRig();
    AirsRig(const AirsRig&) = delete;
    AirsRig& operator=(const AirsRig&) = delete;

    // Channel `index` (tag index + 1) with these cues; every channel is made before setUp().
    void addChannel(const std::vector<std::shared_ptr<KLVPlaylistNode>>& cues);
    // A channel's list replaced by `cues` (the channel stopped first), as a new show would.
    void replaceCues(int channel, const std::vector<std::shared_ptr<KLVPlaylistNode>>& cues);
    // Waits until the channel's cue is loaded and its engine rests, its queues as full as they
    // get, as when an operator presses Play on a cue that stood cued for a moment.
    void waitUntilFilled(int channel);
    // The same for every channel.
    void waitForCues();
    // Holds the channel's engine lane on a job of its own until the gate is released, as a lane
    // still at work on an earlier action holds it: the engine answers busy meanwhile.
    std::shared_ptr<ThreadGate> holdLane(int channel);
    // Enables every channel's card output once all are made.
    bool setUp();
    KLVChannelController& channel(int index) { return *channels_[size_t(index)]; }
    testsupport::FakeChannelDelegate& app() { return app_; }
    int channelCount() const { return int(channels_.size()); }

    // Lets the main thread, the engines' lanes and their threads finish what they were asked to
    // do, until all rest (false, and a failure, when they never did).
    bool settle();
    // Period `nextPeriod()` goes by: timers due in it fire, the engines render ahead, the card
    // airs it. False when the cards' reference thread did not come back or the engines never
    // came to rest.
    bool runPeriod();
    int64_t nextPeriod() const { return period_; }
    // The barcode on air on a channel's card in reference period `period` (-1: no clip frame,
    // -2: the card showed nothing in that period).
    int64_t onAir(int channel, int64_t period) const;
    // Sample frames of silence a channel's card put out in `period` because its sound ran dry.
    uint32_t drySamples(int channel, int64_t period) const;
    // Whether a channel's card put out only silence in `period`.
    bool silent(int channel, int64_t period) const;

    static double periodSeconds(const CardFormat& f) { return double(f.frameDuration) / double(f.timeScale); }

private:
    struct Tap;
    // Only an engine, a lane or a card that never comes to rest waits this long: a failure. Long,
    // as the first picture of a render thread on a software GL beside a heavy load takes seconds.
    static constexpr int kQuietWaitMs = 60000 * testsupport::kSlowdown;

    CardFormat format_;
    testsupport::VirtualCards cards_;
    testsupport::TempFolder home_;
    testsupport::FakeChannelDelegate app_;
    std::vector<std::unique_ptr<KLVChannelController>> channels_;
    std::vector<std::unique_ptr<Tap>> taps_;
    int64_t period_ = 0;
};

} // namespace airs
