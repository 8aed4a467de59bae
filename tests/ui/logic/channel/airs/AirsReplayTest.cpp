// Written scripts on real engines and cards: KLV_AIRS_REPLAY="<script>" replays one (the line a
// failing seed prints; KLV_AIRS_STORY=1 prints what aired however it went), and the scripts of faults being mended wait here, disabled, until they
// air what the model says.
#include "AirsPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

using namespace airs;

namespace {

// sound: the card sound is held to the rule too.
// laneBusyAtPlay: each Play is made while the channel's engine lane is still at work.
void replay(const std::string& text, bool sound = false, bool laneBusyAtPlay = false)
{
    const Script script = parseReplay(text);
    AirsPlayer player(std::max(1, int(script.scene.channels.size())), script.scene.format);
    if (sound || std::getenv("KLV_AIRS_SOUND"))
        player.holdSound();
    if (laneBusyAtPlay)
        player.playWhileLaneBusy();
    // What aired after a difference tells more than the difference alone.
    player.playOnAfterDifference();
    const Played played = player.play(script);
    EXPECT_LT(played.failedAt, 0) << describe(script) << played.story;
    // KLV_AIRS_STORY=1: what aired, period by period, also when it agreed.
    if (played.failedAt < 0 && std::getenv("KLV_AIRS_STORY"))
        std::cout << describe(script) << played.story;
}

} // namespace

TEST(AirsReplay, WrittenScript)
{
    const char* text = std::getenv("KLV_AIRS_REPLAY");
    if (!text)
        GTEST_SKIP() << "KLV_AIRS_REPLAY not set";
    replay(text);
}

// A Stop while the cue on air hands over to the next (its End is Next Cue) goes black: the card
// once held the frame on air for a stopped cue whose End is Next Cue. Stopped as the next cue
// airs, the channel stays on it, black, and hands over no further while stopped.
TEST(AirsReplay, StopWhileHandingOverGoesBlack)
{
    replay("12-23:2,216-221:2,3-20:0,194-228:1;13:play,22:stop;40");
    replay("12-23:2,216-221:2,3-20:0,194-228:1;3:pause,15:play,26:stop;40");
}

// A Play after a Stop starts in the next period: a stopped engine fills its queues as a paused one
// does (it once left them as the Stop found them, right after a hand-over not yet full, and the
// channel waited for them until its start timer gave up, five seconds on). Played a few times, as
// how full the queues stood at the Stop varies.
TEST(AirsReplay, PlayAfterStopStartsAtOnce)
{
    for (int i = 0; i < 8; ++i)
        replay("150-160:2,142-152:0,84-89:2;8:play,9:end1=1,21:stop,30:play;40");
}

// Plays that found the queues filled once but, at that moment, short of a packet a decoder had
// just taken: the channel waited for its next poll for full buffers and the cue started periods
// late (a Play on a paused End Stop cue; a script's first Play, said still a period too long).
TEST(AirsReplay, APlayOnQueuesFilledOnceStartsAtOnce)
{
    replay("208-212:0,2-14:0,188-216:2,172-210:0;4:play,8:pause,18:play,22:next,28:pause,34:play,36:end3=2,37:pause,"
           "45:end0=2,54:play;55");
    replay("68-96:0,190-193:2,242-245:0;4:play,5:next,9:next,16:play,20:pause,21:play,22:pause,30:play;50");
}

// A cue that ended with Stop and whose End is then made Next Cue: Play runs the End it has now
// and the next cue plays, loaded as Next loads it (nothing was prepared to follow the cue).
TEST(AirsReplay, APlayAfterAnEndedCuesEndWasMadeNextPlaysTheNextCue)
{
    replay("0-19:0,30-49:0;1:play,30:end0=2,33:play;60");
}

// Played round a list of two cues that hand over to each other, the channel takes up every
// hand-over: the third too, and Next loads the cue after the one on air.
TEST(AirsReplay, EveryHandOverIsTakenUp)
{
    replay("155-162:2,168-202:2;3:play,5:pause,9:play,66:next;69");
}

// A four-frame cue whose End is Next Cue, paused and played again on its way round the list,
// hands over to the next cue rather than going round to its own in point.
TEST(AirsReplay, AShortCuePlayedAgainHandsOver)
{
    replay("109-112:2,72-78:2;3:pause,4:pause,10:play,21:pause,27:pause,39:play;45");
}

// A Pause whose first held period is the one after a cue's last frame, its boundary committed to
// go on: the last frame holds and the channel says still; Play then goes on into the next cue,
// and Next plays the cue after the one whose frame is held. Made Next Cue while cued, the loop
// had read passes ahead, so its next cue is loaded as it ends: that cue's in point aired under
// the Pause, and Next went on to the cue after it.
TEST(AirsReplay, APauseAsACueEndsHoldsItsLastFrame)
{
    replay("21-33:1,175-184:2,48-61:0;4:click1,14:play,22:pause,27:play;32");
    replay("21-33:1,175-184:1,48-61:0;4:click1,7:end1=2,14:play,22:pause,65:next;70");
}

// The cue after one that ends unprepared (another shape, opened as the cue before ends, or one
// committed before its next was prepared) airs only as its play's first frame: a Pause or Stop in
// the period after its last frame was chosen holds that frame or goes black, and a row clicked
// then cues that row. The cue loaded at the end aired its in point in the period after the last
// frame whatever the operator did in the period before.
TEST(AirsReplay, ACueLoadedAsTheOneBeforeEndsAirsOnlyWithItsPlay)
{
    replay("s0-2:2,181-185:2,126-151:1;6:play,7:pause;12");
    replay("100-110:2,s0-5:2;5:play,14:pause,20:play;30");
    replay("100-110:2,s0-5:2;5:play,14:stop,20:play;30");
    replay("1-22:1,41-80:2,136-141:2,152-160:0;20:next,47:next,50:end3=2,62:click2;65");
}

// A loop whose End is made Next Cue while it plays, its reader passes ahead round the loop and
// the next cue prepared: the pass on air, committed to end (the reader cannot stop at its out
// point any more), hands over at its end. The reader had ended a later pass for a hand-over, and
// the end of the pass on air waited for that one: the loop went round what was read.
TEST(AirsReplay, ALoopMadeNextCueHandsOverAfterThePassOnAir)
{
    replay("10-20:1,123-159:0;8:play,25:end0=2;42");
    replay("18-26:1,86-101:1,10-35:1;4:play,7:end0=2;23");
}

// A four-frame loop paused on its last frame after its pass committed to going round, its End
// made Stop since: Play goes round, as committed (it was refused as a cue at its end).
TEST(AirsReplay, APlayOnALoopsLastFrameGoesRoundAsCommitted)
{
    replay("102-105:1,198-224:1;8:play,9:end0=0,10:pause,14:play;24");
}

// Faults the scripts found, kept as written scripts until they air what the model says.

// A cue shorter than the commit's look-ahead, swapped in by a hand-over, hands over in turn to the
// cue after it, not to a second copy of itself: the channel prepared that cue once more, and its
// reader, at its out point while the cue before still aired, left the presenting side unaware of
// the swap.
TEST(AirsReplay, AShortCueSwappedInHandsOverToTheCueAfterIt)
{
    replay("187-197:2,60-65:2;33:click1,38:play;62");
}

// An End changed on the next cue after the boundary before it has committed to that cue is the
// End the cue airs with (it went on air with the End it was prepared with).
TEST(AirsReplay, AnEndChangedOnTheCommittedNextCueIsTheEndItAirsWith)
{
    replay("1-22:1,41-80:2,136-141:2,152-160:0;20:next,47:next,49:end3=1;62");
}

// An End changed on the next cue in the last periods before it airs, once its decoders have taken
// over from the cue before, long before its own commit point, counts: the channel passes a change
// it had not handed on yet to the engine as it takes the cue up (it was lost, and the cue aired
// with the End it was prepared with). The same while the channel stands stopped on the last frame
// of a cue committed to hand over to it, and for a three-frame cue committed as it starts.
TEST(AirsReplay, AnEndChangedOnTheSwappedInNextCueCounts)
{
    replay("0-19:2,30-49:1;1:play,18:end1=0;45");
    replay("47-50:2,186-200:2;13:play,21:next,25:stop,28:end0=0,43:end1=0,54:play;70");
    replay("51-53:2,69-104:0,112-123:2;7:play,8:end1=2;44");
}

// An End changed on the row of the cue prepared to follow reaches the engine at once, as the
// loaded cue's does: it waited for the channel's next look at the cue (four times a second) or
// for the cue's report as it aired, and a cue no longer than the commit's look-ahead had by then
// committed its pass with the End it was handed with (a Stop made Next Cue, a Loop made Stop, a
// Next Cue made Loop again).
TEST(AirsReplay, AnEndChangedOnTheNextCueReachesTheEngineAtOnce)
{
    replay("177-184:2,123-126:0,21-57:1,29-35:0;42:play,47:end1=2;52");
    replay("60-95:2,82-88:1;13:play,36:end1=0,39:end0=1;54");
    replay("45-49:2,96-101:2,9-13:2,105-112:1;9:end3=2,26:play,61:end3=1;75");
}

// A cue swapped in with End Loop reads its next pass ahead; its End made Next Cue before the pass
// on air committed, that pass ends at its last frame and the channel moves on. The hand-over the
// reader had begun at the out point of the pass after it held that end back, and the loop's
// next pass aired.
TEST(AirsReplay, APassCommittedToEndEndsThoughItsReaderHandsOverAPassLater)
{
    replay("49-53:2,210-235:2,211-227:1,146-153:2;23:click1,29:end0=1,36:next,46:next,50:end0=2;62");
}

// A cue no longer than the commit's look-ahead, reached by a hand-over, hands over in turn: the
// cue after it is prepared as the hand-over to it commits. It was prepared only once the short cue
// aired, after that cue's pass had committed an end; the channel then loaded the cue after it as
// Next does, and an End changed on that cue as the short one aired counted for a pass the card
// had begun.
TEST(AirsReplay, AShortCueReachedByAHandOverHandsOverInTurn)
{
    replay("53-57:2,172-174:0;7:end1=2,16:play,23:end0=1;30");
}

// A Play made while the engine's lane is still at work on an earlier action (a Play after a Stop,
// on a paused cue, or on a busy machine) starts as soon as the lane is done: it went to the
// channel's poll for full buffers and aired periods late, however soon the engine was ready.
TEST(AirsReplay, APlayWhileTheEngineIsBusyStartsAtOnce)
{
    replay("40-79:0,120-140:0;5:play,20:pause,26:play;40", false, true);
}

// Linked channels.

// A member played by itself below a resting master whose End is Loop plays its own range and End:
// it went by that master's loop, the member below it holding the last frame of the resting
// master's pass (less the offsets) for good while saying play, and its own End made Stop was not
// taken (it went round).
TEST(AirsReplay, AMemberPlayedBelowARestingLoopPlaysItsOwnRange)
{
    replay("211-229:1|L1o2/209-229:1|L2o2/207-229:0;27:c2.play;60");
    replay("211-229:1|L1o2/209-229:1;27:c2.play,33:c2.end0=0;52");
}

// The seam of a playing loop leaves every member below it that rests at rest: a paused middle
// and the last below it hold their frames, a stopped member stays black, and one paused before it
// was linked to the loop holds its frame too (the seam once sought and played each of them).
TEST(AirsReplay, TheHeadsSeamLeavesRestingMembersAtRest)
{
    replay("211-229:1|L1o2/209-229:1|L2o2/207-229:0;39:play,47:c2.pause;62");
    replay("96-111:1|L1o0/96-111:1|L2o4/92-111:0|L2o0/96-111:1;14:play,58:c3.stop;62");
    replay("89-100:1|L1o3/86-100:0|L2o5/81-100:0|L0o1/74-100:1;4:play,20:c4.play,49:pause,68:c2.link4;76");
}

// A channel linked to a resting master stays where it is: the link sought one more than 0.7 s
// from the master's frame there.
TEST(AirsReplay, AChannelLinkedToARestingMasterStaysWhereItIs)
{
    replay("100-120:0|L0o2/80-120:0;5:c2.link1;15");
}

// A channel linked to a playing loop holds the loop's in point less the offset from its first
// period: the master's frame it was far from is never sought first.
TEST(AirsReplay, AChannelLinkedToAPlayingLoopShowsNoSeekFirst)
{
    replay("92-118:1|L1o6/86-118:0|L1o3/89-118:0|L0o1/103-118:1;4:c4.play,15:c2.link4;22");
}

// Below a head whose End is Stop, the last goes round with a middle that plays on by itself and
// goes round its own range. Its reader had gone round its own range (End Loop) before it was
// linked, and those passes were taken for the middle's: it played on through its own file.
TEST(AirsReplay, TheLastGoesRoundWithAMiddleThatLoopsByItself)
{
    replay("140-155:0|L1o1/139-155:1|L2o6/133-155:1;6:play;34");
}

// A row clicked on a member whose master plays airs the followed frame from the period the click
// shows in: it aired the row's in point for a period, then the followed frame a period late, and
// caught up a period on. The members below it, given the row too, follow the head throughout
// (their master paused while it opened the row, and they held the loop's in point to its seam).
TEST(AirsReplay, AMemberReCuedWhileItsMasterPlaysStaysInStep)
{
    replay("72-109:1,106-109:0,82-109:1|L1o1/71-109:0,105-109:0,81-109:0;11:play,18:c2.click2;24");
    replay("188-195:1,178-195:1|L1o2/186-195:0,176-195:0|L2o5/181-195:0,171-195:0|L2o4/182-195:0,172-195:0;"
           "26:play,61:c2.click1;70");
    replay("96-106:1,68-106:1,92-106:1|L1o2/94-106:0,66-106:0,90-106:0|L1o4/92-106:0,64-106:0,88-106:0|"
           "L3o5/87-106:0,59-106:0,83-106:0;3:play,20:c3.click2;30");
    // Stopped first (black, choosing no frames): it aired the frame after the followed one for two
    // periods.
    replay("162-167:1,132-167:1|L1o4/158-167:0,128-167:0|L2o4/154-167:0,124-167:0|L2o3/155-167:0,125-167:0;"
           "5:play,9:c3.stop,14:c3.click1;24");
}

// A member re-cued while its head plays, the head ending right after (End Stop), goes on in step
// by itself: its play was anchored at the reference's first free period, a period behind the frame
// it had on air in step, and it held that frame a period once the head no longer led it.
TEST(AirsReplay, AMemberReCuedAsItsHeadEndsGoesOnInStep)
{
    replay("143-151:0,136-151:0,145-151:1|L1o2/127-151:0,146-151:0,116-151:0;40:click0,53:play,59:c2.click2;64");
}

// Below a playing loop a member's own End never acts: one whose End is Loop and whose range runs
// past its share of the master's pass (an offset) went round its own range and stayed two frames
// behind; one whose last frame lies on the master's seam (offset 0, End Stop) said still from
// then on while it played. Each had read its own range before it was linked to the loop.
TEST(AirsReplay, AMembersOwnEndNeverActsBelowALoop)
{
    replay("211-229:1|L1o2/209-229:1;39:play;66");
    replay("211-229:1|L1o0/211-229:0;39:play;70");
}

// Linked to a playing master that does not loop, a channel airs the master's frame from its first
// period (it aired the master's frame of the period before, then skipped a frame).
TEST(AirsReplay, AChannelLinkedToAPlayingMasterJoinsInStep)
{
    replay("146-163:0,135-163:1|L0o1/124-163:0,157-163:1;21:play,26:end1=0,32:c2.play,59:link2;70");
}

// A master's Stop goes black on every member: one more than 0.7 s out of step (its cue played
// out by itself) was sought to its master's frame as the chain was linked again, a period before.
TEST(AirsReplay, AChainsStopShowsNoSeekOfAMember)
{
    replay("198-217:0|L1o6/192-217:0;22:c2.play,60:stop;70");
}

// A chain's Play puts a member out of step with its head (played by itself, then paused) in step
// from the play's first period: one more than 0.7 s out was sought to its master's frame as the
// chain was linked again, which aired a period before the start, and one nearer held its frame,
// saying play, until the masters above it had ended.
TEST(AirsReplay, AChainsPlayPutsEveryMemberInStep)
{
    replay("174-206:0|L1o1/173-206:0;20:c2.play,41:pause,50:play;60");
    replay("123-130:0|L1o1/122-130:0|L2o4/118-130:0;34:c3.play,42:c3.pause,50:play;70");
}


// A head's row clicked cues each member at the head's in point less the offsets between, so the
// chain's Play moves none of them: a member stood at its own row's in point, and one more than
// 0.7 s from its master's frame was sought there by a link, to the frame before or after the
// master's load as the engines' lanes happened to run.
TEST(AirsReplay, AChainCuedByItsHeadStandsInStep)
{
    replay("100-120:0,90-120:0|L1o2/98-120:0,84-120:0;10:click1;20");
}


// A member paused or stopped in the period two before the seam of the loop it follows holds its
// frame or goes black: it aired the loop's in point (less the offset) for a period first, sought
// there by the channel at the seam, its reader having read its own range before it was linked.
TEST(AirsReplay, AMemberRestedJustBeforeItsLoopsSeamHoldsItsFrame)
{
    replay("150-167:1|L1o6/144-167:0;7:play,25:c2.stop;32");
    replay("150-167:1|L1o6/144-167:0;7:play,25:c2.pause;32");
}

// A middle unlinked from its looping head so that it leaves in the period after the head's seam
// plays on by itself at once, the member below with it (it held its frame a period).
TEST(AirsReplay, AMiddleUnlinkedAtItsLoopsSeamPlaysOn)
{
    replay("100-119:1|L1o2/98-119:0|L2o2/96-119:0;5:play,26:c2.link0;40");
}

// A member paused while its loop played, played by itself once that loop's End became Stop and
// it rests at its end, plays on from its frame through its own range: it kept the pass the loop
// was in when its End changed, not the one of its own frame, and went round what its reader had
// read.
TEST(AirsReplay, AMemberPausedBelowALoopPlaysOnAfterTheLoopStopped)
{
    replay("169-172:1|L1o2/167-172:0|L1o3/166-172:0;5:play,12:c3.pause,30:end0=0,45:c3.play;60");
}

// A member paused with its looping head on the last frame of the loop's pass, played by itself,
// plays on through its own range from there: it was refused as a cue standing at its end.
TEST(AirsReplay, AMemberPausedOnItsLoopsLastFramePlaysOnByItself)
{
    replay("146-181:1|L0o0/174-181:1|L2o5/148-181:0;10:c2.play,42:c2.pause,46:c3.play;60");
}

// A member at rest played while a channel above it plays (its own master, or past a paused
// middle) airs the playing head's frame less the offsets between from the play's first period,
// the members below it with it: ahead of that frame, or with the loop's seam between, it held its
// frame saying play; behind it, it aired its own first frame a period early and caught up some
// frames a period.
TEST(AirsReplay, AMemberPlayedWhileAChannelAboveItPlaysJoinsInStep)
{
    replay("116-121:1|L1o6/110-121:0|L2o6/104-121:0|L2o6/104-121:0;4:play,8:c2.pause,22:c3.pause,28:c2.play;40");
    replay("165-200:0|L1o1/164-200:0|L2o5/159-200:0;13:play,18:c2.pause,28:c3.play;40");
}

// A chain's Play on a head over at its last frame (End Stop) is refused, and the members stay as
// they are: a member over with it was cued a frame back for the play and played on from there.
TEST(AirsReplay, APlayOnAChainOverAtItsEndLeavesEveryMemberAsItIs)
{
    replay("143-151:0,136-151:0,145-151:1|L1o2/127-151:0,146-151:0,116-151:0;14:play,53:play,59:c2.click2;54");
}

// A head's row clicked, every member shows its own row where the head's stands less the offsets.
// The engines' lanes run apart, and now and then (more often on a busy machine) a member loaded
// before its master's engine held the new row: its reader went by the master's previous range and
// End, so it showed the previous loop's in point less the offsets though sought to the new row, or
// went round at the head's first seam to that old in point. Played a few times.
TEST(AirsReplay, EveryMemberGivenItsHeadsRowAirsIt)
{
    for (int i = 0; i < 4; ++i) {
        replay("120-137:1,123-137:1,118-137:0|L1o6/114-137:0,117-137:0,112-137:0|L1o1/119-137:0,122-137:0,117-137:0|"
               "L3o6/113-137:0,116-137:0,111-137:0;11:play,16:click2;24");
        replay("132-153:1,127-153:0,139-153:1|L1o5/127-153:0,122-153:0,134-153:0|L2o3/124-153:0,119-153:0,131-153:0|"
               "L1o6/126-153:0,121-153:0,133-153:0;8:click2,12:c4.pause,17:play;40");
        replay("102-109:1,91-109:0,80-109:1|L1o5/84-109:0,105-109:0,99-109:0|L0o2/91-109:0,104-109:1,102-109:0;"
               "12:click1;15");
    }
}

// A chain paused so that its first held period follows the last frame of its looping head's pass
// holds that frame on the head and the frame less the offset on a member whose own range runs past
// its share of the pass. The member's reader, which had read its own range before it was linked,
// did not go round with the head, so the channel sought it to the loop's in point less the offset
// at the head's seam, told before the Pause was made: the Pause then held that seek's picture.
TEST(AirsReplay, AChainPausedAtItsLoopsSeamHoldsEveryMembersFrame)
{
    replay("184-222:1,217-222:1,201-222:1|L1o5/205-222:0,218-222:0,189-222:0;11:play,50:pause;53");
}

// The out point of a cue whose End is Loop or Next Cue, moved while the cue is loaded, is where
// its pass ends: it went round or handed over at the old one, as the reader had ended the clip
// there or read past the new one. Moved one frame later on a cued cue, the frame added airs;
// moved 15 frames earlier while it plays, or 21 earlier while it stands cued (at 59.94 too), no
// frame past the new out point airs.
TEST(AirsReplay, AnOutPointMovedLaterHandsOverThere)
{
    replay("181-214:2,98-123:1;4:out0=215,23:play;58");
}

TEST(AirsReplay, AnOutPointMovedEarlierEndsThePassThere)
{
    replay("48-85:1,13-35:2;3:play,10:out0=70;60");
    replay("48-85:2,13-35:2;3:play,10:out0=70;60");
    replay("48-85:1,13-35:2;3:out0=64,8:play;50;1");
}

// Moved in a later pass of a loop, read ahead round the old range, the range is where that pass
// ends and where it goes round to (at 59.94 long-GOP too): the frames read again after the one
// on air follow it in the next period, on the file's own timeline.
TEST(AirsReplay, ALaterPassOfALoopGoesByTheMovedRange)
{
    replay("0-30:1;3:play,38:out0=20;90");
    replay("0-30:1;3:play,38:out0=45;90");
    replay("0-30:1;3:play,38:in0=10;90");
    replay("0-30:1;3:play,38:out0=20;90;1");
}

// A range read again on a cue that does not play shows nothing of its own: a stopped cue stays
// black, and a cue cued at its in point and played a period after its out point moved plays on
// from that frame (the re-read showed the frame on air again as a seek's picture).
TEST(AirsReplay, ARangeReadAgainOnACueAtRestShowsNothingOfItsOwn)
{
    replay("123-160:0,36-70:2;33:stop,55:out0=137;58");
    replay("22-56:2,150-155:2;24:out0=68,25:play;27");
}

// The in point of a looping cue moved later while it plays, past the frame on air: the pass plays
// on to its out point and goes round to the new in point (every pass went round to the old one,
// read ahead before the move).
TEST(AirsReplay, ALoopGoesRoundToItsNewInPoint)
{
    replay("0-20:1;3:play,5:in0=10;60");
}

// A cue handed over to while the reader of the cue after it has gone round already: the outgoing
// cue's frames were folded by the incoming loop's pass length, so its last frame was not taken for
// the end of its range, and the incoming cue's first frame, of the same time when it starts where
// the one before ends, was passed over as one more frame due in that period: the loop aired from
// its second frame.
TEST(AirsReplay, AHandOverToALoopThatStartsWhereTheCueBeforeEndsAirsItsFirstFrame)
{
    replay("94-99:2,99-102:1;1:play;14");
    replay("100-120:2,175-214:0,94-99:1,99-102:1;13:end2=2,18:next,35:next;44");
}

// A loop handed over to, its End made Next Cue while its reader was passes ahead: that reader
// began a hand-over at the end of a later pass, which the end of the pass on air took for its own
// and waited for; the loop went round every pass read ahead before it moved on.
TEST(AirsReplay, ALoopWhoseEndBecameNextCueMovesOnAtTheEndOfThePassOnAir)
{
    replay("85-96:2,222-238:1;8:end1=1,21:next,30:next,41:end1=2;62");
}

// Next made while the cue that ended airs its last frames and the cue its End (made Next Cue on
// air) moved on to still loads: the channel counted from the cue loading, aired its in point for a
// period and went on to the cue after it. Made a period earlier or later it was right.
TEST(AirsReplay, NextWhileAnEndMovesOnGoesToTheCueAfterTheOneThatEnded)
{
    replay("109-120:2,48-77:1;10:play,35:end1=2,49:next;58");
    replay("109-120:2,48-77:1;10:play,35:end1=2,50:next;54");
    replay("109-120:2,48-77:1;10:play,35:end1=2,51:next;58");
}

// A movie whose End is Next Cue hands over to a still, which opens as the movie ends: the movie's
// last frame once aired without its sound (the card takes a frame's sound periods after choosing
// it, and the close freed what it had not taken). A loop whose End became Next Cue two frames
// before its last goes round once more and, its reader passes ahead, moves on at 59.94 by opening
// the cue after it: that cue's first frame once aired without its sound, the card putting out
// silence until the opened cue's first frame was chosen.
TEST(AirsReplay, AMoviesLastFrameBeforeAStillSounds)
{
    replay("100-110:2,s0-5:2;5:play;30", true);
    replay("65-70:1,76-82:2;6:next,12:play,16:play,21:play,22:play,25:end0=2;40;1", true);
}

// At 59.94 a list of a five-frame and a three-frame cue that hand over to each other hands over
// every time (the third hand-over once did not come, and the five-frame cue went round to its own
// in point).
TEST(AirsReplay, TheThirdHandOverComesAt5994)
{
    replay("89-93:2,92-94:2;6:play;20;1");
}

// A cue of one frame whose End is Stop is over as its frame airs, whether a loop of it goes round
// to it after its End became Stop or Next moves on to it (its play finds it at its end).
TEST(AirsReplay, ACueOfOneFrameWhoseEndIsStopIsOverAsItAirs)
{
    replay("168-199:0,111-113:1,s0-7:2;17:out1=111,47:next,52:end1=0;60");
    replay("168-199:0,111-113:1,s0-7:2;17:out1=111,47:next,48:next,52:end1=0,72:next;78", true);
}

// A cue of one frame whose End is Next Cue, moved on to by Next, hands over as it starts: the cue
// after it airs in the period after its frame. The play found no frame of it left to take, started
// its clock on the next cue's in point and held the one frame until that clock passed it, three
// periods; with the reader ending the clip before the play, the hand-over was never committed.
TEST(AirsReplay, ACueOfOneFrameWhoseEndIsNextCueHandsOverAsItStarts)
{
    replay("0-36:0,40-40:2,38-42:2;32:next;40");
    replay("0-36:0,40-40:2,38-42:2;32:next;40;1");
}

// A still moved on to by Next, its End made Loop as it airs and over with Stop the period after,
// played in the period after that: the channel reports play in the Play's own period, where the
// rule has it still for that period and playing from the next (a Play a period or two later
// agrees). Which of the two is right is not settled yet.
TEST(AirsReplay, DISABLED_APlayOnAStillJustOverWithItsEndMadeLoop)
{
    replay("21-24:0,s0-3:0;7:next,9:end1=1,11:play;12");
}

// A Play made while a still hands over to the movie after it (opened as the still ends, and
// played by the channel already): the movie's in point airs for one period. The engine took its
// start again from the frame on air, a period on, and held the in point a second period.
TEST(AirsReplay, APlayWhileAStillHandsOverToAMovieLeavesItsStartAlone)
{
    replay("104-141:1,s0-3:2,144-152:2,s0-24:2;44:next,49:play;52");
}

// An End Stop cue's out point moved later while it plays, as its reader waits at the old one: the
// frames added air, one a period. Under load the reader, woken by the edit, now and then read on
// before the edit looked at what it had read, and the frame after the old last one never aired.
// Played twice.
TEST(AirsReplay, AnOutPointMovedLaterAsTheReaderWaitsThereAirsTheFramesAdded)
{
    for (int i = 0; i < 2; ++i)
        replay("116-154:0,s0-30:0,113-116:0,16-32:0;7:out2=142,9:play,30:play,32:out0=159;49");
}

// A chain's Play on its head while the head plays (a loop) and a middle rests, paused: the middle
// and the last below it join the head in step. The Play was taken for a second one and did
// nothing: they held their frames, saying still.
TEST(AirsReplay, AChainsPlayOnItsPlayingHeadPlaysAPausedMiddle)
{
    replay("117-120:1|L1o2/113-120:0|L2o1/93-120:0;28:play,39:c2.pause,65:play;72");
}

// A chain paused after its middle was paused apart, in step with the head, then played from the
// head: the middle and the last below it air their frame after the held one a period before the
// head airs its own, then hold it, where every member goes on in step with the head.
TEST(AirsReplay, DISABLED_AChainPausedAfterItsMiddlePlaysOnInStep)
{
    replay("117-120:1|L1o2/113-120:0|L2o1/93-120:0;28:play,39:c2.pause,59:pause,65:play;72");
}

// A resting master linked to a playing channel while its own member plays by itself: the member
// follows its master, now playing with its new head, at the offset from then on. It held its
// frame, saying play, until the followed frame came up to it.
TEST(AirsReplay, AMasterLinkedToAPlayingChannelLeavesNoMemberFrozen)
{
    replay("142-148:0|L1o2/128-148:0|L0o3/109-148:0;4:c3.play,23:c2.play,29:link3;32");
}
