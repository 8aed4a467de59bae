#pragma once
// The per-channel playback engine. It opens one media file at a time through FFmpeg over its own
// file I/O, demultiplexes it on a reader thread, decodes video and audio on two decoder threads
// and renders decoded pictures on a render thread into the frame ring that the presenting side
// (a screen output's draw or the DeckLink scheduling callback) takes frames from. The audio clock
// is the playback clock.
//
// Each worker thread has one state word (ssThreadState), written by the controlling side and read
// by the thread once per round under the word's own lock. A thread with nothing to do rests on
// its own wake event until something it waits for changes (see WakeThread).

#include "engine/base/ssEvent.h"
#include "engine/decoder/ssClipFile.h"
#include "engine/decoder/ssCueBoundary.h"
#include "engine/decoder/ssDecoderTypes.h"
#include "engine/decoder/ssFrameChoice.h"
#include "engine/decoder/ssSoundTail.h"
#include "engine/decoder/ssStepObserver.h"
#include "platform/gl/ssGLContext.h"

#include <atomic>
#include <optional>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;
struct SwsContext;
class KLVChannelNotifier;
class ssAudioMTosx;
class ssBaseOutput;
class ssDVIOutput;
class ssDecklinkPlayout;
class ssEngineOutputSource;
class ssCriticalSection;
class ssDisplayGL;
class ssEBuffer;
class ssFile;
class ssMediaRender;
class ssSEBuffer;
class ssStillPicture;
class ssThread;
class ssTimer;

// The end-of-range bridge to the application: the one call the engine makes into it. The
// application supplies the call; it hands the notification to its main thread and returns at once
// (the engine never waits for the application).
// Each notice carries what the boundary committed (see ssCueBoundary), read when it airs.
class KLVChannelNotifier {
public:
    explicit KLVChannelNotifier(std::function<void()> endpointReached)
        : endpointReached_(std::move(endpointReached))
    {
    }
    explicit KLVChannelNotifier(std::function<void(const ssCueCommit&)> committed) : committed_(std::move(committed)) {}
    void NotifyEndpointReached(const ssCueCommit& commit) const
    {
        if (committed_)
            committed_(commit);
        else if (endpointReached_)
            endpointReached_();
    }
    // A hand-over committed (ssCueCommit::kCommitted), to a notifier that asked for it: a cue no
    // longer than the commit's look-ahead commits its own boundary as it starts, too soon for the
    // cue after it to be prepared once it is reported on air.
    void TellHandOverCommits() { tellsCommits_ = true; }
    void NotifyHandOverCommitted(uint64_t cue) const
    {
        if (!tellsCommits_ || !committed_)
            return;
        ssCueCommit commit;
        commit.kind = ssCueCommit::kCommitted;
        commit.cue = cue;
        committed_(commit);
    }

private:
    bool tellsCommits_ = false;
    std::function<void()> endpointReached_;
    std::function<void(const ssCueCommit&)> committed_;
};

class ssMediaDecoder3 final : private ssAudioClockMaster {
public:
    // resourceBase: the application's base path (null: empty); fonts, shaders and archives are
    // read from "<base>/Contents/Resources". context: the engine's own GL context, shared with the
    // application's; null lets the render thread create one from the process's share root.
    // logName: what the engine's log lines carry as theirs ("channel 2"; null or empty: none),
    // on its threads and its card's callbacks (ssMessageScope).
    ssMediaDecoder3(const char* resourceBase, std::unique_ptr<ssGLContext> context, const char* logName = nullptr);
    ~ssMediaDecoder3();
    // The name the engine's log lines carry ("" for none); lasts as long as the engine.
    const char* LogName() const { return LogName_.c_str(); }
    ssMediaDecoder3(const ssMediaDecoder3&) = delete;
    ssMediaDecoder3& operator=(const ssMediaDecoder3&) = delete;

    // Stops every thread and frees the file, codecs, queues and audio output. The engine may be
    // opened again afterwards.
    void Shutdown();

    // Opens a file for playback: 0, -1 (file not opened, no output or display), -12 (no memory for
    // a codec context) or the FFmpeg error of the failing step. An empty path closes the open file.
    // The file's first frame is shown at once, also while paused, unless showFirstFrame is false:
    // then nothing of it is shown before the first seek (a cue that waits at its in point).
    int32_t Open(const char* path, bool hasPreview, bool showFirstFrame = true);

    // The cue that follows the open one when its range ends (behaviour 2), opened now so that its
    // first frame airs in the period after the last one of the open cue, through the running
    // threads. 0; -1 when the file cannot be opened or nothing is open; -2 when the clip cannot
    // follow through the same queues (another picture size, aspect, field order, rate or sound
    // layout): it is then opened when the open cue ends, as any cue is. Replaces a cue prepared
    // before. The range is the cue's (in and out as SetInOutPoints takes them). cue: what the
    // caller knows the cue by, reported when the boundary commits to it (ssCueCommit::cue).
    int32_t PrepareNext(const char* path, double in, double out, int32_t behaviour, uint64_t cue = 0);
    // Drops a prepared cue. A hand-over the boundary committed to goes on with the cue it took.
    void ClearNext();
    // Counts the prepared cues that went on air; each is also reported as the end of the range.
    uint64_t GetHandOvers() const { return HandOvers_.load(); }
    // The reader's steps through a hand-over: the out point reached with a cue prepared, both
    // decoders done with the open clip, and the swap: the committed cue swapped in, or none (the
    // cue goes round or ends). An observer is told of each on the reader thread, which goes on
    // once it returns: a test puts another thread's step (a clear, a frame going on air) between
    // two of them. Null: none. CardChose is told on a card's thread after each choice of its frame,
    // with the presenting lock let go, before the card copies it. Committed is told on the
    // presenting thread as the boundary commits, under the lock the End and the prepared cue
    // change under: its observer only takes note.
    enum class HandOverStep { Ending, DecodersParked, SwappedIn, NoneSwappedIn, CardChose, Committed };
    void ObserveHandOver(std::function<void(HandOverStep)> observer) { HandOverObserver_.observe(std::move(observer)); }
    void TellCardChose() { TellHandOverStep(HandOverStep::CardChose); }
    // A linked member's steps as it follows: its reader about to read on from a pass left (on
    // the reader thread, which goes on once the observer returns), and a loop between taken up
    // (on the presenting thread). Null: none.
    enum class FollowStep { ReaderReadsOn, JoinedLoopBetween };
    void ObserveFollow(std::function<void(FollowStep)> observer) { FollowObserver_.observe(std::move(observer)); }
    // The reader finding its queues full for the first time at a position, and passing over the
    // first video packet past its pass's out point, by the range it read then (on the reader
    // thread, which goes on once the observer returns). Null: none.
    enum class ReaderStep { QueuesFilled, PassedOutPoint };
    void ObserveReader(std::function<void(ReaderStep)> observer) { ReaderObserver_.observe(std::move(observer)); }
    // Links: a walk from this engine up its chain passing a link, the master's address loaded (on
    // the walking thread, the links' lock held), and this engine going away finding walkers on
    // that lock (before it waits for them). Null: none.
    enum class LinkStep { PassingLink, WaitsForWalkers };
    void ObserveLinks(std::function<void(LinkStep)> observer) { LinkObserver_.observe(std::move(observer)); }

    // The output the engine renders for (null: none): the frame ring is sized and the render
    // thread reconfigured for it. Returns 0.
    int32_t SetOutputFormat(const ssOutputFormat* format);

    // Transport. Play answers -1 and plays nothing when the frame on air ends the range (a cue
    // stopped at its out point): the End runs again, as the next period would find it.
    int32_t Play();
    int32_t Pause();
    int32_t Stop();
    // The seek handshake; the engine is left paused. Does nothing without an output. Answers -1
    // when the threads did not answer in time: before the move the seek is dropped (the demuxer
    // may still be in use), after it the wait for the new frame is skipped.
    int32_t Seek(double time, int32_t scrub);
    // Seek, unless the engine stands paused at that frame, sought there and not moved since: a
    // second seek would put the same picture on air another period and hold back a play after it.
    int32_t CueAt(double time);
    // The file just opened is for the play asked for next (the cue a channel moves on to as the
    // one before ends): the picture it is cued at airs as that play's first frame. Until the
    // engine plays, the outputs keep what they show, so a pause made before then holds the
    // picture on air.
    void HoldPictureForPlay();
    // Cued for the play asked for next as though `time` were on air, whatever aired before: the
    // outputs keep what they show (a held frame, black) until that play, whose first period airs
    // the frame a period on, as a play from a frame on air does. A playing engine is sought to
    // `time` as by Seek.
    int32_t CueForPlay(double time);
    // A member at rest whose chain's head plays, cued for its play to air the head's frame (less
    // the offsets) from the play's first period (-1: no master plays).
    int32_t CueForPlayWithHead();
    // That picture has not aired yet (its play is still to come, or to choose it).
    bool PictureWaitsForPlay() const
    {
        const HeldPicture held = PictureWaitsForPlay_.load();
        return held != HeldPicture::None && held != HeldPicture::ForChainPlay && Present_.countdown.load() != 0;
    }
    // A play now would be refused: the cue stands at its end, its End ending it again (what Play
    // would find there, nothing changed).
    bool PlayEndsAgain();
    // Waits, at most `milliseconds`, until the output has shown the frame of the position an open
    // or a seek went to, or the slate standing for it. Not on the presenting thread, which shows it.
    void WaitForPositionShown(int32_t milliseconds);
    int32_t StepForward();
    int32_t StepBackward();
    // Nudge audio against video by a couple of blocks and one picture.
    int32_t AdjustForward();
    int32_t AdjustBackward();
    int32_t SetInPoint(double time);
    // -1 and nothing changes when the in point is not below the new out point.
    int32_t SetOutPoint(double time);
    int32_t SetInOutPoints(double in, double out);
    // The range of one cue, taken only while that cue is the open one (as the End below).
    int32_t SetInOutPoints(double in, double out, uint64_t cue);
    // 0 stop, 1 loop, 2 stop (only with a notifier; see EndPointReached).
    int32_t SetPlaybackBehavior(int32_t behaviour);
    // The End of one cue (its number from PrepareNext, 0 for a loaded one): the open one's, or the
    // prepared or committed cue's it swaps in with; never taken for another cue, so that a change
    // meant for a cue that has handed over is not taken for the one after it. -1 when the engine
    // holds no such cue.
    int32_t SetPlaybackBehavior(int32_t behaviour, uint64_t cue);
    int32_t GetPlaybackBehavior() const { return PlaybackBehavior_.load(); }
    int32_t SetDelegate(KLVChannelNotifier* notifier);
    int32_t SetVolume(float volume);
    int32_t SetAudioDelay(int32_t milliseconds);
    // 0 computer audio, 1 SDI embedded audio; 0 for those, -1 for any other kind.
    int32_t SetAudioOutput(int32_t kind);
    int32_t GetAudioOutput() const { return AudioOutputKind_.load(); }
    int32_t SetSyncMode(int32_t flag);
    // 0 none, 1 elapsed, 2 remaining; -1 without a DeckLink output.
    int32_t SetTimeCodeOutput(int32_t mode);
    int32_t GetTimeCodeOutput() const { return TimeCodeOutput_.load(); }
    int32_t SetShowSlate(int32_t flag);
    int32_t IsSlateShowing() const { return SlateShowing_.load(); }
    // Links this engine to a master (null unlinks): it follows the master's clock, offset seconds
    // behind it. resync: one far from the master's frame is sought there (not while stopped);
    // false when the caller puts it in step itself.
    int32_t SetMaster(ssMediaDecoder3* master, double offset, bool resync = true);
    // Played by itself while no master above it plays, for its play asked for next: it goes by
    // its own range and End, and the members below it by its loop, whatever loop rests above it,
    // until it is linked again (SetMaster) or joins a playing head (CueForPlayWithHead).
    void PlayAsHead();
    bool BuffersReady();

    double GetCurrentTime() const { return Present_.currentTime.load(); }
    // A seek's or an open's picture has not yet been taken by the output (a seek waits for it; a
    // picture held for the play is not waited for: it airs with the play).
    bool PositionPending() const
    {
        return Present_.countdown.load() != 0 && PictureWaitsForPlay_.load() == HeldPicture::None;
    }
    // Every frame the engine will have before something changes is in the frame ring: the reader
    // waits at the out point (or rests at the file's end) with nothing to follow there yet (no loop,
    // no commit its parked decoders have still to take up, no master's loop to go round with, no
    // pass left to read on from), and no picture is on its way. A wait for frames ahead asks this
    // rather than waiting out a time.
    bool WaitsAtRangeEnd();
    float GetFrameRate() const { return float(FrameRate_.load()); }
    double GetFrameStep() const { return FrameStep_.load(); }
    // Until the prepared cue's first frame airs, the range and length are the cue on air's.
    double GetDuration() const { return Boundary_.swapped() ? Outgoing_.duration.load() : Duration_.load(); }
    double GetInPoint() const { return Boundary_.swapped() ? Outgoing_.in.load() : InPoint_.load(); }
    double GetOutPoint() const { return Boundary_.swapped() ? Outgoing_.out.load() : OutPoint_.load(); }
    double GetTimeCodeOffset() const { return TimeCodeOffset_; }
    int32_t HasTimeCode() const { return HasTimeCode_; }
    const char* GetTimeCodeText() const { return TimeCodeText_.c_str(); }
    // FormatTimeCode of the current time, or of the time remaining, into 256 bytes.
    int32_t GetCurrentTimeCodeString(char* buffer);
    int32_t GetRemainingTimeCodeString(char* buffer);
    int32_t IsFileOpen() const { return NoFile_.load() == 0; }
    // Counts the files closed. A view's GL context lets go of a closed file's textures only when
    // it next draws: the first draw after a close asks for the freed memory back (once per view).
    uint32_t ReleaseSerial() const { return ReleaseSerial_.load(); }
    int32_t GetAudioStreamCount() const { return AudioStreamCount_; }
    int32_t GetTotalAudioChannels() const { return TotalAudioChannels_; }
    int32_t GetMissedFrames() const { return Present_.missedFrames.load(); }
    // Rounds the worker threads have gone through, working or not: a resting engine adds none.
    uint64_t GetThreadPasses() const { return ThreadPasses_.load(); }
    // Every worker thread rests on its wake event and nothing has woken one since: the engine does
    // nothing more until a caller, its output or a peer asks something of it (true without threads).
    bool ThreadsRest() const { return Working_.load() == 0; }
    float GetMeasuredFrameRate() const { return MeasuredRate_.load(); }
    int32_t GetDecodedPixelFormat() const { return DecodedPixelFormat_; }
    // The video stream's start time that every engine time is counted from.
    double GetStartTime() const { return StartTime_; }
    // The SDI output's audio clock (kept by the card's audio callback).
    void SetSdiAudioClock(double seconds) { SdiAudioClock_.store(seconds); }
    // Plays to an output device in one of its modes (null: none): the engine renders for it and
    // the device takes its frames (a screen draws them, a card is started). 0, or -1 when the
    // card could not be started.
    int32_t SetOutputDevice(ssBaseOutput* device, int32_t modeIndex);
    // The engine's display (the renderer's; null before the first output configuration).
    ssDisplayGL* GetDisplay() const;
    // Runs read(context, queue, channels) on a stream's PCM queue under SampleQueueLock_, so a
    // close cannot free the queue or its blocks while it runs; -1 without one (past the streams,
    // no file), else what read returns.
    using SampleQueueRead = int32_t (*)(void* context, ssEBuffer& queue, int32_t channels);
    int32_t ReadSampleQueue(int32_t stream, SampleQueueRead read, void* context);
    // A card's sound after its cue ended on air: the frames it chose up to the end still sound
    // (the card takes a frame's sound periods after choosing it) while its audio clock is short
    // of the last one's end; what a close took out of the queues of that sound (the channel
    // opened what follows) plays before anything of the next file (SoundTail).
    bool SoundOwed(double cardClock) const;
    const ssSoundTail& SoundTail() const { return SoundTail_; }
    // Under SampleQueueLock_: moves a stream's kept tail into `into` (see ssSoundTail::take).
    bool TakeSoundTail(int32_t stream, std::vector<int32_t>& into, ssAudioPacket* packet);
    // Tests: called at each stage of a guarded read and of a close taking the queues out.
    enum class SampleQueueStage { BeforeRead, Reading, TakingOut };
    using SampleQueueHook = void (*)(void* context, SampleQueueStage stage);
    void SetSampleQueueHook(SampleQueueHook hook, void* context);
    int32_t GetStreamChannels(int32_t stream) const;
    int32_t GetFirstFrameShown() const { return FirstFrameShown_.load(); }
    ssMediaDecoder3* GetMaster() const { return Master_.load(); }
    double GetSlaveOffset() const { return SlaveOffset_.load(); }
    void GetTimeCodeParts(int32_t parts[4]) const;
    // The channel's renderer: its meters are fed by the audio path and read by the preview.
    ssMediaRender& GetRender() const { return *Render_; }

    // Rendering, from any thread. The overlay and slate pixels are copied (the caller keeps its
    // buffer); the overlay rectangle is in output pixels from the top-left of the raster.
    void SetOverlayImage(int32_t width, int32_t height, const uint8_t* rgba, float x, float y, float w, float h);
    // +1 fades in, -1 out, over fadeTime seconds.
    void FadeOverlay(int32_t direction, float fadeTime);
    // Shows a new frame with the slate (the engine seeks to 0); returns whether the slate shows.
    int32_t SetSlateImage(int32_t width, int32_t height, const uint8_t* rgba);
    // Non-zero keeps the picture's display aspect in the output raster (letter- or pillar-box).
    void SetAnamorphic(int32_t flag);
    void GetOutputSize(int32_t* width, int32_t* height) const;
    // 1 when playing to a card whose reference input is locked.
    int32_t HasReference() const;
    // The channel preview into the viewport (backing pixels) of the calling thread's current
    // context, which shares the engine's. Returns 0.
    int32_t DrawPreview(int32_t x, int32_t y, int32_t width, int32_t height);
    // Any thread, no GL: a value that changes whenever what DrawPreview would draw changes (the
    // frame on air, the meters, the output and the picture's sizes), so an unchanged preview need
    // not be drawn again.
    uint64_t PreviewStamp();
    // The texture of a ring slot for drawing in the calling thread's context, once the render
    // thread's drawing into it has finished on the GPU (0: none). Under TargetsLock_, which the
    // render thread frees the slots' names under, so the GL wait holds no lock a card takes.
    uint32_t AcquireFrameTexture(int32_t slot);

    // Presenting side: the ring slot of the frame to show now, or -1. Out: frame and display size
    // and the reader's state. A card names the period the frame goes on air in: playing is then
    // paced by the card's periods (see Play), not by the audio clock.
    int32_t GetFrameForOutput(int32_t* frameWidth, int32_t* frameHeight, int32_t* displayWidth,
                              int32_t* displayHeight, int32_t* state, const ssOutputPeriod* period = nullptr);
    // Frames rendered and not yet taken by the presenting side.
    int32_t GetFramesReady();
    // The ring slot a GetFrameForOutput result names. Its bytes and names are freed with the
    // targets when the render thread ends (a load, a close, an output change, which run under
    // PresentLock_, the render thread's release under TargetsLock_ too): a thread that presents
    // reads them with CopyFramePixels and AcquireFrameTexture, which hold one of those, never
    // through this pointer.
    const ssFrameTarget* GetFrameTarget(int32_t index) const;
    // Copies a slot's frame read back for a width x height card raster (2 bytes a pixel); false
    // for a frame read back for any other raster or none. Under PresentLock_: the render thread
    // frees the pixels only while the threads are stopped under it.
    bool CopyFramePixels(int32_t index, int32_t width, int32_t height, uint8_t* destination, size_t bytes);
    double GetPlaybackClock();
    // A linked slave whose master loops goes round with it by itself: its reader wraps at the end
    // of the master's pass (moved by the link's offset) and moves each pass on by the master's
    // pass length, so the first frames of its next pass are decoded before the seam and it airs
    // them in the period its master airs its in point. True while it does so and plays: there is
    // nothing to seek it to at the seam.
    bool PassesSeamsWithMaster();
    // masterClock (the master's own, a loop's later passes running on) plus the link's offsets as a
    // time on this engine's timeline: the master's position in its file, and for a slave going
    // round with it, in this engine's pass that the master's pass stands for.
    double FollowedTime(ssMediaDecoder3* master, double masterClock, double offsets);
    // The clock a linked engine's card sound goes by, the one its pictures follow: the playing
    // head of its chain (false: no master plays, the card's own audio is the clock).
    bool LinkedSoundClock(double* clock);
    // The position in this engine's file that its playing head's frame on air stands for (false:
    // no master plays).
    bool FollowedPosition(double* position);
    // A slave cued while its master plays (a row of its own loaded) is put at the frame its
    // playing head airs, so that a play then goes on in step (-1: no master plays).
    int32_t SeekToFollowedPosition();
    // A channel linked to a playing master joins it at the master's next seam: one whose loop
    // master goes round is put at that loop's in point (moved by the links' offsets) and, once
    // played, holds it until the master airs its in point, then airs the master's frame in every
    // period; below a master that does not loop it is put at the followed position at once (-1:
    // no master plays).
    int32_t JoinPlayingMaster();
    // The same clock as a position in the file: the later passes of a loop run on past the end of
    // its range, and are folded back into it. What an engine linked to this one follows.
    double GetPlaybackPosition();
    double GetAudioClock() override;

    // Inside the engine (and for the audio output).
    int32_t GetThreadState();
    // Linked audio follows this engine only while its threads play.
    bool IsPlaying() override { return GetThreadState() == ssStatePlaying; }
    void SetThreadStates(int32_t state);
    // Moves the threads from `from` to `to` only while they are all in `from`; false otherwise.
    bool SetThreadStatesFrom(int32_t from, int32_t to);
    bool AllThreadsInState(int32_t state);
    void EndPointReached();
    // Tells the notifier of a boundary. A card's choice holds the notice until the card has
    // copied the chosen frame (CopyFramePixels) or chooses again: the channel's answer (the next
    // cue opened, the threads stopped) must never free the chosen frame's pixels between the two,
    // or the card holds the frame before and the boundary's own frame never airs. Under
    // PresentLock_ on the presenting thread (HoldNotices_, HeldNotice_).
    void Notify(const ssCueCommit& commit);
    void ReleaseHeldNotice();
    // A picture of a later pass made before this slave left its master's loop (see
    // LeaveMastersLoop): dropped on its way to the output.
    bool PastLeftPass(double time, int32_t rereads) const;
    // The time from which something made with `rereads` belongs to a pass left (none: infinity).
    double LeftCutFor(int32_t rereads) const;
    // The end of the kept pass as it stood for what was made with `rereads` (before a loop
    // between was taken up: the pass left).
    double KeptPassEnd(int32_t rereads) const;
    // Converts a decoded picture into a frame of the engine's layout (Cb Y0 Cr Y1, 2 bytes per
    // pixel, rowBytes of the frame); never writes beyond rowBytes x height bytes of it.
    void CopyVideoFrame(const AVFrame* picture, _videoFrame* frame);

private:
    friend struct ssMediaDecoderThreads;

    // Stops the threads and frees the file with all its queues, codecs and render targets.
    void CloseFile();
    void ReleaseFile();
    void CloseCodecs();
    int32_t FailOpen(int32_t result);
    // The opened clip's objects and facts become the engine's (the clip is left empty), and back.
    void Install(ssClipFile& clip, bool sameShape = false);
    void TakeInstalled(ssClipFile& clip);
    void ConfigureAudioOutput();
    void CreatePacketQueues();
    void StartThreads();
    void StopThreads();
    void StopAudioThread();
    void FlushPacketQueues();
    // Asks the audio decode thread to idle and waits for its answer; false without the thread.
    bool HoldAudioDecoding();
    void StartThread(int index, int priority, void* (*loop)(void*));
    // A worker thread's body: its loop, after which it no longer counts as working.
    static void* RunWorker(void* self, void (ssMediaDecoder3::*loop)());
    void EndThread(int index);

    void ReaderLoop();
    // One read, one step of a hand-over or of the wait at the out point; false when there was
    // nothing to do (the queues are full, or the reader waits at the out point).
    bool ReaderRound();
    // Whether the reader may read another packet: every queue has a free slot and the video
    // queue is within its byte budget, or audio still lags behind the video read (the next
    // audio packet may lie past more video in the file).
    bool ReaderHasRoom();
    void ReaderSeek();
    // Queues the packet (false: dropped, the reader was stopped); countedBytes go to the video
    // queue's byte count.
    bool ReaderQueuePacket(AVPacket* packet, ssEBuffer* queue, int64_t countedBytes, uint32_t streamBit);
    // Nothing read yet: the times the byte budget compares.
    void ResetReadTimes();
    // The reader's, before the range decides on a packet: how far it reaches (PassReadTo_).
    void NotePacketReach(const AVPacket* packet);
    // At the end of the file: loops, hands over or ends the clip with one end marker; false when
    // there was nothing more to do.
    bool ReaderAtEnd();
    // Queues a packet the reader read (or drops it: outside a loop's or a hand-over's range).
    void ReaderTakePacket();
    // Whether the reader stops at the out point to hand over to the prepared cue (decided once
    // per pass, before the out point is read).
    bool ReaderHandsOver();
    // At the out point of such a pass: hands over, or waits there for a prepared cue.
    void ReaderAtOutPoint();
    // At the out point: the decoders are told to finish the open clip (prepared), and once both
    // have, the boundary commits (the prepared one takes its place, or the reader waits there to
    // go round or rest); without a prepared cue the reader waits there. ReaderHandOver: false
    // while that is still under way.
    void BeginHandOver(bool prepared);
    bool ReaderHandOver();
    // At the out point, waiting for what the boundary does; false while nothing changed.
    bool ReaderWaitAtOutPoint();
    // False while the boundary is not committed yet (the decoders stay parked).
    bool SwapInPreparedCue();
    // A seek or a close: the hand-over starts over, the decoders wait for no swap.
    void AbandonHandOver();
    void ReleaseParkedDecoders();
    int32_t OpenNext(const char* path, double in, double out, int32_t behaviour, uint64_t cue);
    // A cued cue read past its out point before its range or End was known reads it again.
    void ReadRangeAgain();
    // Under NextLock_, the open cue's range just changed from oldIn/oldOut: what the reader has
    // read after the frame on air went by the old range (it went round, ended the clip or read past
    // the new out point), and the boundary of the pass on air is not committed yet.
    bool ReadByOldRange(double oldIn, double oldOut) const;
    // Reads the frames after the one on air again by the range now, the transport as it was: a
    // playing cue plays on into them, a cued, paused or stopped one stays so.
    void ReadChangedRangeAgain();
    // The range alone, without reading it again.
    int32_t ApplyInOutPoints(double in, double out);
    // Presenting side: the commit, made when the frame taken is at or past the commit point.
    void CommitWhenDue();
    // Under NextLock_: the commit by the End and the prepared cue now; a hand-over takes the
    // prepared cue for it.
    ssCueBoundary::Outcome CommitBoundary();
    // The loop shift of the pass the frame on air belongs to.
    double ShiftOnAir() const;
    // The reader has not read past the out point of the pass on air: it can still hand over or
    // go round there.
    bool ReaderCanStopOnAir() const;
    // Presenting side, under the presenting lock: the prepared cue's first frame goes on air now.
    void AdoptHandedOverCue();
    // Moves a packet of a further loop pass on by the passes before it.
    void ShiftPacketForLoop(AVPacket* packet);
    // A loop's pass ends (at the out point or the file's end): reading starts over at the in
    // point, one pass later on the timeline.
    void WrapLoop();
    // The range a loop goes round: the engine's own, or, for a slave going round with its master,
    // the master's pass from the master's in point moved by the link's offset (its last frame
    // no later than the slave's own out point). length: what each pass moves the timeline on
    // by (0: the length read).
    struct LoopPass {
        double in = 0.0;
        double last = 0.0;
        double length = 0.0;
    };
    LoopPass ReaderLoopPass() const;
    // The playing master at the top of the chain (this engine when none plays); offsets: the
    // links' offsets up to it added.
    ssMediaDecoder3* PlayingHead(double* offsets);
    // The master up this engine's chain of links whose loop it goes round with: the highest one
    // whose End is Loop, no higher than a member played as a head (PlayAsHead) (itself when
    // there is none, or the chain comes back on itself); offsets: the offsets of the links up to
    // it summed.
    const ssMediaDecoder3* LoopMaster(double* offsets = nullptr) const;
    // Linked, directly or through others, to a master whose End is Loop (and not handing over to
    // a next cue of its own).
    bool LinkedToLoop() const;
    // The master whose loop the reader went round with on this timeline while it is still up the
    // chain (LoopMaster otherwise); offsets: the links' offsets up to it summed.
    const ssMediaDecoder3* RoundMaster(double* offsets = nullptr) const;
    // The pass a slave going round with its master loops over (its LoopMaster's pass).
    LoopPass MastersPass() const;
    // The pass of `master`'s loop as this engine goes round it, the links' offsets up to it summed.
    LoopPass PassOf(const ssMediaDecoder3* master, double offsets) const;
    // Linked to a loop, and going round with it: the reader has not read past the end of the
    // master's pass before it began to (what it read past it would air as later passes). Such a
    // slave is sought at the master's next seam as before, and goes round with it from there.
    bool FollowsMastersLoop() const;
    // At rest, its reader gone round a loop that no longer takes it round, or its own way past the
    // pass of the loop that does: its play cues it where it stands first (CueForPlay), so that it
    // plays on by its own range or goes round with the loop from the frame on air.
    bool ReadsOffItsLoop();
    // Whether the reader wraps at the end of the pass: a loop of its own or its master's.
    // Whether the pass on air goes round at its end: the boundary's commit for it, else the End.
    bool GoesRoundOnAir() const { return Boundary_.goesRound(PlaybackBehavior_.load(), ShiftOnAir()); }
    // Its own loop goes by the boundary: the commit for the pass read, else the End now.
    bool ReaderLoops() const
    {
        return Boundary_.goesRound(PlaybackBehavior_.load(), LoopShift_.load()) || FollowsMastersLoop();
    }
    // The reader went round on this timeline (or goes round with its master's loop): what lies
    // before the pass's in point is not the pass's.
    bool ReaderWrapped() const { return (ReaderLoops() && LoopShift_.load() > 0.0) || FollowsMastersLoop(); }
    // The length of this engine's loop pass, the one read or, before the first wrap, the range's.
    double LoopPassLength() const;
    // A slave that went round with its master whose master no longer loops plays on from the
    // pass standing for the master's last one, through its own file: the presenting side keeps
    // that pass (LeaveMastersLoop), the reader reads on from its end (ReaderLeaveLoop) and what
    // was made of later passes before is dropped on its way (PastLeftPass, the packet's alike).
    bool LeftMastersLoop() const { return LeftStart_.load() == TimelineStarts_.load(); }
    void LeaveMastersLoop();
    // A member that left a loop goes round with the loop of a master between (one that plays
    // on round its own range once the loop above stopped) from the pass it airs: its kept
    // timeline goes on, cut at the end of that master's pass (JoinLoopBetween, presenting).
    bool FollowsLoopBetween() const;
    void JoinLoopBetween();
    void ReaderLeaveLoop();
    bool PacketPastLeftPass(const _avPacketHolder* holder) const;
    // Video decoder: a packet of a later count of passes left; a picture it may keep.
    void VideoPacketRereads(const _avPacketHolder* holder);
    bool KeepAfterLeftLoop(double time);
    // Reader: queued packets carry their shift and count (and whether they start afresh).
    void TagHolder(_avPacketHolder* holder, uint32_t streamBit);
    // While looping, whether a packet belongs to the pass (false: dropped). Packets only needed
    // to decode others are marked to be decoded unseen; sound is cut to the range.
    bool KeepVideoPacketInLoop(AVPacket* packet);
    bool KeepAudioPacketInLoop(AVPacket* packet, int stream, bool ranged);
    // Every stream of a loop has been read up to the out point.
    bool LoopRangeRead() const;
    void VideoDecodeLoop();
    // False when the round found nothing to do (no packet, no free picture slot).
    bool VideoDecodeRound();
    bool DeliverPicture(_videoFrame* slot);
    // A still's frame: its kept picture at the repeat's time.
    bool DeliverRepeat(_videoFrame* slot, const AVPacket* packet);
    bool PlacePicture(_videoFrame* slot, const AVFrame* picture);
    // After the last picture of a clip that a prepared one follows: the decoder waits for the swap.
    bool ParkIfClipEnded();
    void AudioDecodeLoop();
    // False when the stream had nothing to do (no packet, no free sample block).
    bool AudioDecodeStream(int stream, AVFrame* frame);
    bool ResampleBlock(int stream, AVFrame* frame, SAMPLE_HEADER* header);
    void RenderLoop();
    void ConfigureRenderTargets();
    // Renders a decoded frame into ring slots (two for a deinterlaced one) and publishes them.
    void RenderDecodedFrame(_videoFrame* frame, ssFrameTarget* slot);
    // While the slate shows: one frame with the slate for the position, its decoded picture kept
    // for when playing starts. True when a slate frame was published.
    bool RenderSlateFrame(ssFrameTarget* slot);
    void ReleaseRenderResources();
    void UpdateFrameStats();

    int32_t ReadState(int thread);
    void AcknowledgeAtRoundEnd(int thread);
    // Ends a worker thread's round: the round is counted and, when it did nothing, the thread
    // rests until woken. Whoever changes what a thread waits for wakes it: its state word, a free
    // slot or a published one in its queues (their wake events), a flag it checks.
    void EndRound(int thread, bool worked);
    void WakeThread(int thread) { Wakes_[thread].Signal(); }
    void WakeThreads();
    // Connects the queues to the threads' wake events (producer and consumer of each).
    void ConnectQueueWakes();
    bool WaitForAllThreads(int32_t state);
    // The seek handshake under SeekLock_: the threads pause, the reader moves to `time` and they
    // are left paused. 0; -1 dropped (a thread did not pause); -2 not settled in time.
    int32_t MoveThreadsTo(double time);
    // The output is given nothing to show: the picture of a file opened for the play waits for it.
    bool PictureHeldForPlay(int32_t readerState) const;
    // Seek, its picture held for the play asked for next when forPlay (CueForPlay).
    int32_t SeekHoldingForPlay(double time, int32_t scrub, bool forPlay);
    // Presenting thread: an engine cued for a linked play (CueForPlay) that plays already keeps
    // what it shows until the period that play starts in (HeldPlayStart_).
    bool HeldUntilPlayStarts(const ssOutputPeriod* period, int32_t readerState) const;
    // Where the transport stands: the frame on air, or the frame a seek has placed that the
    // output has not taken yet.
    double TransportPosition() const;
    // The frame index the last seek's first picture landed on, once the decoder has it (bounded
    // wait); NaN when it delivered none (a seek past the last frame).
    double SeekLandingIndex();
    void PauseOutputAndThreads(int32_t state);
    // From the presenting thread at the end of the range: pauses only threads that play, so that
    // a seek's handshake begun meanwhile (a linked slave sought at its master's seam) is not undone.
    void PauseAtEndPoint();
    // Paused or stopped with the range's last frame on air and nothing after it in the ring.
    bool StandsAtRangeEnd();
    // What a play at the range's end does (the boundary's answer).
    ssCueBoundary::AtPlay PlayAtRangeEnd();
    // A linked slave sought while it plays (at its master's seam, in the card period its master
    // chose its last frame for) first chooses its own frame for that period, so that the seek
    // does not take it away; bounded by a period.
    void WaitForMastersPeriod();
    // True while this engine's GetFrameForOutput runs on the calling thread.
    bool OnPresentingThread() const;
    // The audio clock of this engine alone: the card's or the computer's, with delay and offset.
    double OwnPlaybackClock();
    // The presenting side goes by this engine's own clock (FollowedTime learns its pass afresh).
    void FollowNone();
    // Where a card's play starts: the clip time that goes on air in which reference period.
    struct PaceAnchor {
        bool valid = false;
        double displayTime = 0.0;
        double clipTime = 0.0;
    };
    // On a card, play starts in the first period still open, with the frame after the one on air.
    void AnchorPlay();
    // A member played while the head it follows plays on air (re-cued, or linked, at the head's
    // frame) goes on in step from the next period it chooses: that period, or -1. It follows the
    // head's clock, but its own start is what it goes on from should the head end first: from
    // the first period still open it held its frame on air there, a period or two behind.
    double JoinsPlayingHeadAt();
    // A channel of its own on a card whose waiting periods only repeat the frame on air starts
    // in the first of them that can still be written (two periods on) and plays; false when it
    // cannot (the play then starts as AnchorPlay says).
    bool StartInScheduledPeriods();
    // The clip time a play shows in its first period (with a card output).
    double FirstPlayedClipTime() const;
    // The clip time of a card period: this engine's anchor, or that of the playing master it
    // follows (its offset applied). False without an anchor to go by.
    bool PacedClock(double displayTime, double* clipTime);
    // This engine's own anchor at a display time; false without one.
    bool AnchoredClipTime(double displayTime, double* clipTime) const;
    int32_t ChoosePacedFrame(const ssOutputPeriod& period, int32_t readerState, ssFrameChoice* choice);
    ssPresentTiming PresentTiming() const;
    // Every picture the decoder will give before a seek or a wrap is in the frame ring already.
    bool NoPictureToCome() const;
    // The time-code text of a time of this file.
    void FormatTimeCode(double seconds, char* buffer) const;
    double StreamTime(int64_t timestamp, int streamIndex) const;
    int64_t StreamTimestamp(double seconds) const;

    // Thread and lock indexes.
    enum { kVideoThread = 0, kRenderThread = 1, kAudioThread = 2, kReaderThread = 3 };
    enum { kReaderLock = 0, kVideoLock = 1, kRenderLock = 2, kAudioLock = 3, kFlagsLock = 4 };
    // Every thread's state lock, in the one order they are taken together.
    void LockThreadStates();
    void UnlockThreadStates();
    // Under those locks: every running thread is in `state`.
    bool StatesAre(int32_t state) const;

    // Set once, before any thread: the threads read it unlocked.
    const std::string LogName_;
    std::string ResourceDir_;
    std::string FilePath_;
    ssOutputFormat Output_{};
    std::atomic<bool> HasOutput_{false};
    AVFormatContext* FormatContext_ = nullptr;
    AVIOContext* IOContext_ = nullptr;
    AVCodecContext* VideoCodecContext_ = nullptr;
    AVCodecContext* AudioCodecContexts_[ssMaxAudioStreams] = {};
    const AVCodec* VideoDecoder_ = nullptr;
    SwsContext* Scaler_ = nullptr;
    bool ScalerLogged_ = false;
    std::vector<uint8_t> ScaleScratch_; // odd widths through the scaler
    SwrContext* Resamplers_[ssMaxAudioStreams] = {};
    ssThread* Threads_[4] = {};
    ssEBuffer* DecodedVideoQueue_ = nullptr;
    ssEBuffer* SampleQueues_[ssMaxAudioStreams] = {};
    ssSEBuffer* FrameRing_ = nullptr;
    ssEBuffer* AudioPacketQueues_[ssMaxAudioStreams] = {};
    ssEBuffer* VideoPacketQueue_ = nullptr;
    SAMPLE_HEADER* SampleHeaders_[ssMaxAudioStreams] = {};
    ssAudioMTosx* AudioOutput_ = nullptr;
    ssCriticalSection* Locks_[5] = {};
    ssTimer* Timer_ = nullptr;
    std::atomic<ssMediaDecoder3*> Master_{this};
    ssFile* File_ = nullptr;
    AVPacket** Packets_ = nullptr;
    _avPacketHolder* PacketHolders_ = nullptr;
    int32_t PacketCount_ = 0;
    AVFrame* VideoFrame_ = nullptr;
    AVPacket* ReadPacket_ = nullptr;
    // A still's timeline (null for a movie) and, on the video decode thread, its decoded picture.
    ssStillPicture* StillPicture_ = nullptr;
    AVFrame* StillFrame_ = nullptr;
    std::unique_ptr<ssGLContext> GLContext_;
    std::unique_ptr<ssMediaRender> Render_;

    int32_t VideoStreamIndex_ = -1;
    int32_t AudioStreamIndexes_[ssMaxAudioStreams] = {};
    int32_t AudioStreamCount_ = 0;
    int32_t AudioChannels_[ssMaxAudioStreams] = {};
    std::atomic<int32_t> ThreadStates_[4];
    // Display time of the card period this engine chose a frame for last (-1: none yet).
    std::atomic<double> LastChosenPeriod_{-1.0};
    // One per worker thread, indexed like ThreadStates_: what a resting thread waits on.
    ssEvent Wakes_[4];
    std::atomic<uint64_t> ThreadPasses_{0};
    // Worker threads started and not resting (see ssEvent::Rest): ThreadsRest.
    std::atomic<int32_t> Working_{0};
    std::atomic<int32_t> OutputChanged_{0};
    int32_t CreateVideoQueue_ = 0;
    std::atomic<double> Duration_{0.0};
    std::atomic<double> LastVideoPacketTime_{0.0};
    std::atomic<double> SeekTarget_{0.0};
    std::atomic<int32_t> AudioAdjust_[ssMaxAudioStreams];
    std::atomic<int32_t> VideoAdjust_{0};
    ssCriticalSection* SeekLock_ = nullptr;
    std::atomic<int32_t> VideoReady_{0};
    std::atomic<int32_t> FirstFrameShown_{0};
    int32_t DecodedPixelFormat_ = -1;
    // The video stream's field order (the decoder's value) and average frame rate, as opened;
    // the render thread decides deinterlacing and interlacing from them.
    int32_t FieldOrder_ = 0;
    double MovieRate_ = 0.0;
    std::atomic<double> FrameRate_{29.97};
    std::atomic<double> AudioDelay_{0.0};
    int32_t BytesPerDecodedSample_ = 4;
    std::atomic<int32_t> StepDirection_{0};
    std::atomic<double> SlaveOffset_{0.0};
    int32_t TimeCodeParts_[4] = {};
    // The parts as the card's callbacks read them, published once Open has parsed them.
    std::atomic<int32_t> StartTimeCode_[4] = {};
    double TimeCodeOffset_ = 0.0;
    // Held by GetFrameForOutput, and wherever the frame ring and the decoded queue are replaced
    // or the threads stopped, so that the presenting thread never meets a ring being freed or a
    // handshake with threads that are ending.
    std::mutex PresentLock_;
    // Held while another context waits for or draws with the render thread's slots, programs and
    // textures (the preview's draw, a screen's AcquireFrameTexture), and by the render thread
    // while it makes or frees them. Every wait for GL (the driver scope, a slot's fence) is made
    // under this lock, never under PresentLock_, which a card's period takes: the preview takes
    // it under PresentLock_ and lets PresentLock_ go before it waits for anything.
    std::mutex TargetsLock_;
    // SampleQueues_ as the card's sound pull reads them (docs/ARCHITECTURE.md: the card's sound
    // pull and a close): around a pull's read, and a close's taking the queues out.
    std::mutex SampleQueueLock_;
    // The end of the last frame a card chose before its cue ended on air (NaN: none owed), and
    // what of its sound a close took out of the queues (under SampleQueueLock_).
    std::atomic<double> SoundOwedUntil_{std::numeric_limits<double>::quiet_NaN()};
    ssSoundTail SoundTail_;
    // Keeps the owed sound still queued as a close takes the queues out.
    void KeepSoundTail(ssEBuffer* const samples[ssMaxAudioStreams]);
    // On a card's choice that ends the cue: the frames chosen up to here still sound.
    void OweSoundOfChosenFrames();
    // A pause or stop of a playing cue, or a seek, owes nothing of an earlier end (what a close
    // kept still plays: its frames aired).
    void ForgetOwedSound();
    std::atomic<SampleQueueHook> SampleQueueHook_{nullptr};
    void* SampleQueueHookContext_ = nullptr;
    void RunSampleQueueHook(SampleQueueStage stage);
    ssPresentState Present_; // countdown, resync, loop-pending, current time, missed frames
    mutable std::mutex AnchorLock_; // Anchor_, read by the presenting threads of linked engines
    PaceAnchor Anchor_;
    std::atomic<int32_t> SlateShowing_{0};
    std::atomic<int32_t> ShowSlate_{1};
    int32_t HasTimeCode_ = 0;
    std::string TimeCodeText_;
    std::atomic<int32_t> AudioOutputKind_{0};
    std::atomic<int32_t> SyncMode_{0};
    std::atomic<int32_t> TimeCodeOutput_{0};
    std::atomic<double> SdiAudioClock_{0.0};
    // The device played to: the outputs' view of this engine, the screen drawing it or the card
    // playout.
    std::unique_ptr<ssEngineOutputSource> OutputSource_;
    ssDVIOutput* ScreenOutput_ = nullptr;
    std::unique_ptr<ssDecklinkPlayout> Playout_;
    // Held while Playout_ changes and by HasReference, which the preview's thread calls.
    mutable std::mutex PlayoutLock_;
    int32_t OutputSampleRate_ = ssOutputSampleRate;
    std::atomic<double> FrameStep_{1.0 / 29.97};
    std::atomic<double> FrameDuration_{1.0 / 29.97};
    std::atomic<double> InPoint_{0.0};
    std::atomic<double> OutPoint_{0.0};
    std::atomic<int32_t> PlaybackBehavior_{0};
    std::atomic<int32_t> NoFile_{1};
    // A file is being opened in place of the one on air: until its first frame is shown the
    // outputs keep the last picture (a card never goes black between two clips).
    std::atomic<int32_t> Opening_{0};
    int32_t TotalAudioChannels_ = 0;
    std::atomic<int32_t> SkipToTarget_{0};
    // The next seek reads on after the frame on air: it shows no picture of its own.
    std::atomic<bool> SeekReadsOn_{false};
    std::atomic<double> LastSeekPosition_{0.0};
    // The target and timeline of the last seek that settled, until a play or an open (CueAt).
    std::atomic<double> CuedAt_{0.0};
    std::atomic<int32_t> CuedTimeline_{-1};
    // The picture of a file opened for the play waits for it (HoldPictureForPlay): the play that
    // follows the load at once, or, once a pause or stop came between, the operator's. An open, or
    // a seek once the file has shown a picture, clears it.
    // ForChainPlay: cued for a linked play (CueForPlay), held until the period that play starts in.
    enum class HeldPicture { None, ForPlay, PausedSince, ForChainPlay };
    std::atomic<HeldPicture> PictureWaitsForPlay_{HeldPicture::None};
    // The period a play of a picture held for it (ForChainPlay) starts in: the first not yet
    // handed to the cards as it was made, where a linked play anchors.
    std::atomic<double> HeldPlayStart_{-1.0};
    // Time of the first picture the decoder kept after the last seek (NaN until it has one).
    std::atomic<double> SeekLanding_{0.0};
    std::atomic<int32_t> ScrubMode_{0};
    std::atomic<double> AudioClockOffset_{0.0};
    std::atomic<bool> HasPreview_{false}; // set by Open, read by the render thread
    std::atomic<KLVChannelNotifier*> Notifier_{nullptr};
    bool HoldNotices_ = false;
    std::optional<ssCueCommit> HeldNotice_;
    // Seconds of the video stream's first timestamp; engine times count from it.
    double StartTime_ = 0.0;
    // A loop over the whole file wraps in the reader: the packets of each further pass are moved
    // on by the length of a pass, so decoders, audio clock and presenting side see one unbroken
    // timeline (no seam to re-base at) and the presenting side folds the times back for display.
    std::atomic<double> LoopShift_{0.0};
    std::atomic<double> LoopLength_{0.0};
    // Counts the starts of the timeline (an open, a seek, a hand-over: no pass moved on yet). A
    // slave going round with its master counts the master's passes from the one it started in
    // (FollowedFirstPass_, kept by the presenting thread for FollowedStart_ and FollowedEngine_,
    // the engine it follows: null while it goes by its own clock).
    std::atomic<int32_t> TimelineStarts_{0};
    // The reader's: the latest video frame time (unshifted) queued to be shown since the timeline
    // started, before the first wrap.
    std::atomic<double> ReadUpTo_{-1.0};
    std::atomic<int32_t> FollowedStart_{-1};
    std::atomic<const ssMediaDecoder3*> FollowedEngine_{nullptr};
    std::atomic<int64_t> FollowedFirstPass_{0};
    // The timeline (TimelineStarts_) put at the loop's in point to join the master's next pass
    // (JoinPlayingMaster): its first pass stands for the master's pass after the one it plays
    // (-1: none, or joined).
    std::atomic<int32_t> JoinTimeline_{-1};
    // The timeline (TimelineStarts_) whose reader read with the master's pass, and the one that
    // left the master's loop (-1: none); that one's kept pass is moved on by LeftShift_ (its
    // base from then on) and ends before LeftCut_. Rereads_ counts the passes left; the reader's,
    // the video decoder's and the audio decoder's own counts say how far each has come.
    std::atomic<int32_t> RoundStart_{-1};
    // Played as its part of the chain's head (PlayAsHead): no loop above it takes it round.
    std::atomic<bool> AsHead_{false};
    // The LoopMaster the reader went round with on RoundStart_'s timeline (an address compared,
    // read only once found up the chain).
    std::atomic<const ssMediaDecoder3*> RoundMaster_{nullptr};
    // The reader's: the range of the master's pass it wrapped with last (kept for a slave
    // unlinked in the loop, whose master's pass can no longer be asked).
    std::atomic<double> RoundIn_{0.0};
    std::atomic<double> RoundLast_{0.0};
    void KeepRoundPass(const LoopPass& pass);
    // Reader: from the first packet read, or the first wrap, going round with the master's loop,
    // the timeline's passes are that loop's (RoundStart_, RoundMaster_).
    void StartRoundWithMaster();
    // The master between whose loop a member that left goes round, and the timeline it joined
    // it on (-1: none); LeftShift_ stays its base.
    std::atomic<const ssMediaDecoder3*> LoopBetween_{nullptr};
    std::atomic<int32_t> LoopBetweenStart_{-1};
    std::atomic<int32_t> LeftStart_{-1};
    std::atomic<double> LeftShift_{0.0};
    std::atomic<double> LeftCut_{0.0};
    std::atomic<int32_t> Rereads_{0};
    // Taken up, a loop between ends the kept timeline later than the pass left did: what was
    // made before that leave (a count below EarlierRereads_) still ends at the pass left
    // (EarlierCut_), a later pass of the loop above.
    std::atomic<double> EarlierCut_{0.0};
    std::atomic<int32_t> EarlierRereads_{-1};
    // The reader's own count of passes left it has read on from.
    std::atomic<int32_t> ReaderRereads_{0};
    // The reader's: streams whose first packet read again starts their decoder afresh (bit 0
    // video, 1 + j audio), and the time each audio stream was queued up to before (shifted).
    uint32_t RereadFresh_ = 0;
    uint32_t RereadAudio_ = 0;
    double RereadAudioFrom_[ssMaxAudioStreams] = {};
    // The video decoder's: its count, the latest picture it kept, and after starting afresh
    // the picture time up to which everything was kept already.
    int32_t DecoderRereads_ = 0;
    std::atomic<double> LastKeptPicture_{0.0};
    std::atomic<double> RereadFloor_{0.0};
    std::atomic<int32_t> FloorStart_{-1};
    double ReadEnd_ = 0.0; // the reader's: end of the latest video packet read, unshifted
    // Written by the reader before a packet's stream decides on it by the range, read by a range
    // edit after it moved the range (ReadByOldRange): how far, unshifted, the packets taken from
    // the file in this pass reach (a picture's frame, a sound block's samples). Whichever looks
    // second sees the other's: the reader the new range, or the edit a packet it must read again.
    std::atomic<double> PassReadTo_{0.0};
    // Bytes of the video packets queued and not yet taken by the video decoder.
    std::atomic<int64_t> QueuedVideoBytes_{0};
    // The reader's: times (shifted for loops) of the latest video packet and of the end of each
    // audio stream's latest packet it queued.
    double VideoReadTime_ = 0.0;
    double AudioReadTime_[ssMaxAudioStreams] = {};
    // The reader's: streams read past the loop's out point in this pass (bit 0 video, 1 + j audio).
    uint32_t LoopStreamsDone_ = 0;
    // The reader has read all it will of this clip (the end of the file, its end marker queued;
    // or the out point a next cue takes over from) until a seek, a wrap, a swap or a new range.
    std::atomic<bool> ReadThrough_{false};
    // The timeline (TimelineStarts_) whose queues the reader last found full: they stay ready for
    // a play while a decoder takes a packet the reader has yet to replace.
    std::atomic<int32_t> FilledTimeline_{-1};
    // The video decoder was sent its end of stream and has given everything back.
    std::atomic<int32_t> VideoDrained_{0};
    // The render thread holds a decoded picture it took, not yet in the frame ring.
    std::atomic<bool> RenderingPicture_{false};

    // The prepared next cue (PrepareNext) and the shape of the open clip it must match.
    struct PreparedCue {
        std::unique_ptr<ssClipFile> clip;
        double in = 0.0;
        double out = 0.0;
        int32_t behaviour = 0;
        uint64_t cue = 0;
    };
    // Held wherever the prepared cue, the open cue's End or the boundary's commit change.
    std::mutex NextLock_;
    PreparedCue Next_;
    // The cue a committed hand-over swaps in: a drop or a replacement after the commit is for the
    // next boundary.
    PreparedCue Committed_;
    ssClipShape Shape_;
    std::atomic<bool> NextReady_{false};
    // The latest frame to be shown the reader queued since the last seek or open (-1: none). One
    // past the out point keeps the cue from handing over in this pass: it would air first.
    std::atomic<double> QueuedUpTo_{-1.0};
    bool ReadPastOutPoint() const;
    // The open cue's boundary: the reader's pass, the hand-over's stage, the commit.
    ssCueBoundary Boundary_;
    // Decoders: a marker said the clip ends here; they finish it and wait for the swap.
    std::atomic<int32_t> VideoSwitchPending_{0};
    std::atomic<int32_t> VideoParked_{0};
    std::atomic<uint32_t> AudioSwitchSeen_{0};
    std::atomic<int32_t> AudioParked_{0};
    // The next picture the video decoder keeps is the prepared cue's first.
    std::atomic<int32_t> ClipStartPending_{0};
    // Until the prepared cue's first frame airs, the presenting side keeps the outgoing range,
    // and the pass length its frames fold by (the incoming cue's reader may go round meanwhile).
    struct OutgoingRange {
        std::atomic<double> in{0.0};
        std::atomic<double> out{0.0};
        std::atomic<double> duration{0.0};
        std::atomic<double> loopLength{0.0};
    } Outgoing_;
    std::atomic<int32_t> IncomingTimeCode_[4] = {};
    std::atomic<uint64_t> HandOvers_{0};
    // The frame (its ring time) whose boundary the presenting side passed last: an empty ring
    // behind it passes nothing again (NaN: none).
    std::atomic<double> BoundaryPassedAt_{std::numeric_limits<double>::quiet_NaN()};
    ssStepObserver<HandOverStep> HandOverObserver_;
    void TellHandOverStep(HandOverStep step) { HandOverObserver_.tell(step); }
    ssStepObserver<FollowStep> FollowObserver_;
    void TellFollowStep(FollowStep step) { FollowObserver_.tell(step); }
    ssStepObserver<ReaderStep> ReaderObserver_;
    ssStepObserver<LinkStep> LinkObserver_;
    void TellLinkStep(LinkStep step) { LinkObserver_.tell(step); }

    // Rendering state (the render thread's own, but for the sizes).
    std::atomic<int32_t> DisplayWidth_{0};
    std::atomic<int32_t> DisplayHeight_{0};
    bool ContextCurrent_ = false;
    bool ShadersLoaded_ = false;
    // Set while the file is closed for good (an empty path): the render thread then frees every
    // GL object and its context too as it ends.
    std::atomic<bool> ReleaseProgramsOnExit_{false};
    // Counts the seeks that emptied the frame ring (the render thread redraws a slate after one).
    std::atomic<int32_t> RingResets_{0};
    int32_t DeinterlaceMode_ = 0; // of the interlace decision for this file and output
    // The preview's last frame (a ring slot of the current configuration, -1: none yet); the
    // view's thread's own, reset under the presenting lock when the ring is replaced.
    std::atomic<int32_t> PreviewSlot_{-1};
    // The levels the preview meters show (ssRenderMeterChannels at most); how many.
    int32_t GatherPreviewLevels(double* levels);
    // Counts the frames the presenting side has put on air (each a new preview picture).
    std::atomic<uint64_t> PreviewSerial_{0};
    // Files closed; the count the preview last drew after (it asks for a trim when they differ).
    std::atomic<uint32_t> ReleaseSerial_{0};
    std::atomic<uint32_t> PreviewSeenRelease_{0};

    // Frame statistics of the presenting side.
    int64_t FrameIntervals_[120] = {};
    int32_t FrameIntervalIndex_ = 0;
    int64_t FrameIntervalSum_ = 0;
    int64_t LastFrameReading_ = -1;
    std::atomic<float> MeasuredRate_{0.0f};
};
