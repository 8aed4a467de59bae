#include "AirsModel.h"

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
        if (!c.cues.empty()) {
            c.cue = 0;
            c.frame = c.cues.front().in;
        }
        world.channels.push_back(c);
    }
    worlds_.push_back(std::move(world));
}

int Model::following(const ChannelState& c, int cue)
{
    const int count = int(c.cues.size());
    return count == 0 ? -1 : (cue + 1) % count;
}

void Model::runEnd(ChannelState& c, End end) const
{
    c.pinned.reset();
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
    const Cue& cue = c.cues[size_t(c.cue)];
    const End end = c.pinned.value_or(cue.end);
    if (c.frame >= cue.last) {
        runEnd(c, end);
        return;
    }
    ++c.frame;
    // A cue ending with Stop is over once its last frame airs.
    if (c.frame == cue.last && end == End::Stop) {
        c.pinned.reset();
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
        if (!c.playing && c.frame >= cue.last && c.pinned.value_or(cue.end) == End::Stop)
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
        c.pinned.reset();
        break;
    case Act::Next:
        c.cue = following(c, c.cue);
        if (c.cue < 0)
            return;
        c.frame = c.cues[size_t(c.cue)].in;
        c.playing = true;
        c.black = false;
        c.pinned.reset();
        break;
    case Act::SetEnd:
        break;
    }
}

void Model::changeEnd(World& world, const Action& a, std::vector<World>* forks) const
{
    ChannelState& c = world.channels[size_t(a.channel)];
    if (a.cue < 0 || a.cue >= int(c.cues.size()))
        return;
    Cue& cue = c.cues[size_t(a.cue)];
    const End before = c.pinned.value_or(cue.end);
    cue.end = a.end;
    // A cue cued or paused near its last frame has been read ahead as far as a playing one.
    if (a.cue != c.cue || c.pinned)
        return;
    const int64_t ahead = cue.last - c.frame;
    if (ahead > kLookAhead)
        return;
    if (ahead >= kSure && forks) {
        World counted = world; // the change made the boundary
        forks->push_back(std::move(counted));
    }
    c.pinned = before;
}

void Model::step(World& world, int64_t period) const
{
    for (size_t ch = 0; ch < world.channels.size(); ++ch) {
        ChannelState& c = world.channels[ch];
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
    }
    return airs;
}

std::vector<std::vector<Airs>> Model::next()
{
    ++period_;
    std::vector<Action> made;
    while (nextAction_ < actions_.size() && actions_[nextAction_].period <= period_)
        made.push_back(actions_[nextAction_++]);
    std::vector<World> all;
    for (World& world : worlds_) {
        for (const Action& a : made) {
            if (a.act == Act::SetEnd)
                continue;
            int64_t due = period_ + (a.act == Act::Play ? kPlayLead : kLead);
            // A play follows a load still under way: it shows from the period after the cue's.
            if (a.act == Act::Play)
                for (const Pending& p : world.pending)
                    if (p.action.channel == a.channel && (p.action.act == Act::Click || p.action.act == Act::Next))
                        due = std::max(due, p.due + 1);
            world.pending.push_back({due, a, -1});
        }
        step(world, period_);
        std::vector<World> forks{world};
        // Each change of End may leave two outcomes in every world so far.
        for (const Action& a : made) {
            if (a.act != Act::SetEnd)
                continue;
            std::vector<World> more;
            for (World& w : forks)
                changeEnd(w, a, &more);
            for (World& w : more)
                forks.push_back(std::move(w));
        }
        for (World& w : forks)
            all.push_back(std::move(w));
    }
    worlds_ = std::move(all);
    std::vector<std::vector<Airs>> answers;
    for (const World& world : worlds_) {
        std::vector<Airs> airs = reports(world, period_);
        if (std::find(answers.begin(), answers.end(), airs) == answers.end())
            answers.push_back(std::move(airs));
    }
    return answers;
}

bool Model::keep(const std::vector<Airs>& observed)
{
    std::erase_if(worlds_, [&](const World& world) { return reports(world, period_) != observed; });
    return !worlds_.empty();
}

void Model::add(const Action& action)
{
    actions_.push_back(action);
}

Model::Peek Model::peek(int channel) const
{
    Peek p;
    if (worlds_.empty())
        return p;
    const ChannelState& c = worlds_.front().channels[size_t(channel)];
    p.cue = c.cue;
    p.frame = c.frame;
    p.playing = c.playing;
    p.black = c.black;
    p.endPinned = c.pinned.has_value();
    return p;
}

} // namespace airs
