#pragma once
// Hears a cue's end as the channel does and, once heard, opens what follows as the channel's lane
// would: on another thread, right after the card chose a frame and before it copied it (the worst
// moment), the card waiting meanwhile. Once; with no open given it only hears.
#include "engine/decoder/ssMediaDecoder3.h"

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

class OpenWhenEndHeard {
public:
    OpenWhenEndHeard(ssMediaDecoder3& engine, std::function<void()> open)
        : engine_(engine), open_(std::move(open)), notifier_([this](const ssCueCommit& commit) {
            if (commit.kind == ssCueCommit::kEnd)
                heard_ = true;
        })
    {
        engine_.SetDelegate(&notifier_);
        engine_.ObserveHandOver([this](ssMediaDecoder3::HandOverStep step) {
            if (!open_ || step != ssMediaDecoder3::HandOverStep::CardChose || !heard_ || opened_.exchange(true))
                return;
            std::thread opener(open_);
            opener.join();
        });
    }
    ~OpenWhenEndHeard()
    {
        engine_.ObserveHandOver(nullptr);
        engine_.SetDelegate(nullptr);
    }
    OpenWhenEndHeard(const OpenWhenEndHeard&) = delete;
    OpenWhenEndHeard& operator=(const OpenWhenEndHeard&) = delete;

    bool heard() const { return heard_; }
    bool opened() const { return opened_; }

private:
    ssMediaDecoder3& engine_;
    std::function<void()> open_;
    std::atomic<bool> heard_{false};
    std::atomic<bool> opened_{false};
    KLVChannelNotifier notifier_;
};
