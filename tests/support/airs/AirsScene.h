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
    int master = -1;    // the channel it is linked to ("Follow channel"), -1 none
    int64_t offset = 0; // every row's offset in frames: linked, it airs its master's frame less this
};

// The clip every cue cuts from and the card it airs on.
enum class Format {
    Mjpeg25 = 0, // 25p MJPEG on a 25p card; stills too
    H264At5994 = 1, // 59.94 long-GOP H.264 on a 59.94 card
};

struct Scene {
    std::vector<Channel> channels;
    Format format = Format::Mjpeg25;
};

enum class Act {
    Play,   // the window's Play (the channel's master transport)
    Pause,  // the window's Pause
    Stop,   // the window's Stop
    Next,   // the window's Next: the cue after the loaded one, played
    SetEnd, // a cue's End changed in its row
    Click,  // a row clicked: its cue loaded, cued at its in point
    Link,   // the channel's "Follow channel" set: linked to `target`, or to none
    SetIn,  // a cue's in point typed in the inspector
    SetOut, // a cue's out point typed in the inspector (the new last frame)
    Delete, // a row deleted from its context menu
    Move,   // a row dragged to another place in its table
};

struct Action {
    int64_t period = 0; // made before this period goes on air
    int channel = 0;
    Act act = Act::Play;
    int cue = 0;        // SetEnd, Click
    End end = End::Stop; // SetEnd
    int target = -1;     // Link: the master channel, -1 none (unlinked)
    int64_t frame = 0;   // SetIn: the new in point; SetOut: the new last frame
    int to = 0;          // Move: the row the cue lands on, counted once it has left its own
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
    bool sounding = false; // a movie plays on air: its card sound runs, never dry for a period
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

// A script as one line, and back: "in-last:End,...;period:action,...;periods" with
// Ends 0 Stop, 1 Loop, 2 Next Cue and actions play, pause, stop, next, click<cue>,
// end<cue>=<End>, in<cue>=<frame>, out<cue>=<last>, del<cue>, move<cue>=<row>; a still cue
// starts with "s", and a fourth part names a format other than 25p MJPEG (1: 59.94 H.264); e.g.
// "52-61:0,s176-183:1;12:play,32:stop;50". More channels: their cue lists follow the first's
// after '|', each but the first led by "L<master>o<offset>/" (channels counted from 1, master 0
// none); an action on channel n > 1 is led by "c<n>.", and link<master> (0 none) sets a
// channel's link: "60-99:1|L1o3/70-99:0;5:play,20:c2.link0;40".
std::string replayText(const Script& script);
Script parseReplay(const std::string& text);

} // namespace airs
