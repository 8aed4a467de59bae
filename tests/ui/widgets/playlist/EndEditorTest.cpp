// The End editor of a row: what it takes goes to the cue it was opened on, whatever the channel
// selects meanwhile (the next cue coming on air selects its row).
#include "tests/ui/logic/playlist/ChannelFixture.h"

#include "app/moviecontroller/KLVMovieController.h"
#include "engine/decoder/ssCueBoundary.h"
#include "ui/logic/channel/KLVChannelTransport.h"
#include "ui/logic/playlist/KLVPlaylistTableModel.h"
#include "ui/widgets/playlist/KLVPlaylistPanel.h"
#include "ui/widgets/playlist/KLVPlaylistTableView.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::FakePlaybackEngine;

namespace {

struct OnAirRows {
    ChannelFixture f;
    KLVChannelController& c = f.channel(1);
    std::shared_ptr<KLVPlaylistNode> a = f.cue("a");
    std::shared_ptr<KLVPlaylistNode> b = f.cue("b");
    KLVPlaylistPanel panel{c};
    KLVPlaylistTableView* view = panel.table();

    OnAirRows()
    {
        a->setPlaybackBehavior(2);
        b->setPlaybackBehavior(0);
        f.fill(c, {a, b});
        panel.resize(600, 300);
        panel.show();
    }
    FakePlaybackEngine& engine() { return static_cast<FakePlaybackEngine&>(*c.movie().movie()); }
    QComboBox* editor() const { return view->findChild<QComboBox*>(); }
    // A cued and playing, its End editor opened the operator's way: a click on the End cell of
    // its selected row.
    QComboBox* playAAndOpenItsEndEditor()
    {
        c.transport().loadNode(a, false);
        c.table().selectRows({0});
        const QRect cell = view->visualRect(view->model()->index(0, KLVPlaylistTableModel::BehaviorColumn));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        // The view opens it once a double click can no longer come.
        QComboBox* combo = nullptr;
        if (!QTest::qWaitFor([&] { return (combo = editor()) != nullptr && combo->isVisible(); }))
            return nullptr;
        c.movie().play();
        return combo;
    }
    // The engine reports it went on into B: the channel selects B's row.
    void bComesOnAir()
    {
        ssCueCommit handOver;
        handOver.kind = ssCueCommit::kHandOver;
        handOver.cue = engine().preparedCue;
        handOver.behaviour = 0;
        c.boundaryCommitted(handOver);
    }
};

} // namespace

TEST(EndEditor, ItsChoiceGoesToTheRowItWasOpenedOnWhenTheNextCueComesOnAirAndIsSelected)
{
    // Left open with a choice not yet taken: B's row selected by the hand-over closes it, and the
    // choice is A's; B keeps its own End.
    {
        OnAirRows rows;
        QComboBox* combo = rows.playAAndOpenItsEndEditor();
        ASSERT_TRUE(combo);
        combo->setCurrentIndex(1);
        const size_t before = rows.engine().calls.size();
        rows.bComesOnAir();
        ASSERT_EQ(rows.c.currentPlaylistNode(), rows.b);
        // A is off air: its End is not the engine's business any more, and B's stays Stop (it
        // was sent, tagged with B's number, as B went on into the first row).
        for (size_t i = before; i < rows.engine().calls.size(); ++i)
            EXPECT_NE(rows.engine().calls[i].rfind("SetPlaybackBehavior", 0), 0u) << rows.engine().calls[i];
        EXPECT_EQ(rows.view->currentIndex().row(), 1);
        EXPECT_EQ(rows.a->playbackBehavior(), 1);
        EXPECT_EQ(rows.b->playbackBehavior(), 0);
        // Nothing is left open to take a later key for B's row.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rows.editor(); }));
        QTest::keyClick(rows.view, Qt::Key_Home);
        EXPECT_EQ(rows.b->playbackBehavior(), 0);
    }
    // A key in the open editor takes its choice at once, for A, and closes it; B coming on air
    // after it changes no End.
    {
        OnAirRows rows;
        QComboBox* combo = rows.playAAndOpenItsEndEditor();
        ASSERT_TRUE(combo);
        QTest::keyClick(combo, Qt::Key_Home);
        EXPECT_EQ(rows.a->playbackBehavior(), 0);
        EXPECT_EQ(rows.engine().behaviour, 0);
        rows.bComesOnAir();
        EXPECT_EQ(rows.a->playbackBehavior(), 0);
        EXPECT_EQ(rows.b->playbackBehavior(), 0);
    }
}
