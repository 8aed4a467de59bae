// Linked channels on cards, judged period by period: while its master plays, every channel linked
// to it, directly or down a chain, airs the master's frame in the same period moved by the links'
// offsets, whatever its own in point; when the loop above stops, each airs that last pass with it
// and then plays on through its own file from the frame after, one frame a period, to its end,
// or goes on airing the frame of a master between that plays on (round its own range too).
// The cards' sound never runs dry meanwhile.

#include "CardRig.h"
#include "ThreadGate.h"

#include "engine/output/ssDVIOutput.h"
#include "engine/output/ssDecklinkPlayout.h"

#include "tests/support/OnAirAccuracy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>

using testsupport::describeRuns;

namespace {

// A clip played on a card of its own rate.
struct Clip {
    const char* name;
    int frames;
    int64_t duration;
    int64_t scale;
    double step() const { return double(duration) / double(scale); }
};
const Clip kMjpeg25{"mjpeg_10s", 250, 1000, 25000};
const Clip kH264At5994{"h264_720p5994", 180, 1001, 60000};

// When the head's End goes from Loop to Stop, in its second pass.
enum class Change { Early, LastFive, LastPeriod };

// A linked channel: the channel it follows, its own in point and the link's offset (it airs its
// master's frame less this), its End (0 Stop, 1 Loop). Every cue runs to the clip's end.
struct Member {
    int master;
    int in;
    int offset;
    int end;
    const char* what;
};

// Channel 0 loops in..end - 1; channel 1 is a slave of it over the whole clip (End Loop) and the
// middle of a chain whose last is channel 2; channel 3 shares the head's in point; channel 4 is
// linked with an offset; channel 5 starts `lead` frames in and airs that far ahead of the head
// (End Loop), and channel 6 follows it `lag` frames behind.
std::vector<Member> members(int headIn, int offset, int lead, int lag)
{
    return {{0, 0, 0, 1, "slave in 0, middle of the chain"},
            {1, 0, 0, 0, "last of the chain"},
            {0, headIn, 0, 0, "slave at the head's in point"},
            {0, 0, offset, 0, "slave with an offset"},
            {0, lead, -lead, 1, "slave ahead by its in point, middle of a chain"},
            {5, 0, lag, 0, "last of the chain below the slave ahead"}};
}

struct Case {
    Clip clip;
    int in;
    int end;
    int offset;
    Change change;
};

std::string describe(const Case& c)
{
    const char* change[] = {"early", "in its last five frames", "in its last period"};
    return std::string(c.clip.name) + ", the head looping " + std::to_string(c.in) + ".." + std::to_string(c.end - 1) +
           ", its End changed " + change[int(c.change)];
}

// The head's frame at which its End changes (its latest choice, a few periods before it airs).
int changeAt(const Case& c)
{
    switch (c.change) {
    case Change::Early:
        return c.in + 6;
    case Change::LastFive:
        return c.end - 4;
    case Change::LastPeriod:
        break;
    }
    return c.end - 2; // its next choice is the pass's last frame
}

int offsetDown(const std::vector<Member>& all, int channel)
{
    int sum = 0;
    for (int c = channel; c > 0; c = all[size_t(c - 1)].master)
        sum += all[size_t(c - 1)].offset;
    return sum;
}

void cue(CardRig& rig, const Case& c, const std::vector<Member>& all)
{
    const double step = c.clip.step();
    for (int channel = 0; channel <= int(all.size()); ++channel)
        ASSERT_TRUE(rig.open(channel, c.clip.name));
    ssMediaDecoder3& head = rig.engine(0);
    head.SetPlaybackBehavior(1);
    ASSERT_EQ(head.SetInOutPoints(c.in * step, c.end * step), 0);
    for (int channel = 1; channel <= int(all.size()); ++channel) {
        const Member& m = all[size_t(channel - 1)];
        ssMediaDecoder3& engine = rig.engine(channel);
        engine.SetPlaybackBehavior(m.end);
        ASSERT_EQ(engine.SetInOutPoints(m.in * step, c.clip.frames * step), 0);
        ASSERT_EQ(engine.SetMaster(&rig.engine(m.master), m.offset * step), 0);
    }
    head.Seek(c.in * step, 0);
    for (int channel = 1; channel <= int(all.size()); ++channel)
        rig.engine(channel).Seek((c.in - offsetDown(all, channel)) * step, 0);
    rig.run(5);
}

// Plays on until the head's latest choice is frame `at` of its second pass.
void playToChange(CardRig& rig, const Case& c, int at)
{
    ssMediaDecoder3& head = rig.engine(0);
    const auto chosen = [&] { return int64_t(std::llround(head.GetCurrentTime() / c.clip.step())); };
    bool wrapped = false;
    int64_t previous = -1;
    for (int i = 0; i < 3 * (c.end - c.in) && !(wrapped && previous == at); ++i) {
        rig.run(1);
        const int64_t now = chosen();
        wrapped = wrapped || now < previous;
        previous = now;
    }
    ASSERT_TRUE(wrapped && previous == at) << describeRuns(rig.onAir(0));
}

// What every channel airs by the follow rule from period `joined` on, the head's record given:
// a linked channel airs its master's frame less the link's offset while its master plays;
// otherwise it plays on one frame a period through its own file and at the clip's end goes round
// its own range (End Loop) or rests on its last frame (End Stop). The head plays up to period
// `headEnds`, where it airs its last frame.
std::vector<std::vector<int64_t>> followRule(const std::vector<int64_t>& head, size_t joined, size_t headEnds,
                                             const Case& c, const std::vector<Member>& all)
{
    const size_t periods = head.size();
    std::vector<std::vector<int64_t>> airs(all.size() + 1, std::vector<int64_t>(periods, -1));
    std::vector<std::vector<bool>> plays(all.size() + 1, std::vector<bool>(periods, false));
    for (size_t i = joined; i < periods; ++i) {
        airs[0][i] = head[i];
        plays[0][i] = i <= headEnds;
        for (size_t channel = 1; channel <= all.size(); ++channel) {
            const Member& m = all[channel - 1];
            const size_t master = size_t(m.master);
            if (i == joined || plays[master][i]) {
                airs[channel][i] = airs[master][i] - m.offset;
                plays[channel][i] = true;
                continue;
            }
            const int64_t before = airs[channel][i - 1];
            const bool atEnd = before >= c.clip.frames - 1;
            airs[channel][i] = !atEnd ? before + 1 : m.end == 1 ? m.in : before;
            plays[channel][i] = !atEnd || m.end == 1;
        }
    }
    return airs;
}

// Plays the head and its linked channels `all`, changes the head's End to Stop in its second
// pass, and judges what every channel airs by the follow rule. `prepare(rig)` runs once the
// channels are cued.
void expectFollowRule(const Case& c, const std::vector<Member>& all, const std::function<void(CardRig&)>& prepare)
{
    const int channels = int(all.size()) + 1;
    CardRig rig(channels, c.clip.duration, c.clip.scale);
    cue(rig, c, all);
    if (testing::Test::HasFatalFailure())
        return;
    prepare(rig);
    const int64_t played = rig.nextPeriod();
    // As the head's channel starts its followers: the head, then the rest in one turn.
    rig.engine(0).Play();
    rig.run(1);
    for (int channel = 1; channel < channels; ++channel)
        rig.engine(channel).Play();
    rig.run(ssDecklinkPlayout::kPrerollFrames + 4);
    std::vector<int64_t> shortBefore;
    for (int channel = 0; channel < channels; ++channel)
        shortBefore.push_back(rig.shortSoundPeriods(channel));
    playToChange(rig, c, changeAt(c));
    if (testing::Test::HasFatalFailure())
        return;
    std::vector<int64_t> shortInStep;
    for (int channel = 0; channel < channels; ++channel)
        shortInStep.push_back(rig.shortSoundPeriods(channel) - shortBefore[size_t(channel)]);
    const size_t changed = size_t(rig.nextPeriod() - 1 - played); // on air as the End changes
    rig.engine(0).SetPlaybackBehavior(0);
    // Through the rest of the clip and once round the looping members' own ranges.
    rig.run(2 * c.clip.frames - changeAt(c) + 20);

    // The slaves' plays join the head's within the periods the cards already had.
    const size_t joined = size_t(ssDecklinkPlayout::kPrerollFrames + 2);
    const std::vector<int64_t> head = rig.onAir(0, played);
    ASSERT_GT(head.size(), joined);
    EXPECT_EQ(head.back(), c.end - 1) << describeRuns(head);
    // The head's last frame, where it rests: the end of the pass it was in as its End changed,
    // or of the pass after it for a change after that pass's commit point.
    auto last = head.end();
    while (last != head.begin() + std::ptrdiff_t(changed) && *(last - 1) == int64_t(c.end - 1))
        --last;
    ASSERT_NE(last, head.end()) << describeRuns(head);
    EXPECT_LE(std::count(head.begin() + std::ptrdiff_t(changed), last, int64_t(c.end - 1)), 1)
        << "at most one more pass " << describeRuns(head);
    const std::vector<std::vector<int64_t>> wanted =
        followRule(head, joined, size_t(last - head.begin()), c, all);
    EXPECT_EQ(shortInStep[0], 0) << "the head's periods without sound";
    for (int channel = 1; channel < channels; ++channel) {
        SCOPED_TRACE(all[size_t(channel - 1)].what);
        const std::vector<int64_t> airs = rig.onAir(channel, played);
        ASSERT_EQ(airs.size(), head.size());
        // Around the first period off: the head, the channel's master and the channel.
        const auto runs = [&](size_t at) {
            const auto from = std::ptrdiff_t(at > 10 ? at - 10 : 0);
            const auto slice = [&](const std::vector<int64_t>& v) {
                const auto to = std::min<std::ptrdiff_t>(from + 160, std::ptrdiff_t(v.size()));
                return describeRuns(std::vector<int64_t>(v.begin() + from, v.begin() + to));
            };
            return "\nfrom period " + std::to_string(from) + "\nhead   " + slice(head) + "\nmaster " +
                   slice(rig.onAir(all[size_t(channel - 1)].master, played)) + "\nthis   " + slice(airs) +
                   "\nwanted " + slice(wanted[size_t(channel)]);
        };
        size_t off = 0;
        size_t first = 0;
        for (size_t i = joined; i < airs.size(); ++i)
            if (airs[i] != wanted[size_t(channel)][i] && off++ == 0)
                first = i;
        EXPECT_EQ(off, 0u) << "first at period " << first << ": airs " << airs[first] << ", not "
                           << wanted[size_t(channel)][first] << runs(first);
        EXPECT_EQ(shortInStep[size_t(channel)], 0) << "periods without sound while in step";
    }
}

} // namespace

TEST(EngineLinkedFollow, EveryLinkedChannelAirsItsMastersFrameEachPeriodThroughTheHeadsLastPassAndOn)
{
    const Case cases[] = {
        {kMjpeg25, 0, 100, 0, Change::LastFive},
        {kMjpeg25, 50, 225, 10, Change::LastFive},
        {kMjpeg25, 50, 150, 10, Change::Early},
        {kMjpeg25, 50, 150, 10, Change::LastFive},
        {kMjpeg25, 50, 150, 10, Change::LastPeriod},
        {kH264At5994, 20, 80, 5, Change::LastFive},
        {kH264At5994, 20, 80, 5, Change::LastPeriod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        // One second ahead and 0.4 s behind, in frames.
        const int lead = int(std::lround(1.0 / c.clip.step()));
        expectFollowRule(c, members(c.in, c.offset, lead, int(std::lround(0.4 / c.clip.step()))), [](CardRig&) {});
        if (HasFatalFailure())
            return;
    }
}

TEST(EngineLinkedFollow, AMemberWhoseReaderReadsOnLateGoesRoundWithAMasterBetweenAtThatMastersOwnSeam)
{
    // The last of a chain below a slave ahead whose own clip ends with the head's last pass: that
    // slave goes round its own range then, and the last with it. The last's reader reads on from
    // the pass it left only once the last has chosen that pass's last frame or taken up the loop
    // between, whichever comes first: the wrapped frame still airs at the seam.
    const Case c{kMjpeg25, 50, 225, 10, Change::LastFive};
    const int lead = 25;
    const int lag = 10;
    const std::vector<Member> chain = {{0, lead, -lead, 1, "slave ahead, its clip ending with the head's pass"},
                                       {1, 0, lag, 0, "last of the chain below it"}};
    const int64_t passLast = c.end - 1 + lead - lag;
    ThreadGate gate;
    std::atomic<bool> heldOnce{false};
    expectFollowRule(c, chain, [&](CardRig& rig) {
        ssMediaDecoder3& last = rig.engine(2);
        last.ObserveFollow([&](ssMediaDecoder3::FollowStep step) {
            if (step == ssMediaDecoder3::FollowStep::JoinedLoopBetween)
                gate.release();
            else if (!heldOnce.exchange(true))
                gate.hold();
        });
        last.ObserveHandOver([&, step = c.clip.step()](ssMediaDecoder3::HandOverStep reached) {
            if (reached == ssMediaDecoder3::HandOverStep::CardChose && gate.isHolding() &&
                std::llround(last.GetCurrentTime() / step) == passLast)
                gate.release();
        });
    });
    EXPECT_TRUE(heldOnce.load());
    gate.release();
}

namespace {

// The head looping in..end - 1, the middle over the whole clip (End Loop), the last over the
// whole clip (End Stop), each cued at the head's in point and played as the head's channel does.
void playChain(CardRig& rig, const Case& c)
{
    const std::vector<Member> chain = {{0, 0, 0, 1, "middle"}, {1, 0, 0, 0, "last"}};
    cue(rig, c, chain);
    if (testing::Test::HasFatalFailure())
        return;
    rig.engine(0).Play();
    rig.run(1);
    rig.engine(1).Play();
    rig.engine(2).Play();
}

// From reference period `from` on, the middle and the last air the head's frame in every period.
void expectChainInStep(CardRig& rig, int64_t from)
{
    const std::vector<int64_t> head = rig.onAir(0, from);
    ASSERT_FALSE(head.empty());
    for (int channel = 1; channel < 3; ++channel) {
        SCOPED_TRACE(channel == 1 ? "middle" : "last");
        const std::vector<int64_t> airs = rig.onAir(channel, from);
        ASSERT_EQ(airs.size(), head.size());
        for (size_t i = 0; i < airs.size(); ++i)
            if (airs[i] != head[i]) {
                ADD_FAILURE() << "period " << i << " airs " << airs[i] << ", not " << head[i] << "\nhead "
                              << describeRuns(head) << "\nthis " << describeRuns(airs);
                break;
            }
    }
}

// The chain played into its head's pass `pass` (0: the first), a third of the way in, at 25
// (MJPEG) and at 59.94 (long-GOP H.264); then `then(rig, c, played)`, `played` the period the
// head's play started in.
template <typename Then>
void inTheChainsPass(int pass, Then then)
{
    const Case cases[] = {{kMjpeg25, 0, 40, 0, Change::Early}, {kH264At5994, 20, 60, 0, Change::Early}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.name);
        CardRig rig(3, c.clip.duration, c.clip.scale);
        const int64_t played = rig.nextPeriod();
        playChain(rig, c);
        if (testing::Test::HasFatalFailure())
            return;
        rig.run(pass * (c.end - c.in) + (c.end - c.in) / 3);
        then(rig, c, played);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

template <typename Then>
void inTheChainsSecondPass(Then then)
{
    inTheChainsPass(1, then);
}

} // namespace

TEST(EngineLinkedFollow, AChainPausedAndPlayedAgainMidPassStaysInStepWithItsHead)
{
    inTheChainsSecondPass([](CardRig& rig, const Case& c, int64_t played) {
        // Paused and played as the head's channel does it: all together, the head first.
        for (int channel = 0; channel < 3; ++channel)
            rig.engine(channel).Pause();
        rig.run(7);
        const int64_t resumed = rig.nextPeriod();
        rig.engine(0).Play();
        rig.engine(1).Play();
        rig.engine(2).Play();
        rig.run(2 * (c.end - c.in));
        EXPECT_NE(rig.onAir(0, resumed).back(), rig.onAir(0, resumed).front()) << describeRuns(rig.onAir(0, resumed));
        expectChainInStep(rig, played + ssDecklinkPlayout::kPrerollFrames + 2);
    });
}

TEST(EngineLinkedFollow, ASlaveWhoseOutputIsSwitchedMidPassAirsItsMastersFrameFromThePeriodAfter)
{
    inTheChainsSecondPass([](CardRig& rig, const Case& c, int64_t) {
        // The last of the chain switched to a screen for a few periods, then to its card again.
        ssDVIOutput screen;
        screen.Kind_ = ssBaseOutput::kKindScreen;
        outputMode mode{};
        mode.width = 320;
        mode.height = 240;
        mode.frameRate = float(1.0 / c.clip.step());
        screen.AddMode(mode);
        ASSERT_EQ(rig.engine(2).SetOutputDevice(&screen, 0), 0);
        rig.run(5);
        const int64_t switched = rig.nextPeriod();
        rig.switchOutput(2);
        rig.run(2 * (c.end - c.in));
        expectChainInStep(rig, switched + ssDecklinkPlayout::kPrerollFrames + 2);
        EXPECT_EQ(rig.engine(2).GetThreadState(), ssStatePlaying);
    });
}

TEST(EngineLinkedFollow, ASlaveReCuedMidPassAirsItsMastersFrameFromThePeriodAfter)
{
    inTheChainsSecondPass([](CardRig& rig, const Case& c, int64_t) {
        // The last of the chain has its row loaded again as its channel does it: opened, its End
        // and range set, linked, put at its master's frame and played.
        const int64_t recued = rig.nextPeriod();
        ssMediaDecoder3& last = rig.engine(2);
        ASSERT_TRUE(rig.open(2, c.clip.name));
        last.SetPlaybackBehavior(0);
        ASSERT_EQ(last.SetInOutPoints(0.0, c.clip.frames * c.clip.step()), 0);
        ASSERT_EQ(last.SetMaster(&rig.engine(1), 0.0), 0);
        ASSERT_EQ(last.SeekToFollowedPosition(), 0);
        ASSERT_EQ(last.Play(), 0);
        rig.run(2 * (c.end - c.in));
        expectChainInStep(rig, recued + ssDecklinkPlayout::kPrerollFrames + 2);
        EXPECT_EQ(last.GetThreadState(), ssStatePlaying);
    });
}

TEST(EngineLinkedFollow, AMiddleUnlinkedMidPassPlaysOnFromItsFrameAndTheLastFollowsIt)
{
    // The middle of the chain unlinked from the head in the head's first or second pass: it
    // keeps the frame on air and plays on from the frame after, past the head's pass, through its
    // own file, and the last (still linked to it) airs its frame in every period.
    for (int pass : {0, 1}) {
        SCOPED_TRACE(pass == 0 ? "in the head's first pass" : "in the head's second pass");
        inTheChainsPass(pass, [](CardRig& rig, const Case& c, int64_t played) {
            const int64_t unlinked = rig.nextPeriod() - 1; // on air as the link goes
            ASSERT_EQ(rig.engine(1).SetMaster(nullptr, 0.0), 0);
            rig.run(c.clip.frames - c.in);

            const std::vector<int64_t> middle = rig.onAir(1, unlinked);
            ASSERT_GT(middle.size(), 2u);
            const auto runs = [&] {
                return "\nhead " + describeRuns(rig.onAir(0, played)) + "\nmiddle " + describeRuns(middle);
            };
            for (size_t i = 1; i < middle.size() && middle[i - 1] < c.clip.frames - 1; ++i)
                ASSERT_EQ(middle[i], middle[i - 1] + 1) << "period " << i << runs();
            EXPECT_NE(std::find(middle.begin(), middle.end(), int64_t(c.clip.frames - 1)), middle.end()) << runs();
            const std::vector<int64_t> last = rig.onAir(2, unlinked);
            ASSERT_EQ(last.size(), middle.size());
            for (size_t i = 0; i < last.size() && middle[i] < c.clip.frames - 1; ++i)
                ASSERT_EQ(last[i], middle[i]) << "period " << i << runs() << "\nlast " << describeRuns(last);
        });
        if (HasFatalFailure())
            return;
    }
}

TEST(EngineLinkedFollow, AChannelLinkedMidPassHoldsTheLoopsInPointAndAirsItsMastersFrameFromItsNextSeam)
{
    // A fourth channel, cued near its clip's end, is linked in the chain's second pass as its
    // channel does it: linked, put where it joins and played. It holds the loop's in point (moved
    // by its offset) until the head's next seam, then airs its master's frame in every period.
    struct Join {
        int master;
        int offset;
        const char* what;
    };
    const Join joins[] = {{0, 0, "to the head"}, {0, 4, "to the head with an offset"}, {1, 0, "to the middle"}};
    const Case cases[] = {{kMjpeg25, 10, 50, 0, Change::Early}, {kH264At5994, 20, 60, 0, Change::Early}};
    for (const Case& c : cases)
        for (const Join& j : joins) {
            SCOPED_TRACE(std::string(c.clip.name) + ", linked " + j.what);
            const double step = c.clip.step();
            CardRig rig(4, c.clip.duration, c.clip.scale);
            ASSERT_TRUE(rig.open(3, c.clip.name));
            ssMediaDecoder3& joining = rig.engine(3);
            joining.SetPlaybackBehavior(0);
            ASSERT_EQ(joining.SetInOutPoints(0.0, c.clip.frames * step), 0);
            joining.Seek((c.clip.frames - 20) * step, 0);
            playChain(rig, c);
            if (HasFatalFailure())
                return;
            rig.run(c.end - c.in + (c.end - c.in) / 3);
            const int64_t linked = rig.nextPeriod();
            ASSERT_EQ(joining.SetMaster(&rig.engine(j.master), j.offset * step), 0);
            ASSERT_EQ(joining.JoinPlayingMaster(), 0);
            ASSERT_EQ(joining.Play(), 0);
            rig.run(2 * (c.end - c.in) + 5);

            const std::vector<int64_t> head = rig.onAir(0, linked);
            const std::vector<int64_t> airs = rig.onAir(3, linked);
            ASSERT_EQ(airs.size(), head.size());
            const auto runs = [&] { return "\nhead " + describeRuns(head) + "\nthis " + describeRuns(airs); };
            size_t seam = 1;
            while (seam < head.size() && head[seam] >= head[seam - 1])
                ++seam;
            ASSERT_LT(seam, head.size()) << runs();
            // The periods the card had already, then the in point held up to the seam.
            for (size_t i = size_t(ssDecklinkPlayout::kPrerollFrames + 2); i < seam; ++i)
                ASSERT_EQ(airs[i], c.in - j.offset) << "period " << i << runs();
            for (size_t i = seam; i < airs.size(); ++i)
                ASSERT_EQ(airs[i], head[i] - j.offset) << "period " << i << runs();
            EXPECT_TRUE(joining.PassesSeamsWithMaster());
        }
}
