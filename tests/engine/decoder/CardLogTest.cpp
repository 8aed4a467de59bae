// The log's sink blocked (a stalled journal) while a card plays and the engine logs, from the
// hand-over under the lock the card's callback takes every period: the card loses no period
// and shows every frame in turn; the line waits in the log and is written once the sink takes
// lines again.

#include "CardRig.h"

#include "platform/log/Log.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/StderrGate.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr double kNtscStep = 1001.0 / 30000.0;
}

TEST(EngineCardLog, ACardPlaysEveryPeriodWhileTheLogCannotWriteAndTheHandOverLogsUnderItsLock)
{
    const std::string otherRate = testsupport::mediaPath("prores_5994").toStdString();
    CardRig rig(1, 1001, 30000);
    ASSERT_TRUE(rig.open(0, "prores_2997"));
    ssMediaDecoder3& engine = rig.engine(0);
    engine.SetPlaybackBehavior(0);
    ASSERT_EQ(engine.SetInOutPoints(0.0, 80 * kNtscStep), 0);
    rig.run(4);
    const int64_t played = rig.nextPeriod();
    const platform::decklink::OutputStats before = rig.outputStats(0);

    testsupport::StderrGate gate;
    ASSERT_TRUE(gate.closed());
    engine.Play();
    // A cue of another rate cannot follow, and the engine says so holding the lock the card's
    // callback takes every period. Asked on a thread of its own: a hand-over stuck on the log
    // fails the check below instead of holding the test until the gate opens.
    std::atomic<bool> refused{false};
    std::thread channel([&] {
        EXPECT_EQ(engine.PrepareNext(otherRate.c_str(), 0.0, 1.0, 0), -2);
        refused = true;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return refused.load(); }, 5000)) << "the hand-over waited on the log";
    for (int i = 0; i < 40 && !HasFailure(); ++i)
        rig.run(1);
    const platform::decklink::OutputStats after = rig.outputStats(0);
    const std::string written = gate.open([] { platform::flushPostedLog(); });
    channel.join();

    EXPECT_EQ(after.late - before.late, 0);
    EXPECT_EQ(after.dropped - before.dropped, 0);
    std::vector<int64_t> codes = rig.onAir(0, played);
    codes.erase(codes.begin(), std::find_if(codes.begin(), codes.end(), [](int64_t c) { return c != 0; }));
    ASSERT_GE(codes.size(), 35u);
    for (std::size_t i = 0; i < codes.size(); ++i)
        ASSERT_EQ(codes[i], int64_t(i) + 1) << "period " << i << " after the cued frame";
    // Held while the sink was blocked, written behind what filled it.
    EXPECT_NE(written.find("opens when the cue before it ends"), std::string::npos)
        << "the log's sink is standard error here (unless KLV_LOG_SINK says otherwise): " << written;
}
