/*
 * Sets links between the rig's channels through each channel's link setting, where 0 means none
 * and k follows channel k, and lists a channel's chain. unlinkAll and linkScene settle the rig
 * after their changes; makeLink does not.
 */
#include "AirsLinks.h"

#include "AirsRig.h"

#include "ui/logic/channel/KLVChannelController.h"

namespace airs {

void unlinkAll(AirsRig& rig)
{
    for (int c = 0; c < rig.channelCount(); ++c)
        if (rig.channel(c).linkedController())
            rig.channel(c).selectLinkSetting(0);
    rig.settle();
}

void linkScene(AirsRig& rig, const Scene& scene)
{
    for (size_t c = 0; c < scene.channels.size() && int(c) < rig.channelCount(); ++c)
        if (scene.channels[c].master >= 0)
            rig.channel(int(c)).selectLinkSetting(scene.channels[c].master + 1);
    rig.settle();
}

std::vector<int> chainFrom(AirsRig& rig, int channel)
{
    std::vector<int> chain{channel};
    // Tags count from 1, so tag 3 is channel index 2.
    for (const KLVChannelController* below : rig.channel(channel).linkedBelow())
        chain.push_back(int(below->tag()) - 1);
    return chain;
}

void makeLink(AirsRig& rig, const Action& action)
{
    // The menu's items: 0 none, k channel k.
    rig.channel(action.channel).selectLinkSetting(action.target + 1);
}

} // namespace airs
