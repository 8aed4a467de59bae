// The boundary's transitions alone: the one commit each boundary makes, by whichever side gets
// there first, and the End that the boundary then goes by whatever is changed after it.

#include "engine/decoder/ssCueBoundary.h"

#include <gtest/gtest.h>

namespace {
constexpr int32_t kStop = 0;
constexpr int32_t kLoop = 1;
constexpr int32_t kNext = 2;

// A boundary whose reader has reached the out point with a cue prepared.
void reachEnding(ssCueBoundary& boundary)
{
    EXPECT_TRUE(boundary.stopsAtOutPoint(true, false));
    boundary.reachOutPoint(true);
    EXPECT_EQ(boundary.stage(), ssCueBoundary::Stage::Ending);
}
} // namespace

TEST(CueBoundaryCommit, TheSwapCommitsAndAChangeAfterItCountsAtTheNextBoundary)
{
    // Handed over: the presenting side finds the swap, and no End of the cue before counts.
    ssCueBoundary handed;
    reachEnding(handed);
    EXPECT_TRUE(handed.commitAtSwap(kNext, true));
    EXPECT_TRUE(handed.swapped());
    EXPECT_FALSE(handed.noHandOverToCome(kStop, false));

    // An end committed at the swap: the last frame goes by it though the End became the next
    // cue again, and a reader waiting there begins no hand-over.
    ssCueBoundary ended;
    reachEnding(ended);
    EXPECT_FALSE(ended.commitAtSwap(kStop, true));
    EXPECT_EQ(ended.pass(), ssCueBoundary::Pass::Waiting);
    EXPECT_EQ(ended.whileWaiting(kNext, true), ssCueBoundary::Wait::Stay);
    EXPECT_EQ(ended.passBoundary(kNext), kStop);

    // A loop committed at the swap goes round even if the End is made Stop before the reader
    // gets to wrap, and the last frame goes by it; the next pass is looked at afresh.
    ssCueBoundary looped;
    reachEnding(looped);
    EXPECT_FALSE(looped.commitAtSwap(kLoop, false));
    EXPECT_EQ(looped.whileWaiting(kStop, false), ssCueBoundary::Wait::Loop);
    looped.wrapped();
    EXPECT_EQ(looped.passBoundary(kStop), kLoop);
    EXPECT_EQ(looped.passBoundary(kStop), kStop);
}

TEST(CueBoundaryCommit, ALastFrameOnAirBeforeTheSwapPassesTheBoundaryAndTheSwapSwapsInNothing)
{
    // The prepared cue dropped while the decoders still finish the clip.
    ssCueBoundary dropped;
    reachEnding(dropped);
    EXPECT_TRUE(dropped.noHandOverToCome(kNext, false));
    EXPECT_EQ(dropped.passBoundary(kNext), kNext);
    EXPECT_FALSE(dropped.commitAtSwap(kNext, true)); // prepared again meanwhile: too late
    EXPECT_FALSE(dropped.swapped());
    EXPECT_EQ(dropped.whileWaiting(kNext, true), ssCueBoundary::Wait::Stay);

    // Still prepared and the End still the next cue: the hand-over is awaited.
    ssCueBoundary awaited;
    reachEnding(awaited);
    EXPECT_FALSE(awaited.noHandOverToCome(kNext, true));
    EXPECT_TRUE(awaited.commitAtSwap(kNext, true));

    // Made a loop: the reader, still at the out point, owes the wrap whatever the End becomes.
    ssCueBoundary looped;
    reachEnding(looped);
    EXPECT_TRUE(looped.noHandOverToCome(kLoop, true));
    EXPECT_EQ(looped.passBoundary(kLoop), kLoop);
    EXPECT_FALSE(looped.commitAtSwap(kStop, true));
    EXPECT_EQ(looped.whileWaiting(kStop, false), ssCueBoundary::Wait::Loop);

    // A new timeline (a seek) forgets it all.
    looped.startPass();
    EXPECT_EQ(looped.whileWaiting(kStop, false), ssCueBoundary::Wait::Stay);
    EXPECT_EQ(looped.stage(), ssCueBoundary::Stage::None);
}
