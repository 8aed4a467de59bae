#include "platform/gl/ssGLDriverLock.h"
#include "platform/gl/ssGLContext.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <strings.h>

namespace {

enum : int { kUnknown, kSerialised, kFree };

// Real-time render threads and normal-priority views meet on this lock: a holder inherits the
// priority of whoever waits for it, so a view preempted inside its scope never holds a render
// thread up for longer than its own GL work.
struct DriverMutex {
    DriverMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        if (pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) != 0)
            pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    pthread_mutex_t mutex;
};

std::atomic<int> driverMode{kUnknown};
DriverMutex driverLock;
thread_local int scopeDepth = 0;
thread_local int lockedDepth = 0; // this thread's scopes that took the lock
std::atomic<long> unscoped{0};
std::atomic<int> waiting{0};
std::atomic<int> inside{0}; // threads past the lock now
std::atomic<long> overlaps{0};
std::atomic<ssGLDriverSiteHook> siteHook{nullptr};

} // namespace

// The software driver's rasteriser threads touch a draw after its drawing thread can see it done:
// the last of them counts the draw's fence done under the fence's lock and only then lets go of
// that lock, while the drawing thread, looking for a finished draw's memory to reuse, reads the
// count without the lock and frees the fence. A rasteriser preempted in between unlocks freed
// memory. The driver hands a context's draws to its threads at each change of framebuffer; a wait
// for the last of them takes the fence's lock, so it returns only once every rasteriser has let go
// of the context's fences, and the next draw finds none still held. The threads still share each
// draw's tiles.
void ssGLDriverFinishDraws()
{
    if (ssGLDriverSerialised() && ssGLContext::AnyCurrent())
        glFinish();
}

void ssGLDriverBindFramebuffer(unsigned target, unsigned framebuffer)
{
    ssGLDriverFinishDraws();
    glBindFramebuffer(target, framebuffer);
}

bool ssIsSoftwareRenderer(const char* renderer)
{
    if (!renderer)
        return true; // nothing known about it: take the way that needs nothing of it
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe", "swr"}) {
        const size_t length = std::strlen(name);
        for (const char* p = renderer; *p; ++p)
            if (strncasecmp(p, name, length) == 0)
                return true;
    }
    return false;
}

void ssGLDriverNoteCurrent()
{
    if (driverMode.load(std::memory_order_acquire) != kUnknown)
        return;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer)
        return; // no answer: ask again with the next context
    int expected = kUnknown;
    driverMode.compare_exchange_strong(expected, ssIsSoftwareRenderer(renderer) ? kSerialised : kFree);
}

bool ssGLDriverSerialised()
{
    return driverMode.load(std::memory_order_acquire) != kFree;
}

ssGLDriverScope::ssGLDriverScope() : locked_(ssGLDriverSerialised())
{
    if (locked_) {
        waiting.fetch_add(1);
        pthread_mutex_lock(&driverLock.mutex);
        waiting.fetch_sub(1);
        if (lockedDepth++ == 0 && inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
    }
    ++scopeDepth;
}

ssGLDriverScope::~ssGLDriverScope()
{
    if (locked_ && lockedDepth == 1)
        ssGLDriverFinishDraws(); // before another thread's draws can make the driver look at ours
    --scopeDepth;
    if (locked_) {
        if (--lockedDepth == 0)
            inside.fetch_sub(1);
        pthread_mutex_unlock(&driverLock.mutex);
    }
}

bool ssGLDriverScope::Held()
{
    return scopeDepth > 0;
}

void ssGLDriverCheckScoped(const char* where)
{
    if (ssGLDriverSiteHook hook = siteHook.load(std::memory_order_acquire))
        hook(where);
    if (scopeDepth > 0 || !ssGLDriverSerialised())
        return;
    if (inside.load() > 0)
        overlaps.fetch_add(1); // another thread's GL stretch is under way
    if (unscoped.fetch_add(1) == 0)
        std::fprintf(stderr, "GL work outside the driver scope: %s\n", where);
}

long ssGLDriverUnscopedCount()
{
    return unscoped.load();
}

int ssGLDriverWaiting()
{
    return waiting.load();
}

long ssGLDriverOverlapCount()
{
    return overlaps.load();
}

void ssGLDriverSetSiteHook(ssGLDriverSiteHook hook)
{
    siteHook.store(hook, std::memory_order_release);
}
