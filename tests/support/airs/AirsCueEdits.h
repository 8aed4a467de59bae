#pragma once
// Edits of a channel's list and of its cues' ranges, as the model and the scripts apply them:
// a row deleted or moved (the loaded cue keeps its place in what airs, whatever its row), an in
// or out point typed.

#include "AirsScene.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace airs {

// Whether an action edits the list or a range (the acts that go to the rows at once).
bool editsCues(Act act);

// Applies an edit to `cues`; `loaded` (the loaded cue's row, -1 none) follows its cue. Edits
// that do not fit the list (a row past its end, a range that would not stay one) change nothing.
void applyEdit(std::vector<Cue>& cues, int& loaded, const Action& edit);
// The row `row` of `cues` stands in after `edit` (-1: deleted).
int rowAfter(const std::vector<Cue>& cues, int row, const Action& edit);

// Frames before the loaded cue's last within which no edit that may touch its coming boundary is
// made (its own range; with End Next Cue the rows after it): the look-ahead and a margin; for the
// range of the cue prepared to follow, the channel's look at it every quarter second too. Farther
// off, every edit counts at the coming boundary and the model needs no second outcome.
constexpr int64_t kEditMargin = 12;

// Where a random edit may land, as the script sees the channel.
struct EditPlace {
    int loaded = -1;      // the loaded cue's row
    int64_t frame = -1;   // the frame it stands on
    bool playing = false;
    bool loading = false; // a click or Next not yet on air
    int64_t clipFrames = 0;
    int64_t watchPeriods = 0; // periods between the channel's looks at the prepared cue
    bool handsOverCommitted = false; // the coming boundary hands over, whatever the row's End says now
};

// A random edit of `rows` (`below(n)`: a number in [0, n)), or an action whose act is not an
// edit when none fits.
Action drawEdit(const std::function<int64_t(int64_t)>& below, const std::vector<Cue>& rows, const EditPlace& place);

} // namespace airs
