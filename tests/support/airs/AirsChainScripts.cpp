// Random scenes of linked channels and operator scripts over them. Every cue of a scene ends on
// the same frame, so a member airing its master's frame less an offset never passes its own last
// frame; Ends are Stop or Loop (a linked head's End Next loads the next row on every member, which
// this model does not tell).

#include "AirsDice.h"
#include "AirsModel.h"
#include "AirsScripts.h"

#include <algorithm>

namespace airs {
namespace {

constexpr int64_t kFirstAction = 3;
// Periods between two actions: each has shown on every card before the next is made.
constexpr int64_t kSpacing = 4;
// Frames (0.7 s) past which a member given its head's row lands late now and then (see knownFault).
constexpr int64_t kFarFrames = 16;

struct Chains {
    const Model& model;
    const Scene& scene;
    int count;
    Model::Peek at(int c) const { return model.peek(c); }
    std::vector<int> below(int channel) const
    {
        std::vector<int> found{channel};
        for (size_t next = 0; next < found.size(); ++next)
            for (int c = 0; c < count; ++c)
                if (at(c).master == found[next] && std::find(found.begin(), found.end(), c) == found.end())
                    found.push_back(c);
        return found; // the channel first
    }
    bool over(int c, const std::vector<std::vector<Cue>>& rows) const
    {
        const Model::Peek p = at(c);
        return p.cue >= 0 && !p.playing && p.frame >= rows[size_t(c)][size_t(p.cue)].last;
    }
};

// Situations the model does not tell, or whose outcome rests on a moment the script cannot time.
bool outOfScope(const Action& a, const Chains& chains, const std::vector<std::vector<Cue>>& rows)
{
    for (int c = 0; c < chains.count; ++c)
        if (chains.at(c).joining)
            return true;
    const Model::Peek now = chains.at(a.channel);
    if (now.cue < 0)
        return true;
    const std::vector<int> chain = chains.below(a.channel);
    if (a.act == Act::Play)
        for (int c : chain) {
            const Model::Peek p = chains.at(c);
            // Play on what already plays is latched; on a cue over it runs the End again.
            if (p.playing || p.black || chains.over(c, rows))
                return true;
        }
    // Made as a playing cue nears an end that is not a loop, an action counts before or after it.
    for (int c = 0; c < chains.count; ++c) {
        const Model::Peek p = chains.at(c);
        if (a.act != Act::SetEnd && p.playing && p.frame >= rows[size_t(c)][size_t(p.cue)].last - Model::kLead - 2 &&
            rows[size_t(c)][size_t(p.cue)].end != End::Loop)
            return true;
        // A loop's seam, told to the channel as the card takes it, seeks the members that rest to
        // the in point of the cue it had: a click just before it loses to it (a known fault).
        if (a.act == Act::Click && p.playing && p.frame >= rows[size_t(c)][size_t(p.cue)].last - Model::kLead - 2)
            return true;
    }
    if (a.act != Act::Link)
        return false;
    // No ring, no link to the master it has, and only a channel at rest is linked (any unlinked).
    if (a.target == a.channel || a.target == now.master || std::count(chain.begin(), chain.end(), a.target) > 0)
        return true;
    if (a.target < 0)
        return false;
    if (now.playing || now.black)
        return true;
    // Joining a playing loop: the loop must be the chain's playing head, its seam not due yet.
    int head = -1, loop = -1;
    for (int m = a.target; m >= 0; m = chains.at(m).master) {
        const Model::Peek p = chains.at(m);
        if (p.playing)
            head = m;
        if (p.cue >= 0 && rows[size_t(m)][size_t(p.cue)].end == End::Loop)
            loop = m;
    }
    if (!chains.at(a.target).playing || loop < 0)
        return false;
    const Model::Peek l = chains.at(loop);
    return loop != head || l.endPinned || rows[size_t(loop)][size_t(l.cue)].last - l.frame <= Model::kLead + 2;
}

// Known faults, left out while they are mended.
bool knownFault(const Action& a, const Chains& chains, const std::vector<std::vector<Cue>>& rows)
{
    const Model::Peek now = chains.at(a.channel);
    // A member's row clicked while its master rests: on a busy machine it shows the frame it stood
    // on (its previous row's in point) for periods, though its engine was sought to the new row.
    if (a.act == Act::Click && now.master >= 0 && !chains.at(now.master).playing)
        return true;
    if (a.act == Act::Click && chains.below(a.channel).size() > 1)
        for (int c : chains.below(a.channel)) {
            const Model::Peek p = chains.at(c);
            // A stopped member given its row shows the frame it stopped on while the row opens,
            // at times a period and more, instead of black.
            if (p.black)
                return true;
            // Far from where the row cues it (the clicked row's in point less the offsets between),
            // now and then it shows the frame it stood on for periods after the head shows the new
            // row (seen more often on a busy machine).
            int64_t target = rows[size_t(a.channel)][size_t(a.cue)].in;
            for (int m = c; m != a.channel && m >= 0; m = chains.at(m).master)
                target -= chains.scene.channels[size_t(m)].offset;
            const int64_t moves = p.frame - target;
            if (moves > kFarFrames || moves < -kFarFrames)
                return true;
        }
    const Cue& onAir = rows[size_t(a.channel)][size_t(now.cue)];
    // A Play on a last frame whose End goes on; an End changed from Stop on the cue loaded.
    if (a.act == Act::Play && now.frame == onAir.last && onAir.end != End::Stop)
        return true;
    if (a.act == Act::SetEnd && a.cue == now.cue && onAir.end == End::Stop)
        return true;
    // A loop between a head and the last: the members below it, cued in step with the head before
    // that loop's in point less the offsets, show that in point instead, and more not told apart
    // yet.
    if (a.act == Act::SetEnd && a.end == End::Loop && now.master >= 0)
        return true;
    if (a.act == Act::Link && a.target >= 0)
        for (const Cue& cue : rows[size_t(a.channel)])
            if (cue.end == End::Loop)
                return true;
    return false;
}

} // namespace

Script makeChainScript(uint64_t seed, const ScriptLimits& limits)
{
    Dice dice(seed * 0xD1B54A32D192ED03ull + 7);
    Script script;
    const int channels = dice.chance(10) ? 1 : int(dice.between(2, 4));
    const int cues = int(dice.between(1, 3));
    const int64_t last = dice.between(100, limits.clipFrames - 1);
    for (int c = 0; c < channels; ++c) {
        Channel channel;
        if (c > 0)
            channel.master = dice.chance(85) ? int(dice.below(c)) : -1;
        channel.offset = dice.between(0, 6);
        for (int r = 0; r < cues; ++r) {
            Cue cue;
            const int64_t length = dice.chance(30) ? dice.between(4, 8) : dice.between(9, 40);
            cue.in = last - length + 1;
            cue.last = last;
            cue.end = dice.chance(50) ? End::Loop : End::Stop;
            // A loop between a head and the last (see knownFault).
            if (channel.master >= 0 && limits.avoidKnownFaults)
                cue.end = End::Stop;
            channel.cues.push_back(cue);
        }
        script.scene.channels.push_back(channel);
    }
    script.periods = dice.between(80, 140);

    Model model(script.scene, {});
    const Chains chains{model, script.scene, channels};
    std::vector<std::vector<Cue>> rows; // the Ends as the rows show them
    for (const Channel& c : script.scene.channels)
        rows.push_back(c.cues);
    const int busy = int(dice.between(15, 35));
    int64_t lastAction = -100;
    for (int64_t k = 0; k < script.periods; ++k) {
        if (k >= kFirstAction && k - lastAction >= kSpacing && dice.chance(busy)) {
            Action a;
            a.period = k;
            a.channel = int(dice.below(channels));
            const int64_t kind = dice.below(100);
            a.act = kind < 30 ? Act::Play : kind < 42 ? Act::Pause : kind < 48 ? Act::Stop : kind < 65 ? Act::SetEnd
                    : kind < 80                                                                       ? Act::Click
                                                                                                      : Act::Link;
            a.cue = int(dice.below(cues));
            a.end = rows[size_t(a.channel)][size_t(a.cue)].end == End::Loop ? End::Stop : End::Loop;
            a.target = dice.chance(30) ? -1 : int(dice.below(channels));
            if (!outOfScope(a, chains, rows) &&
                !(limits.avoidKnownFaults && knownFault(a, chains, rows))) {
                script.actions.push_back(a);
                model.add(a);
                lastAction = k;
                if (a.act == Act::SetEnd)
                    rows[size_t(a.channel)][size_t(a.cue)].end = a.end;
            }
        }
        model.next();
    }
    return script;
}

} // namespace airs
