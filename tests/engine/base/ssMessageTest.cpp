// Engine lines go to the product's log as whole lines, carry the engine their thread works for,
// and a line repeated every card period is summed up there like the application's.
#include "engine/base/ssMessage.h"

#include "DescriptorCapture.h"
#include "platform/log/Log.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using platform::LogCapture;
using platform::LogLevel;
using platform::LogRecord;
using testsupport::LogClockScope;
using testsupport::ManualClock;

namespace {

// The sink writes to standard error, whatever that is, so the lines can be read back there.
const bool kSinkOnStandardError = [] {
    // Runs during static initialization, before any test in this file starts; the final 1 replaces
    // any value the variable already had.
    setenv("KLV_LOG_SINK", "stderr", 1);
    return true;
}();

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1000 * kMs;
// 960 samples / 48000 Hz = 0.02 s, so one card period is 20,000,000 ns.
constexpr int64_t kCardPeriod = 20 * kMs; // the card's audio callback: 960 samples at 48 kHz
constexpr const char* kRepeated = " ... repeated ";

// Calls a line stands for: 1 when written whole, N for "... repeated N times".
uint64_t callsIn(const LogRecord& record)
{
    // A summary such as "Audio out of data ... repeated 2999 times" gives "2999 times" after the
    // marker; stoull reads the leading digits and stops at the space, giving 2999.
    const std::size_t at = record.message.find(kRepeated);
    return at == std::string::npos ? 1 : std::stoull(record.message.substr(at + std::strlen(kRepeated)));
}

// Keeps the matching records in the order they were written.
std::vector<LogRecord> recordsNamed(const std::vector<LogRecord>& records, const std::string& category)
{
    std::vector<LogRecord> out;
    for (const LogRecord& record : records)
        if (record.category == category)
            out.push_back(record);
    return out;
}

} // namespace

TEST(ssMessage, WritesTheTextAsOneLineOfTheLogUnderTheEngine)
{
    ManualClock clock;
    const LogClockScope counting(clock);
    // Captures whatever reaches file descriptor 2 from here until Finish().
    DescriptorCapture standardError(STDERR_FILENO);
    ssMessage(2, "Couldn't open %s (%d)", "clip.mov", -1);
    platform::flushPostedLog(); // written by the log's thread
    // Finish() comes only after the flush; otherwise the line could still be waiting on the log's
    // thread.
    const std::string written = standardError.Finish();
    const std::string line = "[com.quenmark.engine:general] default: Couldn't open clip.mov (-1)\n";
    // Output written earlier may come first, so only the tail is compared.
    ASSERT_GE(written.size(), line.size());
    EXPECT_EQ(written.substr(written.size() - line.size()), line) << written;
    // The only newline is the last character, so the message was not split across lines.
    EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
}

TEST(ssMessage, CutsLongTextAt1023Characters)
{
    ManualClock clock;
    const LogClockScope counting(clock);
    LogCapture calls;
    const std::string longText(5000, 'x');
    // 5000 characters are cut to 1023, while exactly 1023 stay whole; together they test the limit
    // from both sides.
    ssMessage(2, "%s", longText.c_str());
    ssMessage(2, "%s", std::string(1023, 'y').c_str());
    const auto records = calls.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, std::string(1023, 'x'));
    EXPECT_EQ(records[1].message, std::string(1023, 'y'));
}

TEST(ssMessage, LinesFromManyThreadsStayWhole)
{
    constexpr int kThreads = 8;
    // 8 threads × 300 lines = 2400 lines that are either written or counted as dropped.
    constexpr int kLines = 300;
    ManualClock clock;
    const LogClockScope counting(clock);
    DescriptorCapture standardError(STDERR_FILENO);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // Each thread repeats its own letter, so a line that mixes two threads fails the
                // comparison below.
                const std::string body(600, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i)
                    ssMessage(2, "%d:%03d:%s", t, i, body.c_str());
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    platform::flushPostedLog();
    std::istringstream lines(standardError.Finish());
    const std::string tag = "[com.quenmark.engine:general] default: ";
    const std::string droppedTag = "[com.quenmark.kalvanto:log] error: ";
    std::map<int, int> perThread;
    int dropped = 0;
    std::string line;
    while (std::getline(lines, line)) {
        // A flood faster than the sink writes loses lines, counted in a line of their own.
        if (const std::size_t d = line.find(droppedTag); d != std::string::npos) {
            // The number of lost lines comes right after the tag; stoi stops at the first
            // non-digit.
            dropped += std::stoi(line.substr(d + droppedTag.size()));
            continue;
        }
        const std::size_t at = line.find(tag);
        ASSERT_NE(at, std::string::npos) << line;
        const std::string text = line.substr(at + tag.size());
        ASSERT_GE(text.size(), 6u);
        // Thread indices 0..7 are one digit each, so the first character identifies the thread.
        const int t = text[0] - '0';
        // Rebuilds the expected line from its own index and number, for example "3:042:" followed
        // by 600 'd'; substr(2, 3) is the zero-padded line number.
        ASSERT_EQ(text, std::to_string(t) + ":" + text.substr(2, 3) + ":" + std::string(600, static_cast<char>('a' + t)));
        ++perThread[t];
    }
    int written = 0;
    for (const auto& [t, count] : perThread) {
        EXPECT_LE(count, kLines) << "thread " << t;
        written += count;
    }
    EXPECT_EQ(written + dropped, kThreads * kLines) << "every line written or counted";
    EXPECT_GT(written, 0);
}

TEST(ssMessage, LinesCarryTheNameOfTheScopeTheirThreadIsInAndNoneOutsideAny)
{
    ManualClock clock;
    const LogClockScope counting(clock);
    LogCapture calls;
    ssMessage(2, "before");
    {
        const ssMessageScope channel("channel 1");
        ssMessage(2, "in channel 1");
        {
            // An inner scope shadows the outer one, and leaving it brings back "channel 1", as the
            // expected list shows.
            const ssMessageScope card("channel 2");
            EXPECT_STREQ(ssMessageScope::Current(), "channel 2");
            ssMessage(2, "in channel 2");
        }
        ssMessage(2, "back in channel 1");
        // An empty name counts as no scope: Current() is null, and the line goes under "general".
        const ssMessageScope unnamed("");
        EXPECT_EQ(ssMessageScope::Current(), nullptr);
        ssMessage(2, "in an unnamed engine");
    }
    ssMessage(2, "after");
    EXPECT_EQ(ssMessageScope::Current(), nullptr);

    std::vector<std::string> seen;
    for (const LogRecord& record : calls.records()) {
        EXPECT_EQ(record.subsystem, ssMessageSubsystem);
        EXPECT_EQ(record.level, LogLevel::Default);
        seen.push_back(record.category + ": " + record.message);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"general: before", "channel 1: in channel 1", "channel 2: in channel 2",
                                              "channel 1: back in channel 1", "general: in an unnamed engine",
                                              "general: after"}));
}

// A channel whose card runs out of sound says so every card period for as long as it lasts.
TEST(ssMessage, AChannelStarvingForAnHourWritesAboutALineAMinuteNamingItAndOtherLinesAtOnce)
{
    ManualClock clock;
    const LogClockScope counting(clock);
    // This capture sees the lines as the log writes them, with repeats already summed, not one
    // record per call.
    LogCapture written(LogCapture::Sees::Written);
    const ssMessageScope channel("channel 2");
    // 3600 s / 20 ms = 180,000 calls.
    const int64_t periods = 3600 * kSecond / kCardPeriod;
    for (int64_t k = 0; k < periods; ++k) {
        ssMessage(2, "Audio out of data");
        platform::flushPostedLog(); // a card period is long enough for the log to write
        // The other line goes in at period 90,000, halfway through the flood.
        if (k == periods / 2) {
            // Another line in the middle of the flood is written with its call.
            const std::size_t before = written.count();
            ssMessage(0, "Uh oh, mode not supported");
            platform::flushPostedLog();
            ASSERT_EQ(written.count(), before + 1);
            EXPECT_EQ(written.records().back().message, "Uh oh, mode not supported");
        }
        clock.advance(kCardPeriod);
    }
    // Writes out the summary still pending for the last, partial minute.
    platform::flushLogRepeats();

    std::vector<LogRecord> starving;
    for (const LogRecord& record : written.records()) {
        EXPECT_EQ(record.subsystem, ssMessageSubsystem);
        EXPECT_EQ(record.category, "channel 2");
        if (record.message.rfind("Audio out of data", 0) == 0)
            starving.push_back(record);
    }
    // The first at once, then one summary for each minute, the last at the end.
    ASSERT_EQ(starving.size(), 61u);
    // One whole line plus 60 summaries makes 61, and their counts must add up to 180,000.
    EXPECT_EQ(starving.front().message, "Audio out of data");
    uint64_t calls = 0;
    for (const LogRecord& record : starving)
        calls += callsIn(record);
    EXPECT_EQ(calls, uint64_t(periods)) << "every call is counted";
    // The first minute holds 60 s / 20 ms = 3000 calls; one was written whole, so the summary
    // covers the other 2999.
    EXPECT_EQ(starving[1].message, "Audio out of data ... repeated 2999 times");
}

TEST(ssMessage, TwoChannelsStarvingAreSummedUpEachUnderItsOwnName)
{
    constexpr int kCalls = 1000;
    ManualClock clock;
    const LogClockScope counting(clock);
    LogCapture written(LogCapture::Sees::Written);
    {
        std::vector<std::thread> cards;
        for (const char* name : {"channel 1", "channel 2"}) {
            // Each thread opens its own scope, so the two channels' repeats are counted apart even
            // though the text is the same.
            cards.emplace_back([name] {
                const ssMessageScope channel(name);
                for (int i = 0; i < kCalls; ++i) {
                    ssMessage(2, "Audio out of data");
                    platform::flushPostedLog(); // as a log that keeps up with the cards
                }
            });
        }
        for (auto& card : cards)
            card.join();
    }
    platform::flushLogRepeats();
    const auto records = written.records();
    // Each channel gives one whole line and one summary of the other 999 calls, 2 × 2 = 4 in all.
    ASSERT_EQ(records.size(), 4u);
    for (const char* name : {"channel 1", "channel 2"}) {
        const auto own = recordsNamed(records, name);
        ASSERT_EQ(own.size(), 2u) << name;
        EXPECT_EQ(own[0].message, "Audio out of data") << name;
        EXPECT_EQ(own[1].message, "Audio out of data ... repeated 999 times") << name;
    }
}
