#pragma once
// The end of a cue's range. Each boundary has one commit: the moment the engine decides, from what
// it has read, between going round, handing over to the prepared cue and ending. What is changed
// before it counts at this boundary, what is changed after it at the next one, and what was
// committed is what airs and what the engine reports (ssCueCommit).
//
// The reader walks a pass of a cue whose End is the next cue through the pass states; the
// presenting side sees the stage. The transitions that touch the prepared cue, the End or the
// commit are made under the engine's NextLock_, as the cue's End is set and a cue is prepared.

#include <atomic>
#include <cstdint>

// What a boundary committed, as the channel is told of it when it airs.
struct ssCueCommit {
    enum Kind : int32_t { kNone = 0, kLoop = 1, kHandOver = 2, kEnd = 3 };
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
    // The reader's pass: not yet looked at; read up to the out point for the hand-over; read on
    // past it (it was read past before it was known); ending the clip in the decoders for the
    // swap; at the out point without a swap to come (nothing prepared, or the boundary committed
    // otherwise).
    enum class Pass { Undecided, ToOutPoint, ReadsOn, Draining, Waiting };
    // The presenting side's view: none under way; the reader ends the clip for a swap; swapped,
    // the prepared cue's first frame not yet on air.
    enum class Stage { None, Ending, Swapped };

    Pass pass() const { return pass_; }
    Stage stage() const { return stage_.load(); }
    bool swapped() const { return stage_.load() == Stage::Swapped; }

    // Under NextLock_. A new timeline (an open, a seek, a swap): the next pass is looked at
    // afresh, and nothing is committed for its boundary yet.
    void startPass();
    // Reader. Whether this pass stops at the out point for the hand-over, decided before the out
    // point is read: the End is the next cue (nextIsEnd) and nothing past it was read (readPast).
    bool stopsAtOutPoint(bool nextIsEnd, bool readPast);
    // Reader. At the out point: ending the clip for the swap (a cue prepared) or waiting there.
    void reachOutPoint(bool prepared);
    // Reader. The out point moved on while the reader waited at it: reading goes on to it.
    void outPointMovedOn() { pass_ = Pass::ToOutPoint; }
    // Reader. The out point moved back over what was read: the pass reads on and ends as any.
    void readPastOutPoint() { pass_ = Pass::ReadsOn; }
    // Reader. The end markers queued so far (bit 0 video, 1 + j audio stream j; the drain bit).
    uint32_t& markers() { return markers_; }

    // Under NextLock_. The commit, once both decoders are done with the clip: true to hand over
    // (the End is still the next cue and a cue is prepared); otherwise the boundary goes round or
    // ends by the End now, and the reader waits at the out point to do so. A boundary the
    // presenting side has passed already (the last frame aired first) swaps in nothing.
    bool commitAtSwap(int32_t behaviour, bool prepared);
    // Under NextLock_. What a reader waiting at the out point does now: stays, goes round, or
    // begins a hand-over (only while nothing is committed).
    enum class Wait { Stay, Loop, HandOver };
    Wait whileWaiting(int32_t behaviour, bool prepared) const;
    // Reader. Gone round from the out point (a loop owed is paid).
    void wrapped()
    {
        pass_ = Pass::Undecided;
        wrapOwed_.store(false);
    }
    // Under NextLock_. The presenting side took the open cue's last frame: whether no hand-over is
    // to come. While the reader still ends the clip, an End no longer the next cue or nothing
    // prepared commits the boundary here (the swap then swaps in nothing).
    bool noHandOverToCome(int32_t behaviour, bool prepared);
    // Under NextLock_. The boundary airs (the open cue's last frame, no hand-over): the End it
    // goes by (the committed one, else the cue's End now). An end stays committed until the next
    // timeline; a loop's next pass has a boundary of its own.
    int32_t passBoundary(int32_t behaviour);
    // Under NextLock_. The prepared cue went on air (or a seek took the swapped one on).
    void adopted() { stage_.store(Stage::None); }
    // Under NextLock_. The cue whose End a change is for: the open one, 0 for a loaded cue.
    uint64_t openCue() const { return openCue_; }
    void setOpenCue(uint64_t cue) { openCue_ = cue; }

    // The report of a boundary that airs now, counted.
    ssCueCommit report(int32_t kind, uint64_t cue, int32_t behaviour);

private:
    Pass pass_ = Pass::Undecided;
    uint32_t markers_ = 0;
    std::atomic<Stage> stage_{Stage::None};
    // Under NextLock_: the boundary's commit, once made (ending or going round, and with which End).
    bool committed_ = false;
    int32_t committedWith_ = 0;
    // Under NextLock_: the presenting side passed the boundary while the reader still ended the
    // clip for a swap.
    bool calledOff_ = false;
    // A loop was committed or aired while the reader was at the out point: it goes round from there
    // whatever the End is since.
    std::atomic<bool> wrapOwed_{false};
    uint64_t openCue_ = 0;
    std::atomic<uint64_t> serial_{0};
};
