#pragma once
// Channels over real engines, each on a virtual card of its own, on one manual reference clock
// that the test moves one card period at a time. Before each period the rig lets the main thread
// answer what the engines told it, fires the channel timers due in the period and waits (real
// time, bounded: a failure detector only) until every engine has rendered the frames the card may
// ask for, so what airs does not depend on how fast this machine decodes. The barcode each card
// put on air is recorded by reference period.

#include "app/document/KLVPlaylistNode.h"
#include "platform/decklink/virtual/VirtualCardControl.h"
#include "tests/engine/output/CardsForOutputs.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/support/FakeChannelDelegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KLVChannelController;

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
    // Waits (bounded) until the channel's cue is loaded and its queues are full, as they are
    // when an operator presses Play on a cue that stood cued for a moment.
    void waitUntilFilled(int channel);
    // Waits (bounded) until every channel's cue is loaded and its queues are full.
    void waitForCues();
    // Enables every channel's card output once all are made.
    bool setUp();
    KLVChannelController& channel(int index) { return *channels_[size_t(index)]; }
    int channelCount() const { return int(channels_.size()); }

    // Lets the main thread and the engines' lanes finish what they were asked to do.
    void settle();
    // Period `nextPeriod()` goes by: timers due in it fire, the engines render ahead, the card
    // airs it. False when the cards' reference thread did not come back.
    bool runPeriod();
    int64_t nextPeriod() const { return period_; }
    // The barcode on air on a channel's card in reference period `period` (-1: no clip frame,
    // -2: the card showed nothing in that period).
    int64_t onAir(int channel, int64_t period) const;

    static double periodSeconds(const CardFormat& f) { return double(f.frameDuration) / double(f.timeScale); }

private:
    struct Tap;
    struct HandOverWatch;
    // Bounds the wait for an engine's frames: a stuck engine, or one whose swapped-in cue never airs.
    static constexpr int kFrameWaitMs = 3000;
    // A paused cue whose reader rests short of full queues (read past its out point) never fills.
    static constexpr int kFillWaitMs = 10000;
    void watchHandOvers();
    void waitForFrames();

    CardFormat format_;
    testsupport::VirtualCards cards_;
    testsupport::TempFolder home_;
    testsupport::FakeChannelDelegate app_;
    std::vector<std::unique_ptr<KLVChannelController>> channels_;
    std::vector<std::unique_ptr<Tap>> taps_;
    std::vector<std::unique_ptr<HandOverWatch>> watches_;
    int64_t period_ = 0;
};

} // namespace airs
