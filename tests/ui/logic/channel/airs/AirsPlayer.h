#pragma once
// Plays a script through the calls the window makes (the channel's master transport, Next, a
// row's End, a row clicked) on channels over real engines and virtual cards, and compares every
// channel with the model in every period.

#include "tests/support/airs/AirsScene.h"

#include <cstdint>
#include <memory>
#include <string>

namespace airs {

struct Played {
    int64_t failedAt = -1; // the first period that differed from the model, -1 none
    std::string story;     // what aired and what the model allowed, up to that period
};

class AirsRig;

// One rig for many scripts: each replaces the channels' lists and starts from the first cues.
class AirsPlayer {
public:
    explicit AirsPlayer(int channels);
    ~AirsPlayer();
    Played play(const Script& script);
    // Scripts go on to their end past a difference, to show what aired after it.
    void playOnAfterDifference() { goOn_ = true; }

private:
    std::unique_ptr<AirsRig> rig_;
    bool ready_ = false;
    bool goOn_ = false;
};

} // namespace airs
