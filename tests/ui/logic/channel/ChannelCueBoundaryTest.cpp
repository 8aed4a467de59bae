// The channel at a cue boundary follows what the engine reports it committed there: the cue on
// air (one it prepared, even if replaced, cleared or deleted since), the End that ran, and from
// then on the End and the next cue of the cue on air, whatever the channel had asked in between.

#include "tests/ui/logic/channel/ChannelRig.h"

#include "app/moviecontroller/KLVMovieController.h"
#include "ui/logic/channel/KLVChannelLoadedCue.h"
#include "ui/logic/channel/KLVChannelTransport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

ssCueCommit commit(int32_t kind, uint64_t cue, int32_t behaviour)
{
    ssCueCommit c;
    c.kind = kind;
    c.cue = cue;
    c.behaviour = behaviour;
    return c;
}

// One unlinked channel on a screen playing a (End Next Cue) with b and c after it.
struct BoundaryRig : ChannelRig {
    KLVChannelController* one = nullptr;
    std::shared_ptr<KLVPlaylistNode> a, b, c;

    explicit BoundaryRig(long bBehaviour = 0)
    {
        addOutput("DVI (1)", {"1920x1080"});
        one = &add(1);
        one->setupInitialUI();
        a = cue(QStringLiteral("a"), 2);
        b = cue(QStringLiteral("b"), bBehaviour);
        c = cue(QStringLiteral("c"), 0);
        one->channel()->setPlaylistItems({a, b, c});
        one->transport().loadNode(a, false);
        one->movie().play();
    }
    FakePlaybackEngine& e() { return engine(1); }
    std::string path(const std::shared_ptr<KLVPlaylistNode>& node) const
    {
        return node->plnSourcePath().value().toStdString();
    }
    // The last prepare or clear the channel sent.
    std::string prepared()
    {
        for (auto it = e().calls.rbegin(); it != e().calls.rend(); ++it)
            if (it->rfind("PrepareNext", 0) == 0 || *it == "ClearNext")
                return *it;
        return std::string();
    }
};

} // namespace

TEST(ChannelCueBoundary, TheCueTheEngineCommittedToIsShownOnAirWhateverWasPreparedSince)
{
    // b's row is deleted or moved before or after the engine committed to it: the channel shows
    // the cue the report names, playing, and takes the next cue after that one.
    for (bool committedFirst : {true, false}) {
        for (bool moved : {false, true}) {
            SCOPED_TRACE(std::string(committedFirst ? "after" : "before") + " the commit, " +
                         (moved ? "moved" : "deleted"));
            BoundaryRig rig(2);
            const uint64_t bCue = rig.e().preparedCue;
            ASSERT_NE(bCue, 0u);
            ASSERT_EQ(rig.prepared(), "PrepareNext " + rig.path(rig.b) + " 0.000 0.000 2");
            if (moved)
                rig.one->channel()->setPlaylistItems({rig.a, rig.c, rig.b});
            else
                rig.one->channel()->setPlaylistItems({rig.a, rig.c});
            // The channel now prepares c in b's place.
            ASSERT_EQ(rig.prepared(), "PrepareNext " + rig.path(rig.c) + " 0.000 0.000 0");
            const uint64_t cCue = rig.e().preparedCue;
            ASSERT_NE(cCue, bCue);
            const int opens = rig.e().count("Open");

            rig.one->boundaryCommitted(commit(ssCueCommit::kHandOver, committedFirst ? bCue : cCue, committedFirst ? 2 : 0));
            const auto onAir = committedFirst ? rig.b : rig.c;
            EXPECT_EQ(rig.one->currentPlaylistNode(), onAir);
            EXPECT_TRUE(rig.one->isPlaying());
            EXPECT_EQ(rig.e().count("Open"), opens);
            EXPECT_EQ(rig.one->transport().onAirCue(), committedFirst ? bCue : cCue);
            if (!committedFirst) {
                EXPECT_EQ(rig.one->selectedIndex(), 1);
                continue;
            }
            // b (End Next Cue) is on air: a moved b keeps its row and is followed by the cue after
            // it (a, wrapping); a deleted b plays out and is followed by what followed it (c).
            EXPECT_EQ(rig.one->transport().loadedCue().removed(), !moved);
            if (moved) {
                EXPECT_EQ(rig.one->selectedIndex(), 2);
            }
            EXPECT_EQ(rig.prepared(), "PrepareNext " + rig.path(moved ? rig.a : rig.c) + " 0.000 0.000 " +
                                          (moved ? "2" : "0"));
        }
    }
}

TEST(ChannelCueBoundary, AnEndChangedAfterTheCommitLeavesTheCueAfterItPlayingWithItsOwnEnd)
{
    // a's End made Stop or Loop after the engine committed to b: b airs, the channel says it
    // plays, and what runs at b's end is b's End as the engine reports it.
    for (long changedTo : {0L, 1L}) {
        SCOPED_TRACE(changedTo == 0 ? "stop" : "loop");
        BoundaryRig rig(0);
        const uint64_t bCue = rig.e().preparedCue;
        rig.a->setPlaybackBehavior(changedTo);
        // The change is sent for a, by a's number: an engine already on b refuses it.
        EXPECT_EQ(rig.e().behaviourCue, 0u);
        EXPECT_EQ(rig.e().behaviour, int32_t(changedTo));

        rig.one->boundaryCommitted(commit(ssCueCommit::kHandOver, bCue, 0));
        EXPECT_EQ(rig.one->currentPlaylistNode(), rig.b);
        EXPECT_EQ(rig.one->selectedIndex(), 1);
        EXPECT_TRUE(rig.one->isPlaying());
        // An End set now is b's.
        rig.b->setPlaybackBehavior(0);
        EXPECT_EQ(rig.e().behaviourCue, bCue);

        rig.e().playing = false;
        rig.one->boundaryCommitted(commit(ssCueCommit::kEnd, bCue, 0));
        EXPECT_FALSE(rig.one->isPlaying());
        EXPECT_EQ(rig.one->currentPlaylistNode(), rig.b);
    }
}

TEST(ChannelCueBoundary, AnEndChangedOnTheLoadedOrTheNextCueReachesTheEngineAtOnce)
{
    // Not at the next look at the list: the engine may commit the boundary before it.
    BoundaryRig rig(0);
    const uint64_t bCue = rig.e().preparedCue;
    ASSERT_NE(bCue, 0u);
    const int prepares = rig.e().count("PrepareNext");

    // The prepared cue's End goes to that cue by its number; it is not prepared again.
    rig.b->setPlaybackBehavior(1);
    EXPECT_EQ(rig.e().behaviourCue, bCue);
    EXPECT_EQ(rig.e().behaviour, 1);
    EXPECT_EQ(rig.e().count("PrepareNext"), prepares);

    // The loaded cue made Stop: nothing follows it; made Next Cue again: b is prepared, its End
    // the one its row has now.
    rig.a->setPlaybackBehavior(0);
    EXPECT_EQ(rig.prepared(), "ClearNext");
    rig.a->setPlaybackBehavior(2);
    EXPECT_EQ(rig.prepared(), "PrepareNext " + rig.path(rig.b) + " 0.000 0.000 1");
    EXPECT_NE(rig.e().preparedCue, bCue);
}

TEST(ChannelCueBoundary, AHandOverToldAsItCommitsHasTheCueAfterTheCommittedOnePrepared)
{
    // a hands over to b, b to c, c to a (all End Next Cue). A short cue commits its own boundary as
    // it starts, so the cue after it is prepared when the commit is told, before the cue airs.
    BoundaryRig rig(2);
    rig.c->setPlaybackBehavior(2);
    const uint64_t bCue = rig.e().preparedCue;
    rig.one->boundaryCommitted(commit(ssCueCommit::kCommitted, bCue, 0));
    EXPECT_EQ(rig.prepared(), "PrepareNext " + rig.path(rig.c) + " 0.000 0.000 2");
    const uint64_t cCue = rig.e().preparedCue;
    EXPECT_NE(cCue, bCue);
    EXPECT_EQ(rig.one->currentPlaylistNode(), rig.a) << "b is not on air yet";

    // b's End now goes to b by its number, and what follows b goes by it.
    rig.b->setPlaybackBehavior(0);
    EXPECT_EQ(rig.e().behaviourCue, bCue);
    EXPECT_EQ(rig.e().behaviour, 0);
    EXPECT_EQ(rig.prepared(), "ClearNext");
    rig.b->setPlaybackBehavior(2);
    EXPECT_EQ(rig.prepared(), "PrepareNext " + rig.path(rig.c) + " 0.000 0.000 2");
    const uint64_t cAgain = rig.e().preparedCue;

    // c committed as it starts, told before b's report: a is prepared to follow c, and neither
    // report prepares anything again.
    rig.one->boundaryCommitted(commit(ssCueCommit::kCommitted, cAgain, 0));
    EXPECT_EQ(rig.prepared(), "PrepareNext " + rig.path(rig.a) + " 0.000 0.000 2");
    const int prepares = rig.e().count("PrepareNext");
    const uint64_t aCue = rig.e().preparedCue;
    rig.one->boundaryCommitted(commit(ssCueCommit::kHandOver, bCue, 2));
    EXPECT_EQ(rig.one->currentPlaylistNode(), rig.b);
    rig.one->boundaryCommitted(commit(ssCueCommit::kHandOver, cAgain, 2));
    EXPECT_EQ(rig.one->currentPlaylistNode(), rig.c);
    EXPECT_EQ(rig.one->transport().onAirCue(), cAgain);
    EXPECT_EQ(rig.e().count("PrepareNext"), prepares);
    EXPECT_EQ(rig.e().preparedCue, aCue);
}

TEST(ChannelCueBoundary, TheEndThatRunsIsTheOneTheEngineWentBy)
{
    // The cue says Stop, the engine committed a loop before the change: it goes round, and the
    // channel says it plays. At the next boundary the engine ends it: the channel stops.
    {
        ChannelRig rig;
        rig.addOutput("DVI (1)", {"1920x1080"});
        KLVChannelController& one = rig.add(1);
        one.setupInitialUI();
        auto a = rig.cue(QStringLiteral("a"), 1);
        one.channel()->setPlaylistItems({a});
        one.transport().loadNode(a, false);
        one.movie().play();
        a->setPlaybackBehavior(0);
        one.boundaryCommitted(commit(ssCueCommit::kLoop, 0, 1));
        EXPECT_TRUE(one.isPlaying());
        one.boundaryCommitted(commit(ssCueCommit::kEnd, 0, 0));
        EXPECT_FALSE(one.isPlaying());
    }
    // The cue says Next, the engine committed an end before the change: the channel stops and
    // loads nothing.
    {
        BoundaryRig rig(0);
        rig.a->setPlaybackBehavior(0);
        rig.a->setPlaybackBehavior(2);
        const int opens = rig.e().count("Open");
        rig.e().playing = false;
        rig.one->boundaryCommitted(commit(ssCueCommit::kEnd, 0, 0));
        EXPECT_FALSE(rig.one->isPlaying());
        EXPECT_EQ(rig.one->currentPlaylistNode(), rig.a);
        EXPECT_EQ(rig.e().count("Open"), opens);
    }
    // The hand-over's notice and b's end arrive as one (the later report stands for both): the
    // channel shows b and stops with it.
    {
        BoundaryRig rig(0);
        const uint64_t bCue = rig.e().preparedCue;
        rig.e().playing = false;
        rig.one->boundaryCommitted(commit(ssCueCommit::kEnd, bCue, 0));
        EXPECT_EQ(rig.one->currentPlaylistNode(), rig.b);
        EXPECT_FALSE(rig.one->isPlaying());
    }
}
