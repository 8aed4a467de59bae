/*
 * Draws a random one-channel scene and operator script from a seed, and shrinks a failing script.
 * makeScript draws the cues, then steps a Model one period at a time and draws actions as it goes.
 * Each candidate can then be judged against the model's current state before it is kept. A kept
 * action is added to the model before next() advances the period. A copy of the rows, ends, is
 * kept in step with the edits and End changes. shrinkScript needs only a callback that gives the
 * first failing period.
 */
#include "AirsScripts.h"

#include "AirsCueEdits.h"
#include "AirsDice.h"
#include "AirsModel.h"

#include <algorithm>
#include <random>

namespace airs {
namespace {

// The operator starts once the first cue has stood cued for a few periods.
constexpr int64_t kFirstAction = 3;


Cue makeCue(Dice& dice, const ScriptLimits& limits)
{
    Cue cue;
    // Cues are short (3 to 8 frames) on the 30 chance, otherwise 9 to 40.
    const int64_t length = dice.chance(30) ? dice.between(3, 8) : dice.between(9, 40);
    cue.in = dice.below(limits.clipFrames - length);
    cue.last = cue.in + length - 1;
    cue.end = End(dice.below(3));
    // A still's range starts at its picture.
    if (limits.stillPercent > 0 && dice.chance(limits.stillPercent)) {
        cue.still = true;
        cue.in = 0;
        cue.last = length - 1;
    }
    return cue;
}

// Whether `a` is one of the situations the limits leave out, judged on the model's state.
bool leftOut(const Action& a, const Model& model, const std::vector<Cue>& ends, int64_t lastNext)
{
    // A candidate is left out whenever the channel has no loaded cue.
    const Model::Peek now = model.peek(a.channel);
    if (now.cue < 0)
        return true;
    const Cue& onAir = ends[size_t(now.cue)];
    if (a.act == Act::Play && !now.playing && now.frame == onAir.last && onAir.end != End::Stop)
        return true;
    if (a.act == Act::SetEnd && a.cue == now.cue && onAir.end == End::Stop)
        return true;
    if (a.act == Act::Play && a.period - lastNext <= Model::kLead)
        return true;
    return false;
}

} // namespace

Script makeScript(uint64_t seed, const ScriptLimits& limits)
{
    // The Dice seed is a fixed function of the seed, so the same seed repeats the same draws.
    Dice dice(seed * 0x9E3779B97F4A7C15ull + 1);
    Script script;
    Channel channel;
    const int cues = int(dice.between(2, limits.maxCues));
    for (int i = 0; i < cues; ++i)
        channel.cues.push_back(makeCue(dice, limits));
    script.scene.channels.push_back(channel);
    script.scene.format = limits.format;
    script.periods = dice.between(limits.minPeriods, limits.maxPeriods);

    // The script is made as the model plays it, so that left-out situations are seen as they come.
    Model model(script.scene, {});
    // The drawn cues, a.cue's bound, and the edits read these rows, not the scene's, because
    // deletes and moves change them after the scene is made.
    std::vector<Cue> ends = channel.cues; // the Ends as the rows show them
    const int busy = int(dice.between(6, 16)); // percent of periods with an action
    // Starting at -100 means early periods never count as just after a Next or click.
    int64_t lastNext = -100, lastClick = -100;
    for (int64_t k = 0; k < script.periods; ++k) {
        if (k >= kFirstAction && dice.chance(busy)) {
            Action a;
            a.period = k;
            a.channel = 0;
            const int64_t kind = dice.below(100);
            // Out of 100: 35 Play, 15 Pause, 8 Stop, 10 Next, 20 SetEnd, 12 Click.
            a.act = kind < 35 ? Act::Play : kind < 50 ? Act::Pause : kind < 58 ? Act::Stop : kind < 68 ? Act::Next
                    : kind < 88                                                                         ? Act::SetEnd
                                                                                                        : Act::Click;
            // The modulo keeps the cue inside the rows once deletes have shortened them.
            a.cue = int(dice.below(cues)) % int(ends.size());
            a.end = End(dice.below(3));
            // A SetEnd always changes the End: a row already at Loop (1) that draws Loop moves on
            // by 1 or 2 to Next or Stop.
            if (a.act == Act::SetEnd && ends[size_t(a.cue)].end == a.end)
                a.end = End((int(a.end) + 1 + int(dice.below(2))) % 3);
            if (limits.cueEdits && dice.chance(40)) {
                const Model::Peek now = model.peek(0);
                // The channel looks at the prepared cue every quarter second.
                const int64_t watch = limits.format == Format::H264At5994 ? 15 : 7;
                // The fourth field is true within kLead periods of the last Next or click.
                const EditPlace place{now.cue, now.frame, now.playing,
                                      k - lastNext <= Model::kLead || k - lastClick <= Model::kLead, limits.clipFrames,
                                      watch, now.handsOver};
                Action edit = drawEdit([&](int64_t n) { return dice.below(n); }, ends, place);
                edit.period = k;
                // A drawn edit replaces the action only when it edits cues.
                if (editsCues(edit.act))
                    a = edit;
            }
            // With avoidKnownFaults off, every drawn action is kept.
            if (!limits.avoidKnownFaults || !leftOut(a, model, ends, lastNext)) {
                if (a.act == Act::Next)
                    lastNext = k;
                if (a.act == Act::Click)
                    lastClick = k;
                if (editsCues(a.act)) {
                    int loaded = model.peek(0).cue;
                    applyEdit(ends, loaded, a);
                }
                script.actions.push_back(a);
                // The action is added before next(), so it takes effect in period k.
                model.add(a);
                if (a.act == Act::SetEnd)
                    ends[size_t(a.cue)].end = a.end;
            }
        }
        model.next();
    }
    return script;
}

Script shrinkScript(const Script& failing, const std::function<int64_t(const Script&)>& failsAt)
{
    Script best = failing;
    int64_t at = failsAt(best);
    if (at < 0)
        return best;
    // Cut to just past the failing period, e.g. failing at 17 leaves 18 periods.
    best.periods = at + 1;
    // Actions after the failing period cannot matter.
    std::erase_if(best.actions, [&](const Action& a) { return a.period > at; });
    // The loop runs backwards, so erasing index i shifts no action still to be tried. A removal is
    // kept only while the script still fails, and the periods are recut to the new failing period.
    for (size_t i = best.actions.size(); i-- > 0;) {
        Script fewer = best;
        fewer.actions.erase(fewer.actions.begin() + long(i));
        const int64_t still = failsAt(fewer);
        if (still >= 0) {
            fewer.periods = still + 1;
            best = fewer;
        }
    }
    return best;
}

} // namespace airs
