// Lines handed to the log without waiting: a fixed ring that drops and counts what does not fit,
// keeps the order lines were posted in and hands each one over whole; and the log's own thread,
// which writes posted lines among the others while posters never wait on its sink.
#include "platform/log/Log.h"
#include "platform/log/LogRing.h"
#include "tests/support/StderrGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

std::vector<std::string> drain(LogRing& ring)
{
    std::vector<std::string> out;
    LogRing::Line line;
    while (ring.front(line)) {
        out.emplace_back(line.message);
        ring.pop();
    }
    return out;
}

// Every line of `text` that contains `needle`.
std::vector<std::string> linesWith(const std::string& text, const std::string& needle)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(needle) != std::string::npos)
            out.push_back(line);
        start = end + 1;
    }
    return out;
}

} // namespace

TEST(LogRing, AFullRingDropsAndCountsWhatDoesNotFitAndKeepsTheOrderAcrossRounds)
{
    LogRing ring(4);
    ASSERT_EQ(ring.capacity(), 4u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ring.post("s", "c", LogLevel::Default, "line " + std::to_string(i), i), i < 4) << i;
    EXPECT_EQ(ring.takeDropped(), 2u);
    EXPECT_EQ(ring.takeDropped(), 0u); // taken once
    EXPECT_EQ(drain(ring), (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3"}));

    // The freed slots take the next rounds, in order.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) {
            expected.push_back("round " + std::to_string(round) + " line " + std::to_string(i));
            ASSERT_TRUE(ring.post("s", "c", LogLevel::Error, expected.back(), 0));
        }
        LogRing::Line line;
        ASSERT_TRUE(ring.front(line));
        EXPECT_EQ(line.level, LogLevel::Error);
        EXPECT_EQ(drain(ring), expected);
    }
    EXPECT_EQ(ring.posted(), ring.popped());
}

TEST(LogRing, PartsLongerThanASlotAreCutAndTheLineKeepsItsLevelAndTime)
{
    LogRing ring(2);
    const std::string longText(LogRing::kMessageMax + 50, 'x');
    const std::string longName(200, 'n');
    ASSERT_TRUE(ring.post(longName, longName, LogLevel::Fault, longText, 1234));
    LogRing::Line line;
    ASSERT_TRUE(ring.front(line));
    EXPECT_EQ(line.message, longText.substr(0, LogRing::kMessageMax));
    EXPECT_EQ(line.subsystem.size(), LogRing::kSubsystemMax);
    EXPECT_EQ(line.category.size(), LogRing::kCategoryMax);
    EXPECT_EQ(line.level, LogLevel::Fault);
    EXPECT_EQ(line.when, 1234);
}

TEST(LogRing, LinesPostedByManyThreadsAtOnceArriveWholeEachOnceAndInEachThreadsOrder)
{
    // A small ring, so that posters race for slots, overtake one another and find it full.
    LogRing ring(16);
    constexpr int kThreads = 8;
    constexpr int kLines = 3000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> posters;
    std::atomic<uint64_t> refused{0};
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // The thread's letter over a length that varies: a torn line shows as mixed letters.
                const std::string text = std::to_string(i) + ":" + std::string(std::size_t(50 + (i * 37) % 900), char('a' + t));
                if (!ring.post("s", std::to_string(t), LogLevel::Default, text, 0))
                    ++refused;
            }
            --running;
        });
    }
    std::vector<int> next(kThreads, 0);
    uint64_t taken = 0;
    auto take = [&] {
        LogRing::Line line;
        while (ring.front(line)) {
            const int t = std::stoi(std::string(line.category));
            const std::string text(line.message);
            const std::size_t colon = text.find(':');
            ASSERT_NE(colon, std::string::npos) << text;
            const int i = std::stoi(text.substr(0, colon));
            EXPECT_GE(i, next[std::size_t(t)]) << "thread " << t << " out of order";
            next[std::size_t(t)] = i + 1;
            EXPECT_EQ(text.size() - colon - 1, std::size_t(50 + (i * 37) % 900));
            EXPECT_EQ(text.find_first_not_of(char('a' + t), colon + 1), std::string::npos) << "torn: " << text;
            ++taken;
            ring.pop();
        }
    };
    while (running.load() > 0)
        take();
    for (std::thread& poster : posters)
        poster.join();
    take();
    const uint64_t dropped = ring.takeDropped();
    EXPECT_EQ(dropped, refused.load());
    EXPECT_EQ(taken + dropped, uint64_t(kThreads) * kLines);
    EXPECT_GT(taken, 0u);
}

// The log's stderr sink blocked (a stalled journal): posters go on at once, the lines wait in
// the ring and are written in order once the sink takes them again; what did not fit is counted
// in a line of its own.
TEST(PostedLog, PostersNeverWaitOnABlockedSinkAndWhatDidNotFitIsCountedInALaterLine)
{
    testsupport::StderrGate gate;
    ASSERT_TRUE(gate.closed());
    constexpr int kPosted = 700; // more than the ring holds
    for (int i = 0; i < kPosted; ++i)
        postLog("com.quenmark.kalvanto", "ring test", LogLevel::Default, "posted line " + std::to_string(i));
    // Returned with the sink still blocked: nothing was written yet.
    const std::string text = gate.open([] { flushPostedLog(); });

    const std::vector<std::string> lines = linesWith(text, "[com.quenmark.kalvanto:ring test]");
    ASSERT_FALSE(lines.empty()) << "the log's sink is not standard error here (KLV_LOG_SINK?)";
    ASSERT_LT(lines.size(), std::size_t(kPosted));
    int last = -1;
    for (const std::string& line : lines) {
        const int i = std::stoi(line.substr(line.rfind(' ') + 1));
        EXPECT_GT(i, last) << line;
        last = i;
    }
    EXPECT_EQ(lines.front().substr(lines.front().find("default: ")), "default: posted line 0");
    const std::vector<std::string> dropped = linesWith(text, "dropped: lines came faster than the log could write them");
    ASSERT_EQ(dropped.size(), 1u) << text;
    EXPECT_NE(dropped[0].find(" " + std::to_string(kPosted - int(lines.size())) + " log lines dropped"),
              std::string::npos)
        << dropped[0];
}

TEST(PostedLog, APostedLineKeepsItsPlaceAmongLinesLoggedDirectlyAndReachesCaptures)
{
    LogCapture calls;
    postLog("com.quenmark.engine", "channel 1", LogLevel::Default, "first, posted");
    log("com.quenmark.kalvanto", "comm", LogLevel::Info, "second, direct");
    postLog("com.quenmark.engine", "channel 1", LogLevel::Default, "third, posted");
    const std::vector<LogRecord> records = calls.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "first, posted");
    EXPECT_EQ(records[0].category, "channel 1");
    EXPECT_EQ(records[1].message, "second, direct");
    EXPECT_EQ(records[2].message, "third, posted");
}
