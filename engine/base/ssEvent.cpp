/*
 * Builds the counting event on a pthread mutex and a condition variable timed against the
 * monotonic clock. Signal raises count_ under the mutex and wakes one waiter. Wait takes one
 * signal, Rest takes all of them, and Drain empties the count, each under the same mutex. An
 * atomic count lets Wait and Rest look before locking and sleep briefly when nothing is pending.
 */
#include "engine/base/ssEvent.h"

#include "engine/base/ssMessage.h"
#include "engine/base/ssMutex.h"

#include <ctime>

namespace {

constexpr long kEmptyWaitSleepNanoseconds = 600000L;

timespec monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

} // namespace

ssEvent::ssEvent(const char* name)
    : name_(name ? name : "")
{
    ssMutexCreate(&mutex_, PTHREAD_MUTEX_NORMAL);

    pthread_condattr_t attributes;
    int result = pthread_condattr_init(&attributes);
    if (result == 0)
        result = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (result == 0)
        result = pthread_cond_init(&condition_, &attributes);
    // If the monotonic clock cannot be set or the condition cannot be made with it, the condition
    // is made with default attributes after a log line.
    if (result != 0) {
        ssMessage(2, "Event %s cond_init error %d", name_.c_str(), result);
        pthread_cond_init(&condition_, nullptr);
    }
    pthread_condattr_destroy(&attributes);
}

ssEvent::~ssEvent()
{
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
}

void ssEvent::Signal()
{
    pthread_mutex_lock(&mutex_);
    count_.fetch_add(1, std::memory_order_relaxed);
    // The resting thread is counted working again here, when the signal is given. Clearing
    // resting_ keeps a second Signal from counting it twice.
    if (resting_) {
        resting_->fetch_add(1);
        resting_ = nullptr;
    }
    pthread_mutex_unlock(&mutex_);
    pthread_cond_signal(&condition_);
}

int ssEvent::Wait(int milliseconds)
{
    if (count_.load(std::memory_order_relaxed) == 0) {
        timespec pause{0, kEmptyWaitSleepNanoseconds};
        nanosleep(&pause, nullptr);
    }

    int result = pthread_mutex_lock(&mutex_);
    if (result != 0) {
        // Waiting on the condition without holding its mutex is undefined: give up instead.
        ssMessage(2, "mutex_lock failed %d", result);
        return result;
    }

    // The wait loops until count_ is above 0 or the timed wait returns non-zero, against one fixed
    // deadline.
    const int waitResult = ssWaitWithin(
        milliseconds, monotonicNow, [this] { return count_.load(std::memory_order_relaxed) > 0; },
        [this](const timespec& deadline) { return pthread_cond_timedwait(&condition_, &mutex_, &deadline); });

    // A signal that arrived together with the time-out is taken rather than left behind.
    if (count_.load(std::memory_order_relaxed) > 0) {
        count_.fetch_sub(1, std::memory_order_relaxed);
        result = 0;
    } else {
        result = waitResult;
    }
    pthread_mutex_unlock(&mutex_);
    return result;
}

void ssEvent::Rest(std::atomic<int32_t>& working)
{
    if (count_.load(std::memory_order_relaxed) == 0) {
        timespec pause{0, kEmptyWaitSleepNanoseconds};
        nanosleep(&pause, nullptr);
    }
    pthread_mutex_lock(&mutex_);
    if (count_.load(std::memory_order_relaxed) == 0) {
        working.fetch_sub(1);
        resting_ = &working;
        // This loop absorbs wake-ups that come without a signal.
        while (count_.load(std::memory_order_relaxed) == 0)
            pthread_cond_wait(&condition_, &mutex_);
    }
    // Every pending signal is dropped at once: three Signals during the rest leave count_ at 0
    // after one pass.
    count_.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
}

int ssEvent::Drain()
{
    pthread_mutex_lock(&mutex_);
    int dropped = count_.exchange(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
    return dropped;
}
