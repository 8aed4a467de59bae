/*
 * Implements a bounded ring that many posters fill and one reader empties. A poster claims a
 * position by compare-and-swap on tail_, copies the line's parts cut to fixed slot sizes, then
 * publishes it by setting the slot's sequence to position + 1. front reads the slot at head_ once
 * its sequence shows the line is whole, and pop hands the slot to the next round. head_ is a plain
 * field, so front and pop rely on one reader at a time.
 */
#include "platform/log/LogRing.h"

#include <algorithm>
#include <cstring>

namespace platform {

// A slot's sequence says whose turn it is: equal to a position, it is free for the line posted
// there; one more, that line is whole; a capacity more, free for the next round.
struct LogRing::Slot {
    std::atomic<uint64_t> sequence{0};
    LogLevel level = LogLevel::Default;
    int64_t when = 0;
    uint16_t subsystemSize = 0, categorySize = 0, messageSize = 0;
    char subsystem[kSubsystemMax];
    char category[kCategoryMax];
    char message[kMessageMax];
};

namespace {
// Returns the smallest power of two that is at least max(n, 2): 500 and 512 both give 512, and 0
// or 1 give 2. This lets mask_ replace a modulo.
std::size_t roundUp(std::size_t n)
{
    std::size_t size = 1;
    while (size < std::max<std::size_t>(n, 2))
        size <<= 1;
    return size;
}

// Keeps at most room bytes and adds no terminator, so the returned length is all that bounds the
// text.
uint16_t copyCut(char* to, std::size_t room, std::string_view from)
{
    const std::size_t n = std::min(room, from.size());
    std::memcpy(to, from.data(), n);
    return uint16_t(n);
}
} // namespace

LogRing::LogRing(std::size_t capacity) : slots_(new Slot[roundUp(capacity)]), mask_(roundUp(capacity) - 1)
{
    // Slot i starts free for position i.
    for (std::size_t i = 0; i <= mask_; ++i)
        slots_[i].sequence.store(i, std::memory_order_relaxed);
}

LogRing::~LogRing() = default;

bool LogRing::post(std::string_view subsystem, std::string_view category, LogLevel level, std::string_view message,
                   int64_t when)
{
    uint64_t position = tail_.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    for (;;) {
        slot = &slots_[position & mask_];
        const uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        // With capacity 4 and position 5 (slot 1), a sequence of 5 means free; 2 means the line
        // from position 1 is unpopped, giving lead -3 and a full ring; a positive lead means
        // another poster took the position.
        const auto lead = int64_t(sequence - position);
        if (lead == 0) {
            // On failure, position is reloaded with the current tail and the loop retries.
            if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (lead < 0) {
            // The line a round ago is still there: full.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = tail_.load(std::memory_order_relaxed);
        }
    }
    slot->level = level;
    slot->when = when;
    slot->subsystemSize = copyCut(slot->subsystem, kSubsystemMax, subsystem);
    slot->categorySize = copyCut(slot->category, kCategoryMax, category);
    slot->messageSize = copyCut(slot->message, kMessageMax, message);
    // The release store makes the copied fields visible to front's acquire load.
    slot->sequence.store(position + 1, std::memory_order_release);
    return true;
}

bool LogRing::front(Line& line) const
{
    const Slot& slot = slots_[head_ & mask_];
    if (slot.sequence.load(std::memory_order_acquire) != head_ + 1)
        return false;
    // These views point into the slot and stay valid only until pop frees it.
    line.subsystem = std::string_view(slot.subsystem, slot.subsystemSize);
    line.category = std::string_view(slot.category, slot.categorySize);
    line.message = std::string_view(slot.message, slot.messageSize);
    line.level = slot.level;
    line.when = slot.when;
    return true;
}

void LogRing::pop()
{
    // With capacity 4 and head_ at 1, the sequence becomes 5, which frees the slot for position 5.
    slots_[head_ & mask_].sequence.store(head_ + mask_ + 1, std::memory_order_release);
    ++head_;
}

} // namespace platform
