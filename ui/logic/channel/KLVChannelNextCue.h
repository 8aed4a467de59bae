#pragma once
// The cue that follows the loaded one when its End is "Next Cue": the channel has the engine open
// it ahead, so that it follows the loaded cue's last frame without a gap, and keeps that choice in
// step with the playlist (edits, moves, deletions, another End) while the loaded cue plays. Linked
// channels start their next cues together from the end of range, so they prepare none.

#include "platform/foundation/ObserverList.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct ssCueCommit;

class KLVChannelController;
class KLVPlaybackEngine;
class KLVPlaylistNode;
class KLVTimer;

class KLVChannelNextCue {
public:
    using NodePtr = std::shared_ptr<KLVPlaylistNode>;

    explicit KLVChannelNextCue(KLVChannelController& channel);
    ~KLVChannelNextCue();
    KLVChannelNextCue(const KLVChannelNextCue&) = delete;
    KLVChannelNextCue& operator=(const KLVChannelNextCue&) = delete;

    // A cue that can be loaded: not a stub, its file there.
    static bool playable(const NodePtr& node);
    // The index of the first cue from row `start` on that can play (wrapping; -1: none). Cues
    // whose file is gone are passed over.
    static long followingIndex(const std::vector<NodePtr>& items, long start);

    // A cue was loaded: what the engine had prepared went with the file it followed.
    void loaded();
    // Prepares, replaces or drops the engine's next cue as the playlist now says.
    void refresh();
    // The engine committed the boundary of the cue on air to the cue it was handed as `cue`, which
    // is not on air yet: the cue to prepare is from now on the one to follow that cue.
    void committed(uint64_t cue);
    // The cue a boundary the engine reports put on air, when it is not the one the channel shows:
    // one the channel prepared for it (kept even if it has been replaced, cleared or deleted
    // since: the engine may have committed to it first), or null. `after`: the cues that followed
    // it when it was prepared, for a cue no longer in the list.
    NodePtr takeCommitted(const ssCueCommit& commit, std::vector<NodePtr>* after);
    // What the engine knows the cue on air by (0: a loaded one): a change of its End is for it.
    uint64_t onAirCue() const { return onAir_; }

private:
    struct Choice {
        NodePtr node;
        std::string path;
        double in = 0;
        double out = 0;
        int32_t behaviour = 0;
        // The cues after it in the list, as it was chosen.
        std::vector<NodePtr> after;
        bool operator==(const Choice& other) const;
    };
    Choice wanted() const;
    bool changeEndOnly(const Choice& choice, KLVPlaybackEngine& engine);
    void prepared(Choice choice);
    void observeCommittedEnd();

    KLVChannelController& channel_;
    Choice prepared_;
    // Cues handed to the engine since the cue on air was loaded, by their number: any of them may
    // be the one the engine committed to (the newest few; older ones it has replaced long since).
    struct Handed {
        uint64_t cue = 0;
        NodePtr node;
        std::vector<NodePtr> after;
    };
    std::deque<Handed> handed_;
    // The cue the engine committed a hand-over to and has not yet reported on air (cue 0: none).
    Handed committed_;
    uint64_t lastCue_ = 0;
    uint64_t onAir_ = 0;
    // What the engine holds prepared is not known to be prepared_: refresh sends its choice.
    bool stale_ = false;
    // While a cue is prepared, the playlist is looked at again now and then.
    std::unique_ptr<KLVTimer> watch_;
    // An End changed on the prepared cue's row reaches the engine at once, as the loaded cue's does.
    platform::Subscription preparedEnd_;
    // ... and one changed on the committed cue's goes to it, by its number.
    platform::Subscription committedEnd_;
};
