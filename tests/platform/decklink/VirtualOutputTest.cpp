/*
 * Exercises a virtual video-output card whose timing runs on a manually advanced clock: scheduled
 * playback, completion results, forced enable failures, clearing a callback mid-call, embedded
 * audio rate, and how several cards lock to one reference. Player fills a small pool of frames
 * with a barcode of the picture index and an RP188 time code, and schedules the next picture from
 * each completion. FrameTap and PeriodTap receive what the card puts out in each period through
 * the control's OutputTap hook. Most tests move the clock to period starts with periodStartNs and
 * call settle(1) before checking what the taps and stats recorded.
 */
#include "tests/platform/decklink/VirtualCards.h"

#include "platform/testpattern/FrameBarcode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::decklink;
using platform::BarcodePixels;
using platform::FrameBarcode;

namespace {

// 720p59.94: 1001 / 60000 s per frame.
constexpr TimeValue kDuration = 1001;
// With these two, stream time is counted in 1/60000 s, so period k starts at k * 1001 and lasts
// about 16.68 ms.
constexpr TimeScale kScale = 60000;

// One card offering a single mode, so firstMode returns that mode for it.
const char* kOneCard = R"({"cards": [{"name": "Out", "modes": ["HD 720p 59.94"]}]})";

// Uses EXPECT rather than ASSERT because the helper returns a value; if the query fails, the
// returned Ref holds a null pointer and the caller's first use of it fails.
Ref<IDeckLinkOutput> outputOf(testsupport::VirtualCards& cards)
{
    IDeckLinkOutput* output = nullptr;
    auto card = cards.card(0);
    EXPECT_TRUE(card && card->QueryOutput(&output) == kOk);
    return Ref<IDeckLinkOutput>(output);
}

// Takes only the first mode the iterator yields and does not check the results, so it relies on
// the card listing at least one mode.
DisplayModeId firstMode(IDeckLinkOutput* output)
{
    IDeckLinkDisplayModeIterator* it = nullptr;
    output->GetDisplayModeIterator(&it);
    Ref<IDeckLinkDisplayModeIterator> modes(it);
    IDeckLinkDisplayMode* mode = nullptr;
    modes->Next(&mode);
    Ref<IDeckLinkDisplayMode> m(mode);
    return m->GetDisplayMode();
}

// Frames as an application schedules them: a few preallocated frames, each completion scheduling
// the next picture (its index as barcode and RP188 time code) at its own time.
class Player : public IDeckLinkVideoOutputCallback {
public:
    // Each frame is 1280x720 8-bit YUV with 2560 row bytes, two bytes per pixel as UYVY 4:2:2
    // needs.
    Player(IDeckLinkOutput* output, int frameCount) : output_(output)
    {
        for (int i = 0; i < frameCount; ++i) {
            IDeckLinkMutableVideoFrame* frame = nullptr;
            EXPECT_EQ(output->CreateVideoFrame(1280, 720, 2560, kFormat8BitYUV, kFrameDefault, &frame), kOk);
            frames_.emplace_back(frame);
        }
    }
    // Fixed counts: the player lives on the stack, so the output's reference counting has no say
    // in its lifetime.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    // Pictures reuse the pool in turn: with 8 frames, picture 9 goes into frame 1. With three
    // pictures kept scheduled ahead, the frame being refilled is never one still queued. Picture
    // 125 carries seconds 2 and frames 5, and is scheduled at 125 * 1001.
    void scheduleNext()
    {
        IDeckLinkMutableVideoFrame* frame = frames_[size_t(next_ % int64_t(frames_.size()))].get();
        void* bytes = nullptr;
        frame->GetBytes(&bytes);
        FrameBarcode::draw(uint32_t(next_), static_cast<uint8_t*>(bytes), 1280, 720, 2560, BarcodePixels::Uyvy422);
        frame->SetTimecodeFromComponents(kTimecodeRP188VITC1, 1, 2, uint8_t(next_ / 60 % 60), uint8_t(next_ % 60),
                                         kTimecodeFlagDefault);
        EXPECT_EQ(output_->ScheduleVideoFrame(frame, next_ * kDuration, kDuration, kScale), kOk);
        ++next_;
    }

    // A flushed completion does not schedule a replacement, so stopping playback does not refill
    // the queue it is emptying.
    Result ScheduledFrameCompleted(IDeckLinkVideoFrame*, CompletionResult result) override
    {
        results_.push_back(result);
        if (result != CompletionResult::Flushed)
            scheduleNext();
        return kOk;
    }
    Result ScheduledPlaybackHasStopped() override
    {
        stopped_ = true;
        return kOk;
    }

    // Public so tests can read completions and whether the stop notification came.
    std::vector<CompletionResult> results_;
    bool stopped_ = false;

private:
    IDeckLinkOutput* output_;
    std::vector<Ref<IDeckLinkMutableVideoFrame>> frames_;
    int64_t next_ = 0;
};

// Records one entry per period: the barcode index read from the shown frame, -1 when there is no
// frame or its bytes cannot be had, -2 when no barcode is read. vitc1 is appended only when bytes
// were had, so the two vectors can differ in length. The mutex guards against the card's thread
// calling in while the test reads.
struct FrameTap : OutputTap {
    void frameShown(const ShownFrame& shown) override
    {
        std::lock_guard lock(mutex);
        void* bytes = nullptr;
        if (!shown.frame || shown.frame->GetBytes(&bytes) != kOk) {
            indices.push_back(-1);
            return;
        }
        auto index = FrameBarcode::read(static_cast<const uint8_t*>(bytes), int(shown.frame->GetWidth()),
                                        int(shown.frame->GetHeight()), shown.frame->GetRowBytes(),
                                        BarcodePixels::Uyvy422);
        indices.push_back(index ? int64_t(*index) : -2);
        vitc1.push_back(shown.vitc1);
    }
    std::mutex mutex;
    std::vector<int64_t> indices;
    std::vector<TapTimecode> vitc1;
};

} // namespace

TEST(VirtualOutput, ThreeFramePrerollPlays300FramesOnTimeOnTheManualClock)
{
    testsupport::VirtualCards cards(kOneCard);
    auto output = outputOf(cards);
    // RP188 output is enabled here so the time codes set by Player reach the tap; the second test
    // shows the opposite case.
    ASSERT_EQ(output->EnableVideoOutput(firstMode(output.get()), kVideoOutputRP188), kOk);
    IDeckLinkVideoFrameAncillary* ancillary = nullptr;
    ASSERT_EQ(output->CreateAncillaryData(kFormat10BitYUV, &ancillary), kOk);
    Ref<IDeckLinkVideoFrameAncillary> anc(ancillary);

    Player player(output.get(), 8);
    FrameTap tap;
    // The tap is installed before playback starts so period 0 is recorded too.
    cards.control().SetOutputTap(0, &tap);
    ASSERT_EQ(output->SetScheduledFrameCompletionCallback(&player), kOk);
    // Preroll: pictures 0, 1 and 2 are scheduled before start; from then on each completion adds
    // one.
    for (int i = 0; i < 3; ++i)
        player.scheduleNext();
    ASSERT_EQ(output->StartScheduledPlayback(0, kScale, 1.0), kOk);

    ASSERT_TRUE(cards.clock().settle(1)); // period 0 is on air
    // One settle per period start from 1 to 299, giving 300 periods including period 0.
    for (int64_t k = 1; k < 300; ++k) {
        cards.clock().advanceTo(testsupport::periodStartNs(k, kDuration, kScale));
        ASSERT_TRUE(cards.clock().settle(1)) << "period " << k;
    }
    TimeValue streamTime = 0;
    double speed = 0;
    output->GetScheduledStreamTime(kScale, &streamTime, &speed);
    // The last period reached is 299, so the stream time is 299 * 1001.
    EXPECT_EQ(streamTime, 299 * kDuration);
    EXPECT_EQ(speed, 1.0);

    ASSERT_EQ(output->StopScheduledPlayback(0, nullptr, 0), kOk);
    EXPECT_TRUE(player.stopped_);
    cards.control().SetOutputTap(0, nullptr);
    output->SetScheduledFrameCompletionCallback(nullptr);

    const OutputStats stats = cards.control().GetOutputStats(0);
    // Pictures 0 to 298 complete as their successors go on air; picture 299 on air and the two
    // queued behind it are the three flushed on stop.
    EXPECT_EQ(stats.completed, 299);
    EXPECT_EQ(stats.late, 0);
    EXPECT_EQ(stats.dropped, 0);
    EXPECT_EQ(stats.repeatedTicks, 0);
    EXPECT_EQ(stats.flushed, 3); // the frame on air and the two scheduled after it
    // Period k must show picture k, and its time code seconds and frames must match what
    // scheduleNext wrote for index k.
    ASSERT_EQ(tap.indices.size(), 300u);
    for (int64_t k = 0; k < 300; ++k) {
        ASSERT_EQ(tap.indices[size_t(k)], k);
        ASSERT_TRUE(tap.vitc1[size_t(k)].present);
        EXPECT_EQ(tap.vitc1[size_t(k)].seconds, k / 60 % 60);
        EXPECT_EQ(tap.vitc1[size_t(k)].frames, k % 60);
    }
}

TEST(VirtualOutput, CompletionsReportCompletedLateDroppedAndFlushed)
{
    testsupport::VirtualCards cards(kOneCard);
    auto output = outputOf(cards);
    // Without RP188 enabled, time codes set on frames are not sent.
    ASSERT_EQ(output->EnableVideoOutput(firstMode(output.get()), kVideoOutputDefault), kOk);

    // Keeps each completion's frame pointer and result in order, under a lock because the card's
    // thread calls it.
    struct Recorder : IDeckLinkVideoOutputCallback {
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        Result ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, CompletionResult result) override
        {
            std::lock_guard lock(mutex);
            seen.emplace_back(frame, result);
            return kOk;
        }
        Result ScheduledPlaybackHasStopped() override { return kOk; }
        std::mutex mutex;
        std::vector<std::pair<IDeckLinkVideoFrame*, CompletionResult>> seen;
    } recorder;
    output->SetScheduledFrameCompletionCallback(&recorder);
    FrameTap tap;
    cards.control().SetOutputTap(0, &tap);

    // Seven frames, each tagged with time code frames equal to its index; no barcode is drawn into
    // them.
    std::vector<Ref<IDeckLinkMutableVideoFrame>> f;
    for (int i = 0; i < 7; ++i) {
        IDeckLinkMutableVideoFrame* frame = nullptr;
        ASSERT_EQ(output->CreateVideoFrame(1280, 720, 2560, kFormat8BitYUV, kFrameDefault, &frame), kOk);
        frame->SetTimecodeFromComponents(kTimecodeRP188VITC1, 0, 0, 0, uint8_t(i), 0);
        f.emplace_back(frame);
    }
    // Nanosecond start of period k on the manual clock.
    auto at = [](int64_t k) { return testsupport::periodStartNs(k, kDuration, kScale); };
    auto schedule = [&](int i, int64_t period) {
        EXPECT_EQ(output->ScheduleVideoFrame(f[size_t(i)].get(), period * kDuration, kDuration, kScale), kOk);
    };
    auto& clock = cards.clock();

    schedule(0, 0);
    ASSERT_EQ(output->StartScheduledPlayback(0, kScale, 1.0), kOk);
    ASSERT_TRUE(clock.settle(1));         // period 0: frame 0
    clock.advanceTo(at(1));               // period 1: nothing new, frame 0 stays
    ASSERT_TRUE(clock.settle(1));
    schedule(1, 1);                       // after its period: shown late in period 2
    clock.advanceTo(at(2));
    ASSERT_TRUE(clock.settle(1));
    schedule(2, 3);
    schedule(3, 4);
    clock.advanceTo(at(4));               // periods 3 and 4 at once: the card catches up
    ASSERT_TRUE(clock.settle(1));
    clock.advanceTo(at(5));               // period 5: nothing new
    ASSERT_TRUE(clock.settle(1));
    schedule(4, 5);                       // both due in period 6: the older is dropped
    schedule(5, 6);
    clock.advanceTo(at(6));
    ASSERT_TRUE(clock.settle(1));
    // Scheduling one frame object for two periods yields two separate completions for it.
    schedule(0, 7);                       // the same frame twice
    schedule(0, 8);
    clock.advanceTo(at(8));
    ASSERT_TRUE(clock.settle(1));
    // Period 20 is never reached, so this frame can only end as flushed when playback stops.
    schedule(6, 20);
    TimeValue stoppedAt = -1;
    ASSERT_EQ(output->StopScheduledPlayback(0, &stoppedAt, kScale), kOk);
    // Stopping during period 8 reports the stop at that period's stream time, 8 * 1001.
    EXPECT_EQ(stoppedAt, 8 * kDuration);

    using R = CompletionResult;
    // f0 is shown in periods 0 and 1 and completes when late f1 appears in period 2; f2 and f3
    // both complete in the catch-up; f4 is dropped for f5; the first f0 completes when the second
    // shows in period 8, which is on air at stop and flushed along with f6.
    const std::vector<std::pair<IDeckLinkVideoFrame*, R>> expected = {
        {f[0].get(), R::Completed},     {f[1].get(), R::DisplayedLate}, {f[2].get(), R::Completed},
        {f[3].get(), R::Completed},     {f[4].get(), R::Dropped},       {f[5].get(), R::Completed},
        {f[0].get(), R::Completed},     {f[0].get(), R::Flushed},       {f[6].get(), R::Flushed},
    };
    EXPECT_EQ(recorder.seen, expected);
    cards.control().SetOutputTap(0, nullptr);
    // Periods 0 to 8 give nine records; periods 1 and 5 repeat the frame before them, matching
    // repeatedTicks of 2.
    EXPECT_EQ(tap.indices.size(), 9u); // one record per period, repeats included
    for (const auto& tc : tap.vitc1)
        EXPECT_FALSE(tc.present);
    const OutputStats stats = cards.control().GetOutputStats(0);
    EXPECT_EQ(stats.repeatedTicks, 2);
    EXPECT_EQ(stats.late, 1);
    EXPECT_EQ(stats.dropped, 1);

    // Frames of the wrong size or with too short rows are refused.
    IDeckLinkMutableVideoFrame* wrong = nullptr;
    // 1000 row bytes is less than the 2560 that 1280 UYVY pixels need, so creation is refused.
    EXPECT_EQ(output->CreateVideoFrame(1280, 720, 1000, kFormat8BitYUV, kFrameDefault, &wrong), kInvalidArgument);
    ASSERT_EQ(output->CreateVideoFrame(640, 360, 1280, kFormat8BitYUV, kFrameDefault, &wrong), kOk);
    Ref<IDeckLinkMutableVideoFrame> small(wrong);
    // A 640x360 frame can be created but not scheduled on the 720p output.
    EXPECT_EQ(output->ScheduleVideoFrame(small.get(), 0, kDuration, kScale), kFail);
    output->SetScheduledFrameCompletionCallback(nullptr);
}

TEST(VirtualOutput, ForcedEnableFailuresAreReturnedThenClear)
{
    testsupport::VirtualCards cards(kOneCard);
    auto output = outputOf(cards);
    const DisplayModeId mode = firstMode(output.get());
    // As this test drives it, the last argument is a count: 1 fails the next call once, -1 fails
    // every call, and kOk with 0 clears the forced failure.
    cards.control().FailEnable(0, EnableCall::VideoOutput, kAccessDenied, 1);
    EXPECT_EQ(output->EnableVideoOutput(mode, kVideoOutputRP188), kAccessDenied);
    EXPECT_EQ(output->EnableVideoOutput(mode, kVideoOutputDefault), kOk);
    cards.control().FailEnable(0, EnableCall::AudioOutput, kOutOfMemory, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(output->EnableAudioOutput(48000, AudioSampleType::Integer32, 8, AudioOutputStreamType::Continuous),
                  kOutOfMemory);
    cards.control().FailEnable(0, EnableCall::AudioOutput, kOk, 0);
    EXPECT_EQ(output->EnableAudioOutput(48000, AudioSampleType::Integer32, 8, AudioOutputStreamType::Continuous), kOk);
    // Only 48 kHz is accepted here; 44100 is refused as an argument error.
    EXPECT_EQ(output->EnableAudioOutput(44100, AudioSampleType::Integer32, 8, AudioOutputStreamType::Continuous),
              kInvalidArgument);
    // An id 1000 past the listed mode names no mode of this card.
    EXPECT_EQ(output->EnableVideoOutput(mode + 1000, kVideoOutputDefault), kInvalidArgument);
}

TEST(VirtualOutput, ClearingTheCallbackWaitsForTheCallInFlight)
{
    testsupport::VirtualCards cards(kOneCard);
    auto output = outputOf(cards);
    ASSERT_EQ(output->EnableVideoOutput(firstMode(output.get()), kVideoOutputDefault), kOk);

    // Signals entry, then blocks until the test releases it, and marks that it ran to the end.
    struct Blocking : IDeckLinkVideoOutputCallback {
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        Result ScheduledFrameCompleted(IDeckLinkVideoFrame*, CompletionResult) override
        {
            entered.set_value();
            release.get_future().wait();
            finished = true;
            return kOk;
        }
        Result ScheduledPlaybackHasStopped() override { return kOk; }
        std::promise<void> entered, release;
        std::atomic<bool> finished{false};
    } blocking;
    output->SetScheduledFrameCompletionCallback(&blocking);

    IDeckLinkMutableVideoFrame* a = nullptr;
    IDeckLinkMutableVideoFrame* b = nullptr;
    output->CreateVideoFrame(1280, 720, 2560, kFormat8BitYUV, kFrameDefault, &a);
    output->CreateVideoFrame(1280, 720, 2560, kFormat8BitYUV, kFrameDefault, &b);
    Ref<IDeckLinkMutableVideoFrame> fa(a), fb(b);
    output->ScheduleVideoFrame(a, 0, kDuration, kScale);
    output->ScheduleVideoFrame(b, kDuration, kDuration, kScale);
    output->StartScheduledPlayback(0, kScale, 1.0);
    // Period 1 puts b on air, so a's completion is delivered and the card's thread blocks inside
    // the callback.
    cards.clock().advanceTo(testsupport::periodStartNs(1, kDuration, kScale)); // a completes
    blocking.entered.get_future().wait();

    std::atomic<bool> cleared{false};
    bool finishedBeforeCleared = false;
    // Clearing runs on another thread because it must not return while the callback is running;
    // finishedBeforeCleared catches a clear that returned first.
    std::thread clearer([&] {
        output->SetScheduledFrameCompletionCallback(nullptr);
        finishedBeforeCleared = blocking.finished;
        cleared = true;
    });
    // Gives a clear that does not wait time to return, so the following check would see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cleared); // still inside the callback
    blocking.release.set_value();
    clearer.join();
    EXPECT_TRUE(finishedBeforeCleared);
    // b's flush on stop must not reach the old callback: a second call would set entered again,
    // which std::promise rejects by throwing.
    output->StopScheduledPlayback(0, nullptr, 0); // no callback is called any more
}

TEST(VirtualOutput, EmbeddedAudioIsConsumedAt48kHzInRealTime)
{
    // Real-time clock here, since the test measures a rate against wall time.
    testsupport::VirtualCards cards(kOneCard, /*manualClock=*/false);
    auto output = outputOf(cards);
    ASSERT_EQ(output->EnableVideoOutput(firstMode(output.get()), kVideoOutputDefault), kOk);
    ASSERT_EQ(output->EnableAudioOutput(48000, AudioSampleType::Integer32, 8, AudioOutputStreamType::Continuous), kOk);

    // Like the engine: 960 sample frames of 8 channels per request.
    struct Source : IDeckLinkAudioOutputCallback {
        // 960 sample frames of 8 channels, 20 ms at 48 kHz, so about 50 requests a second keep up.
        explicit Source(IDeckLinkOutput* o) : output(o), block(960 * 8, 0x01020304) {}
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        // Each request schedules one block regardless of how much the card asked for; the written
        // count is not checked.
        Result RenderAudioSamples(bool) override
        {
            uint32_t written = 0;
            output->ScheduleAudioSamples(block.data(), 960, 0, 0, &written);
            return kOk;
        }
        IDeckLinkOutput* output;
        std::vector<int32_t> block;
    } source(output.get());

    // Measured on the card's own timeline (the stream time of each period), so that a loaded
    // machine, which makes the card's thread late and then catch up, cannot skew the rate.
    struct Meter : OutputTap {
        void frameShown(const ShownFrame& shown) override { streamTime = shown.streamTime; }
        // The first call fixes the baseline of wall time, stream time and consumed total; each
        // later call moves the end point, so the rate covers everything between them.
        void audioConsumed(const ConsumedAudio& audio) override
        {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex);
            if (!started) {
                started = true;
                first = now;
                firstStream = streamTime;
                firstTotal = audio.totalFrames;
            }
            last = now;
            lastStream = streamTime;
            lastTotal = audio.totalFrames;
            underrun += audio.underrunFrames;
        }
        std::mutex mutex;
        bool started = false;
        TimeValue streamTime = 0, firstStream = 0, lastStream = 0;
        std::chrono::steady_clock::time_point first, last;
        int64_t firstTotal = 0, lastTotal = 0, underrun = 0;
    } meter;

    output->SetAudioCallback(&source);
    ASSERT_EQ(output->StartScheduledPlayback(0, kScale, 1.0), kOk);
    // The tap goes in only after 300 ms so start-up buffering is not counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // past start-up
    cards.control().SetOutputTap(0, &meter);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    cards.control().SetOutputTap(0, nullptr);
    output->StopScheduledPlayback(0, nullptr, 0);
    output->SetAudioCallback(nullptr);

    std::lock_guard lock(meter.mutex);
    // Stream time difference in 1/60000 s, turned into seconds.
    const double seconds = double(meter.lastStream - meter.firstStream) / kScale;
    ASSERT_GT(seconds, 2.0);
    const double rate = double(meter.lastTotal - meter.firstTotal) / seconds;
    // 48 samples per second is a 0.1 % tolerance on 48 kHz.
    EXPECT_NEAR(rate, 48000.0, 48.0);
    // The card's timeline keeps to real time (loosely: a loaded machine delays the periods seen).
    const double wall = std::chrono::duration<double>(meter.last - meter.first).count();
    EXPECT_NEAR(seconds, wall, 0.25 * wall);
    const OutputStats stats = cards.control().GetOutputStats(0);
    // The card asked at its own pace: about 50 requests of 960 per second, each filling its buffer.
    EXPECT_NEAR(double(stats.audioCallbacks * 960), double(stats.audioFrames), 960.0 * 4);
}

namespace {
// The reference period of every period a card put out.
struct PeriodTap : OutputTap {
    // Records the reference period of each output period, under a lock against the card's thread.
    void frameShown(const ShownFrame& shown) override
    {
        std::lock_guard lock(mutex);
        periods.push_back(shown.referencePeriod);
    }
    std::mutex mutex;
    std::vector<int64_t> periods;
};
} // namespace

TEST(VirtualOutput, CardsAreLockedToOneReferenceWheneverEachStarts)
{
    testsupport::VirtualCards cards(R"({"cards": [{"name": "A", "modes": ["HD 720p 59.94"]},
                                                  {"name": "B", "modes": ["HD 720p 59.94"]}]})");
    Ref<IDeckLinkOutput> outputs[2];
    PeriodTap taps[2];
    auto at = [](int64_t k) { return testsupport::periodStartNs(k, kDuration, kScale); };
    for (int c = 0; c < 2; ++c) {
        IDeckLinkOutput* output = nullptr;
        auto card = cards.card(c);
        ASSERT_TRUE(card && card->QueryOutput(&output) == kOk);
        outputs[c] = Ref<IDeckLinkOutput>(output);
        ASSERT_EQ(output->EnableVideoOutput(firstMode(output), kVideoOutputDefault), kOk);
        cards.control().SetOutputTap(c, &taps[c]);
    }
    // The reference reads the clock's grid: 5 ms into period 12.
    cards.clock().advanceTo(at(12) + 5'000'000);
    TimeValue hardware = 0, inFrame = 0, perFrame = 0;
    // 5 ms into a period is 0.005 * 60000 = 300 ticks, so the hardware clock reads 12 * 1001 +
    // 300.
    ASSERT_EQ(outputs[0]->GetHardwareReferenceClock(kScale, &hardware, &inFrame, &perFrame), kOk);
    EXPECT_EQ(perFrame, kDuration);
    EXPECT_EQ(inFrame, 300);
    EXPECT_EQ(hardware, 12 * kDuration + 300);

    // A starts in the middle of period 12, B two and a half periods later: each begins with the
    // next period of the reference, and from then on both are in the same period.
    ASSERT_EQ(outputs[0]->StartScheduledPlayback(0, kScale, 1.0), kOk);
    cards.clock().advanceTo(at(13));
    ASSERT_TRUE(cards.clock().settle(1));
    // B starts 8 ms into period 15, so its first period is 16, the same one A is then in.
    cards.clock().advanceTo(at(15) + 8'000'000);
    ASSERT_TRUE(cards.clock().settle(1));
    ASSERT_EQ(outputs[1]->StartScheduledPlayback(0, kScale, 1.0), kOk);
    // One thread serves the reference for both: a single sleeper however many cards run.
    for (int64_t k = 16; k < 20; ++k) {
        cards.clock().advanceTo(at(k));
        ASSERT_TRUE(cards.clock().settle(1)) << k;
        // One sleeper while both cards play shows they share a single reference thread.
        EXPECT_EQ(cards.clock().pendingSleepers(), 1) << k;
    }
    for (int c = 0; c < 2; ++c) {
        outputs[c]->StopScheduledPlayback(0, nullptr, 0);
        cards.control().SetOutputTap(c, nullptr);
    }
    EXPECT_EQ(taps[0].periods, (std::vector<int64_t>{13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(taps[1].periods, (std::vector<int64_t>{16, 17, 18, 19}));
}

namespace {

// A player that, at a chosen completion, stops another card's playback from inside its callback.
class StoppingPlayer : public Player {
public:
    using Player::Player;
    // Counts completions and, at the stopAt-th, stops the other card from inside this callback
    // before handling its own completion as Player does.
    Result ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, CompletionResult result) override
    {
        if (++completions_ == stopAt && other)
            other->StopScheduledPlayback(0, nullptr, 0);
        return Player::ScheduledFrameCompleted(frame, result);
    }
    IDeckLinkOutput* other = nullptr;
    int stopAt = 0;

private:
    int completions_ = 0;
};

} // namespace

// Cards of one rate share the reference's thread. Stopping one never waits for a period to come,
// a callback may stop another card of the same rate, and the thread ends with the last playback.
TEST(VirtualOutput, OneReferenceThreadServesEveryCardOfARateAndStopsAtOnce)
{
    testsupport::VirtualCards cards(R"({"cards": [{"name": "A", "modes": ["HD 720p 59.94"]},
                                                  {"name": "B", "modes": ["HD 720p 59.94"]},
                                                  {"name": "C", "modes": ["HD 720p 59.94"]}]})");
    auto at = [](int64_t k) { return testsupport::periodStartNs(k, kDuration, kScale); };
    Ref<IDeckLinkOutput> outputs[3];
    for (int c = 0; c < 3; ++c) {
        IDeckLinkOutput* output = nullptr;
        auto card = cards.card(c);
        ASSERT_TRUE(card && card->QueryOutput(&output) == kOk);
        outputs[c] = Ref<IDeckLinkOutput>(output);
        ASSERT_EQ(output->EnableVideoOutput(firstMode(output), kVideoOutputDefault), kOk);
    }
    StoppingPlayer a(outputs[0].get(), 8);
    Player b(outputs[1].get(), 8), c(outputs[2].get(), 8);
    // A stops C at its fourth completion, which falls in period 4, after periods 1 to 3 gave
    // three.
    a.other = outputs[2].get();
    a.stopAt = 4;
    Player* players[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(outputs[i]->SetScheduledFrameCompletionCallback(players[i]), kOk);
        for (int f = 0; f < 3; ++f)
            players[i]->scheduleNext();
        ASSERT_EQ(outputs[i]->StartScheduledPlayback(0, kScale, 1.0), kOk);
    }
    for (int64_t k = 0; k < 4; ++k) {
        cards.clock().advanceTo(at(k));
        ASSERT_TRUE(cards.clock().settle(1)) << k;
        EXPECT_EQ(cards.clock().pendingSleepers(), 1) << k;
    }
    // B stops from here with the clock standing still: no period has to come first.
    auto stopB = std::async(std::launch::async, [&] { return outputs[1]->StopScheduledPlayback(0, nullptr, 0); });
    ASSERT_EQ(stopB.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(stopB.get(), kOk);
    EXPECT_TRUE(b.stopped_);
    // A's fourth completion stops C from inside the shared thread: C ends in that same period.
    for (int64_t k = 4; k < 8; ++k) {
        cards.clock().advanceTo(at(k));
        ASSERT_TRUE(cards.clock().settle(1)) << k;
    }
    EXPECT_TRUE(c.stopped_);
    EXPECT_FALSE(a.stopped_);
    const size_t aCompletions = a.results_.size();
    // Periods 4 to 7 add completions beyond the three before, so A has at least six while still
    // playing.
    EXPECT_GE(aCompletions, 6u);
    ASSERT_EQ(outputs[0]->StopScheduledPlayback(0, nullptr, 0), kOk);
    EXPECT_TRUE(a.stopped_);
    // No playback left: no thread waits on the clock.
    EXPECT_EQ(cards.clock().pendingSleepers(), 0);
    // C's playback can start again after being stopped from a callback.
    ASSERT_EQ(outputs[2]->StartScheduledPlayback(0, kScale, 1.0), kOk);
    ASSERT_EQ(outputs[2]->StopScheduledPlayback(0, nullptr, 0), kOk);
    // Callbacks are cleared before the players on the stack go away.
    for (int i = 0; i < 3; ++i)
        outputs[i]->SetScheduledFrameCompletionCallback(nullptr);
}
