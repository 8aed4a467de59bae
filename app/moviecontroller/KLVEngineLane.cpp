/*
 * Runs posted jobs one at a time on one worker thread, counting each in unfinished_ until it has
 * run. A coalescing post replaces the job waiting at the tail. Idle callbacks wait for the count
 * to reach zero and then run on the lane, with callingBack_ marking that stretch for quiet().
 */
#include "app/moviecontroller/KLVEngineLane.h"

#include "platform/foundation/Log.h"

#include <QString>

#include <exception>

KLVEngineLane::KLVEngineLane() : thread_([this] { loop(); }) {}

void KLVEngineLane::stop()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // Dropped jobs never run, so they leave the count here, or busy() would stay true.
        unfinished_ -= int(queue_.size());
        queue_.clear();
    }
    wake_.notify_all();
    // A job stopping its own lane would wait on itself if it joined, so that case is not joined.
    if (thread_.joinable() && !runsHere())
        thread_.join();
}

void KLVEngineLane::post(std::function<void()> job, Kind kind)
{
    {
        std::lock_guard guard(lock_);
        if (stopping_)
            return;
        // Only the tail is replaced: one job leaves as one arrives, so the count stays the same.
        if (kind != kOrdinary && !queue_.empty() && queue_.back().kind == kind) {
            queue_.back().run = std::move(job);
            return;
        }
        queue_.push_back({std::move(job), kind});
        ++unfinished_;
    }
    wake_.notify_one();
}

void KLVEngineLane::whenIdle(std::function<void()> callback)
{
    {
        std::lock_guard guard(lock_);
        if (unfinished_ > 0) {
            if (!stopping_)
                idle_.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

bool KLVEngineLane::busy() const
{
    std::lock_guard guard(lock_);
    return unfinished_ > 0;
}

bool KLVEngineLane::quiet() const
{
    std::lock_guard guard(lock_);
    return unfinished_ == 0 && !callingBack_;
}

void KLVEngineLane::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Reached only once stopping, since stop cleared the queue.
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job.run();
        } catch (const std::exception& e) {
            platform::log("com.quenmark.Kalvanto", "engine", platform::LogLevel::Error,
                          QStringLiteral("Engine job failed: %1").arg(QString::fromUtf8(e.what())));
        }
        std::vector<std::function<void()>> idle;
        {
            std::lock_guard guard(lock_);
            if (--unfinished_ == 0)
                idle.swap(idle_);
            // Callbacks run outside the lock, so they may post or query the lane.
            callingBack_ = !idle.empty();
        }
        for (auto& callback : idle)
            callback();
        if (!idle.empty()) {
            std::lock_guard guard(lock_);
            callingBack_ = false;
        }
    }
}
