#include "AirsCueEdits.h"

#include <algorithm>

namespace airs {

bool editsCues(Act act)
{
    return act == Act::SetIn || act == Act::SetOut || act == Act::Delete || act == Act::Move;
}

void applyEdit(std::vector<Cue>& cues, int& loaded, const Action& edit)
{
    const int count = int(cues.size());
    if (edit.cue < 0 || edit.cue >= count)
        return;
    Cue& cue = cues[size_t(edit.cue)];
    switch (edit.act) {
    case Act::SetIn:
        if (edit.frame >= 0 && edit.frame <= cue.last)
            cue.in = edit.frame;
        return;
    case Act::SetOut:
        if (edit.frame >= cue.in)
            cue.last = edit.frame;
        return;
    case Act::Delete:
        // The loaded cue's own row is not deleted here: a channel unloads or plays it out.
        if (edit.cue == loaded)
            return;
        cues.erase(cues.begin() + edit.cue);
        if (edit.cue < loaded)
            --loaded;
        return;
    case Act::Move: {
        if (edit.to < 0 || edit.to >= count || edit.to == edit.cue)
            return;
        const Cue moved = cue;
        cues.erase(cues.begin() + edit.cue);
        cues.insert(cues.begin() + edit.to, moved);
        if (loaded == edit.cue)
            loaded = edit.to;
        else if (edit.cue < loaded && edit.to >= loaded)
            --loaded;
        else if (edit.cue > loaded && edit.to <= loaded)
            ++loaded;
        return;
    }
    default:
        return;
    }
}

int rowAfter(const std::vector<Cue>& cues, int row, const Action& edit)
{
    if (edit.act == Act::Delete)
        return edit.cue == row ? -1 : edit.cue < row ? row - 1 : row;
    std::vector<Cue> copy = cues;
    applyEdit(copy, row, edit);
    return row;
}

Action drawEdit(const std::function<int64_t(int64_t)>& below, const std::vector<Cue>& rows, const EditPlace& place)
{
    Action a;
    a.act = Act::Play; // none
    const int count = int(rows.size());
    if (place.loaded < 0 || place.loading || count == 0)
        return a;
    const Cue& loaded = rows[size_t(place.loaded)];
    const int64_t ahead = loaded.last - place.frame;
    // A boundary committed to hand over does so though the End has changed since.
    const bool handsOver = loaded.end == End::Next || place.handsOverCommitted;
    const int following = (place.loaded + 1) % count;
    const int64_t kind = below(100);
    a.cue = int(below(count));
    const Cue& cue = rows[size_t(a.cue)];
    const bool own = a.cue == place.loaded;
    if (kind < 55) {
        const bool out = kind < 30;
        // The range of the cue prepared to follow reaches the engine at the channel's next look.
        const int64_t margin = own ? kEditMargin : handsOver && a.cue == following ? kEditMargin + place.watchPeriods : 0;
        if (margin > 0 && ahead <= margin)
            return a;
        if (out) {
            a.act = Act::SetOut;
            const int64_t from = own ? std::max(cue.in, place.frame + kEditMargin + 1) : cue.in;
            a.frame = std::min(from + below(40), place.clipFrames - 1);
            if (a.frame < from || a.frame == cue.last)
                a.act = Act::Play;
        } else {
            // A still shows one picture whatever its in point; a cue cued on its in point is not
            // trimmed there (it stands on a frame the range no longer starts at).
            a.act = Act::SetIn;
            a.frame = std::max<int64_t>(0, cue.last - 1 - below(40));
            if (cue.still || a.frame == cue.in || (own && !place.playing && place.frame == cue.in))
                a.act = Act::Play;
        }
        return a;
    }
    // Which cue follows the loaded one changes; it is prepared again at once.
    if (own || (handsOver && ahead <= kEditMargin))
        return a;
    if (kind < 75) {
        a.act = Act::Delete;
        if (count < 3)
            a.act = Act::Play;
    } else {
        a.act = Act::Move;
        a.to = int(below(count));
        if (count < 2 || a.to == a.cue)
            a.act = Act::Play;
    }
    return a;
}

} // namespace airs
