#pragma once
// The end of a cue's range, and the one place that answers what plays after it. Each boundary
// has one commit, made by the presenting side when it takes the frame kCommitFrames before the
// range's last (or, should it start later, its first frame taken while playing): from the End
// then in force and the prepared cue it decides between going round, handing over and ending.
// A change of End or of the prepared cue before the commit counts at this boundary, after it at
// the next. The reader reads up to the out point of any cue that does not go round and waits
// there; what it does at the out point (go round, hand over, stay) follows the commit once it is
// made, and the swap of a hand-over waits for it. Play while the frame on air ends the range
// looks at the boundary again with the End as it is then (atPlay).
//
// The transitions that touch the prepared cue, the End or the commit are made under the engine's
// NextLock_, as the cue's End is set and a cue is prepared; the reader and the presenting side
// read the commit's outcome without it.

#include <atomic>
#include <cstdint>
#include <limits>

// What a boundary committed, as the channel is told of it when it airs.
struct ssCueCommit {
    // kCommitted is no boundary on air: a hand-over to `cue` was committed, told as it is made so
    // that the cue to follow that one can be prepared before it starts (see KLVChannelNotifier).
    enum Kind : int32_t { kNone = 0, kLoop = 1, kHandOver = 2, kEnd = 3, kCommitted = 4 };
    int32_t kind = kNone;
    // The cue on air from the boundary on (for an end, the cue that ended): the number the channel
    // gave it when preparing it, 0 for a cue opened by a load.
    uint64_t cue = 0;
    // The End in force: for a loop or a hand-over the one the cue on air now ends with, for an end
    // the one it ended with (0 stop, 2 the channel moves on).
    int32_t behaviour = 0;
    // Counts the boundaries reported.
    uint64_t serial = 0;
};

class ssCueBoundary {
public:
    // The commit point: the frame this many before the range's last. The look-ahead a hand-over
    // or a loop has to read, decode and render what follows in real time.
    static constexpr int kCommitFrames = 8;

    // The reader's pass: not yet looked at; read up to the out point and stop there; read on past
    // it (it was read past before it was known); ending the clip in the decoders for a hand-over;
    // at the out point, waiting for what the boundary does.
    enum class Pass { Undecided, ToOutPoint, ReadsOn, Draining, Waiting };
    // The presenting side's view: none under way; the reader ends the clip for a hand-over;
    // swapped, the prepared cue's first frame not yet on air.
    enum class Stage { None, Ending, Swapped };
    // What the boundary does: not committed yet; go round; hand over to the committed cue; end
    // (with the End it committed: stop, or the channel moves on).
    enum class Outcome { Open, Loop, HandOver, End };

    Pass pass() const { return pass_.load(); }
    Stage stage() const { return stage_.load(); }
    bool swapped() const { return stage_.load() == Stage::Swapped; }
    // Whether the pass on air (its loop shift) goes on into the next cue: swapped in already, the
    // reader ending this pass's clip for it, or the commit for it is a hand-over. A loop's reader
    // that ends a later pass it read ahead hands over from that pass, not from this one.
    bool handsOverFrom(double shift) const;
    Outcome outcome() const { return outcome_.load(); }
    // The outcome for the pass with this loop shift (Open: not committed for it).
    Outcome outcomeFor(double shift) const { return committedFor(shift) ? outcome_.load() : Outcome::Open; }

    // Under NextLock_. A new timeline (an open, a seek): nothing committed, nothing under way.
    void startPass();

    // --- the reader (shift: the loop shift of the pass it reads) ---
    // Whether the pass goes round at its out point: the commit for it, else the End now.
    bool goesRound(int32_t behaviour, double shift) const;
    // A pass that does not go round stops at its out point, unless it read past it before that
    // was known (readPast): it then reads on and ends as it is.
    bool stopsAtOutPoint(bool readPast);
    // At the out point: ending the clip for a hand-over (committed, or likely: the End is the next
    // cue and one is prepared) or waiting there.
    void reachOutPoint(int32_t behaviour, bool prepared, double shift);
    // The out point moved on while the reader waited at it: reading goes on to it.
    void outPointMovedOn() { pass_.store(Pass::ToOutPoint); }
    // The out point moved back over what was read: the pass reads on and ends as any.
    void readPastOutPoint() { pass_.store(Pass::ReadsOn); }
    // The end markers queued so far (bit 0 video, 1 + j audio stream j; the drain bit).
    uint32_t& markers() { return markers_; }
    // Under NextLock_. What a reader waiting at the out point does now.
    enum class Wait { Stay, Loop, HandOver };
    Wait whileWaiting(int32_t behaviour, bool prepared, double shift) const;
    // Gone round from the out point.
    void wrapped() { pass_.store(Pass::Undecided); }
    // Under NextLock_, both decoders done with the clip: swap in the committed cue, release the
    // decoders without a swap (the boundary goes round or ends), or wait for the commit.
    enum class Swap { NotYet, SwapIn, NoneSwappedIn };
    Swap atSwap(double shift);

    // --- the presenting side ---
    // Under NextLock_. The commit, once a pass (shift: the pass on air; readerCanStop: the reader
    // has not read past that pass's out point, so it can still hand over or go round there).
    Outcome commit(int32_t behaviour, bool prepared, bool readerCanStop, double shift);
    // Under NextLock_. The range's last frame airs (no hand-over under way): what it goes by.
    // behaviour: the End reported. A loop's next pass (another shift) has a boundary of its own;
    // an end stands until the next timeline or a play.
    Outcome passBoundary(int32_t* behaviour);
    // Under NextLock_. Play while the frame on air ends the range: play on (a hand-over under way,
    // or one the next choice commits), go round from here (End Loop: the outcome is committed),
    // go round by a seek to the in point (the reader read past the out point), or end again by
    // the End now (the play is refused).
    enum class AtPlay { PlayOn, GoRound, FromInPoint, EndAgain };
    AtPlay atPlay(int32_t behaviour, bool prepared, bool readerCanStop, bool readPast, double shift);
    // Under NextLock_. What atPlay would answer, changing nothing.
    AtPlay playWouldFind(int32_t behaviour, bool prepared, bool readerCanStop, bool readPast, double shift) const;
    // Under NextLock_. The prepared cue went on air (or a seek took the swapped one on).
    void adopted() { stage_.store(Stage::None); }
    // Under NextLock_. The cue whose End a change is for: the open one, 0 for a loaded cue.
    uint64_t openCue() const { return openCue_; }
    void setOpenCue(uint64_t cue) { openCue_ = cue; }

    // The report of a boundary that airs now, counted.
    ssCueCommit report(int32_t kind, uint64_t cue, int32_t behaviour);

private:
    bool committedFor(double shift) const;
    bool wrapOwedFor(double shift) const;

    std::atomic<Pass> pass_{Pass::Undecided};
    uint32_t markers_ = 0;
    std::atomic<Stage> stage_{Stage::None};
    // The pass (its loop shift) whose clip the reader ends for a hand-over (Stage::Ending).
    std::atomic<double> endingShift_{0.0};
    std::atomic<Outcome> outcome_{Outcome::Open};
    // The pass (its loop shift) the commit was made for, and the End an end goes by.
    std::atomic<double> commitShift_{0.0};
    int32_t endWith_ = 0;
    // A committed loop the reader still owes at the out point of the pass with this shift, whatever
    // the End is since (NaN: none).
    std::atomic<double> wrapOwedShift_{std::numeric_limits<double>::quiet_NaN()};
    uint64_t openCue_ = 0;
    std::atomic<uint64_t> serial_{0};
};
