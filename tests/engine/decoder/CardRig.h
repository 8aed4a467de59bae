#pragma once
// Engines playing to virtual cards on a manual clock: the test moves the cards' shared reference
// one period at a time, and before each period waits (real time, bounded) until every engine has
// rendered the frame it may need, so what goes on air does not depend on how fast this machine
// decodes. Every period each card's barcode on air is recorded by reference period.

#include "EngineHarness.h"

#include "platform/decklink/virtual/VirtualCardControl.h"
#include "tests/engine/output/CardsForOutputs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ssOutputFinder;

// A card rate a test runs at both of: PAL's 25p and 59.94p.
struct CardRate {
    const char* name;
    int64_t duration;
    int64_t scale;
    double period() const { return double(duration) / double(scale); }
};
inline constexpr CardRate kPalAnd5994[] = {{"25p", 1000, 25000}, {"59.94p", 1001, 60000}};

class CardRig {
public:
    // One card per channel, each with the one progressive mode of frameDuration / timeScale at
    // width x height; every engine renders for its card and takes its audio clock from it.
    CardRig(int channels, int64_t frameDuration, int64_t timeScale, int width = 320, int height = 240);
    ~CardRig();

    ssMediaDecoder3& engine(int channel) { return harnesses_[size_t(channel)]->engine(); }
    EngineHarness& harness(int channel) { return *harnesses_[size_t(channel)]; }
    // Opens a clip on a channel (with a channel preview beside it when asked) and waits until its
    // queues are full.
    bool open(int channel, const std::string& clip, bool hasPreview = false);
    // Moves the reference on by `count` periods.
    void run(int count);
    // The same without waiting for the engines' frames: the periods pass as fast as the card
    // takes them, as they would while a decoder is busy.
    void runAhead(int count);
    // The barcode on air on a channel in each period from `fromPeriod` on (-1: no clip frame).
    std::vector<int64_t> onAir(int channel, int64_t fromPeriod = INT64_MIN);
    // The same, each with whether the period's sound was heard (neither dry nor all silence).
    std::vector<std::pair<int64_t, bool>> onAirWithSound(int channel, int64_t fromPeriod = INT64_MIN);
    // Puts the channel's engine (back) on its card, as a switch of its output to it does.
    void switchOutput(int channel);
    // The periods so far whose sound the card had to fill with silence (it ran dry).
    int64_t shortSoundPeriods(int channel) const;
    // What a channel's card counted so far: periods completed, late, dropped.
    platform::decklink::OutputStats outputStats(int channel) { return cards_.control().GetOutputStats(channel); }
    // The reference period the next run() starts with.
    int64_t nextPeriod() const { return period_; }

private:
    struct Tap;
    void waitForFrames();

    int64_t frameDuration_;
    int64_t timeScale_;
    testsupport::VirtualCards cards_;
    std::unique_ptr<ssOutputFinder> finder_;
    std::vector<std::unique_ptr<EngineHarness>> harnesses_;
    std::vector<std::unique_ptr<Tap>> taps_;
    int64_t period_ = 0;
};
