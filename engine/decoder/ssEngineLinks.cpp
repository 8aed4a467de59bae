/*
 * Keeps one process-wide registry of enrolled engines and of each follower's master, changed only
 * under ssLinkLock's exclusive side and read by IsFollowed under its shared side. Link erases a
 * follower's old link before adding the new one, so a follower has at most one master.
 */
#include "engine/decoder/ssEngineLinks.h"

#include "engine/base/ssLinkLock.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
struct Registry {
    std::vector<ssMediaDecoder3*> live;
    std::vector<std::pair<ssMediaDecoder3*, ssMediaDecoder3*>> links; // (follower, master)
};

// Read and written under ssLinkLock only.
Registry& registry()
{
    static Registry all;
    return all;
}
} // namespace

namespace ssEngineLinks {

void Enrol(ssMediaDecoder3* engine)
{
    const ssLinkLock::Write lock;
    registry().live.push_back(engine);
}

bool Link(ssMediaDecoder3* follower, ssMediaDecoder3* master, const std::function<void(ssMediaDecoder3*)>& apply)
{
    const ssLinkLock::Write lock;
    auto& all = registry();
    // A master no longer in live, or the follower itself, becomes null: apply still runs with
    // null, but only the first case returns false, so linking to oneself returns true.
    const bool gone = master && std::find(all.live.begin(), all.live.end(), master) == all.live.end();
    if (gone || master == follower)
        master = nullptr;
    std::erase_if(all.links, [follower](const auto& link) { return link.first == follower; });
    if (master)
        all.links.emplace_back(follower, master);
    // Called while the write lock is held, so the follower's pointers change together with the
    // registry.
    apply(master);
    return !gone;
}

void Forget(ssMediaDecoder3* engine, const std::function<void(ssMediaDecoder3*)>& unlink,
            const std::function<void()>& onWait)
{
    const ssLinkLock::Write lock(onWait);
    auto& all = registry();
    // Each follower is unlinked before any link or the live entry is erased.
    for (const auto& [follower, master] : all.links)
        if (master == engine)
            unlink(follower);
    std::erase_if(all.links, [engine](const auto& link) { return link.first == engine || link.second == engine; });
    std::erase(all.live, engine);
}

bool IsFollowed(const ssMediaDecoder3* master)
{
    const ssLinkLock::Read lock;
    const auto& links = registry().links;
    return std::any_of(links.begin(), links.end(), [master](const auto& link) { return link.second == master; });
}

} // namespace ssEngineLinks
