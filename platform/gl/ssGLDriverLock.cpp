#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {

enum : int { kUnknown, kSerialised, kFree };

std::atomic<int> driverMode{kUnknown};
std::recursive_mutex driverLock;
thread_local int scopeDepth = 0;
std::atomic<long> unscoped{0};

} // namespace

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
    if (locked_)
        driverLock.lock();
    ++scopeDepth;
}

ssGLDriverScope::~ssGLDriverScope()
{
    --scopeDepth;
    if (locked_)
        driverLock.unlock();
}

bool ssGLDriverScope::Held()
{
    return scopeDepth > 0;
}

void ssGLDriverCheckScoped(const char* where)
{
    if (scopeDepth > 0 || !ssGLDriverSerialised())
        return;
    if (unscoped.fetch_add(1) == 0)
        std::fprintf(stderr, "GL work outside the driver scope: %s\n", where);
}

long ssGLDriverUnscopedCount()
{
    return unscoped.load();
}
