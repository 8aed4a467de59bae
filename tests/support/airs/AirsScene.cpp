#include "AirsScene.h"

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
    return text + std::to_string(script.periods) + " periods\n";
}

std::string describe(const Airs& airs)
{
    return (airs.code < 0 ? std::string("black") : std::to_string(airs.code)) + (airs.playing ? " play" : " still") +
           " cue " + std::to_string(airs.cue);
}

} // namespace airs
