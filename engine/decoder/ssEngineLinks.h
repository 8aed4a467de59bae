#pragma once
// Which engines live, and which follow which master. An engine's master pointer changes only
// here, under the links' lock held exclusively (ssLinkLock), so that an engine going away unlinks
// its followers before any of its parts goes and a link waiting on a lane never reaches a master
// that went meanwhile.

#include <functional>

class ssMediaDecoder3;

namespace ssEngineLinks {
// A new engine, which may be linked to from now on.
void Enrol(ssMediaDecoder3* engine);
// follower now follows master (null: nobody); a master no longer enrolled counts as null.
// apply(master kept) stores the follower's pointers under the lock. Returns false when the master
// asked for had gone.
bool Link(ssMediaDecoder3* follower, ssMediaDecoder3* master, const std::function<void(ssMediaDecoder3*)>& apply);
// An engine that goes away: under the lock, unlink(follower) for each of its followers, then
// neither its own link nor the links to it remain. onWait: told before it waits for readers.
void Forget(ssMediaDecoder3* engine, const std::function<void(ssMediaDecoder3*)>& unlink,
            const std::function<void()>& onWait);
bool IsFollowed(const ssMediaDecoder3* master);
} // namespace ssEngineLinks
