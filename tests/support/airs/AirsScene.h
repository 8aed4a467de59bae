#pragma once
// What the model of what airs is given: a scene (channels, their cues, links) and a script of
// operator actions at card periods; and what it answers for a channel in a period. Frames are
// counted in card periods: every clip here runs at its card's rate, one frame a period.

#include <cstdint>
#include <string>
#include <vector>

namespace airs {

// A cue's End, as the playlist stores it.
enum class End { Stop = 0, Loop = 1, Next = 2 };

struct Cue {
    int64_t in = 0;   // first frame of the range
    int64_t last = 0; // last frame of the range (the out point less one frame)
    End end = End::Stop;
    bool still = false; // a single picture: every frame of its range airs its barcode, 0
    // The barcode frame `f` of the cue's range airs.
    int64_t code(int64_t f) const { return still ? 0 : f; }
};

struct Channel {
    std::vector<Cue> cues;
};

struct Scene {
    std::vector<Channel> channels;
};

enum class Act {
    Play,   // the window's Play (the channel's master transport)
    Pause,  // the window's Pause
    Stop,   // the window's Stop
    Next,   // the window's Next: the cue after the loaded one, played
    SetEnd, // a cue's End changed in its row
    Click,  // a row clicked: its cue loaded, cued at its in point
};

struct Action {
    int64_t period = 0; // made before this period goes on air
    int channel = 0;
    Act act = Act::Play;
    int cue = 0;        // SetEnd, Click
    End end = End::Stop; // SetEnd
};

struct Script {
    Scene scene;
    std::vector<Action> actions; // in order of period
    int64_t periods = 0;         // periods compared, from 0
};

// What a channel airs and reports in one period.
struct Airs {
    int64_t code = -1;   // the barcode on air, -1 black
    bool playing = false; // what the channel reports: play (true) or still
    int cue = -1;         // the cue the channel shows as loaded (its row), -1 none; told, not compared
    // What is held to the rule: the frame and play or still. The row the channel shows follows
    // the engine's report of a boundary, which may come a period later than the card's choice.
    bool operator==(const Airs& other) const { return code == other.code && playing == other.playing; }
};

// Scripts and expectations as text, for failure messages and for replaying a seed by hand.
std::string describe(End end);
std::string describe(const Scene& scene);
std::string describe(const Action& action);
std::string describe(const Script& script);
std::string describe(const Airs& airs);

// A one-channel script as one line, and back: "in-last:End,...;period:action,...;periods" with
// Ends 0 Stop, 1 Loop, 2 Next Cue and actions play, pause, stop, next, click<cue>,
// end<cue>=<End>; e.g. "52-61:0,176-183:1;12:play,32:stop;50".
std::string replayText(const Script& script);
Script parseReplay(const std::string& text);

} // namespace airs
