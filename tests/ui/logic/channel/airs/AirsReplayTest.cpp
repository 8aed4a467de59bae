// Replays a hand-written script: KLV_AIRS_REPLAY="cues;actions;periods", e.g.
// "52-61:0,176-183:1;12:play,32:stop;50" (Ends 0 Stop, 1 Loop, 2 Next; actions play, pause,
// stop, next, end<cue>=<End>, click<cue>), printing what aired against the model.
#include "AirsPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

using namespace airs;

namespace {
std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}
} // namespace

TEST(AirsReplay, WrittenScript)
{
    const char* text = std::getenv("KLV_AIRS_REPLAY");
    if (!text)
        GTEST_SKIP() << "KLV_AIRS_REPLAY not set";
    const auto parts = split(text, ';');
    ASSERT_EQ(parts.size(), 3u);
    Script script;
    Channel channel;
    for (const std::string& c : split(parts[0], ',')) {
        Cue cue;
        cue.in = std::stoll(c);
        cue.last = std::stoll(c.substr(c.find('-') + 1));
        cue.end = End(std::stoi(c.substr(c.find(':') + 1)));
        channel.cues.push_back(cue);
    }
    script.scene.channels.push_back(channel);
    for (const std::string& a : split(parts[1], ',')) {
        Action action;
        action.period = std::stoll(a);
        const std::string what = a.substr(a.find(':') + 1);
        if (what == "play") action.act = Act::Play;
        else if (what == "pause") action.act = Act::Pause;
        else if (what == "stop") action.act = Act::Stop;
        else if (what == "next") action.act = Act::Next;
        else if (what.rfind("click", 0) == 0) {
            action.act = Act::Click;
            action.cue = std::stoi(what.substr(5));
        } else if (what.rfind("end", 0) == 0) {
            action.act = Act::SetEnd;
            action.cue = std::stoi(what.substr(3));
            action.end = End(std::stoi(what.substr(what.find('=') + 1)));
        }
        script.actions.push_back(action);
    }
    script.periods = std::stoll(parts[2]);
    AirsPlayer player(1);
    player.playOnAfterDifference();
    const Played played = player.play(script);
    std::cout << describe(script) << played.story;
    EXPECT_LT(played.failedAt, 0);
}
