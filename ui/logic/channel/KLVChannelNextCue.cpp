#include "ui/logic/channel/KLVChannelNextCue.h"

#include "app/document/KLVPlaylistNode.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "app/moviecontroller/KLVPlaybackEngine.h"
#include "app/ports/KLVTimerSource.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelControllerDelegate.h"
#include "ui/logic/channel/KLVChannelLoadedCue.h"
#include "ui/logic/channel/KLVChannelTransport.h"

#include "engine/decoder/ssCueBoundary.h"

#include <algorithm>
#include <utility>

namespace {
// How often a prepared choice is checked against the playlist: an edit made in the last moments
// of a cue may come too late for the cue after it, as a hand on a console would.
constexpr int kWatchIntervalMs = 250;
constexpr int64_t kBehaviourNextCue = 2;
// Preparations remembered: a replacement follows an earlier one by at least a main-thread turn,
// and the engine commits to the one it holds as its reader reaches the out point.
constexpr size_t kHandedKept = 8;
} // namespace

bool KLVChannelNextCue::playable(const NodePtr& node)
{
    return node && !node->isStub() && node->sourceIsPlayableFile();
}

bool KLVChannelNextCue::Choice::operator==(const Choice& other) const
{
    return node == other.node && path == other.path && in == other.in && out == other.out &&
           behaviour == other.behaviour;
}

KLVChannelNextCue::KLVChannelNextCue(KLVChannelController& channel) : channel_(channel) {}
KLVChannelNextCue::~KLVChannelNextCue() = default;

long KLVChannelNextCue::followingIndex(const std::vector<NodePtr>& items, long start)
{
    const long count = long(items.size());
    start = start >= 0 && start < count ? start : 0;
    for (long k = 0; k < count; ++k)
        if (playable(items[size_t((start + k) % count)]))
            return (start + k) % count;
    return -1;
}

KLVChannelNextCue::Choice KLVChannelNextCue::wanted() const
{
    Choice choice;
    // The cue after the one whose boundary comes next: the loaded cue's, or once that boundary has
    // committed to a hand-over, the committed cue's.
    const NodePtr current = committed_.cue ? committed_.node : channel_.currentPlaylistNode();
    if (!channel_.movieController_ || !channel_.channel() || !current || channel_.isMaster() ||
        channel_.linkedController() || current->playbackBehavior() != kBehaviourNextCue)
        return choice;
    const auto items = channel_.channel()->playlistItems();
    const long start = committed_.cue ? KLVChannelLoadedCue::startAfter(items, committed_.node, committed_.after)
                                      : channel_.transport().loadedCue().followingStart(items);
    const long next = followingIndex(items, start);
    if (next < 0)
        return choice;
    choice.node = items[size_t(next)];
    choice.path = choice.node->plnSourcePath().value_or(QString()).toStdString();
    choice.in = choice.node->inPoint();
    choice.out = choice.node->outPoint();
    choice.behaviour = int32_t(choice.node->playbackBehavior());
    choice.after.assign(items.begin() + next + 1, items.end());
    return choice;
}

void KLVChannelNextCue::loaded()
{
    prepared(Choice());
    handed_.clear();
    committed_ = Handed();
    committedEnd_.reset();
    onAir_ = 0;
    refresh();
}

void KLVChannelNextCue::refresh()
{
    KLVPlaybackEngine* engine = channel_.movieController_ ? channel_.movie().movie() : nullptr;
    const Choice choice = engine ? wanted() : Choice();
    // Stale or not, the engine is given the choice at most once per look.
    const bool stale = std::exchange(stale_, false);
    if ((!(choice == prepared_) || stale) && engine && (stale || !changeEndOnly(choice, *engine))) {
        if (choice.node) {
            const uint64_t cue = ++lastCue_;
            engine->PrepareNext(choice.path, choice.in, choice.out, choice.behaviour, cue);
            handed_.push_back(Handed{cue, choice.node, choice.after});
            if (handed_.size() > kHandedKept)
                handed_.pop_front();
        } else
            engine->ClearNext();
    }
    prepared(choice);
    if (!choice.node)
        watch_.reset();
    else if (!watch_)
        watch_ = channel_.delegate().timers().schedule(kWatchIntervalMs, true, [this] { refresh(); });
}

bool KLVChannelNextCue::changeEndOnly(const Choice& choice, KLVPlaybackEngine& engine)
{
    // Only the End of the cue handed last changed: the engine changes it where that cue is, the
    // prepared one or the one a boundary has committed to already (a new preparation would then
    // be for the boundary after it).
    const bool endOnly = choice.node && choice.node == prepared_.node && choice.path == prepared_.path &&
                         choice.in == prepared_.in && choice.out == prepared_.out && !handed_.empty();
    return endOnly && engine.SetCueBehavior(choice.behaviour, handed_.back().cue) == 0;
}

void KLVChannelNextCue::prepared(Choice choice)
{
    // The engine's commit goes by the End it holds: one changed on the row should not wait for the
    // next look, which may come after the boundary has committed.
    if (choice.node != prepared_.node) {
        preparedEnd_.reset();
        if (choice.node)
            preparedEnd_ = choice.node->observers().subscribe([this](const QString& key, bool before) {
                if (!before && key == QLatin1String("playbackBehavior"))
                    refresh();
            });
    }
    prepared_ = std::move(choice);
}

void KLVChannelNextCue::committed(uint64_t cue)
{
    const auto at = std::find_if(handed_.begin(), handed_.end(), [&](const Handed& h) { return h.cue == cue; });
    // The same cue again: a seek undid the hand-over, and it has committed anew.
    if (at == handed_.end() || cue == onAir_ || cue < committed_.cue)
        return;
    committed_ = *at;
    observeCommittedEnd();
    // The engine holds nothing prepared for the committed cue's boundary, or what the channel
    // chose meanwhile for the boundary before it.
    prepared(Choice());
    stale_ = true;
    refresh();
}

void KLVChannelNextCue::observeCommittedEnd()
{
    committedEnd_ = committed_.node->observers().subscribe([this](const QString& key, bool before) {
        if (before || key != QLatin1String("playbackBehavior") || !committed_.node)
            return;
        if (KLVPlaybackEngine* engine = channel_.movieController_ ? channel_.movie().movie() : nullptr)
            engine->SetCueBehavior(int32_t(committed_.node->playbackBehavior()), committed_.cue);
        refresh();
    });
}

KLVChannelNextCue::NodePtr KLVChannelNextCue::takeCommitted(const ssCueCommit& commit, std::vector<NodePtr>* after)
{
    if (commit.kind == ssCueCommit::kNone || commit.cue == onAir_)
        return nullptr;
    const auto at = std::find_if(handed_.begin(), handed_.end(), [&](const Handed& h) { return h.cue == commit.cue; });
    if (at == handed_.end())
        return nullptr;
    NodePtr node = at->node;
    if (after)
        *after = at->after;
    onAir_ = commit.cue;
    // The engine has taken it: what was handed to it before is past.
    handed_.erase(handed_.begin(), at + 1);
    if (committed_.cue > commit.cue)
        return node; // a later hand-over is committed already: what is prepared follows that one
    if (committed_.cue != commit.cue) {
        // Not told of the commit: the next one is chosen from the cue now on air, and the engine
        // may hold a cue meant for the one before.
        prepared(Choice());
        stale_ = true;
    }
    committed_ = Handed();
    committedEnd_.reset();
    return node;
}
