#pragma once
// Random scenes and operator scripts from a seed, and the shrinking of a failing script.

#include "AirsScene.h"

#include <cstdint>
#include <functional>

namespace airs {

struct ScriptLimits {
    int64_t clipFrames = 250; // frames in the clip every cue cuts from
    int maxCues = 4;
    int64_t minPeriods = 50;
    int64_t maxPeriods = 90;
    // Operator situations left out while the engine is being mended there: a Play on a cue's
    // last frame whose End goes on (Loop or Next Cue), an End changed from Stop on the cue
    // loaded, a Stop while the cue loaded hands over to the next or a click or Next loads one
    // that does (it holds its frame), and a Play after a Stop or in the two periods after Next
    // (it holds the next cue's in point a period more) (after a Stop it may wait for queues the
    // stopped engine never fills), an End changed on the cue prepared to follow the loaded one,
    // and Next once the channel has handed over twice since a cue was loaded by hand (the third
    // hand-over is not taken up by the channel).
    bool avoidKnownFaults = true;
    // Rows deleted and moved, in and out points typed (tests/support/airs/AirsCueEdits.h).
    bool cueEdits = false;
    int stillPercent = 0; // cues that are stills
    Format format = Format::Mjpeg25;
};

// The same seed makes the same script.
Script makeScript(uint64_t seed, const ScriptLimits& limits = {});

// A scene of one to four channels, most linked in chains (head, middle, last) with offsets and
// in points of their own, and an operator script over all of them; the same seed, the same script.
Script makeChainScript(uint64_t seed, const ScriptLimits& limits = {});

// The smallest script found that still fails: actions dropped one at a time, then the periods cut
// to just past the first failing one. `failsAt` answers the first period that fails, -1 none.
Script shrinkScript(const Script& failing, const std::function<int64_t(const Script&)>& failsAt);

} // namespace airs
