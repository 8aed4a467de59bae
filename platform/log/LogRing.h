#pragma once
// A fixed ring of whole log lines that any thread hands a line to without waiting: no lock, no
// allocation, a copy into a slot claimed with one compare-and-swap. A line that finds the ring
// full is not kept but counted, and the count is taken by the one that empties the ring. Lines
// leave in the order their slots were claimed, each only once it is whole.
//
// One consumer at a time (the caller serialises front/pop/takeDropped).

#include "platform/log/Log.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

class LogRing {
public:
    // What a slot holds of a line; longer parts are cut.
    static constexpr std::size_t kSubsystemMax = 63;
    static constexpr std::size_t kCategoryMax = 63;
    static constexpr std::size_t kMessageMax = 1023;

    struct Line {
        std::string_view subsystem, category, message;
        LogLevel level = LogLevel::Default;
        int64_t when = 0; // the log clock's time when the line was posted
    };

    // Room for `capacity` lines (rounded up to a power of two), allocated here once.
    explicit LogRing(std::size_t capacity);
    ~LogRing();
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    // Any thread, never waits: false when the ring is full (the line is counted as dropped).
    bool post(std::string_view subsystem, std::string_view category, LogLevel level, std::string_view message,
              int64_t when);

    // The oldest line once it is whole (its views stay valid until pop()); false when there is
    // none, or its poster is still copying it.
    bool front(Line& line) const;
    void pop();
    // Lines whose slots were claimed so far, and those popped: a consumer that wants every line
    // posted before a moment takes posted() then pops up to it.
    uint64_t posted() const { return tail_.load(std::memory_order_acquire); }
    uint64_t popped() const { return head_; }
    // Lines dropped since the last call.
    uint64_t takeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }
    std::size_t capacity() const { return mask_ + 1; }

private:
    struct Slot;

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_;
    alignas(64) std::atomic<uint64_t> tail_{0};
    alignas(64) uint64_t head_ = 0;
    std::atomic<uint64_t> dropped_{0};
};

} // namespace platform
