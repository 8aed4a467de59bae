#pragma once
// What the model airs for a one-channel replay line, as the model tests read it.
#include "tests/support/airs/AirsModel.h"
#include "tests/support/airs/AirsScene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace airs {

// Frames the model airs for a one-channel script, one per period.
inline std::vector<int64_t> aired(const std::string& line)
{
    const Script script = parseReplay(line);
    Model model(script.scene, script.actions);
    std::vector<int64_t> codes;
    for (int64_t k = 0; k < script.periods; ++k)
        codes.push_back(model.next().front().code);
    return codes;
}

} // namespace airs
