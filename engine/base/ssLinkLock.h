#pragma once
// The lock of the links between engines. A thread that reads another engine through a link (a
// walk up a chain of masters, a sound output's master clock) holds it shared for the pointer loads
// and the few reads of that engine, never across work; linking, unlinking and an engine going
// away hold it exclusively for pointer stores alone. Readers never queue behind a writer that only
// waits, so a reader holding it (nested reads on one thread included) never waits on another
// reader's thread.

#include <functional>

namespace ssLinkLock {

class Read {
public:
    Read();
    ~Read();
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
};

class Write {
public:
    // onWait: told (on this thread, before it blocks) when readers hold the lock.
    explicit Write(const std::function<void()>& onWait = {});
    ~Write();
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
};

} // namespace ssLinkLock
