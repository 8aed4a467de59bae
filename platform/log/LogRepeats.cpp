/*
 * Filters a stream of log lines so that repeats within an interval are counted rather than
 * written. Each call to passAt first emits any summaries that are due, then either counts the line
 * against a remembered entry or records it as new and emits it. The table is keyed by a reused
 * string and bounded by remembered_, and when it is full the oldest entry is evicted. flush emits
 * every pending count and forgets everything.
 */
#include "platform/log/LogRepeats.h"

#include "platform/clock/MonotonicClock.h"

#include <algorithm>

namespace platform {

// remembered is clamped to at least 1, so makeRoom only runs on a non-empty table and always has
// an entry to evict.
LogRepeats::LogRepeats(const MonotonicClock& clock, int64_t interval, std::size_t remembered)
    : clock_(clock), interval_(interval), remembered_(std::max<std::size_t>(remembered, 1))
{
}

void LogRepeats::pass(const LogRecord& record, std::string_view key, std::vector<LogRecord>& out)
{
    pass(record.subsystem, record.category, record.level, record.message, key, out);
}

void LogRepeats::pass(std::string_view subsystem, std::string_view category, LogLevel level,
                      std::string_view message, std::string_view key, std::vector<LogRecord>& out)
{
    passAt(clock_.now(), subsystem, category, level, message, key, out);
}

void LogRepeats::passAt(int64_t now, std::string_view subsystem, std::string_view category, LogLevel level,
                        std::string_view message, std::string_view key, std::vector<LogRecord>& out)
{
    out.clear();
    writeDue(now, out);

    // The key is subsystem, 0x1f, category, 0x1f, a level digit, then the text; for example, Error
    // gives '0' + 3 = '3'.
    const std::string_view text = key.empty() ? message : key;
    key_.clear();
    key_.append(subsystem).push_back('\x1f');
    key_.append(category).push_back('\x1f');
    key_.push_back(char('0' + int(level)));
    key_.append(text);
    if (const auto found = seen_.find(key_); found != seen_.end()) {
        // A repeat only refreshes the latest text and the count; since stays put, so its summary
        // comes due one interval after the first write.
        found->second.latest.message.assign(message);
        ++found->second.count;
        return;
    }
    // The oldest entry is evicted before inserting, and any count it held is summarised first.
    if (seen_.size() >= remembered_)
        makeRoom(out);
    LogRecord record{std::string(subsystem), std::string(category), level, std::string(message)};
    seen_.emplace(key_, Seen{record, now, 0});
    out.push_back(std::move(record));
}

void LogRepeats::flush(std::vector<LogRecord>& out)
{
    out.clear();
    std::vector<Seen*> pending;
    // Only entries with a pending count are summarised, oldest first; after clearing, the next
    // occurrence of any line is written whole.
    for (auto& [key, seen] : seen_)
        if (seen.count > 0)
            pending.push_back(&seen);
    std::sort(pending.begin(), pending.end(), [](const Seen* a, const Seen* b) { return a->since < b->since; });
    for (Seen* seen : pending)
        summarise(*seen, out);
    seen_.clear();
}

void LogRepeats::writeDue(int64_t now, std::vector<LogRecord>& out)
{
    std::vector<Seen*> due;
    for (auto it = seen_.begin(); it != seen_.end();) {
        // With a 60 s interval and since = 10 s, the entry is kept at now = 69 s and handled at 70
        // s.
        if (now - it->second.since < interval_) {
            ++it;
        } else if (it->second.count == 0) {
            it = seen_.erase(it); // quiet for a whole interval: forgotten
        } else {
            due.push_back(&it->second);
            ++it;
        }
    }
    // Oldest first, so the summaries read in the order their lines were first written.
    std::sort(due.begin(), due.end(), [](const Seen* a, const Seen* b) { return a->since < b->since; });
    for (Seen* seen : due) {
        summarise(*seen, out);
        // The entry stays remembered, and its next summary waits a full interval from now.
        seen->since = now;
    }
}

void LogRepeats::makeRoom(std::vector<LogRecord>& out)
{
    const auto oldest = std::min_element(seen_.begin(), seen_.end(),
                                         [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    if (oldest->second.count > 0)
        summarise(oldest->second, out);
    seen_.erase(oldest);
}

void LogRepeats::summarise(Seen& seen, std::vector<LogRecord>& out)
{
    LogRecord summary = seen.latest;
    // A count of 1 reads "... repeated 1 time", and 5 reads "... repeated 5 times".
    summary.message += " ... repeated " + std::to_string(seen.count) + (seen.count == 1 ? " time" : " times");
    out.push_back(std::move(summary));
    seen.count = 0;
}

} // namespace platform
