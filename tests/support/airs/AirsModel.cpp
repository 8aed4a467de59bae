#include "AirsModel.h"

#include "AirsCueEdits.h"

#include <algorithm>
#include <utility>

namespace airs {

Model::Model(const Scene& scene, std::vector<Action> actions)
    : actions_(std::move(actions))
{
    std::stable_sort(actions_.begin(), actions_.end(),
                     [](const Action& a, const Action& b) { return a.period < b.period; });
    World world;
    for (const Channel& channel : scene.channels) {
        ChannelState c;
        c.cues = channel.cues;
        c.master = channel.master;
        c.offset = channel.offset;
        if (!c.cues.empty()) {
            c.cue = 0;
            c.frame = c.cues.front().in;
        }
        world.channels.push_back(c);
    }
    chains_ = scene.channels.size() > 1 ||
              std::any_of(actions_.begin(), actions_.end(), [](const Action& a) { return a.act == Act::Link; });
    if (chains_)
        cueChains(world);
    world_ = std::move(world);
}

int Model::following(const ChannelState& c, int cue)
{
    const int count = int(c.cues.size());
    return count == 0 ? -1 : (cue + 1) % count;
}

void Model::newPass(ChannelState& c)
{
    ++c.pass;
    std::erase_if(c.commits, [&](const auto& commit) { return commit.first < c.pass; });
}

bool Model::committed(const ChannelState& c)
{
    return std::any_of(c.commits.begin(), c.commits.end(), [&](const auto& commit) { return commit.first == c.pass; });
}

End Model::endInForce(const ChannelState& c)
{
    for (const auto& [pass, end] : c.commits)
        if (pass == c.pass)
            return end;
    return c.cues[size_t(c.cue)].end;
}

bool Model::endedIntoNext(const ChannelState& c)
{
    return c.cue >= 0 && !c.playing && !c.black && !committed(c) && c.frame >= c.cues[size_t(c.cue)].last &&
           endInForce(c) == End::Next;
}

void Model::commitWhenDue(ChannelState& c)
{
    if (c.cue < 0 || committed(c) || c.frame < c.cues[size_t(c.cue)].last - kCommitFrames)
        return;
    c.commits.emplace_back(c.pass, c.cues[size_t(c.cue)].end);
}

void Model::commitChosen(World& world, int64_t period) const
{
    World ahead = world;
    for (int64_t k = period; k < period + kChosenAhead; ++k)
        step(ahead, k);
    for (size_t ch = 0; ch < world.channels.size(); ++ch)
        for (const auto& commit : ahead.channels[ch].commits) {
            auto& mine = world.channels[ch].commits;
            if (std::none_of(mine.begin(), mine.end(), [&](const auto& m) { return m.first == commit.first; }))
                mine.push_back(commit);
        }
}

void Model::runEnd(ChannelState& c, End end) const
{
    newPass(c);
    switch (end) {
    case End::Loop:
        c.frame = c.cues[size_t(c.cue)].in;
        break;
    case End::Next:
        c.cue = following(c, c.cue);
        c.frame = c.cues[size_t(c.cue)].in;
        break;
    case End::Stop:
        c.playing = false;
        break;
    }
}

void Model::advance(ChannelState& c) const
{
    if (c.cue < 0)
        return;
    if (c.frame >= c.cues[size_t(c.cue)].last) {
        runEnd(c, endInForce(c));
        if (!c.playing)
            return;
    } else {
        ++c.frame;
    }
    commitWhenDue(c);
    // A cue ending with Stop is over once its last frame airs, a pass of one frame (gone round
    // to, or moved on to) as it starts.
    if (c.frame == c.cues[size_t(c.cue)].last && endInForce(c) == End::Stop) {
        newPass(c);
        c.playing = false;
    }
}

void Model::apply(ChannelState& c, const Pending& p) const
{
    switch (p.action.act) {
    case Act::Play: {
        if (c.cue < 0)
            return;
        // A cue over (its last frame on air, End Stop) stays as it is: black after a stop too.
        const Cue& cue = c.cues[size_t(c.cue)];
        if (!c.playing && c.frame >= cue.last && endInForce(c) == End::Stop)
            return;
        c.playing = true;
        c.black = false;
        break;
    }
    case Act::Pause:
        c.playing = false;
        break;
    case Act::Stop:
        c.playing = false;
        c.black = true;
        break;
    case Act::Click:
        if (p.action.cue < 0 || p.action.cue >= int(c.cues.size()))
            return;
        c.cue = p.action.cue;
        c.frame = c.cues[size_t(c.cue)].in;
        c.playing = false;
        c.black = false;
        newPass(c);
        break;
    case Act::Next:
        c.cue = following(c, c.cue);
        if (c.cue < 0)
            return;
        c.frame = c.cues[size_t(c.cue)].in;
        c.playing = true;
        c.black = false;
        newPass(c); // cued at its in point, then played: the frame after it is the first taken
        // A cue of one frame whose End is Stop is over as it airs: its play finds it at its end,
        // as a play on any cue over does.
        if (c.frame >= c.cues[size_t(c.cue)].last && endInForce(c) == End::Stop)
            c.playing = false;
        break;
    case Act::SetEnd:
    case Act::Link:
    case Act::SetIn:
    case Act::SetOut:
    case Act::Delete:
    case Act::Move:
        break;
    }
}

void Model::changeEnd(World& world, const Action& a)
{
    // A pass committed already goes by the End it committed (commits).
    ChannelState& c = world.channels[size_t(a.channel)];
    if (a.cue < 0 || a.cue >= int(c.cues.size()))
        return;
    c.cues[size_t(a.cue)].end = a.end;
}

void Model::step(World& world, int64_t period) const
{
    if (chains_) {
        stepChains(world, period);
        return;
    }
    for (size_t ch = 0; ch < world.channels.size(); ++ch) {
        ChannelState& c = world.channels[ch];
        const int cueBefore = c.cue;
        const bool fromStill = c.cue >= 0 && c.cues[size_t(c.cue)].still;
        bool applied = false, play = false;
        for (const Pending& p : world.pending) {
            if (p.due != period || p.action.channel != int(ch))
                continue;
            apply(c, p);
            applied = true;
            play = p.action.act == Act::Play;
        }
        if (applied ? play && c.playing : c.playing)
            advance(c);
        // A movie after a still opens as the still ends (its picture is of another shape).
        c.afterStill = fromStill && c.cue != cueBefore && c.cue >= 0 && !c.cues[size_t(c.cue)].still;
    }
    std::erase_if(world.pending, [&](const Pending& p) { return p.due <= period; });
    world.airs.assign(world.channels.size(), Airs{});
    for (size_t ch = 0; ch < world.channels.size(); ++ch) {
        const ChannelState& c = world.channels[ch];
        if (c.cue >= 0 && !c.black)
            world.airs[ch].code = c.cues[size_t(c.cue)].code(c.frame);
    }
}

std::vector<Airs> Model::reports(const World& world, int64_t period) const
{
    World ahead = world;
    for (int64_t k = period + 1; k <= period + kLead; ++k)
        step(ahead, k);
    std::vector<Airs> airs = world.airs;
    for (size_t ch = 0; ch < airs.size(); ++ch) {
        airs[ch].playing = ahead.channels[ch].playing;
        airs[ch].cue = ahead.channels[ch].cue;
        const ChannelState& now = world.channels[ch];
        const bool acting = std::any_of(world.pending.begin(), world.pending.end(),
                                        [&](const Pending& p) { return p.action.channel == int(ch); });
        airs[ch].sounding = now.playing && !now.black && now.cue >= 0 && !now.cues[size_t(now.cue)].still &&
                            !now.afterStill && !acting;
    }
    if (chains_)
        reportLinkedPlays(world, period, airs);
    return airs;
}

std::vector<Airs> Model::next()
{
    ++period_;
    std::vector<Action> arrived;
    while (nextAction_ < actions_.size() && actions_[nextAction_].period <= period_)
        arrived.push_back(actions_[nextAction_++]);
    World& world = world_;
    commitChosen(world, period_);
    for (const Action& a : arrived) {
        if (a.act == Act::SetEnd || editsCues(a.act))
            continue;
        Action made = a;
        // A Play on a cue that has ended (its Stop ran) whose End is Next Cue now moves on as
        // Next does: the cue after it was never prepared, so it loads.
        if (a.act == Act::Play && !chains_ && endedIntoNext(world.channels[size_t(a.channel)]))
            made.act = Act::Next;
        int64_t due = period_ + (made.act == Act::Play ? playLead(world, a.channel) : kLead);
        // A play follows a load still under way: it shows from the period after the cue's.
        if (a.act == Act::Play)
            for (const Pending& p : world.pending)
                if (p.action.channel == a.channel && (p.action.act == Act::Click || p.action.act == Act::Next))
                    due = std::max(due, p.due + 1);
        world.pending.push_back({due, made, -1});
    }
    step(world, period_);
    // Rows, ranges and Ends change at once; the frames of this period were chosen before.
    for (const Action& a : arrived) {
        if (editsCues(a.act)) {
            ChannelState& c = world.channels[size_t(a.channel)];
            applyEdit(c.cues, c.cue, a);
        }
        if (a.act == Act::SetEnd)
            changeEnd(world, a);
    }
    return reports(world, period_);
}

void Model::add(const Action& action)
{
    actions_.push_back(action);
    chains_ = chains_ || action.act == Act::Link;
}

Model::Peek Model::peek(int channel) const
{
    Peek p;
    const ChannelState& c = world_.channels[size_t(channel)];
    p.cue = c.cue;
    p.frame = c.frame;
    p.playing = c.playing;
    p.black = c.black;
    p.endPinned = c.cue >= 0 && committed(c) && endInForce(c) != c.cues[size_t(c.cue)].end;
    p.handsOver = c.cue >= 0 && committed(c) && endInForce(c) == End::Next;
    p.master = c.master;
    p.joining = c.joining >= 0;
    return p;
}

} // namespace airs
