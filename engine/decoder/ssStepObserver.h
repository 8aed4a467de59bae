#pragma once

#include <functional>
#include <mutex>
#include <utility>

// An observer a test sets to be told of a thread's steps; the thread goes on once it returns.
// Called outside the lock, so the observer may hold the thread or set another observer.
template <typename Step>
class ssStepObserver {
public:
    void observe(std::function<void(Step)> observer)
    {
        std::lock_guard lock(lock_);
        observer_ = std::move(observer);
    }

    void tell(Step step)
    {
        std::function<void(Step)> observer;
        {
            std::lock_guard lock(lock_);
            if (!observer_)
                return;
            observer = observer_;
        }
        observer(step);
    }

private:
    std::mutex lock_;
    std::function<void(Step)> observer_;
};
