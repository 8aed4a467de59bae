// The commit point of a cue boundary, on a reference moved by the test: a (End Next Cue, Loop or
// Stop) changed in each of the last 20 periods of its range and the first 3 after it, at 25p
// (short-GOP MJPEG) and 59.94 (long-GOP H.264). Whatever the moment, what airs period by period is
// what the engine reports it committed (the cue and the End in force), a change made after the
// commit counts only at the next boundary, and the commit lies no earlier than the look-ahead needs.
// Each run prints where the commit fell ("[ commit   ]").

#include "CardRig.h"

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
    // The latest a change may come before the last frame and still count (the goal: half a second
    // at 25p for short-GOP material).
    int64_t mostFramesAhead;
};
const Format kFormats[] = {{"mjpeg_10s", 1000, 25000, 12}, {"h264_720p5994", 1001, 60000, 30}};

enum class Change { NextToStop, NextToLoop, LoopToStop, StopToNext, Cleared, Replaced };
const char* changeName(Change change)
{
    switch (change) {
    case Change::NextToStop: return "NextToStop";
    case Change::NextToLoop: return "NextToLoop";
    case Change::LoopToStop: return "LoopToStop";
    case Change::StopToNext: return "StopToNext";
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
    std::atomic<bool> ending{false}, swapped{false}, noneSwapped{false};
    engine.ObserveHandOver([&](ssMediaDecoder3::HandOverStep handOver) {
        if (handOver == ssMediaDecoder3::HandOverStep::Ending)
            ending = true;
        if (handOver == ssMediaDecoder3::HandOverStep::SwappedIn)
            swapped = true;
        if (handOver == ssMediaDecoder3::HandOverStep::NoneSwappedIn)
            noneSwapped = true;
    });
    engine.SetDelegate(&notifier);
    const int32_t end = change == Change::LoopToStop ? 1 : change == Change::StopToNext ? 0 : 2;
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
        case Change::Cleared:
            engine.ClearNext();
            break;
        case Change::Replaced:
            engine.PrepareNext(path.c_str(), kCIn * step, (kCIn + kNextLength) * step, 0, kCueC);
            break;
        }
    };
    // Three frames ready before each period while more may follow the last one (a cue swapped in or
    // being swapped in, a loop), else every frame the cue on air still has.
    auto ready = [&] {
        if (engine.GetThreadState() != ssStatePlaying)
            return true;
        const bool handOverAired = !reported().empty() && reported().front().kind == ssCueCommit::kHandOver;
        const bool more = ((swapped || (ending && !noneSwapped)) && !handOverAired) || engine.GetPlaybackBehavior() == 1;
        const long left = std::lround((engine.GetOutPoint() - engine.GetCurrentTime()) / step);
        return engine.GetFramesReady() >= (more ? 3 : std::clamp(int(left), 0, 3));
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
    engine.ObserveHandOver(nullptr);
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
    case Change::NextToLoop: return first.kind == ssCueCommit::kLoop;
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
    // frame printed and never after the second.
    const int64_t always = firstUncounted < 0 ? kLast : kFirstMoment + firstUncounted - 1;
    const int64_t never = lastCounted < 0 ? kFirstMoment - 1 : kFirstMoment + lastCounted;
    std::cout << "[ commit   ] " << format.clip << " " << changeName(change) << ": counts up to frame " << always
              << " (" << (kLast - always) << " before the last), at most up to " << never << " ("
              << (kLast - never) << " before the last)" << std::endl;
    // A cue with End Stop reads on past its out point: a next cue given late follows after a load.
    if (change != Change::StopToNext) {
        EXPECT_LE(kLast - always, format.mostFramesAhead);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, CueBoundaryOnCard,
    ::testing::Combine(::testing::Values(0, 1),
                       ::testing::Values(Change::NextToStop, Change::NextToLoop, Change::LoopToStop, Change::StopToNext,
                                         Change::Cleared, Change::Replaced)),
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
        testsupport::waitUntil([&] { return engine.GetThreadState() != ssStatePlaying || engine.GetFramesReady() >= 2; },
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
