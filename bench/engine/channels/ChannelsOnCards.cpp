/*
 * Plays one ProRes 1080p clip on each of `channels` engines, each to its own virtual card in HD
 * 1080p 29.97, optionally with an overlay on every frame and a preview strip drawn on a thread of
 * its own, and reports held periods, unreadable barcodes, the spread of frame arrival and the CPU
 * cores used. Each card gets a LateTap that reads every shown frame's barcode. The engines open
 * and fill their buffers, the strip starts, then each tap is armed just before its engine plays.
 * Teardown runs in a fixed order: the strip stops, the outputs and taps are detached, and only
 * then do the engines go.
 */
#include "ChannelsOnCards.h"

#include "bench/support/BenchRun.h"
#include "engine/decoder/ssMediaDecoder3.h"
#include "engine/output/ssOutputFinder.h"
#include "engine/render/ssRenderTargets.h"
#include "platform/gl/ssGLContext.h"
#include "platform/gl/ssGLDriverLock.h"
#include "platform/testpattern/FrameBarcode.h"
#include "tests/engine/output/CardsForOutputs.h"
#include "tests/support/MediaFiles.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform::decklink;

namespace {

using Clock = std::chrono::steady_clock;
// One period at 29.97, about 0.03337 s, matching the cards' mode.
constexpr double kPeriodSeconds = 1001.0 / 30000.0;

// For 2 this gives two cards, "Out 1" and "Out 2", each offering only HD 1080p 29.97.
std::string cardsJson(int count)
{
    std::string json = R"({"cards": [)";
    for (int i = 0; i < count; ++i)
        json += std::string(i ? "," : "") + R"({"name": "Out )" + std::to_string(i + 1) + R"(", "modes": ["HD 1080p 29.97"]})";
    return json + "]}";
}

// Periods whose picture moved on and those whose did not, counted from the first picture after
// the cued one for `watch` periods, and how far each period's frame came after its start.
struct LateTap : OutputTap {
    // Called by the card for each period, on whatever thread it uses; the mutex orders it against
    // start() and done(). Frames are read as UYVY 4:2:2, 2 bytes a pixel, hence the 1920 * 2
    // stride.
    void frameShown(const ShownFrame& shown) override
    {
        const Clock::time_point now = Clock::now();
        void* bytes = nullptr;
        std::lock_guard lock(mutex);
        if (!playing || !shown.frame || watched >= watch || shown.frame->GetBytes(&bytes) != kOk)
            return;
        const auto read = platform::FrameBarcode::read(static_cast<const uint8_t*>(bytes), 1920, 1080, 1920 * 2,
                                                       platform::BarcodePixels::Uyvy422);
        const int64_t index = read ? int64_t(*read) : -1;
        // Until the picture first changes, only the cued frame is tracked. For example, frames 0,
        // 0, 0, 1 start the count at 1, so the cued frame's wait before play is never counted.
        if (!started) {
            if (last < 0 || index == last) {
                last = index;
                return;
            }
            started = true;
        }
        ++watched;
        // A period showing the same barcode as the one before counts as held; two unreadable
        // pictures in a row count here too.
        late += index == last ? 1 : 0;
        unreadable += index < 0 ? 1 : 0;
        last = index;
        // The period's start is unknown here, but periods are evenly spaced: what the call came
        // after its own tick's place on that grid, over the smallest such offset, is its wait.
        const double offset = std::chrono::duration<double>(now.time_since_epoch()).count()
            - double(shown.tick) * kPeriodSeconds;
        // The tick grid's epoch is unknown, so only the spread latest - earliest means anything.
        // For example, offsets of 0.002 s and 0.012 s give a 10 ms worst wait.
        earliest = std::min(earliest, offset);
        latest = std::max(latest, offset);
    }
    void audioConsumed(const ConsumedAudio&) override {}
    // Must run before the engine's Play, or the first moving picture can pass unwatched.
    void start(int periods)
    {
        std::lock_guard lock(mutex);
        playing = true;
        watch = periods;
    }
    bool done()
    {
        std::lock_guard lock(mutex);
        return watched >= watch;
    }
    // With nothing watched, the 1e300 sentinels would give a meaningless value, so 0 is returned.
    double worstWait() const { return watched > 0 ? latest - earliest : 0.0; }
    std::mutex mutex;
    bool playing = false;
    bool started = false;
    int watch = 0;
    int watched = 0;
    int late = 0;
    int unreadable = 0;
    int64_t last = -1;
    double earliest = 1e300;
    double latest = -1e300;
};

// User plus system time of the whole process, so all engine and card threads count; over wall time
// it gives cores in use.
double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The preview strip: every channel's preview drawn side by side into a 1280 x 720 picture of
// its own context, 30 times a second, until stopped.
class PreviewStrip {
public:
    explicit PreviewStrip(std::vector<std::unique_ptr<ssMediaDecoder3>>& engines)
        : engines_(engines), thread_([this] { run(); })
    {
    }
    // The engines vector is held by reference, so the strip must be destroyed before the engines.
    ~PreviewStrip()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    // Without an engine context the strip draws nothing, and the bench runs as if it had no
    // preview. The framebuffer stays bound, so each DrawPreview lands in this strip.
    void run()
    {
        std::unique_ptr<ssGLContext> context = ssGLContext::CreateEngineContext();
        if (!context)
            return;
        ssGLCurrent current(*context);
        if (!current.ok())
            return;
        uint32_t texture = 0, framebuffer = 0;
        {
            const ssGLDriverScope gl;
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            ssMakeRenderTarget(kWidth, kHeight, GL_NEAREST, black, &texture, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        }
        // For 8 channels each preview is 160 x 90; for 1 it is 1280 x 720.
        const int width = kWidth / std::max(int(engines_.size()), 1);
        auto next = Clock::now();
        while (!stop_.load()) {
            for (size_t i = 0; i < engines_.size(); ++i)
                engines_[i]->DrawPreview(int(i) * width, 0, width, width * 9 / 16);
            {
                const ssGLDriverScope gl;
                glFinish(); // the strip's picture is done before the window would show it
            }
            // Advancing from the last deadline keeps a 33 ms cadence without drift; a pass that
            // overruns is followed by passes with no sleep until the strip catches up.
            next += std::chrono::milliseconds(33);
            std::this_thread::sleep_until(next);
        }
        // Deleted while the context is still current, under the driver lock like every other GL
        // call here.
        const ssGLDriverScope gl;
        ssDeleteRenderTarget(&texture, &framebuffer);
    }

    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    std::vector<std::unique_ptr<ssMediaDecoder3>>& engines_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A lower third: a translucent band over the picture's bottom.
std::vector<uint8_t> overlayImage(int width, int height)
{
    // Every pixel is the same blue with alpha 200 of 255. Placed at 160, 820 at 1600 wide, the
    // band is centred on the 1920-wide picture and ends at row 1020.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (size_t p = 0; p < rgba.size(); p += 4) {
        rgba[p + 0] = 20;
        rgba[p + 1] = 40;
        rgba[p + 2] = 160;
        rgba[p + 3] = 200;
    }
    return rgba;
}

} // namespace

void RunChannelsToCards(benchmark::State& state, int channels, const ChannelsRun& run)
{
    const auto& clip = testsupport::mediaClip("prores_1080p");
    const std::string path = testsupport::mediaPath(clip).toStdString();
    if (access(path.c_str(), R_OK) != 0) {
        state.SkipWithError("1080p clips missing: build the media_large target first");
        return;
    }
    // In a full run, the last 20 frames are left out so the clip's end is never in the count.
    const int watch = benchsupport::smokeRun() ? 10 : clip.frames - 20; // the clip's end is not watched
    const std::vector<uint8_t> overlay = overlayImage(1600, 200);
    int late = 0, periods = 0, unreadable = 0;
    double cpu = 0, wall = 0, worstWait = 0;
    for (auto _ : state) {
        testsupport::VirtualCards cards(cardsJson(channels), false);
        // Declared outside the engines' scope so their counts can still be read after the engines
        // are gone.
        std::vector<LateTap> taps{size_t(channels)};
        {
            ssOutputFinder finder;
            finder.FindOutputs();
            std::vector<std::unique_ptr<ssMediaDecoder3>> engines;
            for (int i = 0; i < channels; ++i) {
                ssBaseOutput* card = finder.GetOutput(i);
                if (!card) {
                    state.SkipWithError("no virtual card");
                    return;
                }
                cards.control().SetOutputTap(i, &taps[size_t(i)]);
                auto engine = std::make_unique<ssMediaDecoder3>(benchsupport::resourceBase().c_str(), nullptr);
                engine->SetShowSlate(0);
                engine->SetAudioOutput(1);
                if (engine->SetOutputDevice(card, 0) != 0 || engine->Open(path.c_str(), run.preview) != 0) {
                    state.SkipWithError("the engine would not play to its card");
                    return;
                }
                if (run.overlay) {
                    engine->SetOverlayImage(1600, 200, overlay.data(), 160.0f, 820.0f, 1600.0f, 200.0f);
                    engine->FadeOverlay(1, 0.0f);
                }
                engines.push_back(std::move(engine));
            }
            // A single 60 s deadline bounds both the buffer wait and the play wait.
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            for (auto& engine : engines)
                while (!engine->BuffersReady() && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::unique_ptr<PreviewStrip> strip;
            if (run.preview)
                strip = std::make_unique<PreviewStrip>(engines);
            const double cpuStart = processCpu();
            const auto start = Clock::now();
            // Each tap is armed before its engine plays; the engines start one after another, not
            // together.
            for (int i = 0; i < channels; ++i) {
                taps[size_t(i)].start(watch);
                engines[size_t(i)]->Play();
            }
            for (LateTap& tap : taps)
                while (!tap.done() && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            wall += std::chrono::duration<double>(Clock::now() - start).count();
            cpu += processCpu() - cpuStart;
            // The strip stops first, then the outputs and taps are detached, so no frame reaches a
            // tap while the engines are destroyed.
            strip.reset();
            for (int i = 0; i < channels; ++i) {
                engines[size_t(i)]->SetOutputDevice(nullptr, 0);
                cards.control().SetOutputTap(i, nullptr);
            }
        }
        for (LateTap& tap : taps) {
            late += tap.late;
            unreadable += tap.unreadable;
            periods += tap.watched;
            worstWait = std::max(worstWait, tap.worstWait());
        }
    }
    state.counters["late_frames"] = late;
    state.counters["periods"] = periods;
    state.counters["unreadable"] = unreadable; // pictures whose barcode did not read (should be 0)
    // The share of watched periods whose picture did not advance.
    state.counters["late_share"] = periods > 0 ? double(late) / periods : 0.0;
    state.counters["worst_wait_ms"] = worstWait * 1000.0;
    state.counters["cpu_cores"] = wall > 0 ? cpu / wall : 0.0;
}
