// Engines on a software GL driver, whose GL work goes one thread at a time: no two engines' GL
// stretches (an image read, a draw released) ever run at once, a card's periods never wait for the
// driver while another engine holds it, and a render thread making card frames without drawing
// never queues for it, not even for the preview's picture.

#include "CardRig.h"
#include "PreviewView.h"

#include "platform/gl/ssGLDriverLock.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Holds the first render thread that reads a card frame back, inside its driver scope, until the
// test lets it go, and notes any GL site another thread reaches meanwhile.
struct ReadBackGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool holding = false;
    std::thread::id holder;
    int othersWhileHeld = 0;
};

ReadBackGate& gate()
{
    static ReadBackGate instance;
    return instance;
}

void holdAtReadBack(const char* where)
{
    ReadBackGate& g = gate();
    std::unique_lock lock(g.mutex);
    if (g.holding && std::this_thread::get_id() != g.holder) {
        ++g.othersWhileHeld;
        return;
    }
    if (!g.armed || std::strcmp(where, "card frame read-back") != 0)
        return;
    g.armed = false;
    g.holding = true;
    g.holder = std::this_thread::get_id();
    g.changed.notify_all();
    g.changed.wait(lock, [&] { return !g.holding; });
}

// The read-back hold installed for a test and taken away however the test ends: a failed
// assertion must not leave a render thread held inside its driver scope (its engine could never
// stop) nor the hook armed for the tests after it.
struct ReadBackHold {
    ReadBackHold() { ssGLDriverSetSiteHook(holdAtReadBack); }
    ~ReadBackHold()
    {
        ssGLDriverSetSiteHook(nullptr);
        ReadBackGate& g = gate();
        {
            std::lock_guard lock(g.mutex);
            g.armed = false;
            g.holding = false;
        }
        g.changed.notify_all();
    }
    ReadBackHold(const ReadBackHold&) = delete;
    ReadBackHold& operator=(const ReadBackHold&) = delete;
};

// A thread of the test let go and joined however the test ends (a joinable thread left behind
// by a failed assertion ends the process).
class LetGoAndJoin
{
public:
    LetGoAndJoin(std::thread& thread, std::function<void()> letGo) : thread_(thread), letGo_(std::move(letGo)) {}
    ~LetGoAndJoin()
    {
        letGo_();
        if (thread_.joinable())
            thread_.join();
    }
    LetGoAndJoin(const LetGoAndJoin&) = delete;
    LetGoAndJoin& operator=(const LetGoAndJoin&) = delete;

private:
    std::thread& thread_;
    std::function<void()> letGo_;
};

// The rig's one channel playing a clip for four periods, with a channel preview when asked; the
// context a view draws its preview with (null when the clip did not open or there is no OpenGL).
ssGLContext* playing(CardRig& rig, bool hasPreview)
{
    if (!rig.open(0, "mjpeg", hasPreview))
        return nullptr;
    rig.engine(0).Play();
    rig.run(4);
    return rig.harness(0).readerContext();
}

} // namespace

TEST(EngineDriverScope, TwoEnginesNeverReadAnImageWhileTheOtherDraws)
{
    // Both engines draw and read back every frame, as channels with an overlay do.
    setenv("KLV_CARD_FRAMES", "gl", 1);
    CardRig rig(2, 1, 25);
    unsetenv("KLV_CARD_FRAMES");
    ASSERT_TRUE(rig.open(0, "mjpeg"));
    ASSERT_TRUE(rig.open(1, "mjpeg"));
    if (!ssGLDriverSerialised())
        GTEST_SKIP() << "the driver locks for itself";
    rig.engine(0).Play();
    rig.engine(1).Play();
    rig.run(3);
    const long overlapsBefore = ssGLDriverOverlapCount();
    std::optional<ReadBackHold> hold(std::in_place);
    ReadBackGate& g = gate();
    for (int round = 0; round < 4; ++round) {
        {
            std::lock_guard lock(g.mutex);
            g.armed = true;
            g.othersWhileHeld = 0;
        }
        // The period frees a slot on each card: both render threads draw their next frame.
        rig.runAhead(1);
        {
            std::unique_lock lock(g.mutex);
            ASSERT_TRUE(g.changed.wait_for(lock, std::chrono::seconds(10), [&] { return g.holding; }))
                << "no engine read a frame back";
        }
        // The other engine's render thread queues for the driver instead of drawing beside it.
        const bool queued = testsupport::waitUntil([] { return ssGLDriverWaiting() > 0; });
        {
            std::lock_guard lock(g.mutex);
            EXPECT_TRUE(queued) << "round " << round << ": no other GL work waited for the held read-back";
            EXPECT_EQ(g.othersWhileHeld, 0) << "round " << round << ": GL work ran beside a read-back";
            g.holding = false;
        }
        g.changed.notify_all();
    }
    hold.reset();
    EXPECT_EQ(ssGLDriverOverlapCount(), overlapsBefore);
}

TEST(EngineDriverScope, ACardsPeriodsGoOnWhileAnotherEngineHoldsTheDriver)
{
    CardRig rig(1, 1, 25);
    ssGLContext* context = playing(rig, false);
    if (!ssGLDriverSerialised())
        GTEST_SKIP() << "the driver locks for itself";
    ASSERT_NE(context, nullptr);
    ssMediaDecoder3& engine = rig.engine(0);

    // The channel preview draws on a thread of its own, its context current before the driver
    // is taken (making it current is GL work too).
    std::atomic<bool> current{false}, go{false}, drawn{false};
    std::thread preview([&] {
        ssGLCurrent made(*context);
        current.store(made.ok());
        while (!go.load())
            std::this_thread::yield();
        if (made.ok())
            engine.DrawPreview(0, 0, 160, 120);
        drawn.store(true);
    });
    const LetGoAndJoin previewEnds(preview, [&] { go.store(true); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return current.load(); }));
    const int64_t heldFrom = rig.nextPeriod();
    {
        // Another engine's render thread in the middle of a long draw.
        const ssGLDriverScope otherEngine;
        go.store(true);
        ASSERT_TRUE(testsupport::waitUntil([] { return ssGLDriverWaiting() > 0; })) << "the preview never asked";
        // Each period must be done before runAhead's bounded wait gives up; the frames need no
        // GL on this driver, so they go on air too.
        rig.runAhead(3);
        EXPECT_FALSE(drawn.load());
    }
    preview.join();
    EXPECT_TRUE(drawn.load());
    const std::vector<int64_t> aired = rig.onAir(0, heldFrom);
    ASSERT_GE(aired.size(), 3u);
    EXPECT_GE(aired[0], 0);
    EXPECT_GT(aired[1], aired[0]) << "the card held its picture while the driver was taken";
    EXPECT_GT(aired[2], aired[1]);
}

TEST(EngineDriverScope, ACardFramesPreviewPictureGoesUpInTheViewsScopeNotTheRenderThreads)
{
    // Frames of the card's own size go to it without drawing, with a channel preview beside them.
    setenv("KLV_CARD_FRAMES", "direct", 1);
    CardRig rig(1, 1, 25);
    unsetenv("KLV_CARD_FRAMES");
    ssGLContext* context = playing(rig, true);
    if (!ssGLDriverSerialised())
        GTEST_SKIP() << "the driver locks for itself";
    ASSERT_NE(context, nullptr);
    ssMediaDecoder3& engine = rig.engine(0);

    // The preview strip's view thread, its context current throughout: one draw before the
    // driver is taken, one when told.
    std::atomic<int> stage{0};
    std::optional<uint32_t> shown;
    std::thread preview([&] {
        ssGLCurrent made(*context);
        if (!made.ok()) {
            stage.store(-1);
            return;
        }
        PreviewView view;
        view.draw(engine);
        stage.store(1);
        while (stage.load() != 2)
            std::this_thread::yield();
        view.draw(engine);
        shown = view.barcode(4, 3);
    });
    const LetGoAndJoin previewEnds(preview, [&] { stage.store(2); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return stage.load() != 0; }));
    ASSERT_EQ(stage.load(), 1) << "no context for the preview";

    const int64_t heldFrom = rig.nextPeriod();
    {
        // Another engine's render thread in the middle of a long draw, for more periods than the
        // ring holds frames ahead.
        const ssGLDriverScope otherEngine;
        int queued = 0;
        for (int period = 0; period < 10; ++period) {
            rig.run(1);
            queued = std::max(queued, ssGLDriverWaiting());
        }
        EXPECT_EQ(queued, 0) << "the render thread queued for the driver";
        stage.store(2);
        ASSERT_TRUE(testsupport::waitUntil([] { return ssGLDriverWaiting() > 0; })) << "the preview never asked";
    }
    preview.join();
    const std::vector<int64_t> aired = rig.onAir(0, heldFrom);
    ASSERT_EQ(aired.size(), 10u);
    for (size_t i = 1; i < aired.size(); ++i)
        EXPECT_GT(aired[i], aired[i - 1]) << "period " << i << ": the card held its picture";
    // The picture the preview shows, uploaded once the driver was free, is the newest frame the
    // card took: on air once the frames the card holds ahead of it have gone out.
    ASSERT_TRUE(shown.has_value()) << "the preview shows no picture";
    const int64_t releasedAt = rig.nextPeriod();
    rig.run(3);
    const std::vector<int64_t> next = rig.onAir(0, releasedAt);
    EXPECT_GT(int64_t(*shown), aired.back());
    EXPECT_NE(std::find(next.begin(), next.end(), int64_t(*shown)), next.end())
        << "the preview showed " << *shown << ", not a frame the card put on air";
}
