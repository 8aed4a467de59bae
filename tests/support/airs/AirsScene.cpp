#include "AirsScene.h"

#include <sstream>

namespace airs {

std::string describe(End end)
{
    switch (end) {
    case End::Stop: return "Stop";
    case End::Loop: return "Loop";
    case End::Next: return "Next";
    }
    return "?";
}

std::string describe(const Scene& scene)
{
    std::string text;
    for (size_t c = 0; c < scene.channels.size(); ++c) {
        text += "channel " + std::to_string(c + 1) + ":";
        for (const Cue& cue : scene.channels[c].cues)
            text += " [" + std::string(cue.still ? "still " : "") + std::to_string(cue.in) + "-" +
                    std::to_string(cue.last) + " " + describe(cue.end) + "]";
        text += "\n";
    }
    return text;
}

std::string describe(const Action& a)
{
    std::string text = "@" + std::to_string(a.period) + " ch" + std::to_string(a.channel + 1) + " ";
    switch (a.act) {
    case Act::Play: return text + "Play";
    case Act::Pause: return text + "Pause";
    case Act::Stop: return text + "Stop";
    case Act::Next: return text + "Next";
    case Act::SetEnd: return text + "End cue " + std::to_string(a.cue) + " " + describe(a.end);
    case Act::Click: return text + "Click cue " + std::to_string(a.cue);
    }
    return text;
}

std::string describe(const Script& script)
{
    std::string text = describe(script.scene);
    for (const Action& a : script.actions)
        text += describe(a) + "\n";
    return text + std::to_string(script.periods) + " periods; replay: KLV_AIRS_REPLAY=\"" + replayText(script) + "\"\n";
}

std::string describe(const Airs& airs)
{
    return (airs.code < 0 ? std::string("black") : std::to_string(airs.code)) + (airs.playing ? " play" : " still") +
           " cue " + std::to_string(airs.cue);
}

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

std::string replayText(const Script& script)
{
    std::string text;
    if (!script.scene.channels.empty())
        for (const Cue& cue : script.scene.channels.front().cues)
            text += (text.empty() ? "" : ",") + std::to_string(cue.in) + "-" + std::to_string(cue.last) + ":" +
                    std::to_string(int(cue.end));
    text += ";";
    bool first = true;
    for (const Action& a : script.actions) {
        text += (first ? "" : ",") + std::to_string(a.period) + ":";
        first = false;
        switch (a.act) {
        case Act::Play: text += "play"; break;
        case Act::Pause: text += "pause"; break;
        case Act::Stop: text += "stop"; break;
        case Act::Next: text += "next"; break;
        case Act::Click: text += "click" + std::to_string(a.cue); break;
        case Act::SetEnd: text += "end" + std::to_string(a.cue) + "=" + std::to_string(int(a.end)); break;
        }
    }
    return text + ";" + std::to_string(script.periods);
}

Script parseReplay(const std::string& text)
{
    Script script;
    const auto parts = split(text, ';');
    if (parts.empty())
        return script;
    Channel channel;
    for (const std::string& c : split(parts[0], ',')) {
        Cue cue;
        cue.in = std::stoll(c);
        cue.last = std::stoll(c.substr(c.find('-') + 1));
        cue.end = End(std::stoi(c.substr(c.find(':') + 1)));
        channel.cues.push_back(cue);
    }
    script.scene.channels.push_back(channel);
    for (const std::string& a : split(parts.size() > 2 ? parts[1] : std::string(), ',')) {
        Action action;
        action.period = std::stoll(a);
        const std::string what = a.substr(a.find(':') + 1);
        if (what == "play")
            action.act = Act::Play;
        else if (what == "pause")
            action.act = Act::Pause;
        else if (what == "stop")
            action.act = Act::Stop;
        else if (what == "next")
            action.act = Act::Next;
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
    script.periods = parts.size() > 2 ? std::stoll(parts[2]) : 0;
    return script;
}

} // namespace airs
