#pragma once
// Plays a script through the calls the window makes (the channel's master transport, Next, a
// row's End, a row clicked) on channels over real engines and virtual cards, and compares every
// channel with the model in every period.

#include "tests/support/airs/AirsScene.h"

#include <cstdint>
#include <string>

namespace airs {

struct Played {
    int64_t failedAt = -1; // the first period that differed from the model, -1 none
    std::string story;     // what aired and what the model allowed, up to that period
};

Played playScript(const Script& script);

} // namespace airs
