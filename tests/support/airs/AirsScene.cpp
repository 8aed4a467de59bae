/*
 * Turns scenes, actions, scripts and aired results into readable text for failure messages, and
 * writes a script as one replay line that parseReplay reads back. replayText and parseReplay
 * mirror each other: ';' separates the parts (cue lists, actions, periods, then an optional
 * format), '|' separates channels, and ',' separates cues and actions. parseReplay reads each
 * number with stoi or stoll at a fixed place, so it expects the shape replayText writes. Later
 * parts that are missing leave the Script defaults.
 */
#include "AirsScene.h"

#include <sstream>

namespace airs {

// The trailing "?" is returned for a value outside the three enumerators, such as an End cast from
// a number that parseReplay read.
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
    // Only the H.264 format gets a heading line; the default MJPEG scene starts straight with its
    // channels.
    std::string text = scene.format == Format::H264At5994 ? "59.94 H.264\n" : "";
    for (size_t c = 0; c < scene.channels.size(); ++c) {
        text += "channel " + std::to_string(c + 1) + ":";
        const Channel& channel = scene.channels[c];
        // The note is printed whenever the channel has a master or a nonzero offset, so master -1
        // with offset 3 prints "follows ch0", because master + 1 is shown.
        if (channel.master >= 0 || channel.offset != 0)
            text += " (follows ch" + std::to_string(channel.master + 1) + ", offset " + std::to_string(channel.offset) + ")";
        for (const Cue& cue : scene.channels[c].cues)
            text += " [" + std::string(cue.still ? "still " : "") + std::to_string(cue.in) + "-" +
                    std::to_string(cue.last) + " " + describe(cue.end) + "]";
        text += "\n";
    }
    return text;
}

std::string describe(const Action& a)
{
    // Channels are shown counted from 1: period 12 on channel index 1 starts "@12 ch2 ".
    std::string text = "@" + std::to_string(a.period) + " ch" + std::to_string(a.channel + 1) + " ";
    switch (a.act) {
    case Act::Play: return text + "Play";
    case Act::Pause: return text + "Pause";
    case Act::Stop: return text + "Stop";
    case Act::Next: return text + "Next";
    case Act::SetEnd: return text + "End cue " + std::to_string(a.cue) + " " + describe(a.end);
    case Act::Click: return text + "Click cue " + std::to_string(a.cue);
    // A target of -1 reads as Unlink; any other target is printed counted from 1.
    case Act::Link: return text + (a.target < 0 ? "Unlink" : "Link to ch" + std::to_string(a.target + 1));
    case Act::SetIn: return text + "In of cue " + std::to_string(a.cue) + " to " + std::to_string(a.frame);
    case Act::SetOut: return text + "Last of cue " + std::to_string(a.cue) + " to " + std::to_string(a.frame);
    case Act::Delete: return text + "Delete cue " + std::to_string(a.cue);
    case Act::Move: return text + "Move cue " + std::to_string(a.cue) + " to row " + std::to_string(a.to);
    }
    return text;
}

std::string describe(const Script& script)
{
    std::string text = describe(script.scene);
    for (const Action& a : script.actions)
        text += describe(a) + "\n";
    // The tail gives the period count and the replayText line quoted as a KLV_AIRS_REPLAY setting.
    return text + std::to_string(script.periods) + " periods; replay: KLV_AIRS_REPLAY=\"" + replayText(script) + "\"\n";
}

std::string describe(const Airs& airs)
{
    // A code of -1 prints "black"; code 97, playing, cue 1 prints "97 play cue 1".
    return (airs.code < 0 ? std::string("black") : std::to_string(airs.code)) + (airs.playing ? " play" : " still") +
           " cue " + std::to_string(airs.cue);
}

namespace {

// getline drops a trailing empty field, so "a;" gives one part while "a;;b" gives three when
// keepEmpty is set; empty text gives no parts.
std::vector<std::string> split(const std::string& text, char by, bool keepEmpty = false)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        if (keepEmpty || !part.empty())
            parts.push_back(part);
    return parts;
}

// "<cue>=<number>" after an action's name.
void cueAndNumber(const std::string& what, size_t name, int* cue, int64_t* number)
{
    *cue = std::stoi(what.substr(name));
    *number = std::stoll(what.substr(what.find('=') + 1));
}

} // namespace

// The first channel is written without an "L...o.../" prefix, so its master and offset are not
// kept; every later channel carries one.
std::string replayText(const Script& script)
{
    std::string text;
    for (size_t c = 0; c < script.scene.channels.size(); ++c) {
        const Channel& channel = script.scene.channels[c];
        if (c > 0)
            text += "|L" + std::to_string(channel.master + 1) + "o" + std::to_string(channel.offset) + "/";
        bool firstCue = true;
        for (const Cue& cue : channel.cues) {
            text += (firstCue ? "" : ",") + std::string(cue.still ? "s" : "") + std::to_string(cue.in) + "-" +
                    std::to_string(cue.last) + ":" + std::to_string(int(cue.end));
            firstCue = false;
        }
    }
    text += ";";
    bool first = true;
    for (const Action& a : script.actions) {
        // Actions on channel index 0 carry no prefix, and index 1 gets "c2.".
        text += (first ? "" : ",") + std::to_string(a.period) + ":";
        if (a.channel > 0)
            text += "c" + std::to_string(a.channel + 1) + ".";
        first = false;
        switch (a.act) {
        case Act::Play: text += "play"; break;
        case Act::Pause: text += "pause"; break;
        case Act::Stop: text += "stop"; break;
        case Act::Next: text += "next"; break;
        case Act::Click: text += "click" + std::to_string(a.cue); break;
        case Act::SetEnd: text += "end" + std::to_string(a.cue) + "=" + std::to_string(int(a.end)); break;
        // Target -1 is written as "link0", which parseReplay reads back as -1.
        case Act::Link: text += "link" + std::to_string(a.target + 1); break;
        case Act::SetIn: text += "in" + std::to_string(a.cue) + "=" + std::to_string(a.frame); break;
        case Act::SetOut: text += "out" + std::to_string(a.cue) + "=" + std::to_string(a.frame); break;
        case Act::Delete: text += "del" + std::to_string(a.cue); break;
        case Act::Move: text += "move" + std::to_string(a.cue) + "=" + std::to_string(a.to); break;
        }
    }
    text += ";" + std::to_string(script.periods);
    // The periods are always written, but the format only when it differs from Mjpeg25, e.g. ";1"
    // for H264At5994.
    if (script.scene.format != Format::Mjpeg25)
        text += ";" + std::to_string(int(script.scene.format));
    return text;
}

Script parseReplay(const std::string& text)
{
    Script script;
    // A script without actions has an empty second part.
    const auto parts = split(text, ';', true);
    // Only empty text gives no parts; the default Script is returned.
    if (parts.empty())
        return script;
    for (std::string list : split(parts[0], '|')) {
        Channel channel;
        if (list.rfind('L', 0) == 0) {
            // "L1o3/52-61:0" gives master 0, offset 3, and the cue list "52-61:0"; "L0" gives
            // master -1.
            channel.master = std::stoi(list.substr(1)) - 1;
            channel.offset = std::stoll(list.substr(list.find('o') + 1));
            list = list.substr(list.find('/') + 1);
        }
        for (const std::string& c : split(list, ',')) {
            Cue cue;
            // Parts are never empty here, because this split drops empty fields, so front() has a
            // character to read.
            cue.still = c.front() == 's';
            // stoll stops at the first non-digit: "s52-61:0" gives in 52, last 61 (read after '-'
            // up to ':'), and End 0.
            cue.in = std::stoll(c.substr(cue.still ? 1 : 0));
            cue.last = std::stoll(c.substr(c.find('-') + 1));
            cue.end = End(std::stoi(c.substr(c.find(':') + 1)));
            channel.cues.push_back(cue);
        }
        script.scene.channels.push_back(channel);
    }
    // Actions are read only when there is a third part. The ';' split keeps empty fields, so
    // "12-23:2;;40" still finds the periods at index 2.
    for (const std::string& a : split(parts.size() > 2 ? parts[1] : std::string(), ',')) {
        Action action;
        // stoll reads the leading period and stops at ':'.
        action.period = std::stoll(a);
        std::string what = a.substr(a.find(':') + 1);
        // A leading 'c' marks a channel prefix unless the name is click: "c2.link0" gives channel
        // 1 and name "link0".
        if (what.rfind('c', 0) == 0 && what.rfind("click", 0) != 0) {
            action.channel = std::stoi(what.substr(1)) - 1;
            what = what.substr(what.find('.') + 1);
        }
        // A name matching no branch still yields an action, one that keeps the default Play.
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
        } else if (what.rfind("link", 0) == 0) {
            action.act = Act::Link;
            action.target = std::stoi(what.substr(4)) - 1;
        } else if (what.rfind("in", 0) == 0) {
            action.act = Act::SetIn;
            cueAndNumber(what, 2, &action.cue, &action.frame);
        } else if (what.rfind("out", 0) == 0) {
            action.act = Act::SetOut;
            cueAndNumber(what, 3, &action.cue, &action.frame);
        } else if (what.rfind("del", 0) == 0) {
            action.act = Act::Delete;
            action.cue = std::stoi(what.substr(3));
        } else if (what.rfind("move", 0) == 0) {
            // The Move row goes through cueAndNumber's 64-bit out value and is then narrowed to
            // int.
            int64_t to = 0;
            action.act = Act::Move;
            cueAndNumber(what, 4, &action.cue, &to);
            action.to = int(to);
        }
        script.actions.push_back(action);
    }
    // Periods default to 0 when the third part is missing or empty.
    script.periods = parts.size() > 2 && !parts[2].empty() ? std::stoll(parts[2]) : 0;
    if (parts.size() > 3 && !parts[3].empty())
        script.scene.format = Format(std::stoi(parts[3]));
    return script;
}

} // namespace airs
