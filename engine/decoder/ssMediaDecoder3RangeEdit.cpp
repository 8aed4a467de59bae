// The open cue's range changed after the reader went by the old one: what follows the frame on
// air is read again by the new range, a playing cue playing on without a seam, so that a moved
// out point is where the pass ends and a moved in point where the loop goes round.

#include "engine/decoder/ssMediaDecoder3.h"

#include "engine/audio/ssAudioMTosx.h"
#include "engine/base/ssCriticalSection.h"

#include <algorithm>
#include <cmath>

namespace {
// Less than half a sample at 48 kHz: a sound packet reaching further past a range's end was cut.
constexpr double kReachTolerance = 1e-5;
} // namespace

void ssMediaDecoder3::ReadRangeAgain()
{
    // A cue just loaded has been read past its out point before its range and End were known:
    // what lies past it would air after the last frame of a loop, or keep a hand-over from coming.
    // Cued, not playing: reading it again from the frame shown changes nothing on air.
    // A file just opened has shown nothing yet: it is read again from its in point, where its
    // cue is sought to next, so that its first frame never airs as the seek's picture.
    if (ReadPastOutPoint() && GetThreadState() != ssStatePlaying && !OnPresentingThread())
        Seek(Opening_.load() ? InPoint_.load() : Present_.currentTime.load(), 0);
}

bool ssMediaDecoder3::ReadByOldRange(double oldIn, double oldOut) const
{
    // A committed boundary goes by what it committed; a swapped-in cue's outgoing frames are on air.
    if (Boundary_.swapped() || Boundary_.outcomeFor(ShiftOnAir()) != ssCueBoundary::Outcome::Open)
        return false;
    // Taken before the reader's shift: a wrap moves the shift on before it starts the next
    // pass's reach, so a reach of the next pass comes with the shift that tells it apart.
    const double reach = PassReadTo_.load();
    const double step = FrameStep_.load();
    const bool inMoved = std::fabs(InPoint_.load() - oldIn) > 0.5 * step;
    const bool outMoved = std::fabs(OutPoint_.load() - oldOut) > 0.5 * step;
    // Gone round already: the next pass was read from the old in point up to the old out point.
    if (LoopShift_.load() > ShiftOnAir() + 0.5 * step)
        return inMoved || outMoved;
    if (!outMoved)
        return false;
    // Past the earlier of the two out points the old range decided otherwise than the new one
    // would: a packet taken from there was kept, cut or passed over wrongly. The reader looks at
    // the range after telling how far it read, so a packet it decided on by the old one is seen
    // here whether or not it has reached its wait at the out point (it read on from the packet
    // after the one passed over, and the first frame added never aired).
    if (reach > std::min(oldOut, OutPoint_.load()) + step + kReachTolerance)
        return true;
    // At the old out point the reader ended the clip or waits; past the new one it read too far.
    const ssCueBoundary::Pass pass = Boundary_.pass();
    return ReadThrough_.load() || pass == ssCueBoundary::Pass::Waiting || pass == ssCueBoundary::Pass::Draining ||
           pass == ssCueBoundary::Pass::ReadsOn || ReadPastOutPoint();
}

void ssMediaDecoder3::ReadChangedRangeAgain()
{
    if (OnPresentingThread())
        return;
    const int32_t state = GetThreadState();
    if (state != ssStatePlaying && (Opening_.load() || Present_.countdown.load() != 0)) {
        // Nothing of the position shown yet (a file just opened, a seek's picture still to come):
        // the seek is made again.
        Seek(Opening_.load() ? InPoint_.load() : TransportPosition(), 0);
        return;
    }
    // A slate on air stands for the frame of its position, which has not aired yet.
    const double from = Present_.currentTime.load() + (Present_.slateTaken.load() ? 0.0 : FrameStep_.load());
    // A linked channel goes by its master's passes; a frame on air past the new out point has
    // nothing of the pass left to read again.
    if (GetMaster() != this || from > OutPoint_.load() + 0.5 * FrameStep_.load()) {
        ReadRangeAgain();
        return;
    }
    const double shift = ShiftOnAir();
    SeekLock_->Lock();
    SeekReadsOn_.store(true);
    MoveThreadsTo(from);
    SeekReadsOn_.store(false);
    {
        // The frames read again lie on the file's own timeline: a play anchored on a later pass
        // of a loop goes on from the same period on it.
        std::lock_guard lock(AnchorLock_);
        Anchor_.clipTime -= shift;
        Present_.frameTime.store(Present_.currentTime.load());
    }
    SetThreadStates(state);
    if (state == ssStatePlaying && AudioOutputKind_.load() == 0 && AudioOutput_)
        AudioOutput_->Play();
    SeekLock_->Unlock();
}
