// The replay line read back as the script it was written from (older lines too), and the rows a
// script's edits leave, with the loaded cue followed through them, as the model plays them.
#include "tests/support/airs/tests/AiredFrames.h"
#include "tests/support/airs/AirsCueEdits.h"
#include "tests/support/airs/AirsModel.h"

#include <gtest/gtest.h>

using namespace airs;

namespace {

std::vector<int64_t> ins(const std::vector<Cue>& cues)
{
    std::vector<int64_t> in;
    for (const Cue& c : cues)
        in.push_back(c.in);
    return in;
}

// Whether the model holds the first channel to sound, period by period.
std::vector<bool> sounding(const Script& script)
{
    Model model(script.scene, script.actions);
    std::vector<bool> sounds;
    for (int64_t k = 0; k < script.periods; ++k)
        sounds.push_back(model.next().front().sounding);
    return sounds;
}

} // namespace

TEST(AirsReplayText, EveryActionStillsAndTheFormatComeBackAsWritten)
{
    const std::string line =
        "52-61:0,s0-9:2,176-183:1;3:play,5:end1=1,7:in0=54,9:out2=190,11:del1,13:move0=1,15:click0,17:next;50;1";
    const Script script = parseReplay(line);
    EXPECT_EQ(replayText(script), line);
    EXPECT_EQ(script.scene.format, Format::H264At5994);
    ASSERT_EQ(script.scene.channels.front().cues.size(), 3u);
    EXPECT_TRUE(script.scene.channels.front().cues[1].still);
    EXPECT_EQ(script.actions[2].act, Act::SetIn);
    EXPECT_EQ(script.actions[2].frame, 54);
    EXPECT_EQ(script.actions[5].act, Act::Move);
    EXPECT_EQ(script.actions[5].to, 1);

    // A line written before stills, edits and formats reads as it did: 25p, movies.
    const Script old = parseReplay("12-23:2,216-221:2;13:play,22:stop;40");
    EXPECT_EQ(old.scene.format, Format::Mjpeg25);
    EXPECT_FALSE(old.scene.channels.front().cues[0].still);
    EXPECT_EQ(old.periods, 40);
    EXPECT_EQ(replayText(old), "12-23:2,216-221:2;13:play,22:stop;40");
    // Without actions the periods are still read.
    EXPECT_EQ(parseReplay("12-23:2;;40").periods, 40);
}

TEST(AirsCueEdits, TheLoadedCueIsFollowedThroughDeletesAndMovesAndNeverDeletedItself)
{
    const std::vector<Cue> rows{{0, 9}, {10, 19}, {20, 29}, {30, 39}};
    auto edit = [&](Act act, int cue, int to, int loaded) {
        std::vector<Cue> cues = rows;
        Action a;
        a.act = act;
        a.cue = cue;
        a.to = to;
        const int before = loaded;
        applyEdit(cues, loaded, a);
        // The loaded cue's own row is never deleted; any other row is followed as the loaded one is.
        if (act != Act::Delete || cue != before) {
            EXPECT_EQ(rowAfter(rows, before, a), loaded);
        }
        return std::make_pair(ins(cues), loaded);
    };
    EXPECT_EQ(edit(Act::Delete, 0, 0, 2), std::make_pair(std::vector<int64_t>{10, 20, 30}, 1));
    EXPECT_EQ(edit(Act::Delete, 3, 0, 2), std::make_pair(std::vector<int64_t>{0, 10, 20}, 2));
    EXPECT_EQ(edit(Act::Delete, 2, 0, 2), std::make_pair(std::vector<int64_t>{0, 10, 20, 30}, 2));
    EXPECT_EQ(rowAfter(rows, 2, Action{0, 0, Act::Delete, 2}), -1);
    EXPECT_EQ(edit(Act::Move, 0, 3, 2), std::make_pair(std::vector<int64_t>{10, 20, 30, 0}, 1));
    EXPECT_EQ(edit(Act::Move, 3, 0, 2), std::make_pair(std::vector<int64_t>{30, 0, 10, 20}, 3));
    EXPECT_EQ(edit(Act::Move, 0, 2, 2), std::make_pair(std::vector<int64_t>{10, 20, 0, 30}, 1));
    EXPECT_EQ(edit(Act::Move, 2, 0, 2), std::make_pair(std::vector<int64_t>{20, 0, 10, 30}, 0));
    // A range that would not stay one is refused.
    std::vector<Cue> cues = rows;
    int loaded = 0;
    Action out;
    out.act = Act::SetOut;
    out.cue = 1;
    out.frame = 5;
    applyEdit(cues, loaded, out);
    EXPECT_EQ(cues[1].last, 19);
}

TEST(AirsModelEdits, TheCueAfterTheLoadedOneIsTheOneBelowItsRowWhenTheBoundaryComes)
{
    // Cue 0 hands over (a Play shows from the period after it); the row below it is deleted, or
    // another is moved under it.
    EXPECT_EQ(aired("0-4:2,10-12:0,20-22:0;1:play,2:del1;10"),
              (std::vector<int64_t>{0, 0, 1, 2, 3, 4, 20, 21, 22, 22}));
    EXPECT_EQ(aired("0-4:2,10-12:0,20-22:0;1:play,2:move2=1;10"),
              (std::vector<int64_t>{0, 0, 1, 2, 3, 4, 20, 21, 22, 22}));
    // A loop's new range: it plays on past a later in point and goes round to it.
    EXPECT_EQ(aired("0-4:1;1:play,2:in0=3;10"), (std::vector<int64_t>{0, 0, 1, 2, 3, 4, 3, 4, 3, 4}));
    // A still airs its barcode for its length, then its End.
    EXPECT_EQ(aired("s0-2:2,10-12:0;1:play;7"), (std::vector<int64_t>{0, 0, 0, 0, 10, 11, 12}));
}

TEST(AirsModelSound, OnlyAMoviePlayingOnAirMustSound)
{
    const Script script = parseReplay("0-9:0,s0-3:0;2:play,6:pause,9:click1,12:play;20");
    // Cued, then playing from the period after Play up to the Pause (the sound may stop as it is
    // made), then the still (cued and playing) never.
    EXPECT_EQ(sounding(script), (std::vector<bool>{false, false, false, true, true, true, false, false, false, false, false,
                                           false, false, false, false, false, false, false, false, false}));
}

TEST(AirsModelSound, AMoviesLastFrameBeforeAStillSoundsAndTheMovieAfterItFromItsSecondFrame)
{
    // A movie (frames 0..3) moves on to a still of two frames, then to a movie of three (End Stop).
    const Script script = parseReplay("0-3:2,s0-1:2,5-7:0;1:play;12");
    // Frames 1..3 sound, the last before the still included; the still never; the movie after it
    // opens as the still ends (not held in its first period), sounds, and is over on its last.
    EXPECT_EQ(sounding(script), (std::vector<bool>{false, false, true, true, true, false, false, false, true, false, false,
                                           false}));
}

TEST(AirsModelEnd, ACueOfOneFrameWhoseEndIsStopIsOverAsItAirs)
{
    // Next moves on to a cue of one frame whose End is Stop: it airs and is over at once.
    const Script script = parseReplay("0-9:2,20-20:0;1:play,4:next;10");
    Model model(script.scene, script.actions);
    std::vector<std::pair<int64_t, bool>> aired;
    for (int64_t k = 0; k < script.periods; ++k) {
        const Airs airs = model.next().front();
        aired.emplace_back(airs.code, airs.playing);
    }
    // The channel says what will air two periods on: still from the Next on.
    for (size_t k = 4; k < aired.size(); ++k)
        EXPECT_FALSE(aired[k].second) << "period " << k;
    EXPECT_EQ(aired[6].first, 20);
}
