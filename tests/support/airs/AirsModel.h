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
// - A Pause whose first held period follows a cue's last frame holds that frame, whatever the
//   boundary committed (a paused channel never cuts to another cue by itself), and the channel
//   says still; a Play then goes on as the boundary committed, from the next period.
// - A Play while the frame on air ends the range (not looping) plays nothing itself: it runs the
//   cue's End again (Stop: as it was, black after a Stop too; Loop: the in point, playing; Next
//   Cue: the next cue, playing, as Next plays it when the cue had ended with Stop before its End
//   was made Next Cue: nothing was prepared to follow it).
// - A channel reports (play or still, the cue on air) what will air two periods on, as it learns
//   a boundary when the card takes its frame.
// - The commit point: each pass of a cue commits its End once, when the card chooses, while the
//   channel plays, a frame of the pass kCommitFrames or fewer before its last (a shorter pass on
//   its first frame chosen). The card chooses the frames of the kLead periods after the one on
//   air before an action is made, so a change of End made before period k counts at the coming
//   boundary unless one of the frames the channel airs up to period k + kLead - 1 committed it;
//   after that at the next boundary. One outcome: nothing in the commit is left to chance.
// - Linked channels follow the follow rule (AirsFollow.cpp): a playing member airs its chain's
//   playing head's frame less the links' offsets; a master's transport reaches every channel below.
// - A movie playing on air (not a still, not paused, stopped or over) keeps its card sound
//   running: no period of it runs dry or silent, across its loops and hand-overs too (its last
//   frame before a cue that opens as it ends, a still or one not prepared in time, included);
//   held to it are the periods no transport action is on its way in (the sound may stop as the
//   action is made, the picture two periods on) but the first after a still (whose picture is
//   of another shape: the movie opens when the still ends).
// - Rows deleted or moved and ranges typed change the rows in the period they are made (scripts
//   make them clear of the coming boundary): the loaded cue airs on whatever its row, the cue
//   after it is the one below its row now, and a range airs as it now is.

#include "AirsScene.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace airs {

class Model {
public:
    // A pass commits its End on the first frame chosen while playing this close to its last.
    static constexpr int64_t kCommitFrames = 8;
    // Periods between an action and the first period it shows in.
    static constexpr int64_t kPlayLead = 1;
    static constexpr int64_t kLead = 2;
    // Periods whose frames the card has chosen when an action is made: the one it is made before
    // and the next.
    static constexpr int64_t kChosenAhead = kLead;

    // Every channel starts with its first cue cued at its in point (a channel without cues black).
    Model(const Scene& scene, std::vector<Action> actions);
    // One more action, made in a period not yet answered (scripts made as they are played).
    void add(const Action& action);

    // What each channel airs and reports in the next period.
    std::vector<Airs> next();
    int64_t period() const { return period_; }

    // What a channel's state would be in a well-known operator situation, for scripts that keep
    // away from them.
    struct Peek {
        int cue = -1;
        int64_t frame = -1; // within the cue, -1 black
        bool playing = false;
        bool black = false;     // stopped
        bool endPinned = false; // the coming boundary is committed to another End than its row's
        bool handsOver = false; // the coming boundary is committed to Next Cue
        int master = -1;        // the channel it is linked to, -1 none
        bool joining = false;   // linked to a playing loop, it holds until that loop goes round
    };
    // The state at the period last answered, without looking ahead.
    Peek peek(int channel) const;

private:
    struct ChannelState {
        std::vector<Cue> cues;
        int cue = -1;
        int64_t frame = -1;
        bool playing = false;
        bool black = false; // stopped: black on air, the frame kept to play on from
        int64_t pass = 0; // counts the passes begun: a load, a boundary run, a cue over
        // The Ends committed, each for its pass: the one on air and, once the card has chosen
        // frames past its boundary, the pass after it.
        std::vector<std::pair<int64_t, End>> commits;
        int master = -1;
        int64_t offset = 0;
        int joining = -1; // linked to a playing loop: holds its in point until this master goes round
        bool afterStill = false; // a movie in the period after a still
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
    // A new pass begins: what was committed for the one before is done with.
    static void newPass(ChannelState& c);
    // The End the coming boundary goes by: the one committed, else the cue's now.
    static End endInForce(const ChannelState& c);
    static bool committed(const ChannelState& c);
    // The frame on air was chosen while playing: the pass commits once it is at its commit point.
    static void commitWhenDue(ChannelState& c);
    // The commits the frames the card has chosen by the start of `period` made.
    void commitChosen(World& world, int64_t period) const;
    static void changeEnd(World& world, const Action& a);
    std::vector<Airs> reports(const World& world, int64_t period) const;
    static int following(const ChannelState& c, int cue);

    // Linked channels (AirsFollow.cpp).
    void stepChains(World& world, int64_t period) const;
    void applyToChain(World& world, const Pending& p, std::vector<char>& held) const;
    void clickRow(World& world, int channel, int row, int64_t at = -1) const;
    void cueChains(World& world) const;
    void link(World& world, int channel, int master) const;
    // Ended with Stop on its last frame, no pass committed, its End Next Cue now.
    static bool endedIntoNext(const ChannelState& c);
    int64_t playLead(const World& world, int channel) const;
    void reportLinkedPlays(const World& world, int64_t period, std::vector<Airs>& airs) const;
    static std::vector<int> below(const World& world, int channel);
    static int64_t offsetUpTo(const World& world, int member, int master);
    bool chains_ = false; // more than one channel, or links made: the chain rule steps the periods

    std::vector<Action> actions_;
    size_t nextAction_ = 0;
    World world_;
    int64_t period_ = -1;
};

} // namespace airs
