// Written scripts on real engines and cards: KLV_AIRS_REPLAY="<script>" replays one (the line a
// failing seed prints), and the scripts of faults being mended wait here, disabled, until they
// air what the model says.
#include "AirsPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

using namespace airs;

namespace {

void replay(const std::string& text)
{
    AirsPlayer player(1);
    // What aired after a difference tells more than the difference alone.
    player.playOnAfterDifference();
    const Script script = parseReplay(text);
    const Played played = player.play(script);
    EXPECT_LT(played.failedAt, 0) << describe(script) << played.story;
}

} // namespace

TEST(AirsReplay, WrittenScript)
{
    const char* text = std::getenv("KLV_AIRS_REPLAY");
    if (!text)
        GTEST_SKIP() << "KLV_AIRS_REPLAY not set";
    replay(text);
}

// Faults the scripts found, kept as written scripts until they air what the model says.

// A Stop while the cue on air hands over to the next (its End is Next Cue) holds the frame on
// air instead of going black.
TEST(AirsReplay, DISABLED_StopWhileHandingOverGoesBlack)
{
    replay("12-23:2,216-221:2,3-20:0,194-228:1;13:play,22:stop;40");
}

// Played round a list of two cues that hand over to each other, the channel takes up the first
// hand-overs but not the third: it still shows the cue before, and Next loads the cue on air again.
TEST(AirsReplay, DISABLED_EveryHandOverIsTakenUp)
{
    replay("155-162:2,168-202:2;3:play,5:pause,9:play,66:next;69");
}

// A four-frame cue whose End is Next Cue, paused and played again on its way round the list,
// goes round to its own in point instead of on to the next cue.
TEST(AirsReplay, DISABLED_AShortCuePlayedAgainHandsOver)
{
    replay("109-112:2,72-78:2;3:pause,4:pause,10:play,21:pause,27:pause,39:play;45");
}

// A Play after a Stop waits for queues the stopped engine never fills, in about one run of eight:
// the cue starts only when the channel's wait for full buffers gives up, five seconds on.
TEST(AirsReplay, DISABLED_PlayAfterStopStartsAtOnce)
{
    for (int i = 0; i < 8; ++i)
        replay("150-160:2,142-152:0,84-89:2;8:play,9:end1=1,21:stop,30:play;40");
}
