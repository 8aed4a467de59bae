#pragma once
// Cue loading, play/pause/stop/seek together with linked slave channels, the end-of-clip
// behaviours, per-cue offsets, the jump-to-time field and the channel's preview drawing.
//
// A master's transport reaches every channel linked below it (a slave's slaves too, as
// KLVChannelController::linkedBelow lists them), each taking part by its own device and mode:
// a chain plays, pauses, stops, seeks and goes round its head's loop as one.
//
// A master's start: when every engine taking part has its buffers ready the master and then its
// slaves play in the same turn; otherwise one pending 0.1 s poll waits until they are, and after
// kStartWaitTicks ticks starts them anyway (the engines keep slaves in step once they fill).
// Slaves without media are not waited for.

#include "comm/timecode/QMTimeCode.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct ssCueCommit;
class KLVChannelController;
class KLVChannelLoadedCue;
class KLVChannelNextCue;
class KLVPlaybackEngine;
class KLVPlaylistNode;
class KLVTimer;

class KLVChannelTransport {
public:
    using NodePtr = std::shared_ptr<KLVPlaylistNode>;
    // 5 s of 0.1 s ticks.
    static constexpr int kStartWaitTicks = 50;
    static constexpr int kStartWaitIntervalMs = 100;

    explicit KLVChannelTransport(KLVChannelController& channel);
    ~KLVChannelTransport();
    KLVChannelTransport(const KLVChannelTransport&) = delete;
    KLVChannelTransport& operator=(const KLVChannelTransport&) = delete;

    // Loads a cue into the channel's engine (null or a stub: closes the media; a missing file:
    // closes the media, so a later play cannot replay the previous cue).
    void loadNode(const NodePtr& node, bool allowSlate);
    // The rows loaded meanwhile are this member's master's row passed down the chain: a member
    // whose master rests is cued in step with where the master was cued (its in point less the
    // offsets between), so the chain's Play moves none of them.
    void setCueingWithMaster(bool withMaster) { cueingWithMaster_ = withMaster; }

    // --- master transport (also the command interpreter's) ---
    void playMaster(void* sender);
    // Always stops this channel and its slaves, and leaves them ready to play again.
    void stopMaster(void* sender);
    void pauseMaster(void* sender);
    void seekMasterToTimeCode(const QMTimeCode& timeCode);
    void rewindMaster();
    // Re-attaches every channel below taking part to its own master's engine with its cue's offset.
    void sync();
    // This channel, just linked to its master, follows it (and joins it while it plays).
    void joinMaster();
    bool masterPlayButtonOn() const { return masterPlayButtonOn_; }
    // The loaded media carries source time code.
    bool hasTimeCode() const;

    // --- the movie controller's delegate ---
    void seekToSeconds(double seconds, int scrubMode);
    void pauseForSeek();
    void playFromSeek();
    // The end of range: the channel follows what the engine committed there (the cue on air, the
    // End it went by), not what it had prepared; no report (kNone) goes by the loaded cue's End.
    void endpointReached(const ssCueCommit& commit);

    // Plays this channel alone once its buffers are ready (bounded; one pending at a time).
    void playWhenBuffersReady();
    void cancelPendingStarts();

    // --- next cue ---
    // The cue after the loaded one, played from its in point. Made while the cue an End moved on
    // to is still loading (its in point not yet on its way to air), it counts from the cue that
    // ended, which is still on air: the cue loading is the one after it.
    void triggerNextNode(bool allowSlate = true);
    // Prepares, replaces or drops the engine's next cue as the playlist now says.
    void refreshNextCue();
    // What the engine knows the cue on air by: a change of its End names it.
    uint64_t onAirCue() const;

    // The loaded cue against the playlist (a deleted one plays out and goes).
    KLVChannelLoadedCue& loadedCue() const { return *loadedCue_; }

    // --- transport buttons, unchanged to the movie controller ---
    void rewind();
    void fastForward();
    void resumePlayRate();
    void deckControl(long code);

    // --- a slave's offset ---
    // tag != 0: one frame earlier; 0: one frame later.
    void updateOffset(long tag);
    void setOffsetString(const QString& text);
    void setOffsetFromPositions();
    static double offsetFromText(const QString& text, double fps);

    // --- options ---
    void updateAudioDelay();
    void setAnamorphicPlaybackBehavior(bool checkboxOn);
    bool showSlate() const { return showSlate_; }
    void setShowSlate(bool show);
    bool mutePreview() const { return mutePreview_; }
    void setMutePreview(bool mute);

    // --- jump to time ---
    // The text the jump field opens with (the position from the in point).
    QString jumpToTimeText() const;
    // Seeks to the typed position in the file ("s;f", "h:m:s" or "h:m:s;f").
    void jumpToTime(const QString& text);
    static double secondsFromJumpText(const QString& text, double fps);

    // Preview thread.
    void drawPreview();

    // A slave takes part in its master's transport when it has a device and plays back.
    static bool takesPart(const KLVChannelController& slave);
    // The engine's frame rate, 30 when it has none (times become frames with it).
    static double framesPerSecond(double fps) { return fps > 0 ? fps : 30.0; }

private:
    KLVPlaybackEngine* engine() const;
    // Where a channel below stands against this one: the offsets of the links between summed.
    double offsetBelow(const KLVChannelController& slave) const;
    // A Play on a channel that plays already: its members at rest below a playing master join it.
    void playRestingMembers();
    void startMasterWhenReady();
    bool allReady() const;
    void startMasterNow();
    // Links every member below again for the chain's start, those at rest in step with it.
    void linkForPlay();
    // The pending start (by its serial) is looked at again as each busy lane finishes.
    void lookAgainWhenLanesAreDone();
    void startIfReady(uint64_t serial);
    void markStopped();
    // A member given its master's row loads once the master's engine holds that row.
    void loadAfterMaster();
    // Links the engine to the master's with `offset`; while the master plays, puts it in step
    // (at once, or from the master's next seam) and plays it.
    void followMaster(double offset, bool atOnce);
    // Linked, taking part, to a master that plays.
    bool followsPlayingMaster() const;
    // A channel up its chain plays (past any master between that rests).
    bool playsAbove() const;
    // Where a row given by the resting master is cued: where the master's standing row was cued
    // less this row's offset; none when the master stands on no row it cued (or not on this one).
    std::optional<double> inStepWithMaster(const KLVPlaylistNode& node) const;
    // A slave playing with its playing master: a row it airs already stays on air (the caller
    // gives the link the row's offset).
    bool staysInStepWith() const;
    // The engine went on into the prepared cue by itself: the channel shows it as the loaded one.
    // after: what followed it when it was prepared (for a cue that has left the list since).
    void adoptHandedOver(const NodePtr& node, const std::vector<NodePtr>& after);

    bool showSlate_ = true;
    bool mutePreview_ = false;
    bool masterPlayButtonOn_ = false;
    bool nextCueSlateAllowed_ = true;
    // The cue the last End moved on to (Next Cue, nothing prepared to follow).
    std::weak_ptr<KLVPlaylistNode> movedOnTo_;
    // The cue loaded now is the one the channel moves on to as the cue on air ends (End Next Cue,
    // nothing handed to the engine): its in point airs as the play's first frame.
    bool movingOn_ = false;
    bool cueingWithMaster_ = false;
    // The standing cue the last load cued, and where: what a member given the row stands in step with.
    std::weak_ptr<KLVPlaylistNode> cuedNode_;
    double cuedAt_ = 0.0;
    std::unique_ptr<KLVTimer> pendingMasterStart_;
    uint64_t startSerial_ = 0;
    std::unique_ptr<KLVTimer> pendingStart_;
    KLVChannelController& channel_;
    std::unique_ptr<KLVChannelNextCue> nextCue_;
    std::unique_ptr<KLVChannelLoadedCue> loadedCue_;
};
