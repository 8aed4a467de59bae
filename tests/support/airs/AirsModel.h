#pragma once
// The rules of what airs, as a program: given a scene and a script of operator actions, what
// every channel airs and reports in every card period. It holds no engine; it is the executable
// form of "Transport and presentation" in docs/ARCHITECTURE.md, on a card whose frames are
// chosen two periods ahead:
//
// - Each period a playing channel airs the frame after the one before; at the range's last frame
//   its End decides the next period: Loop airs the in point, Next Cue the in point of the cue
//   after it in the list (the first after the last), both playing on; Stop holds the last frame
//   and the channel says still.
// - Pause, Stop (black, the frame kept to play on from), a row click (its cue cued at the in
//   point, still) and Next (the cue after the loaded one, played from its in point) made before
//   period k show from period k + 2: the frames of k and k + 1 were chosen already. Play shows from k + 1 (the periods already handed
//   to the card are chosen again): the frame after the one on air; a Play made while a row's cue
//   or the next is still loading follows the load, from the period after its in point aired.
// - A Play while the frame on air ends the range (not looping) plays nothing itself: it runs the
//   cue's End again (Stop: as it was, black after a Stop too; Loop: the in point, playing; Next
//   Cue: the next cue, playing).
// - A channel reports (play or still, the cue on air) what will air two periods on, as it learns
//   a boundary when the card takes its frame.
// - The commit point: a change of the End of the cue on air counts at its coming boundary when
//   made more than kLookAhead frames before the last; made on the last frame or the one before,
//   at the next boundary only; in between either, and the model keeps both outcomes.

#include "AirsScene.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace airs {

class Model {
public:
    // Frames before the last within which a change of End may or may not count.
    static constexpr int64_t kLookAhead = 10;
    static constexpr int64_t kSure = 2; // on air this close to the last frame, it does not count
    // Periods between an action and the first period it shows in.
    static constexpr int64_t kPlayLead = 1;
    static constexpr int64_t kLead = 2;

    // Every channel starts with its first cue cued at its in point (a channel without cues black).
    Model(const Scene& scene, std::vector<Action> actions);
    // One more action, made in a period not yet answered (scripts made as they are played).
    void add(const Action& action);

    // What each channel airs in the next period, once per outcome still possible.
    std::vector<std::vector<Airs>> next();
    // Keeps the outcomes whose channels aired `observed` in the period next() answered; false
    // when none does.
    bool keep(const std::vector<Airs>& observed);
    int64_t period() const { return period_; }

    // What a channel's state would be in a well-known operator situation, for scripts that keep
    // away from them.
    struct Peek {
        int cue = -1;
        int64_t frame = -1; // within the cue, -1 black
        bool playing = false;
        bool black = false;     // stopped
        bool endPinned = false; // the coming boundary's End is committed
    };
    // The state of the first outcome at the period last answered, without looking ahead.
    Peek peek(int channel) const;

private:
    struct ChannelState {
        std::vector<Cue> cues;
        int cue = -1;
        int64_t frame = -1;
        bool playing = false;
        bool black = false; // stopped: black on air, the frame kept to play on from
        std::optional<End> pinned; // the End committed for the coming boundary
    };
    struct Pending {
        int64_t due;
        Action action;
        int target; // Next: the cue it loads, chosen when made
    };
    struct World {
        std::vector<ChannelState> channels;
        std::vector<Pending> pending;
        std::vector<Airs> airs; // this period's
    };

    // One period of a world: the actions due in it, then the frames.
    void step(World& world, int64_t period) const;
    void apply(ChannelState& c, const Pending& p) const;
    void advance(ChannelState& c) const;
    void runEnd(ChannelState& c, End end) const;
    void changeEnd(World& world, const Action& a, std::vector<World>* forks) const;
    std::vector<Airs> reports(const World& world, int64_t period) const;
    static int following(const ChannelState& c, int cue);

    std::vector<Action> actions_;
    size_t nextAction_ = 0;
    std::vector<World> worlds_;
    int64_t period_ = -1;
};

} // namespace airs
