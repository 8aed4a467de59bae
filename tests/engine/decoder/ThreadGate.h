#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds an engine's thread at a step it tells an observer of until the test lets it go
// (bounded, so that a fault fails the test instead of hanging it).
class ThreadGate {
public:
    void hold()
    {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
    }
    bool waitHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool isHolding()
    {
        std::lock_guard lock(mutex_);
        return held_ && !released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};
