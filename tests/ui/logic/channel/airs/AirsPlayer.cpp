#include "AirsPlayer.h"

#include "AirsRig.h"

#include "app/moviecontroller/KLVMovieController.h"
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
// Periods the first cues take to be cued before the script starts.
constexpr int kCuePeriods = 3;

std::shared_ptr<KLVPlaylistNode> node(const Cue& cue)
{
    const double step = AirsRig::periodSeconds(kCard);
    auto n = KLVPlaylistNode::create();
    n->setPlnSourcePath(testsupport::mediaPath(kClip));
    n->setFps(1.0 / step);
    n->setInPoint(double(cue.in) * step);
    n->setOutPoint(double(cue.last + 1) * step);
    n->setPlaybackBehavior(long(cue.end));
    return n;
}

void make(KLVChannelController& channel, const Action& a)
{
    switch (a.act) {
    case Act::Play: channel.playMaster(nullptr); break;
    case Act::Pause: channel.pauseMaster(nullptr); break;
    case Act::Stop: channel.stopMaster(nullptr); break;
    case Act::Next: channel.transport().triggerNextNode(); break;
    case Act::SetEnd: channel.table().setPlaybackBehavior(a.cue, long(a.end)); break;
    case Act::Click: channel.import().selectPlaylistItemAtIndex(a.cue); break;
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

AirsPlayer::AirsPlayer(int channels)
    : rig_(std::make_unique<AirsRig>(channels, kCard))
{
    for (int c = 0; c < channels; ++c)
        rig_->addChannel({});
    ready_ = rig_->setUp();
}

AirsPlayer::~AirsPlayer() = default;

Played AirsPlayer::play(const Script& script)
{
    Played played;
    AirsRig& rig = *rig_;
    const int channels = int(script.scene.channels.size());
    if (!ready_ || channels > rig.channelCount()) {
        played.failedAt = 0;
        played.story = "the cards did not come up";
        return played;
    }
    // Every channel starts with its first cue cued; one without cues in the scene is left black.
    for (int c = 0; c < rig.channelCount(); ++c) {
        std::vector<std::shared_ptr<KLVPlaylistNode>> nodes;
        if (c < channels)
            for (const Cue& cue : script.scene.channels[size_t(c)].cues)
                nodes.push_back(node(cue));
        rig.replaceCues(c, nodes);
        if (!nodes.empty())
            rig.channel(c).import().selectPlaylistItemAtIndex(0);
    }
    for (int i = 0; i < kCuePeriods; ++i)
        rig.runPeriod();
    rig.waitForCues();

    Model model(script.scene, script.actions);
    const int64_t first = rig.nextPeriod();
    size_t next = 0;
    bool comparing = true;
    for (int64_t k = 0; k < script.periods; ++k) {
        for (; next < script.actions.size() && script.actions[next].period == k; ++next) {
            const Action& a = script.actions[next];
            if (a.act == Act::Play)
                rig.waitUntilFilled(a.channel);
            make(rig.channel(a.channel), a);
            played.story += describe(a) + "\n";
        }
        if (!rig.runPeriod()) {
            played.failedAt = k;
            played.story += "the cards' reference thread did not come back\n";
            return played;
        }
        std::vector<Airs> seen;
        for (int c = 0; c < channels; ++c)
            seen.push_back(observe(rig, c, first + k));
        played.story += line(k, seen) + "\n";
        if (!comparing)
            continue;
        const std::vector<std::vector<Airs>> allowed = model.next();
        if (!model.keep(seen)) {
            played.failedAt = k;
            for (const auto& option : allowed)
                played.story += "  model allowed" + line(k, option).substr(std::to_string(k).size()) + "\n";
            if (!goOn_)
                return played;
            played.story += "  (compared no more)\n";
            comparing = false;
        }
    }
    return played;
}

} // namespace airs
