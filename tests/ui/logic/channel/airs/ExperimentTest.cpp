/*
 * Scripted experiment on one channel with three cues cut from one clip, read from the EXP
 * environment variable. Each item "period:action" runs that action just before the period goes by,
 * and after all 120 periods one line is printed holding every action taken and each period's
 * barcode with P or s for playing or not.
 */
#include "AirsRig.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "tests/support/MediaFiles.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelImport.h"
#include "ui/logic/channel/KLVChannelTransport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <iostream>
using namespace airs;
namespace {
std::shared_ptr<KLVPlaylistNode> cue(int64_t in, int64_t last, long end) {
    auto node = KLVPlaylistNode::create();
    node->setPlnSourcePath(testsupport::mediaPath("mjpeg_10s"));
    node->setFps(25);
    node->setInPoint(in / 25.0);
    node->setOutPoint((last + 1) / 25.0);
    node->setPlaybackBehavior(end);
    return node;
}
}
TEST(AirsExperiment, Single)
{
    // One-channel card of period 1/25 s at 160x120.
    AirsRig rig(1, {1, 25, 160, 120});
    auto a = cue(0, 29, 2), b = cue(100, 119, 0), c = cue(200, 219, 1);
    rig.addChannel({a, b, c});
    ASSERT_TRUE(rig.setUp());
    auto& ch = rig.channel(0);
    const char* s = std::getenv("EXP");
    std::string script = s ? s : "";
    // script: "p:act" list e.g. "2:c0,5:P,20:p,30:P"
    std::map<int64_t, std::vector<std::string>> acts;
    // "2:c0,5:P" puts "c0" under period 2 and "P" under period 5; an empty or unset EXP gives no
    // actions.
    size_t pos = 0;
    while (pos < script.size()) {
        size_t comma = script.find(',', pos); if (comma == std::string::npos) comma = script.size();
        std::string item = script.substr(pos, comma - pos);
        auto colon = item.find(':');
        acts[std::stoll(item.substr(0, colon))].push_back(item.substr(colon + 1));
        pos = comma + 1;
    }
    std::string line;
    for (int k = 0; k < 120; ++k) {
        for (auto& act : acts[k]) {
            // Both index and behaviour are single digits: "c1" selects cue 1, "e21" sets cue 2's
            // playback behaviour to 1.
            if (act[0] == 'c') ch.import().selectPlaylistItemAtIndex(act[1] - '0');
            if (act == "P") ch.playMaster(nullptr);
            if (act == "p") ch.pauseMaster(nullptr);
            if (act == "s") ch.stopMaster(nullptr);
            if (act == "n") ch.transport().triggerNextNode();
            if (act[0] == 'e') ch.channel()->playlistItems()[act[1] - '0']->setPlaybackBehavior(act[2] - '0');
            line += "[" + act + "]";
        }
        ASSERT_TRUE(rig.runPeriod());
        // Appends "k=barcode" and P or s, where the barcode uses onAir's -1 and -2.
        line += std::to_string(k) + "=" + std::to_string(rig.onAir(0, k)) + (ch.isPlaying() ? "P " : "s ");
    }
    std::cout << line << "\n";
}
