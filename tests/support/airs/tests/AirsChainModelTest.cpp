// The model's chain rule and the script text, without an engine: what a failing seed prints must
// replay the same script, and the periods the rule states are what the random scripts compare.
#include "tests/support/airs/AirsModel.h"
#include "tests/support/airs/AirsScripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace airs;

namespace {

// Every period: each channel's barcode (-1 black) and play or still.
std::vector<std::string> run(const std::string& line)
{
    const Script script = parseReplay(line);
    Model model(script.scene, script.actions);
    std::vector<std::string> periods;
    for (int64_t k = 0; k < script.periods; ++k) {
        std::string text;
        for (const Airs& a : model.next())
            text += std::to_string(a.code) + (a.playing ? "p " : "s ");
        periods.push_back(text);
    }
    return periods;
}

} // namespace

TEST(AirsChainText, LinesReplayTheSameScriptAndOneChannelLinesReadAsBefore)
{
    const std::string chain = "60-99:1,70-99:0|L1o3/57-99:0,67-99:0|L0o2/50-99:1;5:play,20:c2.link0,30:c3.link2,40:c3.click1;50";
    EXPECT_EQ(replayText(parseReplay(chain)), chain);
    const Script parsed = parseReplay(chain);
    ASSERT_EQ(parsed.scene.channels.size(), 3u);
    EXPECT_EQ(parsed.scene.channels[1].master, 0);
    EXPECT_EQ(parsed.scene.channels[2].master, -1);
    EXPECT_EQ(parsed.scene.channels[2].offset, 2);
    EXPECT_EQ(parsed.actions[1].channel, 1);
    EXPECT_EQ(parsed.actions[1].act, Act::Link);
    EXPECT_EQ(parsed.actions[1].target, -1);
    EXPECT_EQ(parsed.actions[3].act, Act::Click);
    EXPECT_EQ(parsed.actions[3].cue, 1);

    const std::string one = "52-61:0,176-183:1;12:play,32:stop,40:click1,44:end0=2;50";
    EXPECT_EQ(replayText(parseReplay(one)), one);
    EXPECT_EQ(parseReplay(one).scene.channels.size(), 1u);

    // Whatever the generator makes, its line replays it.
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        const Script made = makeChainScript(seed);
        EXPECT_EQ(replayText(parseReplay(replayText(made))), replayText(made)) << "seed " << seed;
    }
}

TEST(AirsChainModel, MembersAirTheHeadsFrameLessTheOffsetsThroughItsSeamAndPlayOnWhenItStops)
{
    // Head loops 96..99; the middle follows it 2 behind, the last the middle 1 behind. A linked
    // Play shows three periods on, on every member at once.
    const auto p = run("96-99:1|L1o2/94-99:0|L2o1/93-99:0;2:play;12");
    EXPECT_EQ(p[4], "96p 94p 93p ");
    EXPECT_EQ(p[5], "97p 95p 94p ");
    EXPECT_EQ(p[7], "99p 97p 96p ");
    EXPECT_EQ(p[8], "96p 94p 93p "); // round with the head

    // The head ends with Stop: the member plays on by itself to its own last frame and End (each
    // says still two periods before its last frame airs).
    const auto q = run("96-99:0|L1o2/94-99:0;2:play;12");
    EXPECT_EQ(q[6], "98s 96p ");
    EXPECT_EQ(q[7], "99s 97s ");
    EXPECT_EQ(q[8], "99s 98s ");
    EXPECT_EQ(q[10], "99s 99s ");
}

TEST(AirsChainModel, APausedMiddleHoldsWhileTheLastFollowsTheHeadWithEveryOffset)
{
    // The middle's pause reaches the last and shows two periods on; the last played again goes on
    // with the head, the offsets of both links behind it, round its seam too.
    const auto p = run("90-99:1|L1o2/88-99:0|L2o1/87-99:0;2:play,6:c2.pause,10:c3.play;16");
    EXPECT_EQ(p[8], "94p 91s 90s ");
    EXPECT_EQ(p[12], "98p 91s 90p ");
    EXPECT_EQ(p[13], "99p 91s 96p ");
    EXPECT_EQ(p[14], "90p 91s 87p ");
}

TEST(AirsChainModel, AChannelLinkedToAPlayingLoopHoldsItsInPointUntilTheSeam)
{
    const auto p = run("96-99:1|80-99:0;2:play,6:c2.link1;14");
    // Linked at 6: from 8 it holds the loop's in point (less its offset, 0), and follows from the
    // head's next seam on.
    EXPECT_EQ(p[8], "98p 96p ");
    EXPECT_EQ(p[9], "99p 96p ");
    EXPECT_EQ(p[10], "96p 96p ");
    EXPECT_EQ(p[11], "97p 97p ");
}
