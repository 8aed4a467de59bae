// A linked slave going round with its looping master: the pass its reader loops over, and the
// master's clock as a time on the slave's own timeline.

#include "engine/decoder/ssMediaDecoder3.h"

#include "engine/base/ssLinkLock.h"
#include "engine/decoder/ssMasterChain.h"

#include <algorithm>
#include <cmath>
#include <limits>

const ssMediaDecoder3* ssMediaDecoder3::LoopMaster(double* offsets) const
{
    // The highest one up the chain that goes round at the end of its pass on air (its boundary's
    // commit, else its End): the head's loop takes every member round, and below a head that does
    // not loop, the loop of a master between does. A member played by itself leads its part of
    // the chain: a loop resting above it takes neither it nor the members below it round (they
    // went by that loop's pass, and the last held its pass's last frame for good).
    const ssMediaDecoder3* loop = this;
    const ssMediaDecoder3* reached = this;
    double sum = 0.0;
    double loopSum = 0.0;
    const ssMediaDecoder3* head = ssWalkMasters(
        this, [&reached](const ssMediaDecoder3&) { return !reached->AsHead_.load(); },
        [&](const ssMediaDecoder3* link, const ssMediaDecoder3* master) {
            reached = master;
            sum += link->SlaveOffset_.load();
            if (master->GoesRoundOnAir()) {
                loop = master;
                loopSum = sum;
            }
        });
    if (!head)
        loop = this;
    if (offsets)
        *offsets = loop != this ? loopSum : 0.0;
    return loop;
}

const ssMediaDecoder3* ssMediaDecoder3::RoundMaster(double* offsets) const
{
    // Looked for up the chain (only engines still linked are read), so one unlinked meanwhile is
    // never read through a stale address.
    const int32_t start = TimelineStarts_.load();
    const ssMediaDecoder3* round = LoopBetweenStart_.load() == start ? LoopBetween_.load()
        : RoundStart_.load() == start                             ? RoundMaster_.load()
                                                                  : nullptr;
    const ssMediaDecoder3* found = nullptr;
    double sum = 0.0;
    if (round && round != this)
        ssWalkMasters(
            this, [&found](const ssMediaDecoder3&) { return found == nullptr; },
            [&](const ssMediaDecoder3* link, const ssMediaDecoder3* master) {
                sum += link->SlaveOffset_.load();
                if (master == round)
                    found = master;
            });
    if (!found)
        return LoopMaster(offsets);
    if (offsets)
        *offsets = sum;
    return found;
}

bool ssMediaDecoder3::LinkedToLoop() const
{
    // A cue that hands over to its next one keeps its own end.
    const ssMediaDecoder3* loop = LoopMaster();
    if (loop == this || PlaybackBehavior_.load() == 2)
        return false;
    // One whose reader went round with a loop goes by that loop alone: should that master stop
    // looping while one between still loops, this one leaves the pass it read as the one between
    // does, rather than taking the loop between (another length, another count of passes).
    const ssMediaDecoder3* round = RoundStart_.load() == TimelineStarts_.load() ? RoundMaster_.load() : nullptr;
    return !round || round == loop;
}

bool ssMediaDecoder3::FollowsMastersLoop() const
{
    // One that left its master's loop keeps its own range until it is sought (at a later seam),
    // or goes round with a master between that loops on.
    if (LeftMastersLoop())
        return FollowsLoopBetween();
    if (!LinkedToLoop())
        return false;
    // Its reader went round that loop on this timeline, or has read nothing past its pass yet. One
    // that went round a range of its own (read before it was linked to the loop) has not: its own
    // passes were taken for the loop's, and it went round its own range, behind the chain.
    if (RoundStart_.load() == TimelineStarts_.load())
        return true;
    return LoopShift_.load() <= 0.0 && ReadUpTo_.load() <= MastersPass().last + 0.5 * FrameStep_.load();
}

bool ssMediaDecoder3::ReadsOffItsLoop()
{
    // At rest on a frame of its range (on its last, the play ends it again), nothing held for the
    // play nor a seek under way.
    const double onAir = Present_.currentTime.load();
    const double half = 0.5 * FrameStep_.load();
    if (GetThreadState() != ssStatePaused || PictureWaitsForPlay_.load() != HeldPicture::None ||
        Present_.countdown.load() != 0 || onAir > OutPoint_.load() - half)
        return false;
    // Its reader went round a loop that no longer takes it round (one resting above it, played
    // by itself): on the last frame of that loop's pass its play was refused as a cue over.
    if (RoundStart_.load() == TimelineStarts_.load() && !LeftMastersLoop() && !LinkedToLoop())
        return true;
    // Its reader went its own way past the pass of the loop it goes round with (its cue read before
    // it was linked to the loop): it went round its own range behind the chain until the channel
    // sought it at a seam.
    if (!LinkedToLoop() || FollowsMastersLoop())
        return false;
    const LoopPass pass = MastersPass();
    return onAir > pass.in - half && onAir < pass.last + half;
}

bool ssMediaDecoder3::PassesSeamsWithMaster()
{
    return FollowsMastersLoop() && GetThreadState() == ssStatePlaying;
}

double ssMediaDecoder3::LoopPassLength() const
{
    const double read = LoopLength_.load();
    return read > 0.0 ? read : OutPoint_.load() + FrameStep_.load() - InPoint_.load();
}

ssMediaDecoder3::LoopPass ssMediaDecoder3::MastersPass() const
{
    double offsets = 0.0;
    const ssLinkLock::Read links;
    const ssMediaDecoder3* master = RoundMaster(&offsets);
    return PassOf(master, offsets);
}

ssMediaDecoder3::LoopPass ssMediaDecoder3::PassOf(const ssMediaDecoder3* master, double offsets) const
{
    LoopPass pass;
    // Where the channel seeks a slave at its master's seam: the master's in point with the offset.
    pass.length = master->LoopPassLength();
    pass.in = std::max(0.0, master->InPoint_.load() + offsets);
    // A slave longer than the pass is cut at the seam; a shorter one holds its last frame up to it.
    pass.last = std::min(OutPoint_.load(), pass.in + pass.length - FrameStep_.load());
    return pass;
}

ssMediaDecoder3::LoopPass ssMediaDecoder3::ReaderLoopPass() const
{
    if (FollowsMastersLoop())
        return MastersPass();
    LoopPass pass;
    pass.in = InPoint_.load();
    pass.last = OutPoint_.load();
    return pass;
}

namespace {
// The master's passes before the one a time of its clock falls in, as ssFoldLoopTime counts them
// (none before its reader wrapped).
double PassesBefore(double masterClock, const ssPresentTiming& timing)
{
    masterClock -= timing.timelineBase;
    if (timing.loopLength <= 0.0 || masterClock < timing.inPoint + timing.loopLength - 0.5 * timing.frameStep)
        return 0.0;
    return std::floor((masterClock - timing.inPoint + 0.5 * timing.frameStep) / timing.loopLength);
}
} // namespace

double ssMediaDecoder3::FollowedTime(ssMediaDecoder3* master, double masterClock, double offsets)
{
    const ssPresentTiming timing = master->PresentTiming();
    const double position = ssFoldLoopTime(masterClock, timing) + offsets;
    // Left in the master's last pass: that pass's frames and those after it lie on one timeline,
    // the base of any loop it goes round later.
    const double base = LeftMastersLoop() ? LeftShift_.load() : 0.0;
    if (!FollowsMastersLoop())
        return base + position;
    // Counted by the followed engine's passes when it goes round the loop this one does: the
    // chain's head, or a master between going round with it (the head not playing).
    if (master != LoopMaster() && !master->FollowsMastersLoop())
        return base + position;
    const double passes = PassesBefore(masterClock, timing);
    // This engine's reader moves each of its passes on by the pass both go round. Which of its
    // passes the master's stands for is learnt when it starts to follow this master (its timeline
    // started, or it went by its own clock or another master's meanwhile, perhaps round passes of
    // its own): the one nearest the frame it has on air (none before its timeline's first is).
    const double length = MastersPass().length;
    const int32_t start = TimelineStarts_.load();
    if (OnPresentingThread() && (FollowedStart_.load() != start || FollowedEngine_.load() != master)) {
        const bool onAir = Present_.countdown.load() == 0 && length > 0.0;
        double own = onAir ? std::round((Present_.frameTime.load() - base - position) / length) : 0.0;
        // Joining at the master's next seam: the in point waits for the master's next pass.
        if (JoinTimeline_.load() == start)
            own = -1.0;
        FollowedFirstPass_.store(int64_t(passes - own));
        FollowedStart_.store(start);
        FollowedEngine_.store(master);
    }
    // Once the master is in the pass joined, a later relearning (a pause and play) goes by the
    // frame on air again.
    if (OnPresentingThread() && JoinTimeline_.load() == start && passes >= double(FollowedFirstPass_.load()))
        JoinTimeline_.store(-1);
    return base + position + (passes - double(FollowedFirstPass_.load())) * length;
}

int32_t ssMediaDecoder3::JoinPlayingMaster()
{
    double offsets = 0.0;
    if (PlayingHead(&offsets) == this)
        return -1;
    if (LoopMaster() == this)
        return SeekToFollowedPosition();
    Seek(MastersPass().in, 0);
    JoinTimeline_.store(TimelineStarts_.load());
    return 0;
}

void ssMediaDecoder3::FollowNone()
{
    if (OnPresentingThread())
        FollowedEngine_.store(nullptr);
}

void ssMediaDecoder3::LeaveMastersLoop()
{
    // Presenting thread: a slave whose reader went round with its master, now that the master no
    // longer loops. The master's last pass is the one of its frame on air: on its pass's last
    // frame a playing master may still be choosing between its next pass and its end, which the
    // next period shows.
    const int32_t start = TimelineStarts_.load();
    // A member going round a loop between leaves it as it left the one above.
    const bool between = LoopBetweenStart_.load() == start;
    if (between ? FollowsLoopBetween() : (RoundStart_.load() != start || LeftMastersLoop() || LinkedToLoop()))
        return;
    // The pass kept is the one of the loop the reader went round with (the head's for every
    // member of a chain), however many links up that master is, on the base kept before.
    const ssMediaDecoder3* round = between ? LoopBetween_.load() : RoundMaster_.load();
    const double base = between ? LeftShift_.load() : 0.0;
    const ssLinkLock::Read links; // the master found is read below
    ssMediaDecoder3* master = nullptr;
    ssWalkMasters(
        this, [&master](ssMediaDecoder3&) { return master == nullptr; },
        [&](ssMediaDecoder3*, ssMediaDecoder3* above) { master = above == round ? above : nullptr; });
    LoopPass pass;
    double shift = 0.0;
    if (master && GetThreadState() == ssStatePlaying && master->GetThreadState() == ssStatePlaying) {
        const ssPresentTiming timing = master->PresentTiming();
        const double masterTime = master->Present_.frameTime.load();
        if (ssIsLastInRange(ssFoldLoopTime(masterTime, timing), timing))
            return;
        const double passes = PassesBefore(masterTime, timing);
        const bool counted = FollowedStart_.load() == start && FollowedEngine_.load() == master;
        const double first = counted ? double(FollowedFirstPass_.load()) : passes;
        pass = MastersPass();
        shift = base + std::max(0.0, (passes - first) * pass.length);
    } else {
        // Unlinked from that master (here or further up), or not following it (this one or the
        // master rests): the pass kept is the one of its own frame on air, and it plays on from
        // the frame after. A member paused in an earlier pass kept the master's pass of the
        // moment, and went round what its reader had read when played by itself.
        if (master) {
            pass = MastersPass();
        } else {
            pass.in = RoundIn_.load();
            pass.last = RoundLast_.load();
            pass.length = LoopLength_.load();
        }
        const double onAir = Present_.frameTime.load() - base;
        const double half = 0.5 * FrameStep_.load();
        shift = base;
        if (pass.length > 0.0)
            shift += std::max(0.0, std::floor((onAir - pass.in + half) / pass.length) * pass.length);
    }
    if (!between)
        EarlierRereads_.store(-1);
    LeftShift_.store(shift);
    LeftCut_.store(shift + pass.last + FrameStep_.load());
    LoopBetweenStart_.store(-1);
    // The kept pass's positions are folded from its base alone from now on, not by the master's
    // pass length the reader kept until it reads on (ReaderLeaveLoop).
    LoopLength_.store(0.0);
    Rereads_.fetch_add(1);
    LeftStart_.store(start);
    WakeThreads();
}

bool ssMediaDecoder3::FollowsLoopBetween() const
{
    return LoopBetweenStart_.load() == TimelineStarts_.load() && PlaybackBehavior_.load() != 2 &&
           LoopMaster() == LoopBetween_.load();
}

void ssMediaDecoder3::JoinLoopBetween()
{
    // Presenting thread: a member that left a loop, below a master that goes round a range of
    // its own (its End Loop, the loop above it gone). The loop is taken up in the pass on air:
    // the kept timeline's base stays, its end becomes that pass's end, and whatever was made
    // past it goes as a later pass's does after a leave. It waits for no reader: one that has
    // not read on from the pass left yet reads on from that pass's end (KeptPassEnd), and the
    // periods up to the seam are the reader's to make the wrapped frames in.
    const int32_t start = TimelineStarts_.load();
    if (!LeftMastersLoop() || LoopBetweenStart_.load() == start || PlaybackBehavior_.load() == 2)
        return;
    const ssMediaDecoder3* loop = nullptr;
    LoopPass pass;
    {
        const ssLinkLock::Read links; // the loop found is read here only
        double offsets = 0.0;
        loop = LoopMaster(&offsets);
        if (loop == this || loop == RoundMaster_.load())
            return;
        // Its pass length is its own once it goes round no master's loop (left it, or never did).
        if (loop->RoundStart_.load() == loop->TimelineStarts_.load() && !loop->LeftMastersLoop())
            return;
        pass = PassOf(loop, offsets);
    }
    const double base = LeftShift_.load();
    const double step = FrameStep_.load();
    const double onAir = Present_.frameTime.load() - base;
    if (onAir < pass.in - 0.5 * step || onAir > pass.last + 0.5 * step)
        return;
    KeepRoundPass(pass);
    EarlierCut_.store(LeftCut_.load());
    EarlierRereads_.store(Rereads_.load());
    LeftCut_.store(base + pass.last + step);
    LoopBetween_.store(loop);
    LoopBetweenStart_.store(start);
    Rereads_.fetch_add(1);
    WakeThreads();
    TellFollowStep(FollowStep::JoinedLoopBetween);
}

double ssMediaDecoder3::LeftCutFor(int32_t rereads) const
{
    if (!LeftMastersLoop() || rereads >= Rereads_.load())
        return std::numeric_limits<double>::infinity();
    return KeptPassEnd(rereads);
}

double ssMediaDecoder3::KeptPassEnd(int32_t rereads) const
{
    const double cut = LeftCut_.load();
    return rereads < EarlierRereads_.load() ? std::min(cut, EarlierCut_.load()) : cut;
}

bool ssMediaDecoder3::PastLeftPass(double time, int32_t rereads) const
{
    return time >= LeftCutFor(rereads) - 0.5 * FrameStep_.load();
}

bool ssMediaDecoder3::PacketPastLeftPass(const _avPacketHolder* holder) const
{
    // A hand-over's end marker belongs to no pass.
    return !holder->endsClip && holder->rereads < Rereads_.load() && LeftMastersLoop() &&
           holder->shift > LeftShift_.load() + 0.5 * FrameStep_.load();
}
