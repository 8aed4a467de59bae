// Automation cues and plays a barcoded 29.97 clip on a 29.97 card over VDCP (a linked pair and a
// chain of three at loop seams also an H.264 720p59.94 clip on HD 720p 59.94 cards; linked slaves
// whose master's End the operator changes in its row, a 25 fps MJPEG clip on 25p cards); the
// card's frame log is what aired. Real time runs here, so a frame the machine could not render in
// time may be
// repeated or passed over; what the faults did was far beyond that.
#include "tests/e2e/support/HeldMediaHelper.h"
#include "tests/e2e/support/OnAirProgram.h"
#include "tests/e2e/support/PrivateDisplay.h"
#include "tests/e2e/support/XInput.h"
#include "tests/support/Instrumented.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/OnAirAccuracy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <thread>

using namespace e2e;
using testsupport::describeRuns;
using testsupport::judgeOnAir;
using testsupport::unwrapLoop;

namespace {

// What real time may cost on a loaded machine. A frame rendered after its period shows as the
// frame before held on and then as many frames passed over, so holds and skips come in equal
// numbers; the faults skipped without holding (frames 1-3 at every start) or held without
// catching up (half speed), so their counts differ. An instrumented build runs its decoders that
// many times slower.
constexpr int64_t kRealTimeSlack = 2 * testsupport::kSlowdown;
constexpr int64_t kMostLateFrames = 12;

Cue clip(const QString& name, double inPoint = -1)
{
    Cue cue{name, testsupport::mediaPath("prores_2997"), 29.97, 90 * 1001.0 / 30000.0};
    cue.inPoint = inPoint;
    return cue;
}

#define SKIP_WITHOUT_PROGRAM()                                                                                         \
    if (const QString why = KalvantoProcess::unavailableReason(); !why.isEmpty())                                     \
    GTEST_SKIP() << why.toStdString()

void expectFaithful(const std::vector<int64_t>& codes, int64_t first, int64_t last)
{
    const testsupport::OnAirAccuracy judged = judgeOnAir(codes, first, last, 1.0);
    EXPECT_EQ(judged.black, 0) << describeRuns(codes);
    if (testsupport::kInstrumented)
        return;
    EXPECT_LE(std::abs(judged.skipped - judged.repeated), kRealTimeSlack) << describeRuns(codes);
    EXPECT_LE(judged.skipped, kMostLateFrames) << describeRuns(codes);
    EXPECT_LE(judged.repeated, kMostLateFrames) << describeRuns(codes);
}

} // namespace

TEST(OnAir, AStartAirsEveryFrameToTheLast)
{
    SKIP_WITHOUT_PROGRAM();
    OnAirProgram program({{clip(QStringLiteral("CLIP"))}}, ntscMode());
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
    ASSERT_TRUE(program.waitForOnAir(0, 0)) << program.app().output().toStdString();
    const size_t mark = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(program.waitForOnAir(0, 89));
    ASSERT_TRUE(program.waitForHold(0, 10));
    expectFaithful(program.onAirSince(0, mark), 1, 89);
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, ACueWaitsAtItsInPointAndPlaysOnFromIt)
{
    SKIP_WITHOUT_PROGRAM();
    // In point 00:00:01;00: frame 30.
    OnAirProgram program({{clip(QStringLiteral("CLIP"), 30 * 1001.0 / 30000.0)}}, ntscMode());
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    const size_t cued = program.logMark(0);
    ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
    ASSERT_TRUE(program.waitForOnAir(0, 30)) << describeRuns(program.onAirSince(0, cued));
    ASSERT_TRUE(program.waitForHold(0, 10));
    // Nothing outside the range aired while cueing.
    for (int64_t code : program.onAirSince(0, cued))
        EXPECT_TRUE(code == -1 || code == 30) << describeRuns(program.onAirSince(0, cued));
    const size_t mark = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(program.waitForOnAir(0, 89));
    ASSERT_TRUE(program.waitForHold(0, 10));
    expectFaithful(program.onAirSince(0, mark), 31, 89);
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, CueingAgainAfterPlayingPlaysEveryCycleAtTheClipsRate)
{
    SKIP_WITHOUT_PROGRAM();
    OnAirProgram program({{clip(QStringLiteral("CLIP"))}}, ntscMode());
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
        ASSERT_TRUE(program.waitForOnAir(0, 0));
        ASSERT_TRUE(program.waitForHold(0, 5));
        const size_t mark = program.logMark(0);
        ASSERT_TRUE(program.play(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(program.still(0));
        ASSERT_TRUE(program.waitForHold(0, 5));
        const std::vector<int64_t> codes = program.onAirSince(0, mark);
        ASSERT_FALSE(codes.empty());
        // About 1.5 s of the clip at its own rate, every frame once.
        EXPECT_GE(codes.back(), 30) << describeRuns(codes);
        EXPECT_LE(codes.back(), 60) << describeRuns(codes);
        expectFaithful(codes, 1, codes.back());
    }
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, CueWithDataWaitsAtItsInPointOnceAndAPlainCueStartsAtTheTop)
{
    SKIP_WITHOUT_PROGRAM();
    OnAirProgram program({{clip(QStringLiteral("CLIP"))}}, ntscMode());
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    // In 00:00:02:00 (frame 60 at 29.97), for 15 frames.
    const int in[4] = {0, 0, 2, 0};
    const int duration[4] = {0, 0, 0, 15};
    ASSERT_TRUE(program.cueWithData(0, QStringLiteral("CLIP"), in, duration));
    EXPECT_TRUE(program.waitForOnAir(0, 60)) << describeRuns(program.onAirSince(0, 0));
    ASSERT_TRUE(program.waitForHold(0, 10));
    EXPECT_EQ(program.onAirSince(0, 0).back(), 60) << describeRuns(program.onAirSince(0, 0));
    const size_t mark = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(program.waitForOnAir(0, 74));
    ASSERT_TRUE(program.waitForHold(0, 10));
    // Its range ends 15 frames in: frame 74 is the last.
    expectFaithful(program.onAirSince(0, mark), 61, 74);
    EXPECT_EQ(program.onAirSince(0, mark).back(), 74);

    // The range came with that cue only: a plain cue of the clip starts at its top again.
    ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
    EXPECT_TRUE(program.waitForOnAir(0, 0)) << describeRuns(program.onAirSince(0, mark));
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, ACueReportedDoneWithItsSlateShowingAirsItsFirstFrameRightAfterPlay)
{
    // The slate stands for the cued clip until play. Once the port says cue done and the slate is
    // on air the channel is ready: a play shows frame 0 in the period after the one it came in,
    // as a play from a cued frame shows the next one (it used to wait behind a second seek of
    // the cue, and then showed the slate a period longer). A first cue, then other clips cued after it has played; none has its own slate
    // yet (the media helper that makes them is held), so the stock slate stands for them. The
    // channel's first play also starts its sound output, which holds that start back a few
    // periods: only the plays after it are held to the period.
    SKIP_WITHOUT_PROGRAM();
    // The period the play comes in still shows the slate; the next one shows frame 0 (an
    // instrumented build, several times slower, may take one period more).
    constexpr size_t kMostSlatePeriods = testsupport::kInstrumented ? 2 : 1;
    const QStringList names{QStringLiteral("CLIP"), QStringLiteral("OTHER"), QStringLiteral("THIRD")};
    OnAirProgram program({{clip(names[0]), clip(names[1]), clip(names[2])}}, ntscMode(), {},
                         [](Scene& scene) {
                             for (QString& line : scene.defaults)
                                 if (line.startsWith(QLatin1String("KLVShowSlate_")))
                                     line = line.section(QLatin1Char('='), 0, 0) + QStringLiteral("=true");
                         });
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    HeldMediaHelper helper(program.app());
    ASSERT_TRUE(helper.held());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(program.cue(0, name));
        ASSERT_TRUE(program.waitForCueDone(0));
        ASSERT_TRUE(program.waitForOnAir(0, -1));
        ASSERT_TRUE(program.waitForHold(0, 5));
        const size_t mark = program.logMark(0);
        ASSERT_TRUE(program.play(0));
        // Played through: the clip's own frames from 0 to its last (not the last one cued).
        ASSERT_TRUE(waitFor([&] {
            const std::vector<int64_t> since = program.onAirSince(0, mark);
            return !since.empty() && since.back() == 89 && std::find(since.begin(), since.end(), 0) != since.end();
        }, 30000)) << describeRuns(program.onAirSince(0, mark));
        ASSERT_TRUE(program.waitForHold(0, 10));
        const std::vector<int64_t> codes = program.onAirSince(0, mark);
        const auto first = std::find_if(codes.begin(), codes.end(), [](int64_t code) { return code >= 0; });
        ASSERT_NE(first, codes.end());
        EXPECT_EQ(*first, 0) << describeRuns(codes);
        if (name != names[0]) {
            EXPECT_LE(size_t(first - codes.begin()), kMostSlatePeriods) << describeRuns(codes);
        }
        expectFaithful(codes, 0, 89);
    }
    EXPECT_EQ(program.app().terminate(), 0);
}

namespace {
// Starts the program and cues `id` on channel 1 until its frame `code` is held on air.
bool startCued(OnAirProgram& program, const QString& id, int64_t code, QString* why)
{
    if (!program.start(why))
        return false;
    if (!program.cue(0, id)) {
        *why = QStringLiteral("the cue was not taken");
        return false;
    }
    if (program.waitForOnAir(0, code) && program.waitForHold(0, 5))
        return true;
    *why = QStringLiteral("cued, on air: %1").arg(QString::fromStdString(describeRuns(program.onAirSince(0, 0))));
    return false;
}

} // namespace

namespace {
// Per channel, how often its card found no sound for its next audio block, from the program's
// log (after a line's first time, it folds the rest of a run into one "... repeated N times").
std::vector<int64_t> dryFills(OnAirProgram& program, int channels)
{
    std::vector<int64_t> dry(size_t(channels), 0);
    std::istringstream output(program.app().output().toStdString());
    const std::string repeated = "... repeated ";
    for (std::string line; std::getline(output, line);) {
        if (line.find("Audio out of data") == std::string::npos)
            continue;
        for (int c = 0; c < channels; ++c) {
            if (line.find("channel " + std::to_string(c + 1) + "]") == std::string::npos)
                continue;
            const size_t times = line.find(repeated);
            dry[size_t(c)] += times == std::string::npos ? 1 : std::atoll(line.c_str() + times + repeated.size());
        }
    }
    return dry;
}

// What a card aired from a mark on, by reference period (to line cards up).
std::map<int64_t, int64_t> onAirByPeriod(OnAirProgram& program, int channel, size_t mark)
{
    std::map<int64_t, int64_t> byPeriod;
    const std::vector<int64_t> codes = program.onAirSince(channel, mark);
    const std::vector<int64_t> periods = program.periodsSince(channel, mark);
    for (size_t i = 0; i < codes.size() && i < periods.size(); ++i)
        byPeriod[periods[i]] = codes[i];
    return byPeriod;
}

// The most periods one frame stays on air in [begin, end).
template <typename It>
int64_t longestHold(It begin, It end)
{
    int64_t held = 0;
    for (auto at = begin; at != end;) {
        const auto next = std::find_if(at, end, [&](int64_t code) { return code != *at; });
        held = std::max(held, int64_t(next - at));
        at = next;
    }
    return held;
}

// Of the periods both cards aired a clip frame in (the leader's from its first period on), how
// many aired the same frame: {compared, same}.
std::pair<int64_t, int64_t> inStep(const std::map<int64_t, int64_t>& leader, const std::map<int64_t, int64_t>& follower)
{
    int64_t compared = 0, same = 0;
    for (const auto& [period, code] : leader) {
        const auto other = follower.find(period);
        if (code < 0 || other == follower.end())
            continue;
        ++compared;
        same += other->second == code ? 1 : 0;
    }
    return {compared, same};
}
} // namespace

TEST(OnAir, ALoopWithAnInAndOutPointGoesFromItsLastFrameToItsFirstWithoutAFreeze)
{
    SKIP_WITHOUT_PROGRAM();
    // Frames 20 to 44: in 20 frames, out 45 frames.
    Cue cue = clip(QStringLiteral("LOOP"), 20 * 1001.0 / 30000.0);
    cue.outPoint = 45 * 1001.0 / 30000.0;
    cue.playbackBehavior = 1;
    OnAirProgram program({{cue}}, ntscMode());
    QString why;
    ASSERT_TRUE(startCued(program, QStringLiteral("LOOP"), 20, &why)) << why.toStdString();
    const size_t mark = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    // Three seams.
    ASSERT_TRUE(program.waitForOnAir(0, 44));
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(program.waitForOnAir(0, 30));
        ASSERT_TRUE(program.waitForOnAir(0, 44));
    }
    ASSERT_TRUE(program.still(0));
    ASSERT_TRUE(program.waitForHold(0, 5));
    const std::vector<int64_t> codes = program.onAirSince(0, mark);
    for (int64_t code : codes)
        EXPECT_TRUE(code >= 20 && code <= 44) << describeRuns(codes);
    const std::vector<int64_t> unwrapped = unwrapLoop(codes, 20, 44);
    EXPECT_GE(unwrapped.back(), 21 + 3 * 25) << describeRuns(codes);
    expectFaithful(unwrapped, 21, unwrapped.back());
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, TheNextCueAirsItsInPointAfterTheLastFrameWithoutBlack)
{
    SKIP_WITHOUT_PROGRAM();
    Cue first = clip(QStringLiteral("FIRST"));
    first.playbackBehavior = 2;
    // The next cue's range: frames 30 to 59.
    Cue second = clip(QStringLiteral("SECOND"), 30 * 1001.0 / 30000.0);
    second.outPoint = 60 * 1001.0 / 30000.0;
    OnAirProgram program({{first, second}}, ntscMode());
    QString why;
    ASSERT_TRUE(startCued(program, QStringLiteral("FIRST"), 0, &why)) << why.toStdString();
    const size_t mark = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(program.waitForOnAir(0, 89)) << describeRuns(program.onAirSince(0, mark));
    ASSERT_TRUE(program.waitForOnAir(0, 30)) << describeRuns(program.onAirSince(0, mark));
    ASSERT_TRUE(program.waitForOnAir(0, 59)) << describeRuns(program.onAirSince(0, mark));
    ASSERT_TRUE(program.waitForHold(0, 10));
    const std::vector<int64_t> codes = program.onAirSince(0, mark);
    // The first cue to its last frame, then the second from its in point to its out point: laid
    // end to end, one straight play with nothing black between.
    size_t seam = 1;
    while (seam < codes.size() && !(codes[seam] >= 0 && codes[seam] < codes[seam - 1]))
        ++seam;
    ASSERT_LT(seam, codes.size()) << describeRuns(codes);
    EXPECT_EQ(codes[seam - 1], 89) << describeRuns(codes);
    EXPECT_EQ(codes[seam], 30) << describeRuns(codes);
    std::vector<int64_t> joined(codes.begin(), codes.begin() + long(seam));
    for (size_t i = seam; i < codes.size(); ++i)
        joined.push_back(codes[i] + 60);
    const testsupport::OnAirAccuracy judged = judgeOnAir(joined, 1, 119, 1.0);
    EXPECT_EQ(judged.black, 0) << describeRuns(codes);
    if (!testsupport::kInstrumented) {
        EXPECT_LE(judged.skipped, kRealTimeSlack) << describeRuns(codes);
    }
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, ALinkedSlaveKeepsItsMastersPaceThroughEveryLoopSeamAndStopsWithoutAStrayFrame)
{
    SKIP_WITHOUT_PROGRAM();
    // The master loops its clip; at each seam its slave is sought back to the in point with it.
    Cue looping = clip(QStringLiteral("CLIP"));
    looping.playbackBehavior = 1;
    OnAirProgram program({{looping}, {clip(QStringLiteral("CLIP"))}}, ntscMode(), {0, 1});
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(program.waitForOnAir(c, 0)) << describeRuns(program.onAirSince(c, 0));
        ASSERT_TRUE(program.waitForHold(c, 5));
    }
    const size_t mark = program.logMark(1);
    ASSERT_TRUE(program.play(0));
    for (int seam = 0; seam < 2; ++seam) {
        ASSERT_TRUE(program.waitForOnAir(0, 60));
        ASSERT_TRUE(program.waitForOnAir(0, 20));
    }
    ASSERT_TRUE(program.waitForOnAir(1, 40)) << describeRuns(program.onAirSince(1, mark));
    ASSERT_TRUE(program.stop(0));
    ASSERT_TRUE(program.waitForOnAir(1, -1));
    ASSERT_TRUE(program.waitForHold(1, 10));
    std::vector<int64_t> codes = program.onAirSince(1, mark);
    while (!codes.empty() && codes.back() == -1)
        codes.pop_back();
    // Laid end to end, the slave's passes read as one straight play up to its last frame.
    const std::vector<int64_t> unwrapped = unwrapLoop(codes, 0, 89);
    ASSERT_FALSE(unwrapped.empty());
    EXPECT_GE(unwrapped.back(), 2 * 90 + 40) << describeRuns(codes);
    expectFaithful(unwrapped, 1, unwrapped.back());
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, ALinkedSlaveAirsItsFrame0InItsMastersPeriodAtEveryLoopSeamAt5994)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // HD 720p 59.94, long-GOP: a period is 16.7 ms, too short for a seek made at the seam.
    const double fps = 60000.0 / 1001.0;
    Cue looping{QStringLiteral("CLIP"), testsupport::mediaPath("h264_720p5994"), 59.94, 180 / fps};
    looping.playbackBehavior = 1;
    Cue following = looping;
    following.playbackBehavior = 0;
    OnAirProgram program({{looping}, {following}}, hd720DoubleMode(), {0, 1});
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(program.waitForOnAir(c, 0)) << describeRuns(program.onAirSince(c, 0));
        ASSERT_TRUE(program.waitForHold(c, 5));
    }
    const size_t masterMark = program.logMark(0);
    const size_t slaveMark = program.logMark(1);
    ASSERT_TRUE(program.play(0));
    for (int seam = 0; seam < 3; ++seam) {
        ASSERT_TRUE(program.waitForOnAir(0, 120));
        ASSERT_TRUE(program.waitForOnAir(0, 40));
    }
    ASSERT_TRUE(program.stop(0));
    for (int c = 0; c < 2; ++c)
        ASSERT_TRUE(program.waitForOnAir(c, -1));
    const std::map<int64_t, int64_t> slave = onAirByPeriod(program, 1, slaveMark);
    const std::vector<int64_t> slaveCodes = program.onAirSince(1, slaveMark);
    const std::vector<int64_t> masterCodes = program.onAirSince(0, masterMark);
    const std::vector<int64_t> masterPeriods = program.periodsSince(0, masterMark);
    // At each seam of the master (179 then 0) the slave, on its last frame with it before, airs
    // its frame 0 in the same period (a channel starved of frames by a loaded machine there has
    // no seam to judge).
    int seams = 0;
    int judged = 0;
    for (size_t i = 1; i < masterCodes.size() && i < masterPeriods.size(); ++i) {
        if (masterCodes[i - 1] != 179 || masterCodes[i] != 0)
            continue;
        ++seams;
        const auto before = slave.find(masterPeriods[i - 1]);
        const auto at = slave.find(masterPeriods[i]);
        if (before == slave.end() || at == slave.end() || before->second != 179)
            continue;
        ++judged;
        EXPECT_EQ(at->second, 0) << "seam " << seams << "\nmaster " << describeRuns(masterCodes) << "\nslave "
                                 << describeRuns(slaveCodes);
    }
    // An instrumented build cannot air 59.94 in real time: it may starve the slave at every seam.
    if (!testsupport::kInstrumented) {
        EXPECT_GE(judged, 2) << "master " << describeRuns(masterCodes) << "\nslave " << describeRuns(slaveCodes);
    }
    EXPECT_EQ(program.app().terminate(), 0);
}

namespace {

// Channel 1's first row in the main window as it is laid out with four channels on a 1920-pixel
// screen: its End cell.
constexpr int kFirstEndCellX = 426;
constexpr int kFirstEndCellY = 282;
constexpr uint32_t kUpKey = 0xff52; // XK_Up
constexpr uint32_t kHomeKey = 0xff50; // XK_Home
constexpr uint32_t kF2Key = 0xffbf; // XK_F2
constexpr uint32_t kDownKey = 0xff54; // XK_Down
constexpr uint32_t kReturnKey = 0xff0d; // XK_Return
// Channel 2's "Follow channel" menu (window coordinates).
constexpr int kSecondLinkMenuX = 824;
constexpr int kSecondLinkMenuY = 33;
// Channel 3's first row (its Name cell, window coordinates): a linked channel's playlist lies
// below its offset bar.
constexpr int kThirdFirstRowX = 1060;
constexpr int kLinkedFirstRowY = 310;

// The codes from a point on without the periods that showed no clip frame.
std::vector<int64_t> framesOnly(std::vector<int64_t> codes)
{
    codes.erase(std::remove(codes.begin(), codes.end(), int64_t(-1)), codes.end());
    return codes;
}

// Cues channel 1's first row from the window and opens the row's End editor, which stays open
// while the channel plays. Nothing is cued yet, so a click on the row's End cell selects and cues
// it (with the linked channels' rows); what airs shows when the program took the click in. F2
// then opens the editor: a key, unlike a click on the row, never cues, so it may be taken in
// before or after a play that follows (a loaded program may handle input after a controller's
// command that came later).
void cueFirstRowWithEndEditorOpen(OnAirProgram& program, XInput& input, int64_t inFrame)
{
    ASSERT_TRUE(input.connected());
    ASSERT_TRUE(waitFor([&] { return input.findWindow(program.app().pid()); }, 30000));
    ASSERT_GE(input.geometry().width(), 1900) << "the End cell's place assumes a window as wide as the screen";
    // The playlist is laid out a moment after the window shows.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(input.click(kFirstEndCellX, kFirstEndCellY));
    // Taken in before anything a controller sends next: a click a loaded program handled after
    // the play cued the row again, and it rested on its first frame.
    ASSERT_TRUE(input.sync());
    ASSERT_TRUE(program.waitForOnAir(0, inFrame, 30000)) << "the click did not cue the row: "
                                                     << describeRuns(program.onAirSince(0, 0));
    ASSERT_TRUE(input.pressKey(kF2Key));
    ASSERT_TRUE(input.sync());
}

// Channel 1's cue (frames 0-99 of a 10 s MJPEG clip, End Loop) and its slaves' (the whole clip).
struct EndChangeCues {
    Cue master{QStringLiteral("CLIP"), testsupport::mediaPath("mjpeg_10s"), 25, 10.0, 0.0, 1, 4.0};
    Cue looping{QStringLiteral("CLIP"), testsupport::mediaPath("mjpeg_10s"), 25, 10.0, 0.0, 1};
    Cue stopping{QStringLiteral("CLIP"), testsupport::mediaPath("mjpeg_10s"), 25, 10.0, 0.0, 0};
};

// Starts the program, cues channel 1 from its row with the row's End editor open, waits for the
// linked channels to hold their cued frames (channel 1's in point), and plays channel 1 into its
// second pass.
template <size_t N>
void playIntoSecondPassWithEndEditorOpen(OnAirProgram& program, XInput& input, const int (&channels)[N],
                                         int64_t inFrame = 0)
{
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    cueFirstRowWithEndEditorOpen(program, input, inFrame);
    if (::testing::Test::HasFatalFailure())
        return;
    for (int c : channels) {
        ASSERT_TRUE(program.waitForOnAir(c, inFrame)) << describeRuns(program.onAirSince(c, 0));
        ASSERT_TRUE(program.waitForHold(c, 25));
    }
    const size_t played = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    // Into the master's second pass, well before its end (a loaded machine may pass over any one
    // frame: the seam is where the frames go back).
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<int64_t> codes = framesOnly(program.onAirSince(0, played));
            const auto seam = std::adjacent_find(codes.begin(), codes.end(), std::greater<>());
            return seam != codes.end() && std::any_of(seam + 1, codes.end(), [&](int64_t c) {
                       return c >= inFrame + 40 && c < inFrame + 90;
                   });
        },
        30000))
        << describeRuns(program.onAirSince(0, played)) << "\n" << program.app().output().toStdString();
}

// Changes channel 1's End from Loop to Stop in its open End editor. A key that lands past the
// pass's commit point counts from the pass after: the marks move on to the start of channel 1's
// last pass, once it has ended, so each channel is judged from the pass it ends with.
template <size_t N>
void stopTheHeadsLoop(OnAirProgram& program, XInput& input, const int (&channels)[N], size_t* marks,
                      int64_t lastFrame = 99)
{
    for (int c : channels)
        marks[c] = program.logMark(c);
    ASSERT_TRUE(input.pressKey(kUpKey));
    ASSERT_TRUE(program.waitForOnAir(0, lastFrame, 30000));
    ASSERT_TRUE(program.waitForHold(0, 5)) << describeRuns(program.onAirSince(0, marks[0])) << "\n"
                                           << program.app().output().toStdString();
    const std::vector<int64_t> codes = program.onAirSince(0, marks[0]);
    const std::vector<int64_t> periods = program.periodsSince(0, marks[0]);
    int64_t seam = -1;
    int64_t before = -1;
    for (size_t i = 0; i < codes.size() && i < periods.size(); ++i) {
        if (codes[i] < 0)
            continue;
        if (before >= 0 && codes[i] < before)
            seam = periods[i];
        before = codes[i];
    }
    if (seam < 0)
        return;
    for (int c : channels) {
        const std::vector<int64_t> since = program.periodsSince(c, marks[c]);
        marks[c] += size_t(std::lower_bound(since.begin(), since.end(), seam) - since.begin());
    }
}

} // namespace

TEST(OnAir, LinkedSlavesPlayOnPastTheMastersLastPassWhenItsEndChangesFromLoopToStop)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // Channel 1 loops the first 4 s (frames 0-99) of a 10 s MJPEG clip; channels 2 (End Loop)
    // and 4 (End Stop) are linked to it with the whole clip. The operator changes channel 1's
    // End to Stop in its row while it plays: it ends on frame 99, and the slaves play on from
    // frame 100 to their own last frame, never back to a frame they aired (they used to air the
    // passes their readers had read ahead first).
    const EndChangeCues cues;
    OnAirProgram program({{cues.master}, {cues.looping}, {}, {cues.stopping}}, palMode(), {0, 1, 0, 1});
    XInput input;
    const int channels[] = {0, 1, 3};
    playIntoSecondPassWithEndEditorOpen(program, input, channels);
    if (HasFatalFailure())
        return;
    size_t marks[4] = {};
    stopTheHeadsLoop(program, input, channels, marks);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForOnAir(3, 249, 30000))
        << "1: " << describeRuns(program.onAirSince(0, marks[0]))
        << "\n2: " << describeRuns(program.onAirSince(1, marks[1]))
        << "\n4: " << describeRuns(program.onAirSince(3, marks[3]));
    ASSERT_TRUE(program.waitForHold(3, 10));

    const std::vector<int64_t> leading = framesOnly(program.onAirSince(0, marks[0]));
    ASSERT_FALSE(leading.empty());
    EXPECT_EQ(leading.back(), 99) << describeRuns(leading);
    EXPECT_TRUE(std::is_sorted(leading.begin(), leading.end())) << describeRuns(leading);
    for (int c : {1, 3}) {
        SCOPED_TRACE(c + 1);
        const std::vector<int64_t> codes = framesOnly(program.onAirSince(c, marks[c]));
        // On through the frames after the master's pass to its own last one, never back.
        const auto last = std::find(codes.begin(), codes.end(), int64_t(249));
        ASSERT_NE(last, codes.end()) << describeRuns(codes);
        EXPECT_TRUE(std::is_sorted(codes.begin(), last)) << describeRuns(codes);
        EXPECT_TRUE(std::any_of(codes.begin(), last, [](int64_t code) { return code >= 100 && code < 150; }))
            << describeRuns(codes);
        // Its own End: channel 4 holds its last frame; channel 2 goes round its own range.
        const auto after = std::find_if(last, codes.end(), [](int64_t code) { return code != 249; });
        if (c == 3) {
            EXPECT_EQ(after, codes.end()) << describeRuns(codes);
        } else if (after != codes.end()) {
            EXPECT_LT(*after, 10) << describeRuns(codes);
        }
    }
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, AChainPlaysOnTogetherPastItsHeadsLastPassWhenTheHeadsEndChangesFromLoopToStop)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // Channel 1 loops frames 0-99 of a 10 s MJPEG clip; channel 2 follows it with the whole clip
    // (End Loop) and channel 3 follows channel 2 with the whole clip (End Stop). The operator
    // changes channel 1's End to Stop while it plays: channel 3 plays on with channel 2 from
    // frame 100 to the last, period by period (it used to hold its frame for a pass and more).
    const EndChangeCues cues;
    OnAirProgram program({{cues.master}, {cues.looping}, {cues.stopping}}, palMode(), {0, 1, 2});
    XInput input;
    const int channels[] = {0, 1, 2};
    playIntoSecondPassWithEndEditorOpen(program, input, channels);
    if (HasFatalFailure())
        return;
    size_t marks[3] = {};
    stopTheHeadsLoop(program, input, channels, marks);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForOnAir(2, 249, 30000))
        << "1: " << describeRuns(program.onAirSince(0, marks[0]))
        << "\n2: " << describeRuns(program.onAirSince(1, marks[1]))
        << "\n3: " << describeRuns(program.onAirSince(2, marks[2]));

    const std::vector<int64_t> leading = framesOnly(program.onAirSince(0, marks[0]));
    ASSERT_FALSE(leading.empty());
    EXPECT_EQ(leading.back(), 99) << describeRuns(leading);
    const std::map<int64_t, int64_t> middle = onAirByPeriod(program, 1, marks[1]);
    const std::map<int64_t, int64_t> last = onAirByPeriod(program, 2, marks[2]);
    const std::vector<int64_t> codes = framesOnly(program.onAirSince(2, marks[2]));
    const auto runs = [&] {
        return "\n2: " + describeRuns(framesOnly(program.onAirSince(1, marks[1]))) + "\n3: " + describeRuns(codes);
    };
    // On through the frames after the head's pass to its last one, never back, never held.
    const auto end = std::find(codes.begin(), codes.end(), int64_t(249));
    ASSERT_NE(end, codes.end()) << runs();
    EXPECT_TRUE(std::is_sorted(codes.begin(), end)) << runs();
    EXPECT_TRUE(std::any_of(codes.begin(), end, [](int64_t code) { return code >= 100 && code < 150; })) << runs();
    EXPECT_LE(longestHold(codes.begin(), end), 1 + kRealTimeSlack) << runs();
    // In the same period as channel 2 (a loaded machine may air a frame a period late).
    int64_t apart = 0;
    for (const auto& [period, code] : last) {
        const auto other = middle.find(period);
        if (code >= 100 && code < 249 && other != middle.end() && other->second >= 0)
            apart = std::max(apart, std::abs(other->second - code));
    }
    EXPECT_LE(apart, kRealTimeSlack) << runs();
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, ASlaveWhoseInPointIsNotItsMastersAirsItsMastersLastPassWithItAndPlaysOnFromTheFrameAfter)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // Channel 1 loops 2-9 s (frames 50-224) of a 10 s MJPEG clip; channel 2 follows it with the
    // whole clip from 0 (End Stop). The operator changes channel 1's End to Stop while it plays:
    // channel 2 airs channel 1's frame to 224 in the same periods, then plays on from 225 to its
    // last frame and holds it.
    const EndChangeCues cues;
    const Cue master{QStringLiteral("CLIP"), testsupport::mediaPath("mjpeg_10s"), 25, 10.0, 2.0, 1, 9.0};
    OnAirProgram program({{master}, {cues.stopping}}, palMode(), {0, 1});
    XInput input;
    const int channels[] = {0, 1};
    playIntoSecondPassWithEndEditorOpen(program, input, channels, 50);
    if (HasFatalFailure())
        return;
    size_t marks[2] = {};
    stopTheHeadsLoop(program, input, channels, marks, 224);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForOnAir(1, 249, 30000))
        << "1: " << describeRuns(program.onAirSince(0, marks[0]))
        << "\n2: " << describeRuns(program.onAirSince(1, marks[1]));
    ASSERT_TRUE(program.waitForHold(1, 10));

    const std::vector<int64_t> leading = framesOnly(program.onAirSince(0, marks[0]));
    const std::vector<int64_t> codes = framesOnly(program.onAirSince(1, marks[1]));
    const auto runs = [&] { return "\n1: " + describeRuns(leading) + "\n2: " + describeRuns(codes); };
    ASSERT_FALSE(leading.empty());
    EXPECT_EQ(leading.back(), 224) << runs();
    EXPECT_TRUE(std::is_sorted(leading.begin(), leading.end())) << runs();
    // Channel 1's last pass in its periods, then on from the frame after to the last, never held
    // longer than a loaded machine may hold one.
    const std::map<int64_t, int64_t> head = onAirByPeriod(program, 0, marks[0]);
    const std::map<int64_t, int64_t> slave = onAirByPeriod(program, 1, marks[1]);
    std::map<int64_t, int64_t> lastPass = head;
    for (auto at = lastPass.begin(); at != lastPass.end();)
        at = at->second == 224 && at != lastPass.begin() && std::prev(at)->second == 224 ? lastPass.erase(at) : std::next(at);
    const auto [compared, same] = inStep(lastPass, slave);
    ASSERT_GT(compared, 50) << runs();
    EXPECT_GE(same * 20, compared * 19) << same << " of " << compared << " periods" << runs();
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())) << runs();
    const auto last = std::find(codes.begin(), codes.end(), int64_t(249));
    const int64_t held = longestHold(codes.begin(), last);
    EXPECT_LE(held, 1 + kRealTimeSlack) << runs();
    int64_t missed = 0;
    for (int64_t frame = 225; frame < 249; ++frame)
        missed += std::find(codes.begin(), last, frame) == last ? 1 : 0;
    EXPECT_LE(missed, kRealTimeSlack) << runs();
    std::cout << "[ in step  ] " << same << " of " << compared << " periods, held at most " << held << std::endl;
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, AChainOfLinkedChannelsPlaysWithItsHeadAndGoesRoundAtEveryOneOfItsSeams)
{
    SKIP_WITHOUT_PROGRAM();
    // Channel 3 follows channel 2, which follows channel 1; automation plays channel 1 only.
    // Channel 1 loops frames 0-59, channel 2 has the whole clip with End Loop, channel 3 the
    // whole clip with End Stop: both go round at channel 1's seams.
    const double fps = 60000.0 / 1001.0;
    Cue head{QStringLiteral("CLIP"), testsupport::mediaPath("h264_720p5994"), 59.94, 180 / fps};
    head.outPoint = 60 / fps;
    head.playbackBehavior = 1;
    Cue middle = head;
    middle.outPoint = -1;
    Cue last = middle;
    last.playbackBehavior = 0;
    OnAirProgram program({{head}, {middle}, {last}}, hd720DoubleMode(), {0, 1, 2});
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
    std::vector<size_t> marks;
    for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(program.waitForOnAir(c, 0)) << describeRuns(program.onAirSince(c, 0));
        ASSERT_TRUE(program.waitForHold(c, 5));
        marks.push_back(program.logMark(c));
    }
    ASSERT_TRUE(program.play(0));
    for (int seam = 0; seam < 4; ++seam) {
        ASSERT_TRUE(program.waitForOnAir(0, 50));
        ASSERT_TRUE(program.waitForOnAir(0, 10));
    }
    // Channel 1's stop reaches the whole chain.
    ASSERT_TRUE(program.stop(0));
    for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(program.waitForOnAir(c, -1)) << "channel " << c + 1;
    std::vector<std::map<int64_t, int64_t>> slaves;
    std::vector<std::vector<int64_t>> codes;
    for (int c = 0; c < 3; ++c) {
        codes.push_back(program.onAirSince(c, marks[size_t(c)]));
        if (c)
            slaves.push_back(onAirByPeriod(program, c, marks[size_t(c)]));
    }
    const auto runs = [&] {
        std::string text;
        for (int c = 0; c < 3; ++c)
            text += "\nchannel " + std::to_string(c + 1) + " " + describeRuns(codes[size_t(c)]);
        return text;
    };
    // Every channel played the pass over and over, never past it (a channel held on one frame,
    // or playing on through its own file, fails here).
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(std::count(codes[size_t(c)].begin(), codes[size_t(c)].end(), 30), 2) << "channel " << c + 1 << runs();
        for (int64_t code : codes[size_t(c)])
            ASSERT_LE(code, 59) << "channel " << c + 1 << runs();
    }
    // Every channel goes round with channel 1: about as often (a machine too loaded to keep up
    // may pass over a seam), and mostly in the same period (all of them when it keeps up; a
    // loaded one airs a slave's frames late, never a pass late). A seam is wherever the frames
    // go back; a channel held on one frame has none.
    const auto seamPeriods = [](const std::map<int64_t, int64_t>& byPeriod) {
        std::vector<int64_t> seams;
        int64_t previous = -1;
        for (const auto& [period, code] : byPeriod) {
            if (code >= 0 && code < previous)
                seams.push_back(period);
            if (code >= 0)
                previous = code;
        }
        return seams;
    };
    const std::vector<int64_t> leading = seamPeriods(onAirByPeriod(program, 0, marks[0]));
    EXPECT_GE(leading.size(), 4u) << runs();
    for (size_t s = 0; s < slaves.size(); ++s) {
        const std::vector<int64_t> following = seamPeriods(slaves[s]);
        EXPECT_GE(following.size() + 1, leading.size()) << "channel " << s + 2 << runs();
        EXPECT_LE(following.size(), leading.size() + 1) << "channel " << s + 2 << runs();
        const auto together = std::count_if(following.begin(), following.end(), [&](int64_t period) {
            return std::any_of(leading.begin(), leading.end(),
                               [period](int64_t lead) { return std::abs(period - lead) <= kRealTimeSlack; });
        });
        // An instrumented build cannot air 59.94 in real time.
        if (!testsupport::kInstrumented) {
            EXPECT_GE(2 * together, int64_t(following.size())) << "channel " << s + 2 << runs();
        }
    }
    EXPECT_EQ(program.app().terminate(), 0);
    // The members' card sound goes by the clock their pictures do: it runs dry no more than the
    // head's (it ran dry over and over, a member's sound following its direct master).
    const std::vector<int64_t> dry = dryFills(program, 3);
    std::cout << "[ sound    ] blocks without sound: " << dry[0] << ", " << dry[1] << ", " << dry[2] << std::endl;
    if (!testsupport::kInstrumented) {
        EXPECT_LE(dry[1], dry[0] + 1);
        EXPECT_LE(dry[2], dry[0] + 1);
    }
}

TEST(OnAir, AStillBetweenTwoMoviesAirsItsLengthAndThenTheNextCue)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // A 2 s MJPEG clip (End Next Cue), a PNG still with an out point of 3 s (End Next Cue), and
    // seconds 4-6 of a 10 s clip (End Stop) on a 25p card. The still used to stay on air for good.
    Cue first{QStringLiteral("A"), testsupport::mediaPath("mjpeg"), 25, 2.0, -1, 2};
    Cue still{QStringLiteral("STILL"), testsupport::mediaPath("still_png"), 25, 0.0, -1, 2, 3.0};
    Cue last{QStringLiteral("B"), testsupport::mediaPath("mjpeg_10s"), 25, 10.0, 4.0, 0, 6.0};
    OnAirProgram program({{first, still, last}}, palMode());
    QString why;
    ASSERT_TRUE(startCued(program, QStringLiteral("A"), 0, &why)) << why.toStdString();
    const size_t mark = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(program.waitForOnAir(0, 149, 30000)) << describeRuns(program.onAirSince(0, mark));
    ASSERT_TRUE(program.waitForHold(0, 10));

    // A's frames up to 49, the still (its barcode reads 0), then B's 100..149 held.
    const std::vector<int64_t> codes = framesOnly(program.onAirSince(0, mark));
    const auto aEnd = std::find(codes.begin(), codes.end(), int64_t(49));
    ASSERT_NE(aEnd, codes.end()) << describeRuns(codes) << "\n" << program.app().output().toStdString();
    const auto stillStart = std::find(aEnd, codes.end(), int64_t(0));
    const auto bStart = std::find(aEnd, codes.end(), int64_t(100));
    ASSERT_NE(stillStart, codes.end()) << describeRuns(codes);
    ASSERT_NE(bStart, codes.end()) << describeRuns(codes);
    // Nothing but A's last frame held while the still opens, and the still until B opens.
    EXPECT_TRUE(std::all_of(aEnd, stillStart, [](int64_t c) { return c == 49; })) << describeRuns(codes);
    EXPECT_TRUE(std::all_of(stillStart, bStart, [](int64_t c) { return c == 0; })) << describeRuns(codes);
    // Its 75 periods, and no more than the time B takes to open: well under a second, but an
    // instrumented build on a loaded machine took over a second to open A's successor too.
    const long stillPeriods = long(bStart - stillStart);
    EXPECT_GE(stillPeriods, 75) << describeRuns(codes);
    if (!testsupport::kInstrumented) {
        EXPECT_LE(stillPeriods, 75 + 25) << describeRuns(codes);
    }
    const std::vector<int64_t> tail(bStart, codes.end());
    EXPECT_TRUE(std::is_sorted(tail.begin(), tail.end())) << describeRuns(codes);
    EXPECT_EQ(tail.back(), 149) << describeRuns(codes);
    EXPECT_EQ(program.app().terminate(), 0);
}

namespace {

// Channel 1: A (frames 0-99, End Next Cue) then B (150-249, End Stop) of a 25p MJPEG clip; the
// operator makes A's End Stop in its row once `frame` is on air. Returns whether B aired.
void endBecomesStopAt(int64_t frame, bool* handedOverOut)
{
    const QString path = testsupport::mediaPath("mjpeg_10s");
    Cue a{QStringLiteral("A"), path, 25, 10.0, -1, 2, 4.0};
    Cue b{QStringLiteral("B"), path, 25, 10.0, 6.0, 0, 10.0};
    OnAirProgram program({{a, b}, {}, {}, {}}, palMode());
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    // Black first, so that A's first frame on air shows the row click taken in: a click still
    // queued behind a loaded program was taken after the play below, and cued A again.
    ASSERT_TRUE(program.stop(0));
    ASSERT_TRUE(program.waitForOnAir(0, -1, 30000)) << describeRuns(program.onAirSince(0, 0));
    ASSERT_TRUE(program.waitForHold(0, 5));
    XInput input;
    cueFirstRowWithEndEditorOpen(program, input, 0);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForHold(0, 25));
    const size_t played = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    // Reached, not caught on air: a poll on a loaded machine can miss a frame's one period.
    const auto reached = [&] {
        const std::vector<int64_t> codes = program.onAirSince(0, played);
        return std::any_of(codes.begin(), codes.end(), [&](int64_t c) { return c >= frame && c <= 99; });
    };
    ASSERT_TRUE(waitFor(reached, 30000)) << describeRuns(program.onAirSince(0, played));
    // Home takes the editor to its first choice, Stop, in one step (every step of the box is a
    // choice taken: a second key would go to the table and move its selection).
    ASSERT_TRUE(input.pressKey(kHomeKey));

    // The port status beside the last frame on air, every 50 ms, until a last frame (A's or B's)
    // has been held a second.
    struct Sample {
        int64_t code;
        int state;
    };
    std::vector<Sample> samples;
    auto next = std::chrono::steady_clock::now();
    auto sample = [&] {
        if (std::chrono::steady_clock::now() < next)
            return false;
        next += std::chrono::milliseconds(50);
        const std::vector<int64_t> codes = framesOnly(program.onAirSince(0, played));
        samples.push_back({codes.empty() ? -1 : codes.back(), program.portState(0)});
        constexpr size_t kHeld = 20;
        if (samples.size() < kHeld || (samples.back().code != 99 && samples.back().code != 249))
            return false;
        return std::all_of(samples.end() - kHeld, samples.end(),
                           [&](const Sample& s) { return s.code == samples.back().code; });
    };
    const bool held = waitFor(sample, 30000);
    const std::vector<int64_t> codes = framesOnly(program.onAirSince(0, played));
    ASSERT_TRUE(held) << describeRuns(codes);
    // A to its last frame, then B from its in point to its last, or nothing new.
    const auto aEnd = std::find(codes.begin(), codes.end(), int64_t(99));
    ASSERT_NE(aEnd, codes.end()) << describeRuns(codes);
    EXPECT_TRUE(std::is_sorted(codes.begin(), aEnd + 1)) << describeRuns(codes);
    const auto after = std::find_if(aEnd, codes.end(), [](int64_t c) { return c != 99; });
    const bool handedOver = after != codes.end();
    if (handedOver) {
        EXPECT_EQ(*after, 150) << describeRuns(codes);
        EXPECT_TRUE(std::is_sorted(after, codes.end())) << describeRuns(codes);
        EXPECT_TRUE(std::all_of(after, codes.end(), [](int64_t c) { return c >= 150 && c <= 249; }))
            << describeRuns(codes);
        EXPECT_EQ(codes.back(), 249) << describeRuns(codes);
    }
    *handedOverOut = handedOver;
    const int64_t last = handedOver ? 249 : 99;
    // Frames moving: play, never Still. The end is told when the card takes a cue's last frame,
    // two periods before it airs, and each sample reads the log before it asks for the status (a
    // round trip a loaded machine may stretch), so the last kLead frames before it are not judged.
    // The last frame held a while (the status may trail the log by a period or two): Still,
    // never play.
    constexpr int64_t kLead = 5;
    int moving = 0, stillHeld = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const bool between = (s.code >= 93 && s.code < 99 - kLead)
            || (handedOver && s.code > 150 && s.code < 249 - kLead);
        const bool lastHeld = s.code == last && i >= 4
            && std::all_of(samples.begin() + long(i) - 4, samples.begin() + long(i),
                           [&](const Sample& p) { return p.code == last; });
        if (between) {
            ++moving;
            EXPECT_TRUE(s.state >= 0 && (s.state & 0x20) && !(s.state & 0x08))
                << "on air " << s.code << ", port state 0x" << std::hex << s.state;
        } else if (lastHeld) {
            ++stillHeld;
            EXPECT_TRUE(s.state >= 0 && (s.state & 0x08) && !(s.state & 0x20))
                << "held " << s.code << ", port state 0x" << std::hex << s.state;
        }
    }
    EXPECT_GT(stillHeld, 10);
    if (handedOver) {
        EXPECT_GT(moving, 30);
    }
    if (::testing::Test::HasFailure()) {
        std::string states;
        int previous = -2;
        for (const Sample& s : samples)
            if (s.state != previous) {
                states += std::to_string(s.code) + ":0x" + QString::number(s.state, 16).toStdString() + " ";
                previous = s.state;
            }
        ADD_FAILURE() << "port states by frame on air: " << states << "\n" << describeRuns(codes);
    }
    EXPECT_EQ(program.app().terminate(), 0);
}

} // namespace

TEST(OnAir, ACueWhoseEndBecomesStopInItsLastFramesEndsOrHandsOverAndThePortStatusSaysWhichWhileItAirs)
{
    SKIP_WITHOUT_PROGRAM();
    // Made in A's last 0.4 s: before the boundary's commit point A ends on 99; after it B airs
    // whole. Either way the port status says play exactly while frames move and Still once
    // nothing does (it said Still from A's frame 98 while B aired). Where a key pressed at A's 90
    // lands against the commit point depends on how fast this machine is, so either outcome is
    // judged; the end-editor widget test shows the key reaches A's row.
    bool handedOver = true;
    {
        SCOPED_TRACE("at 90");
        endBecomesStopAt(90, &handedOver);
    }
    {
        SCOPED_TRACE("at 98");
        endBecomesStopAt(98, &handedOver);
    }
}

TEST(OnAir, AChannelLinkedFromItsMenuWhileItsMasterLoopsAirsItsMastersFrameFromTheNextSeam)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // 720p59.94 long-GOP H.264: channel 1 loops frames 0-59; channel 2, cued on the whole clip,
    // is linked to it from its "Follow channel" menu while channel 1 plays. From channel 1's next
    // seam on it airs channel 1's frame in each period and goes round with it (the channel used
    // to seek it at every seam and play it on its own clock: a seek that does not fit a period,
    // so it held 58 or 59 and skipped frames at each seam).
    const double fps = 60000.0 / 1001.0;
    Cue head{QStringLiteral("CLIP"), testsupport::mediaPath("h264_720p5994"), 59.94, 180 / fps};
    head.outPoint = 60 / fps;
    head.playbackBehavior = 1;
    Cue joining = head;
    joining.outPoint = -1;
    joining.playbackBehavior = 0;
    OnAirProgram program({{head}, {joining}}, hd720DoubleMode(), {0, 0});
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    XInput input;
    ASSERT_TRUE(input.connected());
    ASSERT_TRUE(waitFor([&] { return input.findWindow(program.app().pid()); }, 30000));
    ASSERT_GE(input.geometry().width(), 1900) << "the menu's place assumes a window as wide as the screen";
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(program.cue(c, QStringLiteral("CLIP")));
        ASSERT_TRUE(program.waitForOnAir(c, 0)) << describeRuns(program.onAirSince(c, 0));
    }
    const size_t joiningMark = program.logMark(1);
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(program.waitForOnAir(0, 10, 30000));
    // Channel 2's "Follow channel" menu: opened, its next item (channel 1) chosen.
    ASSERT_TRUE(input.click(kSecondLinkMenuX, kSecondLinkMenuY));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(input.pressKey(kDownKey));
    ASSERT_TRUE(input.pressKey(kReturnKey));
    ASSERT_TRUE(input.sync());
    const size_t linked = program.logMark(0);
    // Four seams after the link.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<int64_t> codes = program.onAirSince(0, linked);
            int seams = 0;
            for (size_t i = 1; i < codes.size(); ++i)
                seams += codes[i] >= 0 && codes[i] < codes[i - 1] ? 1 : 0;
            return seams >= 4 && codes.back() > 10;
        },
        60000))
        << describeRuns(program.onAirSince(0, linked));

    const std::map<int64_t, int64_t> master = onAirByPeriod(program, 0, linked);
    const std::map<int64_t, int64_t> slave = onAirByPeriod(program, 1, joiningMark);
    const auto runs = [&] {
        return "\n1: " + describeRuns(program.onAirSince(0, linked)) +
               "\n2: " + describeRuns(program.onAirSince(1, joiningMark));
    };
    // From the first seam after the link (it joins there).
    auto seam = master.begin();
    for (auto at = std::next(master.begin()); at != master.end(); ++at)
        if (at->second >= 0 && at->second < std::prev(at)->second) {
            seam = at;
            break;
        }
    ASSERT_NE(seam, master.begin()) << runs();
    int64_t compared = 0, same = 0;
    for (auto at = seam; at != master.end(); ++at)
        if (const auto other = slave.find(at->first); other != slave.end() && at->second >= 0) {
            ++compared;
            same += other->second == at->second ? 1 : 0;
        }
    ASSERT_GT(compared, 150) << runs();
    // An instrumented build cannot air 59.94 long-GOP in real time: its periods say nothing.
    if (testsupport::kInstrumented) {
        EXPECT_EQ(program.app().terminate(), 0);
        return;
    }
    // In step, a loaded machine's late frame aside.
    EXPECT_GE(same * 20, compared * 19) << same << " of " << compared << " periods" << runs();
    // At every later seam it airs channel 1's last frame with it (the seek at the seam held the
    // one before and skipped it).
    int seams = 0;
    for (auto at = std::next(seam); at != master.end(); ++at) {
        if (at->second != 59)
            continue;
        ++seams;
        bool aired = false;
        for (int64_t p = at->first - kRealTimeSlack; p <= at->first + kRealTimeSlack; ++p)
            aired = aired || (slave.count(p) && slave.at(p) == 59);
        EXPECT_TRUE(aired) << "seam " << seams << runs();
    }
    EXPECT_GE(seams, 3) << runs();
    std::cout << "[ in step  ] " << same << " of " << compared << " periods, " << seams << " seams" << std::endl;
    EXPECT_EQ(program.app().terminate(), 0);
}

namespace {
// Waits until channel 1, looping frames 0-99, airs `frame` after its seam from a mark on.
bool airsAfterItsSeam(OnAirProgram& program, size_t mark, int64_t frame)
{
    return waitFor(
        [&] {
            const std::vector<int64_t> codes = program.onAirSince(0, mark);
            const auto seam = std::find(codes.begin(), codes.end(), int64_t(99));
            return seam != codes.end() && std::find(seam, codes.end(), frame) != codes.end();
        },
        30000);
}

// Starts a chain (channel 1 its head looping frames 0-99), cues it by automation until
// each channel holds frame 0 and plays it until channel 1 airs `frame` of its second pass; the
// window as wide as the screen, as the clicks' places assume.
void playChainIntoSecondPass(OnAirProgram& program, XInput& input, int64_t frame)
{
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();
    ASSERT_TRUE(input.connected());
    ASSERT_TRUE(waitFor([&] { return input.findWindow(program.app().pid()); }, 30000));
    ASSERT_GE(input.geometry().width(), 1900) << "the clicks' places assume a window as wide as the screen";
    ASSERT_TRUE(program.cue(0, QStringLiteral("CLIP")));
    for (int c = 0; c < program.channels(); ++c) {
        ASSERT_TRUE(program.waitForOnAir(c, 0)) << describeRuns(program.onAirSince(c, 0));
        ASSERT_TRUE(program.waitForHold(c, 5));
    }
    const size_t played = program.logMark(0);
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(airsAfterItsSeam(program, played, frame)) << describeRuns(program.onAirSince(0, played));
}
} // namespace

TEST(OnAir, AChainPausedAndPlayedAgainAndItsLastRowClickedStaysInStepWithItsHead)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // Channel 1 loops frames 0-99 of a 10 s MJPEG clip; channel 2 follows it (whole clip, End
    // Loop) and channel 3 follows channel 2 (whole clip, End Stop). Automation pauses channel 1
    // in its second pass and plays it again; then the operator clicks channel 3's row (the cue it
    // airs) while the chain plays. Channels 2 and 3 air channel 1's frame throughout (channel 3
    // jumped hundreds of frames at the play; the click loaded its cue again, which put its in
    // point on air and left it a frame behind for two periods).
    const EndChangeCues cues;
    OnAirProgram program({{cues.master}, {cues.looping}, {cues.stopping}}, palMode(), {0, 1, 2});
    XInput input;
    // Into channel 1's second pass, then paused there.
    playChainIntoSecondPass(program, input, 40);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.still(0));
    for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(program.waitForHold(c, 15)) << "channel " << c + 1;
    const size_t resumed[3] = {program.logMark(0), program.logMark(1), program.logMark(2)};
    ASSERT_TRUE(program.play(0));
    ASSERT_TRUE(airsAfterItsSeam(program, resumed[0], 30)) << describeRuns(program.onAirSince(0, resumed[0]));
    // Channel 3's row clicked while the chain plays.
    ASSERT_TRUE(input.click(kThirdFirstRowX, kLinkedFirstRowY));
    ASSERT_TRUE(input.sync());
    const size_t clicked = program.logMark(0);
    ASSERT_TRUE(airsAfterItsSeam(program, clicked, 30)) << describeRuns(program.onAirSince(0, clicked));

    const std::map<int64_t, int64_t> head = onAirByPeriod(program, 0, resumed[0]);
    const int64_t clickedPeriod = program.periodsSince(0, clicked).front();
    const auto runs = [&] {
        return "\n1: " + describeRuns(program.onAirSince(0, resumed[0])) +
               "\n2: " + describeRuns(program.onAirSince(1, resumed[1])) +
               "\n3: " + describeRuns(program.onAirSince(2, resumed[2]));
    };
    for (int c = 1; c < 3; ++c) {
        SCOPED_TRACE(c + 1);
        const std::map<int64_t, int64_t> airs = onAirByPeriod(program, c, resumed[size_t(c)]);
        int64_t compared = 0, same = 0, apart = 0, offAfterClick = 0;
        for (const auto& [period, code] : head) {
            const auto other = airs.find(period);
            if (other == airs.end() || code < 0)
                continue;
            const bool inStep = other->second == code;
            if (period >= clickedPeriod && c == 2) {
                offAfterClick += inStep ? 0 : 1;
                continue;
            }
            ++compared;
            same += inStep ? 1 : 0;
            const int64_t d = std::abs(other->second - code);
            apart = std::max(apart, std::min(d, 100 - d));
        }
        ASSERT_GT(compared, 50) << runs();
        EXPECT_GE(same * 20, compared * 19) << same << " of " << compared << " periods" << runs();
        EXPECT_LE(apart, kRealTimeSlack) << runs();
        if (c == 2) {
            // Only the period the click lands in may go by, and a loaded machine's late frame.
            EXPECT_LE(offAfterClick, 1 + kRealTimeSlack) << "periods off step after the click" << runs();
        }
        std::cout << "[ in step  ] channel " << c + 1 << ": " << same << " of " << compared << " periods"
                  << (c == 2 ? ", " + std::to_string(offAfterClick) + " off after the click" : std::string()) << std::endl;
    }
    EXPECT_EQ(program.app().terminate(), 0);
}

TEST(OnAir, AChainsMiddleUnlinkedFromItsMenuWhileItsHeadLoopsPlaysOnFromItsFrameAndTheChannelBelowFollowsIt)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // Channel 1 loops frames 0-99 of a 10 s MJPEG clip; channel 2 follows it (whole clip, End
    // Loop) and channel 3 follows channel 2 (whole clip, End Stop). Early in channel 1's second
    // pass the operator sets channel 2's "Follow channel" menu to none: channel 2 plays on from
    // its frame through its own file (channel 1's seams no longer take it back), and channel 3
    // airs channel 2's frame in every period.
    const EndChangeCues cues;
    OnAirProgram program({{cues.master}, {cues.looping}, {cues.stopping}}, palMode(), {0, 1, 2});
    XInput input;
    playChainIntoSecondPass(program, input, 10);
    if (HasFatalFailure())
        return;
    const size_t marks[3] = {program.logMark(0), program.logMark(1), program.logMark(2)};
    // Channel 2's menu: opened, its first item (none) chosen.
    ASSERT_TRUE(input.click(kSecondLinkMenuX, kSecondLinkMenuY));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(input.pressKey(kUpKey));
    ASSERT_TRUE(input.pressKey(kReturnKey));
    ASSERT_TRUE(input.sync());
    // Channel 2 to its last frame and round its own loop.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<int64_t> codes = program.onAirSince(1, marks[1]);
            const auto last = std::find(codes.begin(), codes.end(), int64_t(249));
            return last != codes.end() && std::find(last, codes.end(), int64_t(20)) != codes.end();
        },
        60000))
        << describeRuns(program.onAirSince(1, marks[1]));

    const std::vector<int64_t> head = framesOnly(program.onAirSince(0, marks[0]));
    const std::vector<int64_t> middle = framesOnly(program.onAirSince(1, marks[1]));
    const auto runs = [&] {
        return "\n1: " + describeRuns(head) + "\n2: " + describeRuns(middle) + "\n3: " +
               describeRuns(framesOnly(program.onAirSince(2, marks[2])));
    };
    // Channel 1 went round meanwhile; channel 2 did not go back with it, and went on one frame a
    // period to its last.
    EXPECT_NE(std::adjacent_find(head.begin(), head.end(), std::greater<>()), head.end()) << runs();
    const auto last = std::find(middle.begin(), middle.end(), int64_t(249));
    ASSERT_NE(last, middle.end()) << runs();
    EXPECT_TRUE(std::is_sorted(middle.begin(), last)) << runs();
    const int64_t held = longestHold(middle.begin(), last);
    int64_t missed = 0;
    for (int64_t frame = middle.front() + 1; frame < 249; ++frame)
        missed += std::find(middle.begin(), last, frame) == last ? 1 : 0;
    EXPECT_LE(held, 1 + kRealTimeSlack) << runs();
    EXPECT_LE(missed, kRealTimeSlack) << runs();
    // Channel 3 in channel 2's periods throughout, round its seam included.
    const auto [compared, same] = inStep(onAirByPeriod(program, 1, marks[1]), onAirByPeriod(program, 2, marks[2]));
    ASSERT_GT(compared, 200) << runs();
    EXPECT_GE(same * 20, compared * 19) << same << " of " << compared << " periods" << runs();
    std::cout << "[ in step  ] channel 3: " << same << " of " << compared << " periods; channel 2 held at most "
              << held << ", missed " << missed << std::endl;
    EXPECT_EQ(program.app().terminate(), 0);
}

namespace {
// Channel 2's Configure button in its header and, in the popover it opens, its Device menu
// (window coordinates).
constexpr int kSecondConfigureX = 914;
constexpr int kHeaderY = 33;
constexpr int kSecondDeviceMenuX = 1166;
constexpr int kSecondDeviceMenuY = 72;
constexpr uint32_t kEndKey = 0xff57; // XK_End
// Periods a card taken by a channel shows black before its first frame (its preroll).
constexpr int64_t kCardPrerollPeriods = 3;
} // namespace

TEST(OnAir, ASlaveWhoseOutputIsSwitchedToAnotherCardWhileItsMasterLoopsAirsItsMastersFrameThereAtOnce)
{
    SKIP_WITHOUT_PROGRAM();
    // Its window's input and activation are its own.
    const e2e::PrivateDisplay display;
    // Channel 1 loops frames 0-99 of a 10 s MJPEG clip; channel 2 follows it (whole clip, End
    // Loop). Early in channel 1's second pass the operator switches channel 2's output to a spare
    // card from its Configure popover. From its first frame the spare card airs channel 1's frame
    // in every period (it showed the frame channel 2 had at the switch until channel 1's next
    // seam). Channels 3 and 4 of the window take cards of their own, so the spare is the fifth.
    const EndChangeCues cues;
    constexpr int kSpare = 4;
    OnAirProgram program({{cues.master}, {cues.looping}}, palMode(), {0, 1}, [](Scene& scene) {
        for (const QString& name : {QStringLiteral("Out 3"), QStringLiteral("Out 4"), QStringLiteral("Spare")})
            scene.cardsJson += QStringLiteral(", ") + cardJson(name, 320, 240, 25);
    });
    XInput input;
    playChainIntoSecondPass(program, input, 10);
    if (HasFatalFailure())
        return;
    const size_t headMark = program.logMark(0);
    const size_t spareMark = program.logMark(kSpare);
    // Channel 2's popover: its Device menu opened and the spare card (the item before the last)
    // chosen.
    ASSERT_TRUE(input.click(kSecondConfigureX, kHeaderY));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(input.click(kSecondDeviceMenuX, kSecondDeviceMenuY));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(input.pressKey(kEndKey));
    ASSERT_TRUE(input.pressKey(kUpKey));
    ASSERT_TRUE(input.pressKey(kReturnKey));
    ASSERT_TRUE(input.sync());
    // The spare card's first clip frame, then channel 1 round its next seam and on to its 60.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<int64_t> spare = program.onAirSince(kSpare, spareMark);
            return std::any_of(spare.begin(), spare.end(), [](int64_t c) { return c >= 0; });
        },
        30000))
        << "the spare card aired nothing: " << describeRuns(program.onAirSince(kSpare, spareMark)) << "\n"
        << program.app().output().toStdString();
    const size_t switched = program.logMark(0);
    ASSERT_TRUE(airsAfterItsSeam(program, switched, 60)) << describeRuns(program.onAirSince(0, switched));

    const std::vector<int64_t> spareCodes = program.onAirSince(kSpare, spareMark);
    const auto runs = [&] {
        return "\n1: " + describeRuns(program.onAirSince(0, headMark)) + "\nspare: " + describeRuns(spareCodes);
    };
    // Black only while the card prerolls, then channel 1's frame in each period but the one the
    // switch lands in (and a loaded machine's late frame).
    const int64_t black =
        std::find_if(spareCodes.begin(), spareCodes.end(), [](int64_t c) { return c >= 0; }) - spareCodes.begin();
    EXPECT_LE(black, kCardPrerollPeriods + kRealTimeSlack) << runs();
    const std::map<int64_t, int64_t> head = onAirByPeriod(program, 0, headMark);
    std::map<int64_t, int64_t> spare = onAirByPeriod(program, kSpare, spareMark);
    for (auto at = spare.begin(); at != spare.end() && at->second < 0;)
        at = spare.erase(at);
    const auto [compared, same] = inStep(head, spare);
    ASSERT_GT(compared, 50) << runs();
    EXPECT_LE(compared - same, 1 + kRealTimeSlack) << same << " of " << compared << " periods" << runs();
    std::cout << "[ in step  ] spare card: " << black << " periods starting, then " << same << " of " << compared
              << " periods" << std::endl;
    EXPECT_EQ(program.app().terminate(), 0);
}
