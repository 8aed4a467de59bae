// The boundary's transitions alone: one commit each boundary makes, what the reader does at the
// out point before and after it, and what a play at the range's end does.

#include "engine/decoder/ssCueBoundary.h"

#include <gtest/gtest.h>

namespace {
constexpr int32_t kStop = 0;
constexpr int32_t kLoop = 1;
constexpr int32_t kNext = 2;
using Outcome = ssCueBoundary::Outcome;
using Wait = ssCueBoundary::Wait;
using Swap = ssCueBoundary::Swap;
using AtPlay = ssCueBoundary::AtPlay;

// A boundary whose reader has reached the out point of the first pass with a cue prepared.
void reachEnding(ssCueBoundary& boundary)
{
    EXPECT_TRUE(boundary.stopsAtOutPoint(false));
    boundary.reachOutPoint(kNext, true, 0.0);
    EXPECT_EQ(boundary.stage(), ssCueBoundary::Stage::Ending);
}
} // namespace

TEST(CueBoundaryCommit, TheSwapWaitsForTheCommitAndAChangeAfterItCountsAtTheNextBoundary)
{
    // The decoders finished the clip before the commit point: no swap yet, whatever is prepared.
    ssCueBoundary handed;
    reachEnding(handed);
    EXPECT_EQ(handed.atSwap(0.0), Swap::NotYet);
    EXPECT_EQ(handed.commit(kNext, true, true, 0.0), Outcome::HandOver);
    // The End made Stop after the commit: the hand-over goes on, and the last frame awaits it.
    EXPECT_EQ(handed.commit(kStop, false, true, 0.0), Outcome::HandOver);
    EXPECT_EQ(handed.atSwap(0.0), Swap::SwapIn);
    EXPECT_TRUE(handed.swapped());
    EXPECT_EQ(handed.outcome(), Outcome::Open) << "the swapped-in cue commits its own boundary";

    // Made Stop before the commit: the cue ends, and a hand-over asked for after it is too late.
    ssCueBoundary ended;
    reachEnding(ended);
    EXPECT_EQ(ended.commit(kStop, true, true, 0.0), Outcome::End);
    EXPECT_EQ(ended.atSwap(0.0), Swap::NoneSwappedIn);
    EXPECT_EQ(ended.pass(), ssCueBoundary::Pass::Waiting);
    EXPECT_EQ(ended.whileWaiting(kNext, true, 0.0), Wait::Stay);
    int32_t behaviour = -1;
    EXPECT_EQ(ended.passBoundary(&behaviour), Outcome::End);
    EXPECT_EQ(behaviour, kStop);

    // A loop committed goes round at the out point even if the End is made Stop before the reader
    // gets there; the next pass commits afresh.
    ssCueBoundary looped;
    reachEnding(looped);
    EXPECT_EQ(looped.commit(kLoop, false, true, 0.0), Outcome::Loop);
    EXPECT_EQ(looped.atSwap(0.0), Swap::NoneSwappedIn);
    EXPECT_EQ(looped.whileWaiting(kStop, false, 0.0), Wait::Loop);
    EXPECT_TRUE(looped.goesRound(kStop, 0.0));
    EXPECT_EQ(looped.passBoundary(&behaviour), Outcome::Loop);
    EXPECT_EQ(behaviour, kLoop);
    // The reader went round (the pass it reads has moved on by one pass): the End now decides,
    // and that pass commits afresh.
    EXPECT_FALSE(looped.goesRound(kStop, 4.0));
    EXPECT_EQ(looped.whileWaiting(kStop, false, 4.0), Wait::Stay);
    EXPECT_EQ(looped.outcomeFor(4.0), Outcome::Open);
    EXPECT_EQ(looped.commit(kStop, false, true, 4.0), Outcome::End);
}

TEST(CueBoundaryCommit, ACueThatDoesNotGoRoundWaitsAtItsOutPointForWhatTheEndBecomes)
{
    // End Stop: the reader stops at the out point; made Loop before the commit it goes round at
    // once, made the next cue with one prepared it ends the clip for the swap.
    ssCueBoundary stop;
    EXPECT_FALSE(stop.goesRound(kStop, 0.0));
    EXPECT_TRUE(stop.stopsAtOutPoint(false));
    stop.reachOutPoint(kStop, false, 0.0);
    EXPECT_EQ(stop.pass(), ssCueBoundary::Pass::Waiting);
    EXPECT_EQ(stop.whileWaiting(kStop, true, 0.0), Wait::Stay);
    EXPECT_EQ(stop.whileWaiting(kLoop, false, 0.0), Wait::Loop);
    EXPECT_EQ(stop.whileWaiting(kNext, true, 0.0), Wait::HandOver);
    EXPECT_EQ(stop.whileWaiting(kNext, false, 0.0), Wait::Stay);

    // The next cue prepared but the reader read past the out point: no hand-over, the channel
    // moves on.
    ssCueBoundary past;
    EXPECT_FALSE(past.stopsAtOutPoint(true));
    EXPECT_EQ(past.pass(), ssCueBoundary::Pass::ReadsOn);
    EXPECT_EQ(past.commit(kNext, true, false, 0.0), Outcome::End);
    int32_t behaviour = -1;
    EXPECT_EQ(past.passBoundary(&behaviour), Outcome::End);
    EXPECT_EQ(behaviour, kNext);

    // A new timeline (a seek) forgets the commit.
    past.startPass();
    EXPECT_EQ(past.outcome(), Outcome::Open);
    EXPECT_EQ(past.stage(), ssCueBoundary::Stage::None);
}

TEST(CueBoundaryCommit, AReaderPassesAheadHandsOverFromItsOwnPassNotFromTheOneOnAir)
{
    // A loop whose End became the next cue while its reader was two passes ahead: the reader ends
    // that pass's clip for the hand-over, while the pass on air, which the reader can no longer
    // stop at, ends and the channel moves on; a play on its last frame runs that end again.
    ssCueBoundary ahead;
    ahead.reachOutPoint(kNext, true, 8.0);
    EXPECT_EQ(ahead.stage(), ssCueBoundary::Stage::Ending);
    EXPECT_TRUE(ahead.handsOverFrom(8.0));
    EXPECT_FALSE(ahead.handsOverFrom(0.0));
    EXPECT_EQ(ahead.commit(kNext, true, false, 0.0), Outcome::End);
    EXPECT_FALSE(ahead.handsOverFrom(0.0));
    int32_t behaviour = -1;
    EXPECT_EQ(ahead.passBoundary(&behaviour), Outcome::End);
    EXPECT_EQ(behaviour, kNext);
    EXPECT_EQ(ahead.atPlay(kNext, true, false, false, 0.0), AtPlay::EndAgain);

    // A pass committed to the hand-over hands over at its own last frame.
    ssCueBoundary handed;
    reachEnding(handed);
    EXPECT_EQ(handed.commit(kNext, true, true, 0.0), Outcome::HandOver);
    EXPECT_TRUE(handed.handsOverFrom(0.0));
}

TEST(CueBoundaryPlay, APlayAtTheRangesEndGoesByTheEndAsItIsNow)
{
    int32_t behaviour = -1;
    // Ended with Stop, then made the next cue with one prepared and the reader at the out point:
    // the play goes on, and the next choice commits the hand-over.
    ssCueBoundary next;
    next.reachOutPoint(kStop, false, 0.0);
    next.commit(kStop, false, true, 0.0);
    next.passBoundary(&behaviour);
    EXPECT_EQ(next.atPlay(kNext, true, true, false, 0.0), AtPlay::PlayOn);
    EXPECT_EQ(next.commit(kNext, true, true, 0.0), Outcome::HandOver);
    EXPECT_EQ(next.whileWaiting(kStop, false, 0.0), Wait::HandOver);

    // Nothing prepared, or Stop: the end of range again, by the End now.
    EXPECT_EQ(next.atPlay(kStop, true, true, false, 0.0), AtPlay::PlayOn) << "a hand-over committed goes on";
    ssCueBoundary stop;
    stop.commit(kStop, false, true, 0.0);
    stop.passBoundary(&behaviour);
    EXPECT_EQ(stop.atPlay(kNext, false, true, false, 0.0), AtPlay::EndAgain);
    EXPECT_EQ(stop.commit(kNext, false, true, 0.0), Outcome::End);
    EXPECT_EQ(stop.passBoundary(&behaviour), Outcome::End);
    EXPECT_EQ(behaviour, kNext);

    // Made Loop: it goes round from the frame on air, the reader at the out point owing the wrap;
    // a reader that read past the out point is sought back to the in point instead.
    ssCueBoundary loop;
    loop.reachOutPoint(kStop, false, 0.0);
    loop.commit(kStop, false, true, 0.0);
    loop.passBoundary(&behaviour);
    EXPECT_EQ(loop.atPlay(kLoop, false, true, false, 0.0), AtPlay::GoRound);
    EXPECT_EQ(loop.whileWaiting(kStop, false, 0.0), Wait::Loop);
    ssCueBoundary readPast;
    readPast.commit(kStop, false, false, 0.0);
    EXPECT_EQ(readPast.atPlay(kLoop, false, false, true, 0.0), AtPlay::FromInPoint);

    // A hand-over under way (paused on the last frame while the reader swaps): the play goes on.
    ssCueBoundary underWay;
    reachEnding(underWay);
    EXPECT_EQ(underWay.atPlay(kNext, true, true, false, 0.0), AtPlay::PlayOn);

    // Paused on the last frame of a pass committed to a loop, the End made Stop or Next Cue since:
    // the in point has not aired, so the committed loop goes round; the next pass goes by the End.
    for (const int32_t made : {kStop, kNext}) {
        ssCueBoundary looped;
        looped.commit(kLoop, false, false, 0.0);
        looped.passBoundary(&behaviour);
        EXPECT_EQ(looped.atPlay(made, true, false, false, 0.0), AtPlay::GoRound) << made;
        EXPECT_EQ(looped.commit(made, false, true, 0.16), Outcome::End) << made;
    }
}

// What a play would find is asked before the play is made (a chain leaves its members as they
// are when its head's play will be refused): asking answers as the play will and changes nothing.
TEST(CueBoundaryPlay, AskingWhatAPlayWouldFindChangesNothing)
{
    int32_t behaviour = -1;
    ssCueBoundary ended;
    ended.commit(kStop, false, true, 0.0);
    ended.passBoundary(&behaviour);
    EXPECT_EQ(ended.playWouldFind(kStop, false, true, false, 0.0), AtPlay::EndAgain);
    EXPECT_EQ(ended.playWouldFind(kNext, true, true, false, 0.0), AtPlay::PlayOn);
    EXPECT_EQ(ended.outcome(), Outcome::End) << "the end it aired still stands";
    EXPECT_EQ(ended.atPlay(kStop, false, true, false, 0.0), AtPlay::EndAgain);

    // A loop committed for the pass on air, its End made Stop since: it would go round, and the
    // commit is still there for the play itself.
    ssCueBoundary looped;
    looped.commit(kLoop, false, false, 0.0);
    EXPECT_EQ(looped.playWouldFind(kStop, false, true, false, 0.0), AtPlay::GoRound);
    EXPECT_EQ(looped.playWouldFind(kStop, false, true, true, 0.0), AtPlay::FromInPoint);
    EXPECT_EQ(looped.atPlay(kStop, false, true, false, 0.0), AtPlay::GoRound);

    ssCueBoundary underWay;
    reachEnding(underWay);
    EXPECT_EQ(underWay.playWouldFind(kStop, false, true, false, 0.0), AtPlay::PlayOn);
    EXPECT_EQ(underWay.stage(), ssCueBoundary::Stage::Ending);
}
