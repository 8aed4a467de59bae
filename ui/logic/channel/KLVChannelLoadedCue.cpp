/*
 * Tracks the loaded cue against the channel's playlist. loaded() records the node and the cues
 * that follow it. Each playlist change, at once or when an undo step ends, runs check(). check()
 * records the followers again while the node is listed. It unloads the node when it is gone and
 * the channel is not playing; when playing, it marks the node removed and turns a looping cue into
 * a stopping one. followingStart then says where the search for the next cue begins.
 */
#include "ui/logic/channel/KLVChannelLoadedCue.h"

#include "app/document/KLVChannel.h"
#include "app/document/KLVPlaylistNode.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "app/moviecontroller/KLVPlaybackEngine.h"
#include "app/ports/KLVTimerSource.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelControllerDelegate.h"
#include "ui/logic/channel/KLVChannelTransport.h"

#include <algorithm>

namespace {
// Behaviour values compared with playbackBehavior() and passed to SetCueBehavior.
constexpr int64_t kBehaviourLoop = 1;
constexpr int32_t kBehaviourStop = 0;
} // namespace

KLVChannelLoadedCue::KLVChannelLoadedCue(KLVChannelController& channel) : channel_(channel) {}
KLVChannelLoadedCue::~KLVChannelLoadedCue() = default;

void KLVChannelLoadedCue::loaded(const NodePtr& node)
{
    node_ = node;
    removed_ = false;
    pending_ = false;
    settle_.reset();
    after_.clear();
    // Without a node or a channel, after_ stays empty.
    if (!node_ || !channel_.channel())
        return;
    const NodeList items = channel_.channel()->playlistItems();
    const auto at = std::find(items.begin(), items.end(), node_);
    if (at != items.end())
        remember(items, long(at - items.begin()));
}

void KLVChannelLoadedCue::airsAfterLeaving(const NodeList& after)
{
    if (!node_ || removed_)
        return;
    const NodeList items = channel_.channel() ? channel_.channel()->playlistItems() : NodeList();
    if (std::find(items.begin(), items.end(), node_) != items.end())
        return;
    removed_ = true;
    after_ = after;
    // Only a looping cue is switched to stop; any other behaviour plays out as set.
    if (KLVPlaybackEngine* engine = channel_.movieController() ? channel_.movie().movie() : nullptr)
        if (node_->playbackBehavior() == kBehaviourLoop)
            engine->SetCueBehavior(kBehaviourStop, channel_.transport().onAirCue());
}

void KLVChannelLoadedCue::remember(const NodeList& items, long row)
{
    // Items A, B, C with the cue at row 0 give after_ = {B, C}; the last row gives an empty list.
    after_.assign(items.begin() + row + 1, items.end());
}

void KLVChannelLoadedCue::playlistChanged(bool midStep)
{
    if (!midStep) {
        check();
        return;
    }
    // Decided when the step ends; an edit without an undo stack ends with this turn.
    pending_ = true;
    // At most one settle timer per turn; check() drops it.
    if (!settle_)
        settle_ = channel_.delegate().timers().schedule(0, false, [this] { check(); });
}

void KLVChannelLoadedCue::stepEnded()
{
    if (pending_)
        check();
}

void KLVChannelLoadedCue::check()
{
    pending_ = false;
    settle_.reset();
    if (node_) {
        const NodeList items = channel_.channel() ? channel_.channel()->playlistItems() : NodeList();
        KLVPlaybackEngine* engine = channel_.movieController() ? channel_.movie().movie() : nullptr;
        const auto at = std::find(items.begin(), items.end(), node_);
        if (at != items.end()) {
            remember(items, long(at - items.begin()));
            // Put back (an undo) while it played out: its own End holds again.
            if (std::exchange(removed_, false) && engine)
                engine->SetCueBehavior(int32_t(node_->playbackBehavior()), channel_.transport().onAirCue());
        } else if (!removed_ && !channel_.isPlaying()) {
            // Gone and not playing: the channel unloads at once.
            channel_.transport().loadNode(nullptr, false);
            return; // the load has brought the next cue in step
        } else if (!removed_) {
            removed_ = true;
            if (engine && node_->playbackBehavior() == kBehaviourLoop)
                engine->SetCueBehavior(kBehaviourStop, channel_.transport().onAirCue());
        }
    }
    // The engine never goes on into a cue that has just left the list.
    channel_.transport().refreshNextCue();
}

long KLVChannelLoadedCue::followingStart(const NodeList& items) const
{
    return removed_ ? startAfter(items, nullptr, after_) : startAfter(items, node_, {});
}

long KLVChannelLoadedCue::startAfter(const NodeList& items, const NodePtr& node, const NodeList& after)
{
    const auto rowOf = [&items](const NodePtr& n) {
        const auto at = n ? std::find(items.begin(), items.end(), n) : items.end();
        return at == items.end() ? -1L : long(at - items.begin());
    };
    if (const long row = rowOf(node); row >= 0)
        return row + 1 < long(items.size()) ? row + 1 : 0;
    // For a cue that left, the first follower still listed is used: with after {B, C}, B deleted
    // and C now at row 1, the result is 1.
    for (const NodePtr& next : after)
        if (const long row = rowOf(next); row >= 0)
            return row;
    return 0;
}
