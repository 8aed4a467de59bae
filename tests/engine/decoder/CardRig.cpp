#include "CardRig.h"

#include "engine/output/ssOutputFinder.h"
#include "tests/engine/output/CardBarcodes.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

using namespace platform::decklink;

// A period's sound follows its frame: the card reports the two together.
struct CardRig::Tap : testsupport::BarcodeTap {
    void frameShown(const ShownFrame& shown) override
    {
        BarcodeTap::frameShown(shown);
        std::lock_guard lock(mutex);
        period = shown.referencePeriod;
    }
    void audioConsumed(const ConsumedAudio& audio) override
    {
        if (audio.underrunFrames > 0)
            shortPeriods.fetch_add(1);
        const size_t bytes = size_t(audio.frames) * audio.channels * (audio.sampleType == AudioSampleType::Integer32 ? 4 : 2);
        const auto* sample = static_cast<const uint8_t*>(audio.samples);
        const bool sounds = audio.underrunFrames == 0 && sample &&
                            std::any_of(sample, sample + bytes, [](uint8_t b) { return b != 0; });
        std::lock_guard lock(mutex);
        if (sounds)
            sounded.insert(period);
    }

    std::atomic<int64_t> shortPeriods{0};
    int64_t period = -1;
    std::set<int64_t> sounded;
};

CardRig::CardRig(int channels, int64_t frameDuration, int64_t timeScale, int width, int height)
    : frameDuration_(frameDuration)
    , timeScale_(timeScale)
    , cards_(testsupport::outputCardsJson(channels, frameDuration, timeScale, width, height))
    , finder_(std::make_unique<ssOutputFinder>())
{
    finder_->FindOutputs();
    for (int c = 0; c < channels; ++c) {
        auto tap = std::make_unique<Tap>();
        tap->width = width;
        tap->height = height;
        cards_.control().SetOutputTap(c, tap.get());
        auto harness = std::make_unique<EngineHarness>(2, width, height);
        ssBaseOutput* card = finder_->GetOutput(c);
        EXPECT_NE(card, nullptr);
        harness->engine().SetAudioOutput(1);
        EXPECT_EQ(harness->engine().SetOutputDevice(card, 0), 0);
        harnesses_.push_back(std::move(harness));
        taps_.push_back(std::move(tap));
    }
    // Every card waits for its first period.
    EXPECT_TRUE(cards_.clock().settle(1)); // one reference thread serves every card of the rate
}

CardRig::~CardRig()
{
    for (size_t c = 0; c < harnesses_.size(); ++c) {
        harnesses_[c]->engine().SetOutputDevice(nullptr, 0);
        cards_.control().SetOutputTap(int(c), nullptr);
    }
    harnesses_.clear();
}

bool CardRig::open(int channel, const std::string& clip, bool hasPreview)
{
    return harness(channel).open(clip, hasPreview) == 0 && harness(channel).waitForBuffers();
}

void CardRig::waitForFrames()
{
    // A playing engine's next frame, or the paused engine's seek frame, is rendered before the
    // card asks for it; an engine at the end of its file has nothing more to render.
    for (auto& harness : harnesses_) {
        ssMediaDecoder3& engine = harness->engine();
        // Three frames ahead, or every frame there will be until the boundary decides (the
        // reader waits at the out point or rests at the file's end).
        auto enough = [&] { return engine.GetFramesReady() >= 3 || engine.WaitsAtRangeEnd(); };
        // A stopped engine renders nothing more until it is sought or played.
        // Not a failure by itself (an engine may have nothing more to render), but a period
        // that went by on the bound is where to look when what aired is off.
        if (engine.IsFileOpen() && engine.GetThreadState() != ssStateStopped && !testsupport::waitUntil(enough, 5000))
            std::fprintf(stderr, "period %lld: channel %zu's frames were not there after 5 s (%d ready)\n",
                         static_cast<long long>(period_), size_t(&harness - harnesses_.data()), engine.GetFramesReady());
    }
}

void CardRig::run(int count)
{
    for (int i = 0; i < count; ++i) {
        waitForFrames();
        runAhead(1);
    }
}

void CardRig::runAhead(int count)
{
    for (int i = 0; i < count; ++i) {
        cards_.clock().advanceTo(testsupport::periodStartNs(period_, frameDuration_, timeScale_));
        ++period_;
        EXPECT_TRUE(cards_.clock().settle(1)) << "period " << period_;
    }
}

void CardRig::switchOutput(int channel)
{
    EXPECT_EQ(harness(channel).engine().SetOutputDevice(finder_->GetOutput(channel), 0), 0);
}

int64_t CardRig::shortSoundPeriods(int channel) const
{
    return taps_[size_t(channel)]->shortPeriods.load();
}

std::vector<std::pair<int64_t, bool>> CardRig::onAirWithSound(int channel, int64_t fromPeriod)
{
    std::vector<std::pair<int64_t, bool>> periods;
    Tap& tap = *taps_[size_t(channel)];
    std::lock_guard lock(tap.mutex);
    for (const auto& [period, code] : tap.barcodes)
        if (period >= fromPeriod)
            periods.emplace_back(code, tap.sounded.count(period) != 0);
    return periods;
}

std::vector<int64_t> CardRig::onAir(int channel, int64_t fromPeriod)
{
    std::vector<int64_t> codes;
    Tap& tap = *taps_[size_t(channel)];
    std::lock_guard lock(tap.mutex);
    for (const auto& [period, code] : tap.barcodes)
        if (period >= fromPeriod)
            codes.push_back(code);
    return codes;
}
