// The next cue through the running engine, on a reference moved by the test: opened ahead, its in
// point airs in the period right after the last frame of the cue before it, for clips with and
// without sound; a cue that cannot follow so, or is dropped before the boundary's commit, leaves the
// cue to end at its out point, wherever the hand-over had come to when it was dropped; one dropped
// or replaced after the commit counts at the next boundary.

#include "CardRig.h"
#include "OpenWhenEndHeard.h"
#include "ThreadGate.h"

#include "tests/support/MediaFiles.h"
#include "tests/support/OnAirAccuracy.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testsupport::describeRuns;

namespace {

constexpr int64_t kNtscDuration = 1001;
constexpr int64_t kNtscScale = 30000;
constexpr double kNtscStep = 1001.0 / 30000.0;

std::string clipPath(const char* name)
{
    return testsupport::mediaPath(name).toStdString();
}

// One period at a time, each once the engine has three frames rendered, or every frame its last
// cue still has (a cue with another after it always has three: the next one's follow).
void runPlaying(CardRig& rig, ssMediaDecoder3& engine, int periods, bool lastCue)
{
    for (int i = 0; i < periods; ++i) {
        auto ready = [&] {
            const long left = std::lround((engine.GetOutPoint() - engine.GetCurrentTime()) / kNtscStep);
            const int need = lastCue ? std::clamp(int(left), 0, 3) : 3;
            return engine.GetFramesReady() >= need || engine.GetThreadState() != ssStatePlaying;
        };
        testsupport::waitUntil(ready, 5000);
        rig.runAhead(1);
    }
}

// The commit notices an engine tells the channel, kept for the test to read; told of hand-overs as
// they commit, as the channel asks.
class HeardCommits {
public:
    explicit HeardCommits(ssMediaDecoder3& engine)
        : engine_(engine), notifier_([this](const ssCueCommit& commit) {
            std::lock_guard lock(mutex_);
            commits_.push_back(commit);
        })
    {
        notifier_.TellHandOverCommits();
        engine_.SetDelegate(&notifier_);
    }
    ~HeardCommits() { engine_.SetDelegate(nullptr); }

    std::vector<ssCueCommit> all() const
    {
        std::lock_guard lock(mutex_);
        return commits_;
    }

    // The cues of the notices of one kind, in the order told.
    std::vector<uint64_t> cues(int32_t kind) const
    {
        std::vector<uint64_t> cues;
        for (const ssCueCommit& commit : all())
            if (commit.kind == kind)
                cues.push_back(commit.cue);
        return cues;
    }

private:
    ssMediaDecoder3& engine_;
    mutable std::mutex mutex_;
    std::vector<ssCueCommit> commits_;
    KLVChannelNotifier notifier_;
};

// Cues frames 0..19 (End Next) with the given cue prepared to follow, and plays from the next
// period, which it returns.
int64_t playWithNext(CardRig& rig, ssMediaDecoder3& engine, int64_t nextIn, int64_t nextOut, int32_t nextEnd,
                     uint64_t nextCue)
{
    engine.SetPlaybackBehavior(2);
    EXPECT_EQ(engine.SetInOutPoints(0.0, 20 * kNtscStep), 0);
    EXPECT_EQ(engine.PrepareNext(clipPath("prores_2997").c_str(), nextIn * kNtscStep, nextOut * kNtscStep, nextEnd,
                                 nextCue),
              0);
    rig.run(4);
    const int64_t played = rig.nextPeriod();
    engine.Play();
    return played;
}

// The codes from the first one after the cued frame.
std::vector<int64_t> afterCued(std::vector<int64_t> codes, int64_t cued)
{
    codes.erase(codes.begin(), std::find_if(codes.begin(), codes.end(), [cued](int64_t c) { return c != cued; }));
    return codes;
}

} // namespace

TEST(EngineNextCue, EachPreparedCuesInPointAirsInThePeriodAfterTheLastFrameOfTheCueBeforeIt)
{
    // Intra-coded with PCM, and long-GOP with AAC (the decoder holds pictures back to the end).
    for (const char* clip : {"prores_2997", "h264_2997_aac"}) {
        SCOPED_TRACE(clip);
        const std::string path = clipPath(clip);
        CardRig rig(1, kNtscDuration, kNtscScale);
        ASSERT_TRUE(rig.open(0, clip));
        ssMediaDecoder3& engine = rig.engine(0);
        engine.SetPlaybackBehavior(2);
        ASSERT_EQ(engine.SetInOutPoints(0.0, 20 * kNtscStep), 0);
        ASSERT_EQ(engine.PrepareNext(path.c_str(), 30 * kNtscStep, 50 * kNtscStep, 2), 0);
        rig.run(4);
        const int64_t played = rig.nextPeriod();
        engine.Play();
        // Frames 1..19 of the first cue, then 30..49 of the second.
        runPlaying(rig, engine, 19 + 5, false);
        ASSERT_EQ(engine.GetHandOvers(), 1u) << describeRuns(rig.onAir(0, played));
        // As the channel does once a cue is on air: the one after it, which ends the run.
        ASSERT_EQ(engine.PrepareNext(path.c_str(), 0.0, 15 * kNtscStep, 0), 0);
        runPlaying(rig, engine, 15, false);
        runPlaying(rig, engine, 15 + 6, true);
        EXPECT_EQ(engine.GetHandOvers(), 2u);

        std::vector<int64_t> expected;
        for (int64_t f = 1; f <= 19; ++f)
            expected.push_back(f);
        for (int64_t f = 30; f <= 49; ++f)
            expected.push_back(f);
        for (int64_t f = 0; f <= 14; ++f)
            expected.push_back(f);
        std::vector<int64_t> codes = afterCued(rig.onAir(0, played), 0);
        ASSERT_GE(codes.size(), expected.size()) << describeRuns(codes);
        // The last cue stops on its last frame.
        EXPECT_TRUE(std::all_of(codes.begin() + long(expected.size()), codes.end(), [](int64_t c) { return c == 14; }))
            << describeRuns(codes);
        codes.resize(expected.size());
        EXPECT_EQ(codes, expected) << describeRuns(codes);
        // The engine now names the cue on air: its range, and where it is in it.
        EXPECT_NEAR(engine.GetInPoint(), 0.0, 1e-6);
        EXPECT_NEAR(engine.GetOutPoint(), 14 * kNtscStep, 1e-6);
        EXPECT_NEAR(engine.GetCurrentTime(), 14 * kNtscStep, 0.5 * kNtscStep);
    }
}

TEST(EngineNextCue, AHandOverIsToldAsItCommitsSoAShortCueHandsOverInTurn)
{
    // A three-frame cue commits its own boundary on its first frame: the cue after it is prepared
    // in time only when the channel hears of the hand-over to it at that hand-over's commit, not
    // when it airs. Prepared as the channel does, on hearing, the three frames hand over in turn.
    const std::string path = clipPath("prores_2997");
    CardRig rig(1, kNtscDuration, kNtscScale);
    ASSERT_TRUE(rig.open(0, "prores_2997"));
    ssMediaDecoder3& engine = rig.engine(0);
    HeardCommits heard(engine);
    const int64_t played = playWithNext(rig, engine, 30, 33, 2, 7);
    bool preparedAfterShort = false;
    for (int i = 0; i < 19 + 3 + 10 + 6; ++i) {
        // Three frames ready every period while a cue follows the one on air.
        runPlaying(rig, engine, 1, engine.GetHandOvers() == 2);
        const std::vector<ssCueCommit> commits = heard.all();
        const bool committedShort = std::any_of(commits.begin(), commits.end(), [](const ssCueCommit& c) {
            return c.kind == ssCueCommit::kCommitted && c.cue == 7;
        });
        if (committedShort && !preparedAfterShort) {
            // Heard before the short cue airs.
            EXPECT_TRUE(std::none_of(commits.begin(), commits.end(),
                                     [](const ssCueCommit& c) { return c.kind == ssCueCommit::kHandOver; }));
            ASSERT_EQ(engine.PrepareNext(path.c_str(), 40 * kNtscStep, 50 * kNtscStep, 0, 8), 0);
            preparedAfterShort = true;
        }
    }
    EXPECT_TRUE(preparedAfterShort);
    EXPECT_EQ(engine.GetHandOvers(), 2u);
    std::vector<int32_t> kinds;
    for (const ssCueCommit& c : heard.all())
        kinds.push_back(c.kind);
    // The short cue commits as it starts; its report waits for the card's copy of its first frame.
    EXPECT_EQ(kinds, (std::vector<int32_t>{ssCueCommit::kCommitted, ssCueCommit::kCommitted, ssCueCommit::kHandOver,
                                           ssCueCommit::kHandOver, ssCueCommit::kEnd}));

    std::vector<int64_t> expected;
    for (int64_t f = 1; f <= 19; ++f)
        expected.push_back(f);
    for (int64_t f = 30; f <= 32; ++f)
        expected.push_back(f);
    for (int64_t f = 40; f <= 49; ++f)
        expected.push_back(f);
    std::vector<int64_t> codes = afterCued(rig.onAir(0, played), 0);
    ASSERT_GE(codes.size(), expected.size()) << describeRuns(codes);
    codes.resize(expected.size());
    EXPECT_EQ(codes, expected) << describeRuns(codes);
}

TEST(EngineNextCue, ASeekAfterTheCommitLeavesTheCommittedCueToFollowNotOnePreparedForItsBoundary)
{
    // Told of the commit, the channel prepares the cue to follow the committed one; a seek back
    // into the cue on air then undoes the hand-over, and the committed cue is the one that follows
    // when it commits again (the later cue was for a boundary that did not come).
    const std::string path = clipPath("prores_2997");
    CardRig rig(1, kNtscDuration, kNtscScale);
    ASSERT_TRUE(rig.open(0, "prores_2997"));
    ssMediaDecoder3& engine = rig.engine(0);
    HeardCommits heard(engine);
    const int64_t played = playWithNext(rig, engine, 30, 40, 0, 7);
    auto committed = [&] { return heard.cues(ssCueCommit::kCommitted); };
    for (int i = 0; i < 19 && committed().empty(); ++i)
        runPlaying(rig, engine, 1, false);
    ASSERT_EQ(committed().size(), 1u);
    ASSERT_EQ(engine.PrepareNext(path.c_str(), 60 * kNtscStep, 70 * kNtscStep, 0, 8), 0);
    engine.Seek(5 * kNtscStep, 0);
    engine.Play();
    for (int i = 0; i < 14 + 10 + 6; ++i)
        runPlaying(rig, engine, 1, engine.GetHandOvers() == 1);

    EXPECT_EQ(engine.GetHandOvers(), 1u);
    EXPECT_EQ(committed(), (std::vector<uint64_t>{7, 7}));
    const std::vector<int64_t> codes = rig.onAir(0, played);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 39), codes.end()) << describeRuns(codes);
    EXPECT_TRUE(std::none_of(codes.begin(), codes.end(), [](int64_t c) { return c >= 60; })) << describeRuns(codes);
}

TEST(EngineNextCue, ACueThatCannotFollowOrIsDroppedLeavesTheCueToEndAtItsOutPoint)
{
    // Another rate cannot run through the same queues; a dropped cue is not played at all.
    for (bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "another rate");
        CardRig rig(1, kNtscDuration, kNtscScale);
        ASSERT_TRUE(rig.open(0, "prores_2997"));
        ssMediaDecoder3& engine = rig.engine(0);
        std::atomic<int> ends{0};
        KLVChannelNotifier notifier([&ends] { ++ends; });
        engine.SetDelegate(&notifier);
        engine.SetPlaybackBehavior(2);
        ASSERT_EQ(engine.SetInOutPoints(0.0, 20 * kNtscStep), 0);
        if (dropped) {
            ASSERT_EQ(engine.PrepareNext(clipPath("prores_2997").c_str(), 40 * kNtscStep, 60 * kNtscStep, 0), 0);
        } else {
            EXPECT_EQ(engine.PrepareNext(clipPath("prores_5994").c_str(), 0.0, 1.0, 0), -2);
        }
        rig.run(4);
        const int64_t played = rig.nextPeriod();
        engine.Play();
        // Dropped well before the commit point (frame 19 - kCommitFrames taken).
        runPlaying(rig, engine, 3, true);
        if (dropped)
            engine.ClearNext();
        runPlaying(rig, engine, 16 + 6, true);
        const std::vector<int64_t> codes = afterCued(rig.onAir(0, played), 0);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 19) << describeRuns(codes);
        EXPECT_TRUE(std::none_of(codes.begin(), codes.end(), [](int64_t c) { return c >= 20; })) << describeRuns(codes);
        EXPECT_EQ(engine.GetHandOvers(), 0u);
        EXPECT_EQ(ends.load(), 1);
        EXPECT_EQ(engine.GetThreadState(), ssStatePaused);
        engine.SetDelegate(nullptr);
    }
}

namespace {

// Where the test changes the prepared cue: before the reader reaches the out point, at the
// reader's steps of the hand-over, or once the cue's last frame is on air before the swap.
enum class Moment { BeforeOutPoint, AtOutPoint, DecodersDone, AfterLastFrame };

const char* momentName(Moment moment)
{
    switch (moment) {
    case Moment::BeforeOutPoint: return "before the out point";
    case Moment::AtOutPoint: return "at the out point";
    case Moment::DecodersDone: return "decoders done";
    case Moment::AfterLastFrame: return "after the last frame";
    }
    return "";
}

struct Channel {
    const char* clip;
    int64_t duration;
    int64_t scale;
    int64_t lastFrame; // of the playing cue (its range starts at 0)
};

} // namespace

TEST(EngineNextCue, APreparedCueDroppedOrReplacedAtAnyStageOfTheHandOverLeavesTheCueToEndAtItsOutPoint)
{
    // The reader holds seconds of a clip: only an out point further on than that is reached
    // after a change made while playing. At the out point the steps are the reader's own.
    const Channel longRange{"mjpeg_10s", 1000, 25000, 179};
    const Channel ntsc{"prores_2997", kNtscDuration, kNtscScale, 19};
    const Channel doubleNtsc{"prores_5994", kNtscDuration, 2 * kNtscScale, 19};
    const std::vector<std::pair<Channel, Moment>> cases = {
        {longRange, Moment::BeforeOutPoint}, {ntsc, Moment::AtOutPoint},        {ntsc, Moment::DecodersDone},
        {ntsc, Moment::AfterLastFrame},      {doubleNtsc, Moment::AtOutPoint}, {doubleNtsc, Moment::DecodersDone},
        {doubleNtsc, Moment::AfterLastFrame}};
    for (const auto& [channel, moment] : cases) {
        for (bool replaced : {false, true}) {
            SCOPED_TRACE(std::string(channel.clip) + ", " + momentName(moment) + (replaced ? ", replaced" : ", dropped"));
            const std::string path = clipPath(channel.clip);
            const double step = double(channel.duration) / double(channel.scale);
            CardRig rig(1, channel.duration, channel.scale);
            ASSERT_TRUE(rig.open(0, channel.clip));
            ssMediaDecoder3& engine = rig.engine(0);
            std::atomic<int> ends{0};
            KLVChannelNotifier notifier([&ends] { ++ends; });
            engine.SetDelegate(&notifier);
            engine.SetPlaybackBehavior(2);
            ASSERT_EQ(engine.SetInOutPoints(0.0, double(channel.lastFrame + 1) * step), 0);

            std::atomic<bool> endingSeen{false};
            std::atomic<bool> changed{false};
            // The commit is told under the lock the change takes: the change counted at this
            // boundary exactly when the commit had not been told by then.
            std::atomic<bool> committed{false};
            std::atomic<bool> counted{false};
            auto change = [&] {
                if (replaced)
                    EXPECT_EQ(engine.PrepareNext(path.c_str(), 70 * step, 80 * step, 0), 0);
                else
                    engine.ClearNext();
                counted = !committed;
                changed = true;
            };
            ThreadGate gate;
            engine.ObserveHandOver([&](ssMediaDecoder3::HandOverStep reached) {
                if (reached == ssMediaDecoder3::HandOverStep::Committed)
                    committed = true;
                if (reached == ssMediaDecoder3::HandOverStep::Ending)
                    endingSeen = true;
                if (moment == Moment::AtOutPoint && reached == ssMediaDecoder3::HandOverStep::Ending)
                    change();
                if (moment == Moment::DecodersDone && reached == ssMediaDecoder3::HandOverStep::DecodersParked)
                    change();
                if (moment == Moment::AfterLastFrame && reached == ssMediaDecoder3::HandOverStep::DecodersParked) {
                    gate.hold();
                    change();
                }
            });
            // The reader reaches the out point of a cue cued so once the next cue is prepared.
            ASSERT_EQ(engine.PrepareNext(path.c_str(), 40 * step, 60 * step, 0), 0);
            rig.run(4);
            // There before the play: a loaded machine's reader would reach it only after the commit.
            if (moment == Moment::AtOutPoint) {
                ASSERT_TRUE(testsupport::waitUntil([&] { return changed.load(); }, 5000));
            }
            const int64_t played = rig.nextPeriod();
            engine.Play();
            // Three frames ready before each period while the next cue may still come (its first
            // frames follow the last), or every frame the cue on air still has.
            // Past the last frame, a change the reader makes is made before the next period.
            auto period = [&](bool nextMayCome) {
                auto ready = [&] {
                    const long left = std::lround((engine.GetOutPoint() - engine.GetCurrentTime()) / step);
                    const int need = nextMayCome ? 3 : std::clamp(int(left), 0, 3);
                    const bool changeMade = changed || left > 0 || gate.isHolding();
                    return (engine.GetFramesReady() >= need && changeMade) || engine.GetThreadState() != ssStatePlaying;
                };
                testsupport::waitUntil(ready, 5000);
                rig.runAhead(1);
            };
            if (moment == Moment::BeforeOutPoint) {
                period(false);
                ASSERT_FALSE(endingSeen.load());
                change();
            }
            if (moment == Moment::AfterLastFrame) {
                // The decoders finish the clip as the card takes its frames; the swap is held
                // until the last one has gone on air.
                auto lastOnAir = [&] {
                    const std::vector<int64_t> codes = rig.onAir(0, played);
                    return !codes.empty() && codes.back() == channel.lastFrame;
                };
                for (int i = 0; i < 60 && !lastOnAir(); ++i)
                    period(false);
                ASSERT_TRUE(gate.waitHeld());
                ASSERT_TRUE(lastOnAir());
                period(false); // the last frame stays on air while the swap waits
                gate.release();
            }
            for (int i = 0; i < 200 && engine.GetThreadState() == ssStatePlaying; ++i)
                period((replaced || !counted) && engine.GetHandOvers() == 0);
            rig.runAhead(3); // resting at the end: nothing more is rendered
            engine.ObserveHandOver(nullptr);
            engine.SetDelegate(nullptr);

            const std::vector<int64_t> codes = afterCued(rig.onAir(0, played), 0);
            std::vector<int64_t> expected;
            for (int64_t f = 1; f <= channel.lastFrame; ++f)
                expected.push_back(f);
            // Only the wait at the last frame may hold it on air beyond its period.
            if (moment == Moment::AfterLastFrame) {
                EXPECT_FALSE(counted) << "the last frame lies past the commit point";
                const auto held = std::count(codes.begin(), codes.end(), channel.lastFrame) - 1;
                EXPECT_GE(held, 1) << describeRuns(codes);
                expected.insert(expected.end(), size_t(std::max<long>(held, 0)), channel.lastFrame);
            }
            if (moment == Moment::BeforeOutPoint || moment == Moment::AtOutPoint) {
                EXPECT_TRUE(counted) << "the change came before the commit point";
            }
            // Counted: the replacement follows, or nothing; after the commit the cue first prepared.
            const int64_t followIn = counted ? 70 : 40;
            const int64_t followLast = counted ? 79 : 59;
            const bool follows = replaced || !counted;
            const int64_t lastAired = follows ? followLast : channel.lastFrame;
            if (follows)
                for (int64_t f = followIn; f <= followLast; ++f)
                    expected.push_back(f);
            ASSERT_GE(codes.size(), expected.size()) << describeRuns(codes);
            EXPECT_TRUE(std::all_of(codes.begin() + long(expected.size()), codes.end(),
                                    [&](int64_t c) { return c == lastAired; }))
                << describeRuns(codes);
            EXPECT_EQ(std::vector<int64_t>(codes.begin(), codes.begin() + long(expected.size())), expected)
                << describeRuns(codes);
            // The channel is told of the end (and of the cue that followed), and the engine rests.
            EXPECT_EQ(engine.GetHandOvers(), follows ? 1u : 0u);
            EXPECT_EQ(ends.load(), follows ? 2 : 1);
            EXPECT_EQ(engine.GetThreadState(), ssStatePaused);
        }
    }
}

TEST(EngineNextCue, ACueWhoseNextCueGoesAsItsEndBecomesALoopGoesRoundFromItsOutPoint)
{
    // The operator makes the End a loop while the hand-over is under way: the channel drops the
    // prepared cue, and the reader, done with the clip, goes round instead of resting there. Made
    // after the boundary's commit, the hand-over goes on and the next cue ends by its own End.
    for (Moment moment : {Moment::AtOutPoint, Moment::DecodersDone}) {
        SCOPED_TRACE(momentName(moment));
        const std::string path = clipPath("prores_2997");
        CardRig rig(1, kNtscDuration, kNtscScale);
        ASSERT_TRUE(rig.open(0, "prores_2997"));
        ssMediaDecoder3& engine = rig.engine(0);
        engine.SetPlaybackBehavior(2);
        ASSERT_EQ(engine.SetInOutPoints(0.0, 20 * kNtscStep), 0);
        const auto at = moment == Moment::AtOutPoint ? ssMediaDecoder3::HandOverStep::Ending
                                                     : ssMediaDecoder3::HandOverStep::DecodersParked;
        std::atomic<bool> committed{false};
        std::atomic<bool> counted{false};
        std::atomic<bool> changed{false};
        engine.ObserveHandOver([&](ssMediaDecoder3::HandOverStep reached) {
            if (reached == ssMediaDecoder3::HandOverStep::Committed)
                committed = true;
            if (reached != at)
                return;
            engine.SetPlaybackBehavior(1);
            engine.ClearNext();
            counted = !committed;
            changed = true;
        });
        ASSERT_EQ(engine.PrepareNext(path.c_str(), 40 * kNtscStep, 60 * kNtscStep, 0), 0);
        rig.run(4);
        // There before the play: a loaded machine's reader would reach it only after the commit.
        if (moment == Moment::AtOutPoint) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return changed.load(); }, 5000));
        }
        const int64_t played = rig.nextPeriod();
        engine.Play();
        // Round the loop once more and into the next pass (or through the next cue to its end).
        for (int i = 0; i < 50; ++i) {
            testsupport::waitUntil(
                [&] { return engine.GetFramesReady() >= 3 || engine.GetThreadState() != ssStatePlaying; }, 5000);
            rig.runAhead(1);
        }
        engine.ObserveHandOver(nullptr);
        if (moment == Moment::AtOutPoint) {
            EXPECT_TRUE(counted) << "the reader reaches the out point while the cue is cued";
        }

        const std::vector<int64_t> codes = afterCued(rig.onAir(0, played), 0);
        std::vector<int64_t> expected;
        for (int64_t f = 1; f <= 19; ++f)
            expected.push_back(f);
        for (int64_t f = counted ? 0 : 40; expected.size() < codes.size();)
            expected.push_back(counted ? f++ % 20 : std::min<int64_t>(f++, 59));
        EXPECT_EQ(codes, expected) << describeRuns(codes);
        EXPECT_EQ(engine.GetHandOvers(), counted ? 0u : 1u);
        EXPECT_EQ(engine.GetThreadState(), counted ? ssStatePlaying : ssStatePaused);
    }
}

TEST(EngineNextCue, TheChannelHearsOfAnEndOnlyOnceTheCardHasItsLastFrameSoOpeningTheNextCueNeverLosesIt)
{
    // A cue (frames 0..19, End Next) whose next cue cannot follow: the channel opens the next one
    // as soon as it hears of the end. Here it does so on the card's thread right after the card
    // chose its frame and before it copied it, the worst moment: heard before the copy, the open
    // freed the last frame's pixels and the card held the frame before it for good.
    for (const CardRate& rate : kPalAnd5994) {
        SCOPED_TRACE(rate.name);
        CardRig rig(1, rate.duration, rate.scale);
        ASSERT_TRUE(rig.open(0, "mjpeg"));
        ssMediaDecoder3& engine = rig.engine(0);
        OpenWhenEndHeard channel(engine, [&] { engine.Open(clipPath("still_png").c_str(), false, false); });
        engine.SetPlaybackBehavior(2);
        ASSERT_EQ(engine.SetInOutPoints(0.0, 20 / 25.0), 0);
        rig.run(4);
        const int64_t played = rig.nextPeriod();
        engine.Play();
        for (int i = 0; i < 200 && !channel.opened(); ++i) {
            testsupport::waitUntil([&] { return engine.GetThreadState() != ssStatePlaying || engine.GetFramesReady() >= 3; },
                                   5000);
            rig.runAhead(1);
        }
        rig.runAhead(6);
        ASSERT_TRUE(channel.opened()) << describeRuns(rig.onAir(0, played));
        // Every frame after the cued one, the last included, then that one held.
        std::vector<int64_t> codes = afterCued(rig.onAir(0, played), 0);
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        std::vector<int64_t> expected;
        for (int64_t f = 1; f <= 19; ++f)
            expected.push_back(f);
        EXPECT_EQ(codes, expected) << describeRuns(rig.onAir(0, played));
    }
}

// A seek waits for every thread to finish its round; one held inside its round (here the reader
// at the out point, as a busy machine holds a thread) longer than the handshake's bound of five
// seconds drops the seek, and the cue is never put at its position: a row clicked then leaves the
// frame before on air. The seek should wait for the round to end, however long it takes.
TEST(EngineNextCue, DISABLED_ASeekWaitsForAThreadStillInItsRound)
{
    const std::string path = clipPath("prores_2997");
    CardRig rig(1, kNtscDuration, kNtscScale);
    ASSERT_TRUE(rig.open(0, "prores_2997"));
    ssMediaDecoder3& engine = rig.engine(0);
    engine.SetPlaybackBehavior(2);
    ASSERT_EQ(engine.SetInOutPoints(0.0, 10 * kNtscStep), 0);
    ThreadGate gate;
    engine.ObserveHandOver([&](ssMediaDecoder3::HandOverStep reached) {
        if (reached == ssMediaDecoder3::HandOverStep::Ending)
            gate.hold();
    });
    // The cued reader reads on to the out point and stops there, inside its round.
    ASSERT_EQ(engine.PrepareNext(path.c_str(), 40 * kNtscStep, 60 * kNtscStep, 0), 0);
    ASSERT_TRUE(gate.waitHeld());
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        gate.release();
    });
    EXPECT_EQ(engine.Seek(5 * kNtscStep, 0), 0);
    letGo.join();
    engine.ObserveHandOver(nullptr);
    rig.run(3);
    EXPECT_EQ(rig.onAir(0, rig.nextPeriod() - 1), std::vector<int64_t>{5}) << describeRuns(rig.onAir(0));
}
