/*
 * Drives real channel controllers against virtual output cards, with one tap per channel that
 * records, by reference period, the barcode aired, the sample frames the card filled because sound
 * ran dry, and the periods that were all silence. The constructor hooks the taps onto the cards,
 * addChannel makes controllers that setUp then starts, and the destructor stops every channel and
 * unhooks the taps before the members go. settle pumps the main thread until every engine rests on
 * two passes in a row. runPeriod moves the app clock, then the card clock, by one period with a
 * settle around each step.
 */
#include "AirsRig.h"

#include "app/devices/KLVDeviceController.h"
#include "app/moviecontroller/KLVDecoderEngine.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "engine/decoder/ssMediaDecoder3.h"
#include "platform/audio/AudioOutputHub.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/engine/decoder/ThreadGate.h"
#include "tests/engine/output/CardBarcodes.h"
#include "tests/ui/support/EngineAtRest.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelOutput.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace platform::decklink;

namespace airs {

// The barcodes, and the periods whose card sound ran dry or was silence (a period's sound
// follows its frame).
struct AirsRig::Tap : testsupport::BarcodeTap {
    // -1 until the first frame is shown; sound is filed under the period of the frame shown last.
    int64_t period = -1;
    std::map<int64_t, uint32_t> dry;
    std::set<int64_t> silent;
    void frameShown(const ShownFrame& shown) override
    {
        BarcodeTap::frameShown(shown);
        std::lock_guard lock(mutex);
        period = shown.referencePeriod;
    }
    void audioConsumed(const ConsumedAudio& audio) override
    {
        // Integer32 samples take 4 bytes and any other type 2, so 1920 frames of 2 channels at
        // Integer32 come to 15360 bytes.
        const size_t bytes = size_t(audio.frames) * audio.channels * (audio.sampleType == AudioSampleType::Integer32 ? 4 : 2);
        const auto* sample = static_cast<const uint8_t*>(audio.samples);
        // No sample pointer, or only zero bytes, counts as silence.
        const bool sounds = sample && std::any_of(sample, sample + bytes, [](uint8_t b) { return b != 0; });
        // Uses the base tap's mutex, which drySamples, silent and onAir also lock from the test
        // thread.
        std::lock_guard lock(mutex);
        if (audio.underrunFrames > 0)
            dry[period] += audio.underrunFrames;
        if (!sounds)
            silent.insert(period);
    }
};

AirsRig::AirsRig(int channels, const CardFormat& format)
    : format_(format)
    , cards_(testsupport::outputCardsJson(channels, format.frameDuration, format.timeScale, format.width, format.height))
{
    // Settings go to a file in the rig's own temp folder, so the defaults addChannel writes stay
    // inside this rig.
    platform::UserDefaults::setSharedFilePath(home_.filePath(QStringLiteral("settings.conf")));
    KLVDeviceController::sharedController().removeAllDevices();
    KLVDeviceController::sharedController().rebuildOutputDevices();
    // The cards carry the sound; no sound card is opened beside them.
    platform::AudioOutputHub::shared().selectBackend(platform::AudioOutputHub::Backend::Null);
    // Tap `c` serves card `c`; the rig owns each tap and the card holds only its pointer.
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
    for (auto& c : channels_) {
        // Each channel and its card output stop before the taps are unhooked below.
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
    // Tags start at 1: the first channel made is tag 1, index 0.
    const long tag = long(channels_.size()) + 1;
    auto& defaults = platform::UserDefaults::sharedDefaults();
    // These per-tag defaults are written before the controller for that tag is made.
    defaults.setInteger(1, QStringLiteral("KLVSelectedAudioOutput%1").arg(tag));
    defaults.setBool(false, QStringLiteral("KLVShowSlate_%1").arg(tag));
    app_.playlistDataForChannelNumber(tag)->setPlaylistItems(cues);
    // The decoder engine takes KLV_BINARY_DIR, or the current directory when it is unset.
    const char* build = std::getenv("KLV_BINARY_DIR");
    channels_.push_back(std::make_unique<KLVChannelController>(
        app_, tag, std::make_unique<KLVDecoderEngine>(build ? build : ".", nullptr)));
    app_.controllers.append(channels_.back().get());
}

void AirsRig::replaceCues(int channel, const std::vector<std::shared_ptr<KLVPlaylistNode>>& cues)
{
    KLVChannelController& c = *channels_[size_t(channel)];
    // The stop is settled before the list changes, then the table reload is settled too.
    c.stopMaster(nullptr);
    settle();
    c.channel()->setPlaylistItems(cues);
    c.table().reloadTable();
    settle();
}

void AirsRig::waitUntilFilled(int)
{
    // The channel is not used: it settles every channel at once.
    settle();
}

void AirsRig::waitForCues()
{
    settle();
}

std::shared_ptr<ThreadGate> AirsRig::holdLane(int channel)
{
    auto gate = std::make_shared<ThreadGate>();
    KLVPlaybackEngine* e = channels_[size_t(channel)]->movie().movie();
    // With no engine the gate comes back without any job holding a lane.
    if (!e)
        return gate;
    e->Enqueue([gate](KLVPlaybackEngine&) { gate->hold(); });
    // Fails the test, though the gate is still returned, when the lane never entered the job.
    EXPECT_TRUE(gate->waitHeld()) << "the lane never took the job";
    return gate;
}

bool AirsRig::setUp()
{
    for (auto& c : channels_)
        c->setupInitialUI();
    bool enabled = true;
    for (auto& c : channels_)
        enabled = enabled && c->output().deviceEnabled();
    // settle runs first; when it fails, the card clock is not waited on.
    return settle() && enabled && cards_.clock().settle(1, kQuietWaitMs);
}

bool AirsRig::settle()
{
    // A lane waiting for its seek's picture to air waits for the card, which moves only after this.
    auto busy = [&] {
        for (auto& c : channels_)
            if (!testsupport::engineAtRest(c->movie().movie()))
                return true;
        return false;
    };
    // A lane's work may post to the main thread and the main thread's to a lane: done once both
    // are quiet twice in a row. Resting threads have rendered every frame a card may ask for
    // before the card's clock moves again, however long this machine took.
    int quiet = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietWaitMs);
    // Example: busy, quiet, busy, quiet, quiet ends on the fifth pass; a busy pass resets the
    // count and sleeps 100 µs.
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
    EXPECT_GE(quiet, 2) << "the engines' lanes or threads never came to rest";
    return quiet >= 2;
}

bool AirsRig::runPeriod()
{
    bool rested = settle();
    // Moves the app clock one card period in milliseconds (40 ms at 1/25 s), firing the channel
    // timers due in it.
    app_.clock.advance(periodSeconds(format_) * 1000.0);
    // settle is called before the && so it runs even when an earlier settle failed.
    rested = settle() && rested;
    // The card clock goes to the start of period_, and the counter moves on so nextPeriod names
    // the one after it.
    cards_.clock().advanceTo(testsupport::periodStartNs(period_, format_.frameDuration, format_.timeScale));
    ++period_;
    const bool back = cards_.clock().settle(1, kQuietWaitMs);
    return settle() && rested && back;
}

uint32_t AirsRig::drySamples(int channel, int64_t period) const
{
    const Tap& tap = *taps_[size_t(channel)];
    std::lock_guard lock(tap.mutex);
    const auto it = tap.dry.find(period);
    // A period with no underrun recorded reads 0.
    return it == tap.dry.end() ? 0 : it->second;
}

bool AirsRig::silent(int channel, int64_t period) const
{
    const Tap& tap = *taps_[size_t(channel)];
    std::lock_guard lock(tap.mutex);
    return tap.silent.count(period) > 0;
}

int64_t AirsRig::onAir(int channel, int64_t period) const
{
    const Tap& tap = *taps_[size_t(channel)];
    std::lock_guard lock(tap.mutex);
    const auto it = tap.barcodes.find(period);
    // A period with no barcode recorded reads -2.
    return it == tap.barcodes.end() ? -2 : it->second;
}

} // namespace airs
