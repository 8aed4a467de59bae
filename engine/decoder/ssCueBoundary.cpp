#include "engine/decoder/ssCueBoundary.h"

#include <utility>

namespace {
constexpr int32_t kEndLoop = 1;
constexpr int32_t kEndNextCue = 2;
} // namespace

void ssCueBoundary::startPass()
{
    pass_ = Pass::Undecided;
    markers_ = 0;
    stage_.store(Stage::None);
    committed_ = false;
    committedWith_ = 0;
    calledOff_ = false;
    wrapOwed_.store(false);
}

bool ssCueBoundary::stopsAtOutPoint(bool nextIsEnd, bool readPast)
{
    if (!nextIsEnd) {
        if (pass_ == Pass::ToOutPoint)
            pass_ = Pass::Undecided;
        return false;
    }
    if (pass_ == Pass::Undecided || (pass_ == Pass::ToOutPoint && readPast))
        pass_ = readPast ? Pass::ReadsOn : Pass::ToOutPoint;
    return pass_ == Pass::ToOutPoint;
}

void ssCueBoundary::reachOutPoint(bool prepared)
{
    markers_ = 0;
    if (prepared) {
        pass_ = Pass::Draining;
        stage_.store(Stage::Ending);
    } else {
        pass_ = Pass::Waiting;
    }
}

bool ssCueBoundary::commitAtSwap(int32_t behaviour, bool prepared)
{
    markers_ = 0;
    const bool calledOff = std::exchange(calledOff_, false);
    if (!calledOff && !committed_ && behaviour == kEndNextCue && prepared) {
        stage_.store(Stage::Swapped);
        pass_ = Pass::Undecided;
        return true;
    }
    if (!calledOff && !committed_) {
        committed_ = true;
        committedWith_ = behaviour;
        if (behaviour == kEndLoop)
            wrapOwed_.store(true);
    }
    stage_.store(Stage::None);
    pass_ = Pass::Waiting;
    return false;
}

ssCueBoundary::Wait ssCueBoundary::whileWaiting(int32_t behaviour, bool prepared) const
{
    if (wrapOwed_.load())
        return Wait::Loop;
    if (committed_)
        return Wait::Stay;
    if (behaviour == kEndLoop)
        return Wait::Loop;
    return behaviour == kEndNextCue && prepared ? Wait::HandOver : Wait::Stay;
}

bool ssCueBoundary::noHandOverToCome(int32_t behaviour, bool prepared)
{
    switch (stage_.load()) {
    case Stage::None:
        return true;
    case Stage::Swapped:
        return false;
    case Stage::Ending:
        break;
    }
    if (!committed_ && behaviour == kEndNextCue && prepared)
        return false;
    calledOff_ = true;
    if ((committed_ ? committedWith_ : behaviour) == kEndLoop)
        wrapOwed_.store(true);
    stage_.store(Stage::None);
    return true;
}

int32_t ssCueBoundary::passBoundary(int32_t behaviour)
{
    const int32_t with = committed_ ? committedWith_ : behaviour;
    committed_ = with != kEndLoop;
    committedWith_ = committed_ ? with : 0;
    return with;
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
