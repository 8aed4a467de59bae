#include "engine/decoder/ssCueBoundary.h"

#include <cmath>

namespace {
constexpr int32_t kEndLoop = 1;
constexpr int32_t kEndNextCue = 2;

// Loop shifts of two passes differ by whole passes, so a millisecond tells them apart.
bool samePass(double a, double b)
{
    return std::fabs(a - b) < 1e-3;
}
} // namespace

void ssCueBoundary::startPass()
{
    pass_.store(Pass::Undecided);
    markers_ = 0;
    stage_.store(Stage::None);
    outcome_.store(Outcome::Open);
    commitShift_.store(0.0);
    endWith_ = 0;
    wrapOwedShift_.store(std::numeric_limits<double>::quiet_NaN());
}

bool ssCueBoundary::committedFor(double shift) const
{
    return outcome_.load() != Outcome::Open && samePass(commitShift_.load(), shift);
}

bool ssCueBoundary::wrapOwedFor(double shift) const
{
    const double owed = wrapOwedShift_.load();
    return !std::isnan(owed) && samePass(owed, shift);
}

bool ssCueBoundary::handsOverFrom(double shift) const
{
    // Committed for this pass: the commit says (a prepared cue dropped since ends it).
    if (committedFor(shift))
        return outcome_.load() == Outcome::HandOver;
    switch (stage_.load()) {
    case Stage::Swapped: return true;
    case Stage::Ending:
        if (samePass(endingShift_.load(), shift))
            return true;
        break;
    case Stage::None: break;
    }
    return outcome_.load() == Outcome::HandOver;
}

bool ssCueBoundary::goesRound(int32_t behaviour, double shift) const
{
    if (wrapOwedFor(shift))
        return true;
    if (committedFor(shift))
        return outcome_.load() == Outcome::Loop;
    return behaviour == kEndLoop;
}

bool ssCueBoundary::stopsAtOutPoint(bool readPast)
{
    Pass pass = pass_.load();
    if (pass == Pass::Undecided || (pass == Pass::ToOutPoint && readPast)) {
        pass = readPast ? Pass::ReadsOn : Pass::ToOutPoint;
        pass_.store(pass);
    }
    return pass == Pass::ToOutPoint;
}

void ssCueBoundary::reachOutPoint(int32_t behaviour, bool prepared, double shift)
{
    markers_ = 0;
    const bool handOver = committedFor(shift) ? outcome_.load() == Outcome::HandOver
                                              : behaviour == kEndNextCue && prepared;
    if (handOver) {
        pass_.store(Pass::Draining);
        // A cue swapped in whose reader is at its own out point already: the presenting side still
        // shows the cue before, and goes by its range until the swapped-in cue airs.
        if (stage_.load() != Stage::Swapped) {
            endingShift_.store(shift);
            stage_.store(Stage::Ending);
        }
    } else {
        pass_.store(Pass::Waiting);
    }
}

ssCueBoundary::Wait ssCueBoundary::whileWaiting(int32_t behaviour, bool prepared, double shift) const
{
    if (wrapOwedFor(shift))
        return Wait::Loop;
    if (committedFor(shift)) {
        switch (outcome_.load()) {
        case Outcome::Loop: return Wait::Loop;
        case Outcome::HandOver: return Wait::HandOver;
        default: return Wait::Stay;
        }
    }
    // Not committed yet: a loop goes round at once; a hand-over ends the clip now, and its swap
    // waits for the commit.
    if (behaviour == kEndLoop)
        return Wait::Loop;
    return behaviour == kEndNextCue && prepared ? Wait::HandOver : Wait::Stay;
}

ssCueBoundary::Swap ssCueBoundary::atSwap(double shift)
{
    if (!committedFor(shift))
        return Swap::NotYet;
    markers_ = 0;
    if (outcome_.load() == Outcome::HandOver) {
        // The swapped-in cue's boundary is its own.
        stage_.store(Stage::Swapped);
        pass_.store(Pass::Undecided);
        commitShift_.store(0.0);
        outcome_.store(Outcome::Open);
        wrapOwedShift_.store(std::numeric_limits<double>::quiet_NaN());
        return Swap::SwapIn;
    }
    stage_.store(Stage::None);
    pass_.store(Pass::Waiting);
    return Swap::NoneSwappedIn;
}

ssCueBoundary::Outcome ssCueBoundary::commit(int32_t behaviour, bool prepared, bool readerCanStop, double shift)
{
    if (committedFor(shift))
        return outcome_.load();
    commitShift_.store(shift);
    Outcome outcome = Outcome::End;
    if (behaviour == kEndLoop) {
        outcome = Outcome::Loop;
        // A reader that went round already reads the next pass; one still at or before this
        // pass's out point goes round there, whatever the End becomes.
        if (readerCanStop)
            wrapOwedShift_.store(shift);
    } else if (behaviour == kEndNextCue && prepared && readerCanStop) {
        outcome = Outcome::HandOver;
    } else {
        endWith_ = behaviour;
    }
    outcome_.store(outcome);
    return outcome;
}

ssCueBoundary::Outcome ssCueBoundary::passBoundary(int32_t* behaviour)
{
    const Outcome outcome = outcome_.load();
    switch (outcome) {
    case Outcome::Loop:
        *behaviour = kEndLoop; // the next pass, its shift moved on, commits afresh
        break;
    case Outcome::End:
        *behaviour = endWith_;
        break;
    case Outcome::HandOver:
    case Outcome::Open:
        *behaviour = kEndNextCue;
        break;
    }
    return outcome;
}

ssCueBoundary::AtPlay ssCueBoundary::playWouldFind(int32_t behaviour, bool prepared, bool readerCanStop,
                                                   bool readPast, double shift) const
{
    if (handsOverFrom(shift))
        return AtPlay::PlayOn;
    // A loop committed for the pass on air goes round whatever the End is since: paused on its
    // last frame, the pass has not aired its boundary.
    if (outcomeFor(shift) == Outcome::Loop)
        behaviour = kEndLoop;
    if (behaviour == kEndLoop)
        return readPast ? AtPlay::FromInPoint : AtPlay::GoRound;
    if (behaviour == kEndNextCue && prepared && readerCanStop)
        return AtPlay::PlayOn; // the engine commits the hand-over at once
    return AtPlay::EndAgain;
}

ssCueBoundary::AtPlay ssCueBoundary::atPlay(int32_t behaviour, bool prepared, bool readerCanStop, bool readPast,
                                            double shift)
{
    if (handsOverFrom(shift))
        return AtPlay::PlayOn;
    const AtPlay found = playWouldFind(behaviour, prepared, readerCanStop, readPast, shift);
    // The boundary aired (or was never passed, the frame reached by a seek): it is looked at again
    // with the End as it is now.
    outcome_.store(Outcome::Open);
    endWith_ = 0;
    if (found == AtPlay::GoRound)
        commit(kEndLoop, prepared, readerCanStop, shift);
    return found;
}

ssCueCommit ssCueBoundary::report(int32_t kind, uint64_t cue, int32_t behaviour)
{
    ssCueCommit commit;
    commit.kind = kind;
    commit.cue = cue;
    commit.behaviour = behaviour;
    commit.serial = serial_.fetch_add(1) + 1;
    return commit;
}
