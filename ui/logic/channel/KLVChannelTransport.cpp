#include "ui/logic/channel/KLVChannelTransport.h"

#include "app/defaults/KLVDefaultsKeys.h"
#include "app/document/KLVPlaylistNode.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "app/moviecontroller/KLVPlaybackEngine.h"
#include "app/ports/KLVTimerSource.h"
#include "app/util/KLVUtilities.h"
#include "app/util/QMTimeCodeConversions.h"
#include "comm/timecode/QMFrameSplit.h"
#include "engine/decoder/ssMediaDecoder3.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelControllerDelegate.h"
#include "ui/logic/channel/KLVChannelImport.h"
#include "ui/logic/channel/KLVChannelLoadedCue.h"
#include "ui/logic/channel/KLVChannelNextCue.h"
#include "ui/logic/channel/KLVChannelOutput.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <future>
#include <utility>

namespace {
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::sharedDefaults();
}

void logLine(const QString& text)
{
    platform::log("com.quenmark.Kalvanto", "channel", platform::LogLevel::Info, text);
}

double cueOffset(const KLVChannelController& channel)
{
    const auto node = channel.currentPlaylistNode();
    return node ? node->offset() : 0.0;
}

} // namespace

KLVChannelTransport::KLVChannelTransport(KLVChannelController& channel)
    : channel_(channel), nextCue_(std::make_unique<KLVChannelNextCue>(channel)),
      loadedCue_(std::make_unique<KLVChannelLoadedCue>(channel))
{
}
KLVChannelTransport::~KLVChannelTransport() = default;

KLVPlaybackEngine* KLVChannelTransport::engine() const
{
    return channel_.movieController_ ? channel_.movie().movie() : nullptr;
}

bool KLVChannelTransport::takesPart(const KLVChannelController& slave)
{
    return slave.output().deviceEnabled() && slave.operationMode() == 0;
}

// --- loading ---

void KLVChannelTransport::loadNode(const NodePtr& node, bool allowSlate)
{
    KLVPlaybackEngine* e = engine();
    if (!e)
        return;
    KLVMovieController& movie = channel_.movie();
    if (node && node == channel_.currentPlaylistNode() && staysInStepWith()) {
        // The slave airs this very cue with its playing master: loading it again would put its in
        // point on air and cost periods to catch up. Only the link's offset can have changed.
        e->SetMaster(channel_.linkedController()->movie().movie(), node->offset());
        return;
    }
    channel_.setCurrentNode(nullptr);
    allowSlate = allowSlate && nextCueSlateAllowed_;
    if (KLVChannelNextCue::playable(node)) {
        // A slave re-cued while its master plays is linked with the row's offset first and opens
        // at the master's frame: it aired its in point for a period, then caught up.
        const bool follows = followsPlayingMaster();
        if (follows)
            e->SetMasterInStep(channel_.linkedController()->movie().movie(), node->offset());
        const auto cueFor = follows     ? KLVMovieController::CueFor::FollowedPosition
                            : movingOn_ ? KLVMovieController::CueFor::Play
                                        : KLVMovieController::CueFor::Standing;
        // Given its resting master's row, it stands in step with it: cued at its own in point,
        // the chain's Play (or the link's resync) sought it, airing a period out of step.
        const std::optional<double> inStep = cueFor == KLVMovieController::CueFor::Standing && cueingWithMaster_
            ? inStepWithMaster(*node)
            : std::nullopt;
        if (cueingWithMaster_)
            loadAfterMaster();
        movie.loadMovieForNode(node, allowSlate && showSlate_, true, cueFor, inStep);
        cuedNode_.reset();
        if (cueFor == KLVMovieController::CueFor::Standing) {
            cuedNode_ = node;
            cuedAt_ = inStep ? *inStep : std::max(0.0, node->inPoint());
        }
        if (showSlate_ && node->slate().isNull()) {
            QPointer<KLVChannelController> guard(&channel_);
            channel_.delegate().requestSlateForNode(node, [guard, node](const platform::Error&, const QVariant&) {
                // A cue loaded since has a slate of its own: this one is not put up for it.
                if (!guard || !guard->transport().showSlate() || guard->currentPlaylistNode() != node)
                    return;
                guard->movie().updateSlateImageForNode(node);
                logLine(QStringLiteral("Created image for a node: %1 (%2) that was missing it's slate")
                            .arg(node->plnName().value_or(QString()), node->UUID().value_or(QString())));
            });
        }
        const KLVChannelOutput& output = channel_.output();
        e->SetVolume(output.mute() ? 0.0f : 1.0f);
        e->SetAudioDelay(int32_t(channel_.channel()->audioDelay()));
        if (!output.isDVI())
            e->SetTimeCodeOutput(int32_t(output.selectedTimecodeTag()));
        // A slave re-cued while its master plays goes on at the master's frame at once (it
        // rested on its in point until the master's next seam).
        followMaster(node->offset(), true);
    } else {
        // A stub loads as nothing; a missing file too, so that play cannot start the previous
        // cue again from where it ended.
        cuedNode_.reset();
        movie.loadMovieForNode(nullptr, false, true);
        if (node && !node->isStub())
            logLine(node->sourceFileProblem());
    }
    channel_.setCurrentNode(node);
    nextCue_->loaded();
}

void KLVChannelTransport::loadAfterMaster()
{
    // The engines' lanes run apart: the member's load ran before its master's now and then, and
    // its reader went by the master's range and End of the row before (its seek's picture came
    // from the old loop's in point, or it went round at the master's seam to the old one).
    KLVChannelController* master = channel_.linkedController();
    KLVPlaybackEngine* e = engine();
    if (!master || !master->movieController_ || !e)
        return;
    if (const std::shared_future<void> taken = master->movie().cueTaken(); taken.valid())
        e->Enqueue([taken](KLVPlaybackEngine&) { taken.wait(); });
}

void KLVChannelTransport::followMaster(double offset, bool atOnce)
{
    KLVChannelController* master = channel_.linkedController();
    KLVPlaybackEngine* e = engine();
    if (!master || !e || !takesPart(channel_))
        return;
    // Never sought to the master's frame by the link: below a resting master it stays where it
    // was cued (a row loaded with its master's stands in step by the rows), and below a playing
    // one it is put in step just below. The seek went to the master's frame as its lane found it,
    // before or after the master's own load, and aired it for a period.
    e->SetMasterInStep(master->movie().movie(), offset);
    if (!master->isPlaying() || !e->IsFileOpen())
        return;
    if ((atOnce ? e->SeekToFollowedPosition() : e->JoinPlayingMaster()) == 0)
        channel_.movie().play();
}

std::optional<double> KLVChannelTransport::inStepWithMaster(const KLVPlaylistNode& node) const
{
    const KLVChannelController* master = channel_.linkedController();
    if (!master || master->isPlaying())
        return std::nullopt;
    const KLVChannelTransport& above = master->transport();
    const NodePtr cued = above.cuedNode_.lock();
    if (!cued || cued != master->currentPlaylistNode())
        return std::nullopt;
    return above.cuedAt_ - node.offset();
}

bool KLVChannelTransport::playsAbove() const
{
    qsizetype links = channel_.delegate().channelControllers().size();
    for (const KLVChannelController* m = channel_.linkedController(); m && links-- > 0; m = m->linkedController())
        if (m->isPlaying())
            return true;
    return false;
}

bool KLVChannelTransport::followsPlayingMaster() const
{
    const KLVChannelController* master = channel_.linkedController();
    return master && engine() && takesPart(channel_) && master->isPlaying();
}

bool KLVChannelTransport::staysInStepWith() const
{
    return followsPlayingMaster() && channel_.isPlaying() && engine()->IsFileOpen();
}

void KLVChannelTransport::joinMaster()
{
    // Linked from its menu: it follows the master's clock from now on (it went by its own after
    // the master's seam sought it, a frame or more behind for a whole pass), and joins a playing
    // master at its next seam.
    if (channel_.currentPlaylistNode())
        followMaster(cueOffset(channel_), false);
    // Its members that play by themselves follow it too, now that it plays with its new head:
    // each held its frame, saying play, until the followed frame came up to it.
    for (KLVChannelController* slave : channel_.linkedBelow())
        if (slave->isPlaying() && slave->currentPlaylistNode())
            slave->transport().followMaster(cueOffset(*slave), false);
}

bool KLVChannelTransport::hasTimeCode() const
{
    return channel_.movieController_ && channel_.movie().hasTimeCode();
}

// --- master transport ---

double KLVChannelTransport::offsetBelow(const KLVChannelController& slave) const
{
    // Each link's offset is its slave's against its own master.
    double offset = 0.0;
    qsizetype links = channel_.delegate().channelControllers().size();
    for (const KLVChannelController* c = &slave; c && c != &channel_ && links-- > 0; c = c->linkedController())
        offset += cueOffset(*c);
    return offset;
}

void KLVChannelTransport::sync()
{
    // Masters first, so a slave is compared with where its own master was just put.
    for (KLVChannelController* slave : channel_.linkedBelow()) {
        if (!takesPart(*slave))
            continue;
        KLVChannelController* master = slave->linkedController();
        if (KLVPlaybackEngine* se = slave->movie().movie(); se && master)
            se->SetMaster(master->movie().movie(), cueOffset(*slave));
        slave->movie().updateProgress();
    }
}

void KLVChannelTransport::playMaster(void*)
{
    masterPlayButtonOn_ = true;
    emit channel_.stateChanged();
    // Playing twice plays once. The latch counts only while the channel really plays: whatever
    // ended playback (a plain stop at sleep or a screen change, the end of a cue) cleared it.
    if (pendingMasterStart_)
        return;
    if (!channel_.controlButtonsEnabled() && channel_.isPlaying()) {
        playRestingMembers();
        return;
    }
    startMasterWhenReady();
}

void KLVChannelTransport::playRestingMembers()
{
    // The chain's Play on a channel that plays already: each member at rest below a playing
    // master joins it, as a Play of its own would (the members below it with it).
    for (KLVChannelController* slave : channel_.linkedBelow()) {
        const KLVChannelController* master = slave->linkedController();
        if (takesPart(*slave) && !slave->isPlaying() && master && master->isPlaying())
            slave->transport().playMaster(nullptr);
    }
}

bool KLVChannelTransport::allReady() const
{
    // Engines without media have nothing to fill and are not waited for.
    const auto ready = [](KLVPlaybackEngine* e) { return !e || !e->IsFileOpen() || e->BuffersReady(); };
    for (KLVChannelController* slave : channel_.linkedBelow())
        if (takesPart(*slave) && !ready(slave->movie().movie()))
            return false;
    return ready(engine());
}

void KLVChannelTransport::startMasterWhenReady()
{
    pendingMasterStart_.reset();
    if (allReady()) {
        startMasterNow();
        return;
    }
    auto ticks = std::make_shared<int>(0);
    pendingMasterStart_ = channel_.delegate().timers().schedule(kStartWaitIntervalMs, true, [this, ticks] {
        if (allReady() || ++*ticks >= kStartWaitTicks) {
            pendingMasterStart_.reset();
            startMasterNow();
        }
    });
    lookAgainWhenLanesAreDone();
}

void KLVChannelTransport::lookAgainWhenLanesAreDone()
{
    // An engine answers not ready while its lane still works on an earlier action (a pause, a
    // cue): its queues are as full as ever once that is done, so the start need not wait for the
    // next poll.
    const uint64_t serial = ++startSerial_;
    QPointer<KLVChannelController> guard(&channel_);
    auto lookAgain = [guard, serial] {
        platform::dispatchMain([guard, serial] {
            if (guard)
                guard->transport().startIfReady(serial);
        });
    };
    std::vector<KLVPlaybackEngine*> engines{engine()};
    for (KLVChannelController* slave : channel_.linkedBelow())
        if (takesPart(*slave))
            engines.push_back(slave->movie().movie());
    // Asked of every open engine, busy or not: a lane that finished between the readiness check
    // and this look answers at once (asking only the busy ones left such a start to the poll).
    for (KLVPlaybackEngine* e : engines)
        if (e && e->IsFileOpen())
            e->WhenIdle(lookAgain);
}

void KLVChannelTransport::startIfReady(uint64_t serial)
{
    if (serial != startSerial_ || !pendingMasterStart_ || !allReady())
        return;
    pendingMasterStart_.reset();
    startMasterNow();
}

void KLVChannelTransport::linkForPlay()
{
    // Every member at rest starts in step: out of step with the chain's frame it is cued for the
    // play, its picture airing as the play's first frame. Below a resting master, the chain's
    // frame is this channel's less the offsets between; below a playing one, the playing head's
    // (and this channel joins it so too). The resync seek of a link aired the master's frame a
    // period before the start, and one nearer than 0.7 s held its frame while the chain played.
    KLVPlaybackEngine* e = engine();
    const bool headPlays = playsAbove();
    const bool headHere = e && e->IsFileOpen() && !headPlays;
    // A member played by itself (no channel above it plays) goes by its own range and End, where
    // it stands too: a loop resting above it took it round that loop's pass.
    if (headHere && channel_.linkedController() && takesPart(channel_))
        e->PlayAsHead();
    // Over at its end, this channel refuses the play: every member stays as it is, playing by
    // itself as its own engine allows (cued for the chain's frame, one over with it was played on
    // from a frame back).
    const bool refused = headHere && !channel_.isPlaying() && e->PlayEndsAgain();
    // A cue held for this play (moved on to as the one before ended) airs its own first frame
    // first, not the frame after the one on air: its members are linked as before.
    const bool leads = headHere && !refused && !e->PictureWaitsForPlay();
    const double at = leads ? e->GetCurrentTime() : 0.0;
    if (e && headPlays && takesPart(channel_) && !channel_.isPlaying() && e->IsFileOpen())
        e->CueForPlayWithHead();
    for (KLVChannelController* slave : channel_.linkedBelow()) {
        KLVChannelController* master = slave->linkedController();
        KLVPlaybackEngine* se = takesPart(*slave) ? slave->movie().movie() : nullptr;
        if (!se || !master)
            continue;
        if (slave->isPlaying() || !se->IsFileOpen() || !(leads || headPlays || refused)) {
            se->SetMaster(master->movie().movie(), cueOffset(*slave));
        } else {
            se->SetMasterInStep(master->movie().movie(), cueOffset(*slave));
            if (headPlays) {
                se->CueForPlayWithHead();
            } else if (const double target = std::max(0.0, at - offsetBelow(*slave));
                       leads && std::abs(se->GetCurrentTime() - target) >= 0.5 / framesPerSecond(se->GetFrameRate())) {
                se->CueForPlay(target);
            }
        }
        slave->movie().updateProgress();
    }
}

void KLVChannelTransport::startMasterNow()
{
    // Re-attached only now: a slave's engine is busy on its lane until it has taken the link,
    // and a readiness check made meanwhile sent every chain's start to the buffer poll.
    linkForPlay();
    channel_.movie().play();
    if (channel_.isPlaying()) {
        channel_.setControlButtonsEnabled(false);
    } else if (masterPlayButtonOn_) {
        // Refused (nothing loaded, or the cue at its end): the button does not say play.
        masterPlayButtonOn_ = false;
        emit channel_.stateChanged();
    }
    const bool syncFlag = channel_.output().syncMode() != 0;
    for (KLVChannelController* slave : channel_.linkedBelow()) {
        if (!takesPart(*slave))
            continue;
        if (KLVPlaybackEngine* se = slave->movie().movie())
            se->SetSyncMode(syncFlag ? 1 : 0);
        slave->movie().play();
        slave->setControlButtonsEnabled(false);
    }
}

void KLVChannelTransport::markStopped()
{
    masterPlayButtonOn_ = false;
    channel_.setControlButtonsEnabled(true);
}

void KLVChannelTransport::stopMaster(void*)
{
    cancelPendingStarts();
    channel_.movie().stop();
    markStopped();
    for (KLVChannelController* slave : channel_.linkedBelow()) {
        if (!takesPart(*slave))
            continue;
        slave->transport().cancelPendingStarts();
        slave->movie().stop();
        slave->transport().markStopped();
    }
    // Linked again once stopped: a member out of step was sought to its master's frame, which
    // aired a period before black.
    sync();
}

void KLVChannelTransport::pauseMaster(void*)
{
    cancelPendingStarts();
    masterPlayButtonOn_ = false;
    channel_.movie().pause();
    for (KLVChannelController* slave : channel_.linkedBelow()) {
        if (takesPart(*slave))
            slave->movie().pause();
        slave->setControlButtonsEnabled(true);
    }
    channel_.setControlButtonsEnabled(true);
}

void KLVChannelTransport::seekMasterToTimeCode(const QMTimeCode& timeCode)
{
    KLVPlaybackEngine* e = engine();
    if (!e)
        return;
    // The master's movie marks it cueing until its engine stands at the target, worked out
    // where the engine runs: a cue still loading has its in point and rate once it has opened.
    // Each slave's own queue waits there for the same target, so a play asked for afterwards
    // still comes after the slave's seek.
    channel_.movie().seekToTimeCode(timeCode);
    auto target = std::make_shared<std::promise<double>>();
    const std::shared_future<double> reached = target->get_future().share();
    e->Enqueue([target, timeCode](KLVPlaybackEngine& me) {
        target->set_value(me.GetInPoint()
                          + QMTimeCodeConversions::secondsWithFrameRate(timeCode, float(framesPerSecond(me.GetFrameRate()))));
    });
    for (KLVChannelController* slave : channel_.linkedBelow()) {
        KLVPlaybackEngine* se = takesPart(*slave) ? slave->movie().movie() : nullptr;
        if (!se)
            continue;
        slave->movie().setIsPlaying(false);
        const double offset = offsetBelow(*slave);
        se->Enqueue([reached, offset](KLVPlaybackEngine& s) {
            try {
                s.Seek(reached.get() - offset, 1);
            } catch (const std::future_error&) {
                // The master's engine went before it got there.
            }
        });
    }
    sync();
}

void KLVChannelTransport::seekToSeconds(double seconds, int)
{
    channel_.movie().seekToSeconds(seconds, 1);
    for (KLVChannelController* slave : channel_.linkedBelow())
        if (takesPart(*slave))
            slave->movie().seekToSeconds(seconds - offsetBelow(*slave), 1);
}

void KLVChannelTransport::rewindMaster()
{
    KLVPlaybackEngine* e = engine();
    if (!e)
        return;
    channel_.movie().goToBeginning();
    // Where goToBeginning seeks to (the seek itself may still be under way).
    const double t = std::max(0.0, e->GetInPoint());
    for (KLVChannelController* slave : channel_.linkedBelow())
        if (takesPart(*slave))
            slave->movie().seekToSeconds(t - offsetBelow(*slave), 0);
    channel_.setControlButtonsEnabled(true);
}

void KLVChannelTransport::pauseForSeek()
{
    KLVMovieController& movie = channel_.movie();
    if (movie.isPlaying())
        movie.setDidPauseForSeek(true);
    movie.pause();
    for (KLVChannelController* slave : channel_.linkedControllers())
        if (slave->operationMode() == 0)
            slave->pauseForSeek();
}

void KLVChannelTransport::playFromSeek()
{
    KLVMovieController& movie = channel_.movie();
    if (!movie.didPauseForSeek())
        return;
    movie.setDidPauseForSeek(false);
    startMasterWhenReady();
}

void KLVChannelTransport::playWhenBuffersReady()
{
    pendingStart_.reset();
    if (!engine())
        return;
    auto ticks = std::make_shared<int>(0);
    pendingStart_ = channel_.delegate().timers().schedule(kStartWaitIntervalMs, true, [this, ticks] {
        KLVPlaybackEngine* e = engine();
        if (!e || !e->IsFileOpen()) {
            pendingStart_.reset();
            return;
        }
        if (e->BuffersReady() || ++*ticks >= kStartWaitTicks) {
            pendingStart_.reset();
            channel_.movie().play();
        }
    });
}

void KLVChannelTransport::cancelPendingStarts()
{
    pendingMasterStart_.reset();
    pendingStart_.reset();
}

// --- end of clip ---

void KLVChannelTransport::endpointReached(const ssCueCommit& commit)
{
    if (commit.kind == ssCueCommit::kCommitted) {
        nextCue_->committed(commit.cue);
        return;
    }
    // A boundary may have handed over to a cue the channel has replaced, cleared or deleted
    // since: the one the engine committed to is on air, so the channel shows it.
    std::vector<NodePtr> after;
    if (const NodePtr next = nextCue_->takeCommitted(commit, &after)) {
        adoptHandedOver(next, after);
        // An End changed on the cue after it was handed to the engine and before this report
        // (the next-cue watch had not passed it on) is the End it goes by: the engine takes it now.
        KLVPlaybackEngine* e = engine();
        if (e && commit.kind == ssCueCommit::kHandOver && !loadedCue_->removed() &&
            int32_t(next->playbackBehavior()) != commit.behaviour)
            e->SetCueBehavior(int32_t(next->playbackBehavior()), commit.cue);
    }
    if (commit.kind == ssCueCommit::kHandOver)
        return;
    const NodePtr node = channel_.currentPlaylistNode();
    if (!node)
        return;
    // A cue deleted while it played has had its last play: it never loops.
    const bool removed = loadedCue_->removed();
    // The End that ran is the engine's, whatever the cue says now.
    long behaviour = commit.kind == ssCueCommit::kNone ? long(node->playbackBehavior()) : long(commit.behaviour);
    if (removed && behaviour == 1)
        behaviour = 0;
    const bool isSlave = channel_.linkedController() != nullptr;
    const bool isMaster = channel_.isMaster();
    if (behaviour == 0) {
        // The engine has stopped at the out point.
        channel_.movie().updateProgress();
        channel_.movie().setIsPlaying(false);
        markStopped();
    }
    if (isMaster && behaviour == 1) {
        KLVPlaybackEngine* e = engine();
        const double t = e ? e->GetInPoint() : 0;
        for (KLVChannelController* slave : channel_.linkedBelow()) {
            if (!takesPart(*slave) || slave->transport().loadedCue().removed())
                continue;
            // A member at rest (paused, stopped, cued) holds its frame while the chain plays on.
            if (!slave->isPlaying())
                continue;
            if (KLVPlaybackEngine* se = slave->movie().movie(); se && se->PassesSeamsWithMaster())
                continue;
            slave->movie().seekToSeconds(t - offsetBelow(*slave), 0);
            slave->movie().play();
        }
    } else if (isMaster && behaviour == 0) {
        if (defaults().boolForKey(QString::fromLatin1(KLVDefaultsKeys::kLinkedChannelAdhereToMasterOutpoint)))
            for (KLVChannelController* slave : channel_.linkedBelow())
                if (takesPart(*slave))
                    slave->movie().pause();
    }
    if (!isSlave && behaviour == 2) {
        // A pause, stop or row clicked before the next cue's in point airs keeps the frame on air
        // until then, as it would for a cue the engine went on into by itself.
        movedOnTo_.reset();
        movingOn_ = true;
        triggerNextNode(false);
        movingOn_ = false;
        movedOnTo_ = channel_.currentPlaylistNode();
    }
    if (removed && channel_.currentPlaylistNode() == node)
        loadNode(nullptr, false);
}

void KLVChannelTransport::triggerNextNode(bool allowSlate)
{
    // A cue the End of the one before moved on to, whose in point has not aired (it still loads,
    // or it is held for a play a pause or stop came before), is still the cue after the one on
    // air: a playing channel plays it already, a paused one plays it now.
    const NodePtr movedOnTo = std::exchange(movedOnTo_, {}).lock();
    KLVPlaybackEngine* loading = engine();
    const bool movedOnNotAired = movedOnTo && movedOnTo == channel_.currentPlaylistNode() &&
        (channel_.movie().isCueing() || (loading && loading->PictureWaitsForPlay()));
    if (movedOnNotAired && channel_.isPlaying())
        return;
    const auto items = channel_.channel()->playlistItems();
    const long count = long(items.size());
    if (count == 0)
        return;
    // Cues whose file is gone are passed over; with none left to play the channel stops rather
    // than replaying what it just played.
    long start = loadedCue_->followingStart(items);
    if (movedOnNotAired)
        if (const auto at = std::find(items.begin(), items.end(), movedOnTo); at != items.end())
            start = long(at - items.begin());
    const long next = KLVChannelNextCue::followingIndex(items, start);
    if (next < 0) {
        if (channel_.isMaster())
            stopMaster(nullptr);
        else {
            channel_.movie().stop();
            markStopped();
        }
        return;
    }
    KLVPlaybackEngine* e = engine();
    if (e)
        e->SetShowSlate(0);
    const NodePtr node = items[size_t(next)];
    nextCueSlateAllowed_ = allowSlate;
    channel_.import().selectPlaylistItemAtIndex(next);
    nextCueSlateAllowed_ = true;
    // The table loads what it selects when the channel has an output; the next cue plays either way.
    if (channel_.currentPlaylistNode() != node)
        loadNode(node, allowSlate);
    if (channel_.isMaster()) {
        channel_.setControlButtonsEnabled(true);
        playMaster(&channel_);
    } else {
        channel_.movie().executeCommand(4);
    }
    if (e)
        e->SetShowSlate(showSlate_ ? 1 : 0);
}

void KLVChannelTransport::refreshNextCue()
{
    nextCue_->refresh();
}

uint64_t KLVChannelTransport::onAirCue() const { return nextCue_->onAirCue(); }

void KLVChannelTransport::adoptHandedOver(const NodePtr& node, const std::vector<NodePtr>& after)
{
    // The cue on air first, then its row: the selection closes an End editor open on the row
    // before, whose choice must not reach the engine as the End of the cue now on air.
    channel_.setCurrentNode(node);
    const auto items = channel_.channel()->playlistItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == node)
            channel_.table().selectRows({long(i)});
    loadedCue_->airsAfterLeaving(after);
    channel_.movie().adoptHandedOverCue(node);
    nextCue_->refresh();
}

// --- buttons ---

void KLVChannelTransport::rewind() { channel_.movie().rewind(); }
void KLVChannelTransport::fastForward() { channel_.movie().fastForward(); }
void KLVChannelTransport::resumePlayRate() { channel_.movie().resumePlayRate(); }
void KLVChannelTransport::deckControl(long code) { channel_.movie().executeCommand(code); }

// --- offsets ---

void KLVChannelTransport::updateOffset(long tag)
{
    const NodePtr node = channel_.currentPlaylistNode();
    if (!node)
        return;
    const double frame = 1.0 / framesPerSecond(node->fps());
    node->setOffset(node->offset() + (tag != 0 ? -frame : frame));
    if (KLVChannelController* master = channel_.linkedController())
        master->transport().sync();
}

double KLVChannelTransport::offsetFromText(const QString& text, double fps)
{
    static const QRegularExpression punctuation(QStringLiteral("[[:punct:]]"));
    const QStringList parts = text.trimmed().split(punctuation);
    const float frameDivisor = float(std::ceil(framesPerSecond(fps)));
    float sum = 0;
    float scale = 1;
    for (qsizetype k = parts.size() - 1, fromEnd = 0; k >= 0; --k, ++fromEnd) {
        const float value = float(parts.at(k).trimmed().toLongLong());
        if (fromEnd == 0) {
            sum += value / frameDivisor;
            continue;
        }
        if (fromEnd > 1)
            scale *= 60;
        sum += value * scale;
    }
    return text.trimmed().startsWith(QLatin1Char('-')) ? -sum : sum;
}

void KLVChannelTransport::setOffsetString(const QString& text)
{
    const NodePtr node = channel_.currentPlaylistNode();
    if (!node)
        return;
    node->setOffset(offsetFromText(text, node->fps()));
    if (KLVChannelController* master = channel_.linkedController())
        master->transport().sync();
}

void KLVChannelTransport::setOffsetFromPositions()
{
    const NodePtr node = channel_.currentPlaylistNode();
    KLVChannelController* master = channel_.linkedController();
    KLVPlaybackEngine* e = engine();
    KLVPlaybackEngine* me = master ? master->movie().movie() : nullptr;
    if (node && e && me)
        node->setOffset(me->GetCurrentTime() - e->GetCurrentTime());
}

// --- options ---

void KLVChannelTransport::updateAudioDelay()
{
    if (KLVPlaybackEngine* e = engine())
        e->SetAudioDelay(int32_t(channel_.channel()->audioDelay()));
}

void KLVChannelTransport::setAnamorphicPlaybackBehavior(bool checkboxOn)
{
    if (KLVPlaybackEngine* e = engine())
        e->SetAnamorphic(checkboxOn ? 0 : 1);
}

void KLVChannelTransport::setShowSlate(bool show)
{
    showSlate_ = show;
    if (KLVPlaybackEngine* e = engine())
        e->SetShowSlate(show ? 1 : 0);
    defaults().setBool(show, KLVDefaultsKeys::channelKey(KLVDefaultsKeys::kShowSlate, channel_.tag()));
    emit channel_.stateChanged();
}

void KLVChannelTransport::setMutePreview(bool mute)
{
    mutePreview_ = mute;
    if (const auto& monitor = channel_.recordHooks().setAudioMonitor)
        monitor(!mute);
    defaults().setBool(mute, KLVDefaultsKeys::channelKey(KLVDefaultsKeys::kMutePreview, channel_.tag()));
    emit channel_.stateChanged();
}

// --- jump to time ---

QString KLVChannelTransport::jumpToTimeText() const
{
    // The field opens with the position in the file, the same kind of time it seeks to.
    KLVPlaybackEngine* e = engine();
    return e ? KLVUtilities::formatCurrentTime(e->GetCurrentTime(), framesPerSecond(e->GetFrameRate()))
             : KLVUtilities::formatCurrentTime(0, 30);
}

double KLVChannelTransport::secondsFromJumpText(const QString& text, double fps)
{
    static const QRegularExpression separators(QStringLiteral("[:;]"));
    const QStringList p = text.trimmed().split(separators);
    fps = framesPerSecond(fps);
    // Hours, minutes, seconds (a fraction stays on top) and frames of a time code, which names a
    // frame: 00:00:01;15 at 29.97 is frame 45.
    auto timeCode = [fps](double hours, double minutes, double seconds, double frames) {
        const double whole = std::floor(std::max(0.0, seconds));
        return qmSecondsOfTimeCode(std::uint64_t(std::max(0.0, hours)), std::uint64_t(std::max(0.0, minutes)),
                                   std::uint64_t(whole), frames, fps) +
               (std::max(0.0, seconds) - whole);
    };
    switch (p.size()) {
    case 2: return timeCode(0, 0, p[0].toDouble(), p[1].toDouble());
    case 3: return timeCode(double(p[0].toLongLong()), double(p[1].toLongLong()), p[2].toDouble(), 0);
    case 4: return timeCode(double(p[0].toLongLong()), double(p[1].toLongLong()), p[2].toDouble(), p[3].toDouble());
    default: return 0;
    }
}

void KLVChannelTransport::jumpToTime(const QString& text)
{
    KLVPlaybackEngine* e = engine();
    if (e)
        channel_.movie().seekToSeconds(secondsFromJumpText(text, e->GetFrameRate()), 1);
}

void KLVChannelTransport::drawPreview()
{
    channel_.drawPreview();
}
