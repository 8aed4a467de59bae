// The model's linked channels: the follow rule of docs/ARCHITECTURE.md ("Transport and
// presentation") and the channel's chain transport ("Channel core, output and transport"), as a
// period's step:
// - a master's Play, Pause and Stop reach every channel below it; a linked Play shows three
//   periods on, in the same period on every member;
// - a playing member whose chain has a playing head above it airs the head's frame less the
//   offsets of the links between; one with none plays by itself, to its own last frame and End;
// - a row clicked cues that row on the channel and every channel below, each below in step with
//   the clicked channel's in point less the offsets between (so does a scene's start); a member
//   whose own master plays goes on at the followed frame instead (the row it airs already stays);
// - a channel linked to a playing master plays with it: at once, or, below a loop, from that
//   loop's next seam, holding the loop's in point less the offsets until then;
// - a member that does not play holds its frame (or black, stopped), linked or not.

#include "AirsModel.h"

#include <algorithm>

namespace airs {

std::vector<int> Model::below(const World& world, int channel)
{
    std::vector<int> found{channel};
    for (size_t next = 0; next < found.size(); ++next)
        for (size_t c = 0; c < world.channels.size(); ++c)
            if (world.channels[c].master == found[next] && std::find(found.begin(), found.end(), int(c)) == found.end())
                found.push_back(int(c));
    found.erase(found.begin());
    return found;
}

int64_t Model::offsetUpTo(const World& world, int member, int master)
{
    int64_t sum = 0;
    for (int c = member; c >= 0 && c != master; c = world.channels[size_t(c)].master)
        sum += world.channels[size_t(c)].offset;
    return sum;
}

// A linked Play anchors in the first period not yet handed to the cards: the card's lead of
// three frames on.
constexpr int64_t kLinkedPlayLead = 3;

int64_t Model::playLead(const World& world, int channel) const
{
    // Master and slaves start in the same period, the first not handed to a card yet; a channel
    // alone has the periods handed to its card chosen again.
    const bool linked = world.channels[size_t(channel)].master >= 0 || !below(world, channel).empty();
    return linked ? kLinkedPlayLead : kPlayLead;
}

void Model::reportLinkedPlays(const World& world, int64_t period, std::vector<Airs>& airs) const
{
    // A linked Play is reported as soon as it is made, three periods before it shows.
    for (const Pending& p : world.pending) {
        if (p.action.act != Act::Play || p.due <= period + kLead)
            continue;
        World ahead = world;
        for (int64_t k = period + 1; k <= p.due; ++k)
            step(ahead, k);
        airs[size_t(p.action.channel)].playing = ahead.channels[size_t(p.action.channel)].playing;
        for (int x : below(ahead, p.action.channel))
            airs[size_t(x)].playing = ahead.channels[size_t(x)].playing;
    }
}

void Model::link(World& world, int channel, int master) const
{
    ChannelState& c = world.channels[size_t(channel)];
    c.master = master;
    c.joining = -1;
    if (master < 0 || c.cue < 0 || !world.channels[size_t(master)].playing)
        return;
    c.playing = true;
    c.black = false;
    newPass(c);
    // The highest master above whose End is Loop is the loop it joins.
    int loop = -1;
    for (int m = master; m >= 0; m = world.channels[size_t(m)].master) {
        const ChannelState& up = world.channels[size_t(m)];
        if (up.cue >= 0 && endInForce(up) == End::Loop)
            loop = m;
    }
    if (loop < 0)
        return;
    c.joining = loop;
    const ChannelState& l = world.channels[size_t(loop)];
    c.frame = l.cues[size_t(l.cue)].in - offsetUpTo(world, channel, loop);
}

void Model::cueChains(World& world) const
{
    for (size_t ch = 0; ch < world.channels.size(); ++ch) {
        int head = int(ch);
        while (world.channels[size_t(head)].master >= 0)
            head = world.channels[size_t(head)].master;
        const ChannelState& h = world.channels[size_t(head)];
        if (head != int(ch) && world.channels[ch].cue >= 0 && h.cue >= 0)
            world.channels[ch].frame = h.frame - offsetUpTo(world, int(ch), head);
    }
}

void Model::clickRow(World& world, int channel, int row, int64_t at) const
{
    ChannelState& c = world.channels[size_t(channel)];
    const std::vector<int> slaves = below(world, channel);
    const bool masterPlays = c.master >= 0 && world.channels[size_t(c.master)].playing;
    // A master cueing a row pauses what it drives, unless its own master plays.
    if (!slaves.empty() && c.playing && !masterPlays)
        for (int x : [&] { auto all = slaves; all.push_back(channel); return all; }())
            world.channels[size_t(x)].playing = false;
    if (row >= 0 && row < int(c.cues.size())) {
        if (masterPlays) {
            // Re-cued while its master plays: it goes on at the followed frame.
            if (!(c.playing && c.cue == row)) {
                c.cue = row;
                c.playing = true;
                c.black = false;
                newPass(c);
            }
        } else {
            // Cued with its master, a member stands in step with it.
            c.cue = row;
            c.frame = at >= 0 ? at : c.cues[size_t(row)].in;
            c.playing = false;
            c.black = false;
            newPass(c);
        }
    }
    for (size_t s = 0; s < world.channels.size(); ++s)
        if (world.channels[s].master == channel)
            clickRow(world, int(s), row, c.playing ? -1 : c.frame - world.channels[s].offset);
}

void Model::applyToChain(World& world, const Pending& p, std::vector<char>& held) const
{
    const int channel = p.action.channel;
    std::vector<int> chain{channel};
    for (int x : below(world, channel))
        chain.push_back(x);
    switch (p.action.act) {
    case Act::Play:
    case Act::Pause:
    case Act::Stop:
        for (int x : chain)
            apply(world.channels[size_t(x)], p);
        break;
    case Act::Click:
        clickRow(world, channel, p.action.cue);
        break;
    case Act::Link:
        link(world, channel, p.action.target);
        break;
    case Act::Next:
        apply(world.channels[size_t(channel)], p);
        held[size_t(channel)] = 1; // its in point airs first
        break;
    case Act::SetEnd:
    case Act::SetIn:
    case Act::SetOut:
    case Act::Delete:
    case Act::Move:
        // A row's End and the list's edits are each channel's own, applied beside the chain rule.
        break;
    }
}

void Model::stepChains(World& world, int64_t period) const
{
    std::vector<ChannelState>& all = world.channels;
    const size_t n = all.size();
    std::vector<char> held(n, 0);
    for (const Pending& p : world.pending)
        if (p.due == period)
            applyToChain(world, p, held);
    std::erase_if(world.pending, [&](const Pending& p) { return p.due <= period; });

    std::vector<char> moves(n, 0), wrapped(n, 0);
    for (size_t ch = 0; ch < n; ++ch)
        moves[ch] = all[ch].playing && !held[ch] && all[ch].cue >= 0;
    // The playing head a member follows: the highest channel above it that moves this period.
    auto headOf = [&](size_t ch) {
        int head = -1;
        for (int m = all[ch].master; m >= 0; m = all[size_t(m)].master)
            if (moves[size_t(m)])
                head = m;
        return head;
    };
    for (size_t ch = 0; ch < n; ++ch) {
        if (!moves[ch] || headOf(ch) >= 0)
            continue;
        const int64_t before = all[ch].frame;
        advance(all[ch]);
        wrapped[ch] = all[ch].frame < before;
    }
    for (size_t ch = 0; ch < n; ++ch) {
        const int head = moves[ch] ? headOf(ch) : -1;
        if (head < 0)
            continue;
        ChannelState& c = all[ch];
        if (c.joining >= 0 && !wrapped[size_t(c.joining)])
            continue; // holds the loop's in point until the loop goes round
        c.joining = -1;
        const ChannelState& h = all[size_t(head)];
        c.frame = h.frame - offsetUpTo(world, int(ch), head);
        commitWhenDue(c);
        // The head ended here: a member on its own last frame ends with it, by its own End.
        const Cue& own = c.cues[size_t(c.cue)];
        if (!h.playing && c.frame >= own.last && endInForce(c) == End::Stop) {
            newPass(c);
            c.playing = false;
        }
    }

    world.airs.assign(n, Airs{});
    for (size_t ch = 0; ch < n; ++ch) {
        const ChannelState& c = all[ch];
        if (c.cue >= 0 && !c.black)
            world.airs[ch].code = c.cues[size_t(c.cue)].code(c.frame);
    }
}

} // namespace airs
