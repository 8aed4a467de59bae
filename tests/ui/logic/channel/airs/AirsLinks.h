#pragma once
// Links between the rig's channels, made as the window makes them: each channel's "Follow
// channel" setting.

#include "tests/support/airs/AirsScene.h"

#include <vector>

namespace airs {

class AirsRig;

// Every channel's link set to none (a script's scene starts from unlinked channels).
void unlinkAll(AirsRig& rig);
// The scene's links, masters' channels by their setting.
void linkScene(AirsRig& rig, const Scene& scene);
// The channel and every channel linked below it, as its master transport reaches them.
std::vector<int> chainFrom(AirsRig& rig, int channel);
// A Link action: the channel follows `action.target`, or none.
void makeLink(AirsRig& rig, const Action& action);

} // namespace airs
