// Stills on a card, on a reference moved by the test, and on a screen, on a clock moved by the
// test: a still airs its range from In to Out and then does its End as a movie of the same length
// does, period for period; the cue after it airs in the period after its last; and a cue stopped
// at its out point plays nothing more.

#include "CardRig.h"

#include "tests/support/MediaFiles.h"
#include "tests/support/OnAirAccuracy.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using testsupport::describeRuns;

namespace {

// The 25 fps clips: a movie without sound and a PNG still of the same picture size.
constexpr double kStep = 1.0 / 25.0;
constexpr const char* kMovie = "no_audio";
constexpr const char* kStill = "still_png";
// The still's range, and a range of the movie of the same length (frames 20..44).
constexpr double kStillOut = 1.0;
constexpr double kMovieIn = 20 * kStep;
constexpr double kMovieOut = 45 * kStep;

std::string clipPath(const char* name)
{
    return testsupport::mediaPath(name).toStdString();
}

// Periods a cue of `seconds` stays on air between the cue before it and the one after it: the
// next cue's first frame airs in the first period whose clip time, a quarter period on, has
// passed the last frame's whole time.
int periodsOnAir(double seconds, double period)
{
    return int(std::ceil(seconds / period - 0.25 - 1e-9));
}

std::vector<std::pair<int64_t, int>> runsOf(const std::vector<int64_t>& codes)
{
    std::vector<std::pair<int64_t, int>> runs;
    for (int64_t code : codes) {
        if (runs.empty() || runs.back().first != code)
            runs.emplace_back(code, 0);
        ++runs.back().second;
    }
    return runs;
}

struct EndCounter {
    std::atomic<int> ends{0};
    KLVChannelNotifier notifier{[this] { ++ends; }};
};

// A channel playing cue a (the movie's frames 0..19, End Next) that hands over to a prepared cue.
void startBefore(CardRig& rig, int channel, const char* next, double in, double out, int32_t end)
{
    ssMediaDecoder3& engine = rig.engine(channel);
    engine.SetPlaybackBehavior(2);
    ASSERT_EQ(engine.SetInOutPoints(0.0, 20 * kStep), 0);
    ASSERT_EQ(engine.PrepareNext(clipPath(next).c_str(), in, out, end), 0) << next << " cannot follow " << kMovie;
}

// One period, once every playing engine has the frames it may need rendered: three while another
// pass or a prepared cue follows (a chain before its first hand-over, or a loop), else those left
// in its range.
void runPeriod(CardRig& rig, int channels, bool chained = false)
{
    for (int c = 0; c < channels; ++c) {
        ssMediaDecoder3& engine = rig.engine(c);
        auto ready = [&engine, chained] {
            if (engine.GetThreadState() != ssStatePlaying)
                return true;
            const long left = std::lround((engine.GetOutPoint() - engine.GetCurrentTime()) / engine.GetFrameStep());
            const bool more = chained && (engine.GetHandOvers() == 0 || engine.GetPlaybackBehavior() == 1);
            return engine.GetFramesReady() >= (more ? 3 : std::clamp(int(left), 0, 3));
        };
        testsupport::waitUntil(ready, 5000);
    }
    rig.runAhead(1);
}

} // namespace

TEST(EngineStill, AStillsInPointAirsAfterTheCueBeforeItAndTheNextCueInThePeriodAfterItsLast)
{
    for (const CardRate& rate : kPalAnd5994) {
        SCOPED_TRACE(rate.name);
        CardRig rig(1, rate.duration, rate.scale);
        ASSERT_TRUE(rig.open(0, kMovie));
        ssMediaDecoder3& engine = rig.engine(0);
        startBefore(rig, 0, kStill, 0.0, kStillOut, 2);
        rig.run(4);
        const int64_t played = rig.nextPeriod();
        engine.Play();
        const int still = periodsOnAir(kStillOut, rate.period());
        const int total = int(std::ceil((19 * kStep + kStillOut + 20 * kStep) / rate.period())) + 10;
        bool prepared = false;
        for (int i = 0; i < total; ++i) {
            rig.run(1);
            // As the channel does once the still is on air: the cue after it (frames 10..29).
            if (!prepared && engine.GetHandOvers() == 1) {
                ASSERT_EQ(engine.PrepareNext(clipPath(kMovie).c_str(), 10 * kStep, 30 * kStep, 0), 0);
                prepared = true;
            }
        }
        EXPECT_EQ(engine.GetHandOvers(), 2u);

        // After the cued frame: a's 1..19, the still (its barcode reads 0), b's 10..29 held.
        std::vector<int64_t> codes = rig.onAir(0, played);
        codes.erase(codes.begin(), std::find_if(codes.begin(), codes.end(), [](int64_t c) { return c != 0; }));
        const auto runs = runsOf(codes);
        ASSERT_GE(runs.size(), size_t(19 + 1 + 20)) << describeRuns(codes);
        for (int64_t f = 1; f <= 19; ++f)
            ASSERT_EQ(runs[size_t(f - 1)].first, f) << describeRuns(codes);
        EXPECT_EQ(runs[19], std::make_pair(int64_t(0), still)) << describeRuns(codes);
        for (int64_t f = 10; f <= 29; ++f)
            ASSERT_EQ(runs[size_t(20 + f - 10)].first, f) << describeRuns(codes);
        EXPECT_EQ(runs.size(), size_t(40)) << describeRuns(codes);
        EXPECT_EQ(engine.GetThreadState(), ssStatePaused);
    }
}

TEST(EngineStill, AStillDoesItsEndInTheSamePeriodsAsAMovieOfItsLength)
{
    // Channel 0 hands over to the still, channel 1 to a movie range of the same length: the ends
    // come in the same periods, once for a stop or a next cue without a prepared one, once a pass
    // for a loop, and the still's clock has counted its range.
    for (const CardRate& rate : kPalAnd5994) {
        for (int32_t end : {0, 1, 2}) {
            SCOPED_TRACE(std::string(rate.name) + " End " + std::to_string(end));
            CardRig rig(2, rate.duration, rate.scale);
            ASSERT_TRUE(rig.open(0, kMovie));
            ASSERT_TRUE(rig.open(1, kMovie));
            EndCounter counters[2];
            for (int c = 0; c < 2; ++c)
                rig.engine(c).SetDelegate(&counters[c].notifier);
            startBefore(rig, 0, kStill, 0.0, kStillOut, end);
            startBefore(rig, 1, kMovie, kMovieIn, kMovieOut, end);
            rig.run(4);
            rig.engine(0).Play();
            rig.engine(1).Play();
            const int passes = end == 1 ? 3 : 1;
            const int periods = int(std::ceil((19 * kStep + passes * kStillOut) / rate.period())) + 8;
            std::vector<int> stillEnds;
            std::vector<int> movieEnds;
            double stillTime = 0.0;
            for (int i = 0; i < periods; ++i) {
                runPeriod(rig, 2, true);
                stillEnds.push_back(counters[0].ends.load());
                movieEnds.push_back(counters[1].ends.load());
                if (rig.engine(0).GetHandOvers() == 1)
                    stillTime = std::max(stillTime, rig.engine(0).GetCurrentTime());
            }
            // The hand-over from a is reported as an end of range too.
            EXPECT_EQ(stillEnds, movieEnds);
            EXPECT_EQ(stillEnds.back(), 1 + passes);
            EXPECT_NEAR(stillTime, kStillOut - kStep, 1e-6);
            EXPECT_EQ(rig.engine(0).GetThreadState(), end == 1 ? ssStatePlaying : ssStatePaused);
            for (int c = 0; c < 2; ++c)
                rig.engine(c).SetDelegate(nullptr);
        }
    }
}

TEST(EngineStill, ACueStoppedAtItsOutPointPlaysNothingAndTellsOfItsEndAgain)
{
    // A range inside the file (frames past it are read) and one to the file's end (nothing past
    // it): play at the out point airs no further frame and leaves the engine paused.
    struct Range {
        const char* name;
        double in;
        double out;
        int64_t last;
    };
    const Range ranges[] = {{"inside the file", 10 * kStep, 30 * kStep, 29}, {"to the file's end", 30 * kStep, 2.0, 49}};
    for (const CardRate& rate : kPalAnd5994) {
        for (const Range& range : ranges) {
            SCOPED_TRACE(std::string(rate.name) + ", " + range.name);
            CardRig rig(1, rate.duration, rate.scale);
            ASSERT_TRUE(rig.open(0, kMovie));
            ssMediaDecoder3& engine = rig.engine(0);
            EndCounter counter;
            engine.SetDelegate(&counter.notifier);
            engine.SetPlaybackBehavior(0);
            ASSERT_EQ(engine.SetInOutPoints(range.in, range.out), 0);
            engine.Seek(range.in, 0);
            for (int i = 0; i < 4; ++i)
                runPeriod(rig, 1);
            engine.Play();
            for (int i = int(std::ceil((range.out - range.in) / rate.period())) + 6; i > 0; --i)
                runPeriod(rig, 1);
            ASSERT_EQ(counter.ends.load(), 1);
            ASSERT_EQ(engine.GetThreadState(), ssStatePaused);
            const int64_t stopped = rig.nextPeriod();

            EXPECT_EQ(engine.Play(), -1);
            EXPECT_EQ(engine.GetThreadState(), ssStatePaused);
            EXPECT_EQ(counter.ends.load(), 2);
            for (int i = 0; i < 10; ++i)
                runPeriod(rig, 1);
            const std::vector<int64_t> codes = rig.onAir(0, stopped);
            EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [&](int64_t c) { return c == range.last; }))
                << describeRuns(codes);
            EXPECT_EQ(engine.GetThreadState(), ssStatePaused);
            // Sought back into its range, it plays again.
            engine.Seek(range.in, 0);
            EXPECT_EQ(engine.Play(), 0);
            EXPECT_EQ(engine.GetThreadState(), ssStatePlaying);
            engine.SetDelegate(nullptr);
        }
    }
}

TEST(EngineStill, OnAScreenAStillEndsInTheSameClockStepAsAMovieOfItsLength)
{
    for (int32_t end : {0, 2}) {
        SCOPED_TRACE(end);
        EngineHarness still;
        EngineHarness movie;
        ASSERT_EQ(still.open(kStill), 0);
        ASSERT_EQ(movie.open(kMovie), 0);
        EndCounter counters[2];
        EngineHarness* harnesses[2] = {&still, &movie};
        for (int i = 0; i < 2; ++i) {
            ssMediaDecoder3& engine = harnesses[i]->engine();
            engine.SetDelegate(&counters[i].notifier);
            engine.SetPlaybackBehavior(end);
            ASSERT_EQ(engine.SetInOutPoints(0.0, kStillOut), 0);
            ASSERT_TRUE(harnesses[i]->waitForBuffers());
        }
        // Both clocks start at the same step of the shared clock.
        still.engine().Play();
        movie.engine().Play();
        std::vector<int> stillEnds;
        std::vector<int> movieEnds;
        for (int step = 0; step < 150; ++step) {
            for (EngineHarness* h : harnesses) {
                ssMediaDecoder3& engine = h->engine();
                const long left = std::lround((engine.GetOutPoint() - engine.GetCurrentTime()) / kStep);
                testsupport::waitUntil([&] {
                    return engine.GetThreadState() != ssStatePlaying ||
                           engine.GetFramesReady() >= std::clamp(int(left), 0, 2);
                }, 5000);
            }
            ASSERT_TRUE(still.step());
            still.present();
            movie.present();
            stillEnds.push_back(counters[0].ends.load());
            movieEnds.push_back(counters[1].ends.load());
        }
        EXPECT_EQ(stillEnds, movieEnds);
        EXPECT_EQ(stillEnds.back(), 1);
        EXPECT_NEAR(still.engine().GetCurrentTime(), kStillOut - kStep, 1e-6);
        EXPECT_EQ(still.engine().GetThreadState(), ssStatePaused);
        for (EngineHarness* h : harnesses)
            h->engine().SetDelegate(nullptr);
    }
}
