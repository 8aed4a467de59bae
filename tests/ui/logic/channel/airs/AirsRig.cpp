#include "AirsRig.h"

#include "app/devices/KLVDeviceController.h"
#include "app/moviecontroller/KLVDecoderEngine.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "engine/decoder/ssMediaDecoder3.h"
#include "platform/audio/AudioOutputHub.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/engine/output/CardBarcodes.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelOutput.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

using namespace platform::decklink;

namespace airs {

struct AirsRig::Tap : testsupport::BarcodeTap {};

namespace {

// Spins (briefly sleeping) until `done`; engines answer within microseconds to milliseconds, and
// the event loop's own polling would cost more than the period's work.
template <typename F>
bool spinUntil(F done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

} // namespace

struct AirsRig::HandOverWatch {
    std::atomic<bool> swapped{false};
    std::atomic<int64_t> airedBefore{0};
};

AirsRig::AirsRig(int channels, const CardFormat& format)
    : format_(format)
    , cards_(testsupport::outputCardsJson(channels, format.frameDuration, format.timeScale, format.width, format.height))
{
    platform::UserDefaults::setSharedFilePath(home_.filePath(QStringLiteral("settings.conf")));
    KLVDeviceController::sharedController().removeAllDevices();
    KLVDeviceController::sharedController().rebuildOutputDevices();
    // The cards carry the sound; no sound card is opened beside them.
    platform::AudioOutputHub::shared().selectBackend(platform::AudioOutputHub::Backend::Null);
    for (int c = 0; c < channels; ++c) {
        auto tap = std::make_unique<Tap>();
        tap->width = format.width;
        tap->height = format.height;
        cards_.control().SetOutputTap(c, tap.get());
        taps_.push_back(std::move(tap));
    }
}

AirsRig::~AirsRig()
{
    for (auto& c : channels_)
        if (KLVPlaybackEngine* e = c->movie().movie(); e && e->decoder())
            e->decoder()->ObserveHandOver(nullptr);
    for (auto& c : channels_) {
        c->stopMaster(nullptr);
        c->output().stopOutputDevice();
    }
    for (size_t c = 0; c < taps_.size(); ++c)
        cards_.control().SetOutputTap(int(c), nullptr);
    channels_.clear();
    KLVDeviceController::sharedController().removeAllDevices();
}

void AirsRig::addChannel(const std::vector<std::shared_ptr<KLVPlaylistNode>>& cues)
{
    const long tag = long(channels_.size()) + 1;
    auto& defaults = platform::UserDefaults::sharedDefaults();
    defaults.setInteger(1, QStringLiteral("KLVSelectedAudioOutput%1").arg(tag));
    defaults.setBool(false, QStringLiteral("KLVShowSlate_%1").arg(tag));
    app_.playlistDataForChannelNumber(tag)->setPlaylistItems(cues);
    const char* build = std::getenv("KLV_BINARY_DIR");
    channels_.push_back(std::make_unique<KLVChannelController>(
        app_, tag, std::make_unique<KLVDecoderEngine>(build ? build : ".", nullptr)));
    app_.controllers.append(channels_.back().get());
}

void AirsRig::replaceCues(int channel, const std::vector<std::shared_ptr<KLVPlaylistNode>>& cues)
{
    KLVChannelController& c = *channels_[size_t(channel)];
    c.stopMaster(nullptr);
    settle();
    c.channel()->setPlaylistItems(cues);
    c.table().reloadTable();
    settle();
}

void AirsRig::waitUntilFilled(int channel)
{
    KLVPlaybackEngine* e = channels_[size_t(channel)]->movie().movie();
    if (e && e->IsFileOpen())
        spinUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                return !e->IsBusy() && e->BuffersReady();
            },
            kFillWaitMs);
}

void AirsRig::waitForCues()
{
    for (auto& c : channels_) {
        KLVPlaybackEngine* e = c->movie().movie();
        if (!e)
            continue;
        spinUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                return !e->IsBusy() && (!e->IsFileOpen() || e->BuffersReady());
            },
            kFrameWaitMs);

    }
    settle();
}

bool AirsRig::setUp()
{
    for (auto& c : channels_)
        c->setupInitialUI();
    bool enabled = true;
    for (auto& c : channels_)
        enabled = enabled && c->output().deviceEnabled();
    watchHandOvers();
    settle();
    return enabled && cards_.clock().settle(1);
}

void AirsRig::settle()
{
    // A lane waiting for its seek's picture to air waits for the card, which moves only after this.
    auto busy = [&] {
        for (auto& c : channels_) {
            KLVPlaybackEngine* e = c->movie().movie();
            if (!e || !e->IsBusy())
                continue;
            ssMediaDecoder3* engine = e->decoder();
            if (!engine || !engine->PositionPending() || engine->GetFramesReady() == 0)
                return true;
        }
        return false;
    };
    // A lane's work may post to the main thread and the main thread's to a lane: done once both
    // are quiet twice in a row.
    int quiet = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (quiet < 2 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (busy()) {
            quiet = 0;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else {
            ++quiet;
        }
    }
    EXPECT_GE(quiet, 2) << "the engines' lanes stayed busy";

}

void AirsRig::watchHandOvers()
{
    for (auto& c : channels_) {
        ssMediaDecoder3* engine = c->movie().movie() ? c->movie().movie()->decoder() : nullptr;
        auto watch = std::make_unique<HandOverWatch>();
        if (engine) {
            HandOverWatch* w = watch.get();
            engine->ObserveHandOver([w, engine](ssMediaDecoder3::HandOverStep step) {
                if (step == ssMediaDecoder3::HandOverStep::SwappedIn) {
                    w->airedBefore = int64_t(engine->GetHandOvers());
                    w->swapped = true;
                }
            });
        }
        watches_.push_back(std::move(watch));
    }
}

void AirsRig::waitForFrames()
{
    for (size_t i = 0; i < channels_.size(); ++i) {
        KLVPlaybackEngine* e = channels_[i]->movie().movie();
        ssMediaDecoder3* engine = e ? e->decoder() : nullptr;
        if (!engine || !engine->IsFileOpen())
            continue;
        // A cued or paused engine fills its queues, so that a play starts at once rather than
        // on the channel's next poll for full buffers.
        if (engine->GetThreadState() != ssStatePlaying) {
            // A load waits for its picture to air first; a stopped engine renders nothing.
            if (e->IsBusy() || engine->GetThreadState() == ssStateStopped)
                continue;
            // A play anchors at the first period with the next frame rendered: the frame after
            // the one on air is made before any play may come (none after the range's last).
            const double step = engine->GetFrameStep();
            const long left = step > 0 ? std::lround((engine->GetOutPoint() - engine->GetCurrentTime()) / step) : 0;
            const int want = left > 0 ? 2 : 1;
            spinUntil([&] { return e->BuffersReady() && engine->GetFramesReady() >= want; }, kFillWaitMs);
            continue;
        }
        HandOverWatch& watch = *watches_[i];
        // A swapped-in cue goes on after the outgoing one's last frame until its hand-over aired.
        if (watch.swapped && int64_t(engine->GetHandOvers()) > watch.airedBefore)
            watch.swapped = false;
        // Three frames ahead, or every frame the range still has; a loop, a slave going round with
        // its master and a cue handing over to the next go on past the out point.
        auto enough = [&] {
            const double step = engine->GetFrameStep();
            const double left = step > 0 ? (engine->GetOutPoint() - engine->GetCurrentTime()) / step : 0;
            const int32_t end = engine->GetPlaybackBehavior();
            const bool more = end == 1 || end == 2 || watch.swapped || engine->PassesSeamsWithMaster();
            return engine->GetFramesReady() >= (more ? 3 : std::clamp(int(std::lround(left)), 0, 3));
        };
        // Bounded only: a cue swapped in that never airs (its outgoing cue ended by an End
        // changed after the swap) leaves fewer frames than asked for, and what airs is judged by
        // the model, period by period.
        spinUntil(enough, kFrameWaitMs);
    }
}

bool AirsRig::runPeriod()
{
    settle();
    app_.clock.advance(periodSeconds(format_) * 1000.0);
    settle();
    waitForFrames();
    cards_.clock().advanceTo(testsupport::periodStartNs(period_, format_.frameDuration, format_.timeScale));
    ++period_;
    const bool back = cards_.clock().settle(1);
    settle();
    return back;
}

int64_t AirsRig::onAir(int channel, int64_t period) const
{
    const Tap& tap = *taps_[size_t(channel)];
    std::lock_guard lock(tap.mutex);
    const auto it = tap.barcodes.find(period);
    return it == tap.barcodes.end() ? -2 : it->second;
}

} // namespace airs
