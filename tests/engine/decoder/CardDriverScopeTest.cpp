// Engines on a software GL driver, whose GL work goes one thread at a time: no two engines' GL
// stretches (an image read, a draw released) ever run at once, and a card's periods never wait
// for the driver while another engine holds it.

#include "CardRig.h"

#include "platform/gl/ssGLDriverLock.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
    ssGLDriverSetSiteHook(holdAtReadBack);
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
    ssGLDriverSetSiteHook(nullptr);
    EXPECT_EQ(ssGLDriverOverlapCount(), overlapsBefore);
}

TEST(EngineDriverScope, ACardsPeriodsGoOnWhileAnotherEngineHoldsTheDriver)
{
    CardRig rig(1, 1, 25);
    ASSERT_TRUE(rig.open(0, "mjpeg"));
    if (!ssGLDriverSerialised())
        GTEST_SKIP() << "the driver locks for itself";
    ssMediaDecoder3& engine = rig.engine(0);
    engine.Play();
    rig.run(4);
    ssGLContext* context = rig.harness(0).readerContext();
    ASSERT_NE(context, nullptr);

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
