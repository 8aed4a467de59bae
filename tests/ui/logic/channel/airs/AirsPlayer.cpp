#include "AirsPlayer.h"

#include "AirsEditor.h"
#include "AirsLinks.h"
#include "AirsRig.h"

#include "app/moviecontroller/KLVMovieController.h"
#include "tests/engine/decoder/ThreadGate.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/airs/AirsModel.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelImport.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"
#include "ui/logic/channel/KLVChannelTransport.h"

#include <algorithm>
#include <memory>

namespace airs {
namespace {

constexpr CardFormat kCard{1, 25, 160, 120};
constexpr const char* kClip = "mjpeg_10s";
// Long-GOP 720p at 59.94 on a card of that rate; stills are a 25p scene's.
constexpr CardFormat kCard5994{1001, 60000, 160, 120};
constexpr const char* kClip5994 = "h264_720p5994";
// A picture of the 25p clip's size, played at its demuxer's 25 frames a second.
constexpr const char* kStill = "still_png";
// Periods the first cues take to be cued before the script starts.
constexpr int kCuePeriods = 3;
// Where a play's card sound starts is not held to the model: the rig waits for each engine's
// frames before a period, not for its sound, and a play's first sound came a period later at
// 59.94 than at 25p, up to three periods later after a click's load, and under a load average
// of 100 four periods and more later while the pictures aired in their periods (and once a
// period of a pass aired silent there).

CardFormat cardOf(Format format)
{
    return format == Format::H264At5994 ? kCard5994 : kCard;
}

std::shared_ptr<KLVPlaylistNode> node(const Cue& cue, Format format)
{
    const double step = AirsRig::periodSeconds(cardOf(format));
    auto n = KLVPlaylistNode::create();
    n->setPlnSourcePath(testsupport::mediaPath(cue.still ? kStill : format == Format::H264At5994 ? kClip5994 : kClip));
    n->setFps(1.0 / step);
    n->setInPoint(double(cue.in) * step);
    n->setOutPoint(double(cue.last + 1) * step);
    n->setPlaybackBehavior(long(cue.end));
    return n;
}

void make(AirsRig& rig, AirsEditor& editor, const Action& a)
{
    KLVChannelController& channel = rig.channel(a.channel);
    switch (a.act) {
    case Act::Play: channel.playMaster(nullptr); break;
    case Act::Pause: channel.pauseMaster(nullptr); break;
    case Act::Stop: channel.stopMaster(nullptr); break;
    case Act::Next: channel.transport().triggerNextNode(); break;
    case Act::SetEnd: channel.table().setPlaybackBehavior(a.cue, long(a.end)); break;
    case Act::Click: channel.import().selectPlaylistItemAtIndex(a.cue); break;
    case Act::Link: makeLink(rig, a); break;
    case Act::SetIn: editor.typeRange(channel, a.cue, false, a.frame); break;
    case Act::SetOut: editor.typeRange(channel, a.cue, true, a.frame); break;
    case Act::Delete: editor.deleteRow(channel, a.cue); break;
    case Act::Move: editor.moveRow(channel, a.cue, a.to); break;
    }
}

Airs observe(AirsRig& rig, int c, int64_t period)
{
    KLVChannelController& channel = rig.channel(c);
    Airs airs;
    airs.code = std::max<int64_t>(rig.onAir(c, period), -1);
    airs.playing = channel.isPlaying();
    const auto items = channel.channel()->playlistItems();
    const auto at = std::find(items.begin(), items.end(), channel.currentPlaylistNode());
    airs.cue = at == items.end() ? -1 : int(at - items.begin());
    return airs;
}

std::string line(int64_t k, const std::vector<Airs>& airs)
{
    std::string text = std::to_string(k) + ":";
    for (const Airs& a : airs)
        text += " [" + describe(a) + "]";
    return text;
}

} // namespace

AirsPlayer::AirsPlayer(int channels, Format format)
    : rig_(std::make_unique<AirsRig>(channels, cardOf(format)))
    , format_(format)
{
    for (int c = 0; c < channels; ++c)
        rig_->addChannel({});
    ready_ = rig_->setUp();
    editor_ = std::make_unique<AirsEditor>(rig_->app());
}

AirsPlayer::~AirsPlayer() = default;

Played AirsPlayer::play(const Script& script)
{
    Played played;
    AirsRig& rig = *rig_;
    const int channels = int(script.scene.channels.size());
    if (!ready_ || channels > rig.channelCount() || script.scene.format != format_) {
        played.failedAt = 0;
        played.story = "the cards did not come up";
        return played;
    }
    // Every channel starts with its first cue cued; one without cues in the scene is left black.
    unlinkAll(rig);
    std::vector<bool> cued;
    for (int c = 0; c < rig.channelCount(); ++c) {
        std::vector<std::shared_ptr<KLVPlaylistNode>> nodes;
        if (c < channels)
            for (const Cue& cue : script.scene.channels[size_t(c)].cues) {
                nodes.push_back(node(cue, format_));
                nodes.back()->setOffset(double(script.scene.channels[size_t(c)].offset) *
                                        AirsRig::periodSeconds(cardOf(format_)));
            }
        rig.replaceCues(c, nodes);
        cued.push_back(!nodes.empty());
    }
    // Linked, then cued from each head's first row as an operator cues a chain: every member
    // stands in step with its head.
    linkScene(rig, script.scene);
    for (int c = 0; c < rig.channelCount(); ++c)
        if (cued[size_t(c)] && (c >= channels || script.scene.channels[size_t(c)].master < 0))
            rig.channel(c).import().selectPlaylistItemAtIndex(0);
    rig.settle();
    for (int i = 0; i < kCuePeriods * (channels > 1 ? 4 : 1); ++i)
        rig.runPeriod();
    rig.waitForCues();

    Model model(script.scene, script.actions);
    const int64_t first = rig.nextPeriod();
    size_t next = 0;
    bool comparing = true;
    // Whether each channel's play has been heard since the model last said it must sound.
    std::vector<bool> soundHeard(size_t(channels), false);
    for (int64_t k = 0; k < script.periods; ++k) {
        for (; next < script.actions.size() && script.actions[next].period == k; ++next) {
            const Action& a = script.actions[next];
            // A linked Play starts every channel below it: all are waited for.
            if (a.act == Act::Play)
                for (int c : chainFrom(rig, a.channel))
                    rig.waitUntilFilled(c);
            const auto lane = a.act == Act::Play && laneBusyAtPlay_ ? rig.holdLane(a.channel) : nullptr;
            make(rig, *editor_, a);
            if (lane)
                lane->release();
            played.story += describe(a) + "\n";
        }
        if (!rig.runPeriod()) {
            played.failedAt = k;
            played.story += "the cards' reference thread did not come back, or the engines never came to rest\n";
            return played;
        }
        std::vector<Airs> seen;
        for (int c = 0; c < channels; ++c)
            seen.push_back(observe(rig, c, first + k));
        played.story += line(k, seen);
        std::vector<bool> quiet;
        for (int c = 0; c < channels; ++c) {
            const uint32_t dry = rig.drySamples(c, first + k);
            quiet.push_back(dry > 0 || rig.silent(c, first + k));
            if (dry)
                played.story += " dry" + std::to_string(c + 1) + "=" + std::to_string(dry);
            else if (quiet.back())
                played.story += " silent" + std::to_string(c + 1);
        }
        played.story += "\n";
        if (!comparing)
            continue;
        const std::vector<Airs> expected = model.next();
        // Where a play's sound starts is not held (see soundHeard); once it is heard, every period
        // of the play is, through loops and seamless hand-overs.
        bool quietWhilePlaying = false;
        for (int c = 0; c < channels; ++c) {
            const bool sounding = expected[size_t(c)].sounding;
            quietWhilePlaying = quietWhilePlaying || (sound_ && sounding && soundHeard[size_t(c)] && quiet[size_t(c)]);
            soundHeard[size_t(c)] = sounding && (soundHeard[size_t(c)] || !quiet[size_t(c)]);
        }
        if (seen != expected || quietWhilePlaying) {
            played.failedAt = k;
            if (quietWhilePlaying)
                played.story += "  the card sound ran dry or silent while a movie played\n";
            played.story += "  model says" + line(k, expected).substr(std::to_string(k).size()) + "\n";
            if (!goOn_)
                return played;
            played.story += "  (compared no more)\n";
            comparing = false;
        }
    }
    return played;
}

} // namespace airs
