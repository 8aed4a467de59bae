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
    std::string story;     // what aired and what the model said, up to that period
};

class AirsEditor;
class AirsRig;

// One rig for many scripts: each replaces the channels' lists and starts from the first cues.
class AirsPlayer {
public:
    // A rig for scripts of one format.
    explicit AirsPlayer(int channels, Format format = Format::Mjpeg25);
    ~AirsPlayer();
    Played play(const Script& script);
    // Scripts go on to their end past a difference, to show what aired after it.
    void playOnAfterDifference() { goOn_ = true; }
    // Each Play is made while the channel's engine lane is still at work (held, then let go at
    // once), as a click that comes before the engine has settled from an earlier action.
    void playWhileLaneBusy() { laneBusyAtPlay_ = true; }
    // The card sound is held to the rule too (not by default: the rig waits for each engine's
    // frames, not its sound, and under load a sound block came late and aired as silence).
    void holdSound() { sound_ = true; }

private:
    std::unique_ptr<AirsRig> rig_;
    Format format_;
    std::unique_ptr<AirsEditor> editor_;
    bool ready_ = false;
    bool goOn_ = false;
    bool laneBusyAtPlay_ = false;
    bool sound_ = false;
};

} // namespace airs
