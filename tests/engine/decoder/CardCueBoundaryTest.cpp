// The commit point of a cue boundary, on a reference moved by the test: a (End Next Cue, Loop or
// Stop) changed in each of the last 20 periods of its range and the first 3 after it, at 25p
// (short-GOP MJPEG) and 59.94 (long-GOP H.264). Whatever the moment, what airs period by period is
// what the engine reports it committed (the cue and the End in force), a change made after the
// commit counts only at the next boundary, and the commit lies at one border for every change and
// both formats: the frame kCommitFrames before the last taken, which airs the card's lead later.
// Each run prints where the commit fell ("[ commit   ]").

#include "CardRig.h"
#include "ThreadGate.h"

#include "tests/support/MediaFiles.h"
#include "tests/support/OnAirAccuracy.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using testsupport::describeRuns;

namespace {

struct Format {
    const char* clip;
    int64_t duration;
    int64_t scale;
};
const Format kFormats[] = {{"mjpeg_10s", 1000, 25000}, {"h264_720p5994", 1001, 60000}};
// A card chooses its frame this many periods before it airs.
constexpr int64_t kCardLead = 3;

enum class Change { NextToStop, NextToLoop, LoopToStop, StopToNext, StopToLoop, Cleared, Replaced };
const char* changeName(Change change)
{
    switch (change) {
    case Change::NextToStop: return "NextToStop";
    case Change::NextToLoop: return "NextToLoop";
    case Change::LoopToStop: return "LoopToStop";
    case Change::StopToNext: return "StopToNext";
    case Change::StopToLoop: return "StopToLoop";
    case Change::Cleared: return "Cleared";
    case Change::Replaced: return "Replaced";
    }
    return "";
}

// a: 70..99, played from its in point; b (cue 7) 150..159 and c (cue 9) 165..174, both End Stop.
constexpr int64_t kIn = 70;
constexpr int64_t kLast = 99;
constexpr int64_t kFirstMoment = kLast - 19;
constexpr int kMomentsAfter = 3;
constexpr uint64_t kCueB = 7;
constexpr uint64_t kCueC = 9;
constexpr int64_t kBIn = 150;
constexpr int64_t kCIn = 165;
constexpr int64_t kNextLength = 10;

struct PlayedRun {
    std::vector<int64_t> codes; // on air from the first period after the cued frame
    std::vector<ssCueCommit> commits;
};

// A seek waits for its frame on air: the card's periods go on meanwhile.
void seekOnCard(CardRig& rig, ssMediaDecoder3& engine, double time)
{
    std::atomic<bool> sought{false};
    std::thread seek([&] {
        engine.Seek(time, 0);
        sought = true;
    });
    for (int i = 0; i < 500 && !sought; ++i) {
        testsupport::waitUntil([&] { return sought.load() || engine.GetFramesReady() > 0; }, 100);
        rig.runAhead(1);
    }
    seek.join();
}

// Plays a with the change made once `moment` is reached: moment m < 20 while frame 80 + m is on
// air, m >= 20 in the (m - 19)th period after the one a's last frame aired in.
PlayedRun playWithChange(CardRig& rig, const Format& format, Change change, int moment)
{
    const double step = double(format.duration) / double(format.scale);
    const std::string path = testsupport::mediaPath(format.clip).toStdString();
    PlayedRun run;
    // Nothing shown before the seek to the in point.
    if (rig.engine(0).Open(path.c_str(), false, false) != 0) {
        ADD_FAILURE() << "open " << format.clip;
        return run;
    }
    ssMediaDecoder3& engine = rig.engine(0);
    std::mutex mutex;
    std::vector<ssCueCommit> commits;
    KLVChannelNotifier notifier([&](const ssCueCommit& commit) {
        std::lock_guard lock(mutex);
        commits.push_back(commit);
    });
    auto reported = [&] {
        std::lock_guard lock(mutex);
        return commits;
    };
    engine.SetDelegate(&notifier);
    const int32_t end = change == Change::LoopToStop ? 1 : change == Change::StopToNext || change == Change::StopToLoop ? 0 : 2;
    engine.SetPlaybackBehavior(end);
    EXPECT_EQ(engine.SetInOutPoints(kIn * step, (kLast + 1) * step), 0);
    if (end == 2) {
        EXPECT_EQ(engine.PrepareNext(path.c_str(), kBIn * step, (kBIn + kNextLength) * step, 0, kCueB), 0);
    }
    seekOnCard(rig, engine, kIn * step);
    rig.run(4);
    const int64_t played = rig.nextPeriod();
    engine.Play();

    auto makeChange = [&] {
        switch (change) {
        case Change::NextToStop: // as the channel: the End for a, and no next cue
            engine.SetPlaybackBehavior(0, 0);
            engine.ClearNext();
            break;
        case Change::NextToLoop:
            engine.SetPlaybackBehavior(1, 0);
            engine.ClearNext();
            break;
        case Change::LoopToStop:
            engine.SetPlaybackBehavior(0, 0);
            break;
        case Change::StopToNext:
            engine.PrepareNext(path.c_str(), kBIn * step, (kBIn + kNextLength) * step, 0, kCueB);
            engine.SetPlaybackBehavior(2, 0);
            break;
        case Change::StopToLoop:
            engine.SetPlaybackBehavior(1, 0);
            break;
        case Change::Cleared:
            engine.ClearNext();
            break;
        case Change::Replaced:
            engine.PrepareNext(path.c_str(), kCIn * step, (kCIn + kNextLength) * step, 0, kCueC);
            break;
        }
    };
    // Three frames ready before each period, or every frame there will be until the boundary
    // decides (a committed hand-over's frames are more to come).
    auto ready = [&] {
        return engine.GetThreadState() != ssStatePlaying || engine.GetFramesReady() >= 3 || engine.WaitsAtRangeEnd();
    };
    bool changed = false;
    int afterLast = -1;
    int restingPeriods = 0;
    // The card chooses frames a few periods before they air: resting begins before the last frame.
    for (int i = 0; i < 200 && restingPeriods < 8; ++i) {
        testsupport::waitUntil(ready, 5000);
        rig.runAhead(1);
        const std::vector<int64_t> codes = rig.onAir(0, played);
        if (afterLast >= 0)
            ++afterLast;
        else if (!codes.empty() && codes.back() == kLast)
            afterLast = 0;
        if (!changed && !codes.empty() &&
            (moment < 20 ? codes.back() == kFirstMoment + moment : afterLast == moment - 19)) {
            makeChange();
            changed = true;
        }
        if (engine.GetThreadState() != ssStatePlaying)
            ++restingPeriods;
        // A loop that goes on: a pass past the boundary is enough.
        const auto now = reported();
        if (!now.empty() && now.back().kind == ssCueCommit::kLoop && codes.size() > size_t(2 * (kLast - kIn) + 10))
            break;
    }
    engine.SetDelegate(nullptr);
    EXPECT_TRUE(changed) << "moment " << moment << " never came: " << describeRuns(rig.onAir(0, played));
    run.codes = rig.onAir(0, played);
    run.codes.erase(run.codes.begin(),
                    std::find_if(run.codes.begin(), run.codes.end(), [](int64_t c) { return c != kIn; }));
    run.commits = reported();
    return run;
}

void appendRange(std::vector<int64_t>& codes, int64_t first, int64_t last)
{
    for (int64_t f = first; f <= last; ++f)
        codes.push_back(f);
}

// What airs by the reports, and whether each report follows from the one before (a cue goes
// round or ends by the End the report before said is in force). Open-ended: true when the last
// report leaves a cue playing on (a loop), whose frames may follow beyond the expected ones.
bool expectedFromReports(const PlayedRun& run, std::vector<int64_t>* expected)
{
    appendRange(*expected, kIn + 1, kLast);
    uint64_t cue = 0;
    int32_t inForce = -1; // a's own End: any
    int64_t in = kIn, last = kLast;
    for (size_t i = 0; i < run.commits.size(); ++i) {
        const ssCueCommit& c = run.commits[i];
        SCOPED_TRACE("report " + std::to_string(i));
        if (c.kind != ssCueCommit::kHandOver) {
            EXPECT_EQ(c.cue, cue) << "a boundary of the cue on air";
        }
        if (c.kind == ssCueCommit::kHandOver) {
            EXPECT_TRUE(inForce == -1 || inForce == 2);
            EXPECT_TRUE(c.cue == kCueB || c.cue == kCueC);
        }
        switch (c.kind) {
        case ssCueCommit::kHandOver:
            in = c.cue == kCueC ? kCIn : kBIn;
            last = in + kNextLength - 1;
            appendRange(*expected, in, last);
            break;
        case ssCueCommit::kLoop:
            EXPECT_TRUE(inForce == -1 || inForce == 1);
            EXPECT_EQ(c.behaviour, 1);
            inForce = -1; // the next pass goes by the End the cue has by then
            appendRange(*expected, in, last);
            break;
        case ssCueCommit::kEnd:
            EXPECT_TRUE(inForce == -1 || inForce == c.behaviour);
            EXPECT_EQ(i + 1, run.commits.size()) << "nothing after an end";
            return false;
        default:
            ADD_FAILURE() << "report of no kind";
        }
        if (c.kind == ssCueCommit::kHandOver) {
            cue = c.cue;
            inForce = c.behaviour;
        }
    }
    return true;
}

// Whether the change counted at a's boundary, by the first report.
bool changeCounted(Change change, const ssCueCommit& first)
{
    switch (change) {
    case Change::NextToStop:
    case Change::Cleared:
    case Change::LoopToStop: return first.kind == ssCueCommit::kEnd;
    case Change::NextToLoop:
    case Change::StopToLoop: return first.kind == ssCueCommit::kLoop;
    case Change::StopToNext: return first.kind == ssCueCommit::kHandOver;
    case Change::Replaced: return first.kind == ssCueCommit::kHandOver && first.cue == kCueC;
    }
    return false;
}

class CueBoundaryOnCard : public ::testing::TestWithParam<std::tuple<int, Change>> {};

} // namespace

TEST_P(CueBoundaryOnCard, WhatAirsIsWhatTheEngineReportsItCommittedAndALateChangeCountsAtTheNextBoundary)
{
    const Format& format = kFormats[std::get<0>(GetParam())];
    const Change change = std::get<1>(GetParam());
    int firstUncounted = -1;
    int lastCounted = -1;
    // One card for every moment: each opens a afresh.
    CardRig rig(1, format.duration, format.scale);
    for (int moment = 0; moment < 20 + kMomentsAfter; ++moment) {
        SCOPED_TRACE(std::string(format.clip) + ", " + changeName(change) + ", moment " + std::to_string(moment));
        const PlayedRun run = playWithChange(rig, format, change, moment);
        ASSERT_FALSE(run.commits.empty()) << describeRuns(run.codes);
        std::vector<int64_t> expected;
        const bool openEnded = expectedFromReports(run, &expected);
        if (openEnded) {
            // A loop going on: its next pass follows.
            const ssCueCommit& lastReport = run.commits.back();
            const int64_t in = lastReport.cue == 0 ? kIn : lastReport.cue == kCueC ? kCIn : kBIn;
            appendRange(expected, in, lastReport.cue == 0 ? kLast : in + kNextLength - 1);
        }
        ASSERT_GE(run.codes.size(), openEnded ? size_t(1) : expected.size()) << describeRuns(run.codes);
        const size_t compared = std::min(run.codes.size(), expected.size());
        EXPECT_EQ(std::vector<int64_t>(run.codes.begin(), run.codes.begin() + long(compared)),
                  std::vector<int64_t>(expected.begin(), expected.begin() + long(compared)))
            << "aired " << describeRuns(run.codes);
        if (!openEnded) {
            EXPECT_TRUE(std::all_of(run.codes.begin() + long(compared), run.codes.end(),
                                    [&](int64_t code) { return code == expected.back(); }))
                << "after the end " << describeRuns(run.codes);
        }
        // After the last frame no change counts at this boundary. Before it, where the commit
        // falls varies by a frame or two with how far the decoders have come in real time.
        const bool counted = changeCounted(change, run.commits.front());
        if (!counted && firstUncounted < 0)
            firstUncounted = moment;
        if (counted)
            lastCounted = moment;
        if (moment >= 20) {
            EXPECT_FALSE(counted);
        }
    }
    // The commit point: a change made while frame N is on air counts at least up to the first
    // frame printed and never after the second; the two are one border.
    const int64_t always = firstUncounted < 0 ? kLast : kFirstMoment + firstUncounted - 1;
    const int64_t never = lastCounted < 0 ? kFirstMoment - 1 : kFirstMoment + lastCounted;
    std::cout << "[ commit   ] " << format.clip << " " << changeName(change) << ": counts up to frame " << always
              << " (" << (kLast - always) << " before the last), at most up to " << never << " ("
              << (kLast - never) << " before the last)" << std::endl;
    EXPECT_EQ(always, never);
    EXPECT_EQ(kLast - always, ssCueBoundary::kCommitFrames + kCardLead);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, CueBoundaryOnCard,
    ::testing::Combine(::testing::Values(0, 1),
                       ::testing::Values(Change::NextToStop, Change::NextToLoop, Change::LoopToStop, Change::StopToNext,
                                         Change::StopToLoop, Change::Cleared, Change::Replaced)),
    [](const ::testing::TestParamInfo<std::tuple<int, Change>>& param) {
        return std::string(std::get<0>(param.param) == 0 ? "Mjpeg25" : "H264_5994") + "_" +
               changeName(std::get<1>(param.param));
    });

// The inspector sends an edited range for the cue the channel has on air by that cue's number.
// Once the engine has swapped the next cue in, a range meant for the cue before is refused: the
// next cue plays its own range (taken as its own, a's range would end b on its first frame).
TEST(CueBoundaryRange, ARangeMeantForTheCueThatHandedOverIsRefusedAndTheNextCuePlaysItsOwn)
{
    const Format& format = kFormats[0];
    const double step = double(format.duration) / double(format.scale);
    const std::string path = testsupport::mediaPath(format.clip).toStdString();
    CardRig rig(1, format.duration, format.scale);
    ssMediaDecoder3& engine = rig.engine(0);
    ASSERT_EQ(engine.Open(path.c_str(), false, false), 0);
    std::atomic<bool> swapped{false};
    engine.ObserveHandOver([&](ssMediaDecoder3::HandOverStep observed) {
        if (observed == ssMediaDecoder3::HandOverStep::SwappedIn)
            swapped = true;
    });
    KLVChannelNotifier notifier([](const ssCueCommit&) {});
    engine.SetDelegate(&notifier);
    engine.SetPlaybackBehavior(2);
    ASSERT_EQ(engine.SetInOutPoints(kIn * step, (kLast + 1) * step), 0);
    ASSERT_EQ(engine.PrepareNext(path.c_str(), kBIn * step, (kBIn + kNextLength) * step, 0, kCueB), 0);
    seekOnCard(rig, engine, kIn * step);
    rig.run(4);
    const int64_t played = rig.nextPeriod();
    engine.Play();
    // While a is open its own range is taken (the same one: nothing moves).
    EXPECT_EQ(engine.SetInOutPoints(kIn * step, (kLast + 1) * step, 0), 0);
    bool refused = false;
    for (int i = 0; i < 200; ++i) {
        testsupport::waitUntil(
            [&] {
                return engine.GetThreadState() != ssStatePlaying || engine.GetFramesReady() >= 3 ||
                       engine.WaitsAtRangeEnd();
            },
            5000);
        rig.runAhead(1);
        if (swapped && !refused) {
            EXPECT_EQ(engine.SetInOutPoints(kIn * step, (kLast + 1) * step, 0), -1);
            refused = true;
        }
        const std::vector<int64_t> codes = rig.onAir(0, played);
        if (codes.size() > 8 && std::all_of(codes.end() - 8, codes.end(), [](int64_t c) { return c == kBIn + kNextLength - 1; }))
            break;
    }
    engine.ObserveHandOver(nullptr);
    engine.SetDelegate(nullptr);
    ASSERT_TRUE(refused) << "b was never swapped in";
    std::vector<int64_t> codes = rig.onAir(0, played);
    codes.erase(codes.begin(), std::find_if(codes.begin(), codes.end(), [](int64_t c) { return c != kIn; }));
    std::vector<int64_t> expected;
    appendRange(expected, kIn + 1, kLast);
    appendRange(expected, kBIn, kBIn + kNextLength - 1);
    ASSERT_GE(codes.size(), expected.size()) << describeRuns(codes);
    EXPECT_EQ(std::vector<int64_t>(codes.begin(), codes.begin() + long(expected.size())), expected) << describeRuns(codes);
    EXPECT_DOUBLE_EQ(engine.GetInPoint(), kBIn * step);
}

// A load opens the file before it sets the cue's range, and the reader reads past the out point
// meanwhile: the range is read again from the in point, so the file's first frame never airs as
// the picture of that read.
TEST(CueBoundaryRange, ARangeSetOnAFileThatShowedNothingYetNeverAirsItsFirstFrame)
{
    const Format& format = kFormats[0];
    const double step = double(format.duration) / double(format.scale);
    const std::string path = testsupport::mediaPath(format.clip).toStdString();
    constexpr int64_t in = 10;
    CardRig rig(1, format.duration, format.scale);
    ssMediaDecoder3& engine = rig.engine(0);
    const int64_t loaded = rig.nextPeriod();
    ASSERT_EQ(engine.Open(path.c_str(), false, false), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.BuffersReady(); }));
    // The range's read waits for its picture on air: the card's periods go on meanwhile.
    std::atomic<bool> set{false};
    std::thread range([&] {
        EXPECT_EQ(engine.SetInOutPoints(in * step, (in + 5) * step), 0);
        set = true;
    });
    for (int i = 0; i < 500 && !set; ++i) {
        testsupport::waitUntil([&] { return set.load() || engine.GetFramesReady() > 0; }, 100);
        rig.runAhead(1);
    }
    range.join();
    seekOnCard(rig, engine, in * step);
    rig.run(4);
    const std::vector<int64_t> codes = rig.onAir(0, loaded);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int64_t(0)), 0) << describeRuns(codes);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), in) << describeRuns(codes);
}

// A playing loop's range moved well before its commit point, after the reader had read round
// the old one: the pass on air ends at the new out point and goes round to the new in point, at
// 25p and at 59.94 long-GOP alike; nothing past the new out point airs, and no frame on the way
// is repeated or passed over.
TEST(CueBoundaryRange, ARangeMovedOnAPlayingLoopIsWhereItsPassEndsAndGoesRound)
{
    constexpr int64_t newIn = kIn + 5;
    constexpr int64_t newLast = kIn + 19;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.clip);
        const double step = double(format.duration) / double(format.scale);
        const std::string path = testsupport::mediaPath(format.clip).toStdString();
        CardRig rig(1, format.duration, format.scale);
        ssMediaDecoder3& engine = rig.engine(0);
        ASSERT_EQ(engine.Open(path.c_str(), false, false), 0);
        engine.SetPlaybackBehavior(1);
        ASSERT_EQ(engine.SetInOutPoints(kIn * step, (kLast + 1) * step), 0);
        seekOnCard(rig, engine, kIn * step);
        rig.run(4);
        const int64_t played = rig.nextPeriod();
        engine.Play();
        rig.run(4);
        ASSERT_EQ(engine.SetInOutPoints(newIn * step, (newLast + 1) * step, 0), 0);
        rig.run(50);
        std::vector<int64_t> codes = rig.onAir(0, played);
        codes.erase(codes.begin(), std::find_if(codes.begin(), codes.end(), [](int64_t c) { return c != kIn; }));
        std::vector<int64_t> expected;
        appendRange(expected, kIn + 1, newLast);
        while (expected.size() < codes.size())
            appendRange(expected, newIn, newLast);
        expected.resize(codes.size());
        ASSERT_GT(codes.size(), size_t(40)) << describeRuns(codes);
        EXPECT_EQ(codes, expected) << describeRuns(codes);
    }
}

// An End Stop cue's out point moved later just as its reader passes over the old one (held with
// the packet after the old last frame taken and dropped by the old range, short of its wait at
// the out point): that packet is read again, and every frame up to the new out point airs once,
// at 25p and at 59.94 long-GOP. The edit went by the reader's wait at the out point alone and
// found none: what the reader had passed over was never read again, and no frame added aired.
TEST(CueBoundaryRange, AnOutPointMovedLaterAsTheReaderPassesTheOldOneAirsEveryFrameAdded)
{
    constexpr int64_t in = 150;
    constexpr int64_t oldLast = 165;
    constexpr int64_t newLast = 172;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.clip);
        const double step = double(format.duration) / double(format.scale);
        const std::string path = testsupport::mediaPath(format.clip).toStdString();
        CardRig rig(1, format.duration, format.scale);
        ssMediaDecoder3& engine = rig.engine(0);
        ThreadGate gate;
        std::atomic<int> passed{0};
        std::atomic<bool> armed{false};
        engine.ObserveReader([&](ssMediaDecoder3::ReaderStep reached) {
            if (reached != ssMediaDecoder3::ReaderStep::PassedOutPoint)
                return;
            ++passed;
            if (armed)
                gate.hold();
        });
        ASSERT_EQ(engine.Open(path.c_str(), false, false), 0);
        engine.SetPlaybackBehavior(0);
        ASSERT_EQ(engine.SetInOutPoints(in * step, (oldLast + 1) * step), 0);
        seekOnCard(rig, engine, in * step);
        // Read to the old out point once, then sought again: held as it passes over it.
        ASSERT_TRUE(testsupport::waitUntil([&] { return passed.load() > 0; }));
        armed = true;
        seekOnCard(rig, engine, in * step);
        ASSERT_TRUE(gate.waitHeld());
        std::atomic<bool> edited{false};
        std::thread edit([&] {
            EXPECT_EQ(engine.SetInOutPoints(in * step, (newLast + 1) * step, 0), 0);
            edited = true;
        });
        // The edit has looked at what was read: it is done, or waits for the reader to read again.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return edited.load() || engine.GetThreadState() == ssStatePauseRequest; }));
        gate.release();
        edit.join();
        engine.ObserveReader(nullptr);
        rig.run(2);
        const int64_t played = rig.nextPeriod();
        engine.Play();
        rig.run(int(newLast - in) + 4);
        std::vector<int64_t> codes = rig.onAir(0, played);
        codes.erase(codes.begin(), std::find_if(codes.begin(), codes.end(), [](int64_t c) { return c != in; }));
        std::vector<int64_t> expected;
        appendRange(expected, in + 1, newLast);
        ASSERT_GE(codes.size(), expected.size()) << describeRuns(codes);
        codes.resize(expected.size());
        EXPECT_EQ(codes, expected) << describeRuns(rig.onAir(0, played));
    }
}

namespace {

// The reports a channel would get.
struct Reports {
    std::mutex mutex;
    std::vector<ssCueCommit> commits;
    KLVChannelNotifier notifier{[this](const ssCueCommit& commit) {
        std::lock_guard lock(mutex);
        commits.push_back(commit);
    }};
    std::vector<ssCueCommit> all()
    {
        std::lock_guard lock(mutex);
        return commits;
    }
};

// Periods, each once three frames are ready while the engine plays (more follow its last one: a
// loop, a next cue), or every frame its cue still has.
void runPeriods(CardRig& rig, ssMediaDecoder3& engine, double step, int count, bool more)
{
    for (int i = 0; i < count; ++i) {
        testsupport::waitUntil(
            [&] {
                const long left = std::lround((engine.GetOutPoint() - engine.GetCurrentTime()) / step);
                const int need = more ? 3 : std::clamp(int(left), 0, 3);
                return engine.GetThreadState() != ssStatePlaying || engine.GetFramesReady() >= need;
            },
            5000);
        rig.runAhead(1);
    }
}

// Plays until `frame` is on air (bounded); false if it never came.
bool playUntilOnAir(CardRig& rig, ssMediaDecoder3& engine, double step, int64_t from, int64_t frame, bool more)
{
    for (int i = 0; i < 400; ++i) {
        const std::vector<int64_t> codes = rig.onAir(0, from);
        if (!codes.empty() && codes.back() == frame)
            return true;
        runPeriods(rig, engine, step, 1, more);
    }
    return false;
}

bool allInRange(const std::vector<int64_t>& codes, int64_t first, int64_t last)
{
    return std::all_of(codes.begin(), codes.end(), [&](int64_t c) { return c >= first && c <= last; });
}

} // namespace

// Play while the last frame is on air, paused there while the next cue was being swapped in, or
// ended with Stop and since made the next cue: the play goes on into the next cue from its in
// point. Before, the play was refused for good (the hand-over under way was taken up only while
// playing; an end once committed went by its old End).
TEST(CueBoundaryPlayOnCard, PlayAtTheLastFrameGoesOnIntoTheNextCue)
{
    const Format& format = kFormats[0];
    const double step = double(format.duration) / double(format.scale);
    const std::string path = testsupport::mediaPath(format.clip).toStdString();
    for (bool pausedDuringHandOver : {true, false}) {
        SCOPED_TRACE(pausedDuringHandOver ? "paused on the last frame" : "ended with Stop, made the next cue");
        CardRig rig(1, format.duration, format.scale);
        ssMediaDecoder3& engine = rig.engine(0);
        ASSERT_EQ(engine.Open(path.c_str(), false, false), 0);
        Reports reports;
        engine.SetDelegate(&reports.notifier);
        engine.SetPlaybackBehavior(pausedDuringHandOver ? 2 : 0);
        ASSERT_EQ(engine.SetInOutPoints(0.0, 50 * step), 0);
        if (pausedDuringHandOver) {
            ASSERT_EQ(engine.PrepareNext(path.c_str(), 100 * step, 250 * step, 0, kCueB), 0);
        }
        seekOnCard(rig, engine, 0.0);
        rig.run(4);
        const int64_t played = rig.nextPeriod();
        ASSERT_EQ(engine.Play(), 0);
        if (pausedDuringHandOver) {
            // Paused once the last frame is chosen, before the next cue's first frame is: between
            // two periods the card has chosen the frame for the period after next.
            ASSERT_TRUE(playUntilOnAir(rig, engine, step, played, 49 - (kCardLead - 1), true));
            engine.Pause();
            runPeriods(rig, engine, step, 40, false);
            EXPECT_TRUE(reports.all().empty());
        } else {
            ASSERT_TRUE(playUntilOnAir(rig, engine, step, played, 49, false));
            runPeriods(rig, engine, step, 40, false);
            ASSERT_EQ(reports.all().size(), 1u);
            EXPECT_EQ(reports.all().back().kind, ssCueCommit::kEnd);
            EXPECT_EQ(reports.all().back().behaviour, 0);
            // Made the next cue with none prepared yet: the play is refused and the end runs again
            // by the End now, so the channel moves on.
            ASSERT_EQ(engine.SetPlaybackBehavior(2, 0), 0);
            EXPECT_EQ(engine.Play(), -1);
            ASSERT_EQ(reports.all().size(), 2u);
            EXPECT_EQ(reports.all().back().kind, ssCueCommit::kEnd);
            EXPECT_EQ(reports.all().back().behaviour, 2);
            // As the channel then prepares it.
            ASSERT_EQ(engine.PrepareNext(path.c_str(), 100 * step, 250 * step, 0, kCueB), 0);
        }
        ASSERT_EQ(engine.GetThreadState(), ssStatePaused);
        const std::vector<int64_t> held = rig.onAir(0, played);
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held.back(), 49) << describeRuns(held);

        EXPECT_EQ(engine.Play(), 0);
        runPeriods(rig, engine, step, 20, true);
        engine.SetDelegate(nullptr);
        std::vector<int64_t> codes = rig.onAir(0, played);
        codes.erase(codes.begin(), std::find(codes.begin(), codes.end(), 49));
        codes.erase(codes.begin(), std::find_if(codes.begin(), codes.end(), [](int64_t c) { return c != 49; }));
        std::vector<int64_t> expected;
        appendRange(expected, 100, 114);
        ASSERT_GE(codes.size(), expected.size()) << describeRuns(rig.onAir(0, played));
        codes.resize(expected.size());
        EXPECT_EQ(codes, expected) << describeRuns(rig.onAir(0, played));
        EXPECT_EQ(engine.GetThreadState(), ssStatePlaying);
        ASSERT_FALSE(reports.all().empty());
        EXPECT_EQ(reports.all().back().kind, ssCueCommit::kHandOver);
        EXPECT_EQ(reports.all().back().cue, kCueB);
    }
}

// A cue loaded as the channel loads it (the file read from its start before its range and End are
// known), End Stop made Loop well before the commit point: it goes round at its out point. Made
// Stop again it ends there; made Loop after it ended, Play goes round from the in point. No frame
// outside the range ever airs (before, what was read past the out point aired before the loop, and
// a play after the end put the frame after the out point on air for good).
TEST(CueBoundaryPlayOnCard, AnEndMadeLoopGoesRoundAtTheOutPointAndNothingPastItAirs)
{
    const Format& format = kFormats[0];
    const double step = double(format.duration) / double(format.scale);
    CardRig rig(1, format.duration, format.scale);
    ASSERT_TRUE(rig.open(0, format.clip));
    ssMediaDecoder3& engine = rig.engine(0);
    Reports reports;
    engine.SetDelegate(&reports.notifier);
    engine.SetPlaybackBehavior(0);
    ASSERT_EQ(engine.SetInOutPoints(0.0, 100 * step), 0);
    rig.run(4);
    const int64_t played = rig.nextPeriod();
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(playUntilOnAir(rig, engine, step, played, 60, false));
    ASSERT_EQ(engine.SetPlaybackBehavior(1, 0), 0);
    ASSERT_TRUE(playUntilOnAir(rig, engine, step, played, 30, true));
    ASSERT_EQ(engine.SetPlaybackBehavior(0, 0), 0);
    runPeriods(rig, engine, step, 90, false);
    EXPECT_EQ(engine.GetThreadState(), ssStatePaused);
    ASSERT_EQ(engine.SetPlaybackBehavior(1, 0), 0);
    EXPECT_EQ(engine.Play(), 0);
    runPeriods(rig, engine, step, 20, true);
    engine.SetDelegate(nullptr);

    const std::vector<int64_t> codes = rig.onAir(0, played);
    EXPECT_TRUE(allInRange(codes, 0, 99)) << describeRuns(codes);
    std::vector<int64_t> expected;
    appendRange(expected, 1, 99);
    appendRange(expected, 0, 99);
    std::vector<int64_t> aired = codes;
    aired.erase(aired.begin(), std::find_if(aired.begin(), aired.end(), [](int64_t c) { return c != 0; }));
    ASSERT_GE(aired.size(), expected.size() + 2) << describeRuns(codes);
    EXPECT_EQ(std::vector<int64_t>(aired.begin(), aired.begin() + long(expected.size())), expected)
        << describeRuns(codes);
    // Held on 99, then the in point and on.
    std::vector<int64_t> after(aired.begin() + long(expected.size()), aired.end());
    after.erase(after.begin(), std::find_if(after.begin(), after.end(), [](int64_t c) { return c != 99; }));
    std::vector<int64_t> round;
    appendRange(round, 0, 14);
    ASSERT_GE(after.size(), round.size()) << describeRuns(codes);
    after.resize(round.size());
    EXPECT_EQ(after, round) << describeRuns(codes);
    const std::vector<ssCueCommit> commits = reports.all();
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0].kind, ssCueCommit::kLoop);
    EXPECT_EQ(commits[1].kind, ssCueCommit::kEnd);
    EXPECT_EQ(commits[2].kind, ssCueCommit::kLoop);
}
