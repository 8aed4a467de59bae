#pragma once
// One thread's GL work at a time on a software driver.
//
// All contexts of a process share one driver screen. On a software driver, reading or writing
// any image (an upload, a read-back, a swap) makes the driver look through every other context's
// framebuffer and unfinished draws for that image, without those contexts' own locks. A context
// that draws, binds another framebuffer or releases a finished draw at that moment leaves the
// reader holding freed memory, and the process dies inside the driver. That driver releases a
// context's finished draws on the context's own thread, in its GL calls, so every stretch of GL
// calls runs inside an ssGLDriverScope. The driver's rasteriser threads write to a finished draw's
// fence after the drawing thread may have freed it (ssGLDriverLock.cpp), so no draw is left to them
// when the next one starts: a change of framebuffer, the end of the outermost scope and every
// release of a context wait for the current context's draws.
// A hardware driver locks for itself: there a scope takes nothing.
//
// A scope is the innermost lock: inside it go GL calls and leaf locks only. Whatever may wait for
// another thread (a channel's locks, a ring slot, a decoded picture, the GUI thread) is taken or
// waited for before the scope, never inside it.

// With a context current: notes which driver draws. The first note decides for the process;
// until then scopes lock.
void ssGLDriverNoteCurrent();
// Whether GL work of the process goes one thread at a time.
bool ssGLDriverSerialised();
// Whether a GL_RENDERER text names a driver that draws on the CPU.
bool ssIsSoftwareRenderer(const char* renderer);

// On a software driver with a context current: waits until the context's draws are rasterised.
// Before a draw goes to another framebuffer, before a context is released or changed, and at the
// end of the outermost scope.
void ssGLDriverFinishDraws();
// Binds the framebuffer that the next draws go to once the draws before it are rasterised.
void ssGLDriverBindFramebuffer(unsigned target, unsigned framebuffer);

class ssGLDriverScope
{
public:
    ssGLDriverScope();
    ~ssGLDriverScope();
    ssGLDriverScope(const ssGLDriverScope&) = delete;
    ssGLDriverScope& operator=(const ssGLDriverScope&) = delete;

    // Whether the calling thread is inside a scope.
    static bool Held();

private:
    bool locked_;
};

// At a GL call site that must run in a scope: counts (and logs once) GL work found outside one
// while the process is serialised.
void ssGLDriverCheckScoped(const char* where);
// How many times GL work was found outside a scope.
long ssGLDriverUnscopedCount();

// What tests watch. How many threads wait to enter a scope now.
int ssGLDriverWaiting();
// How many times GL work of two threads was found under way at once while the process is
// serialised (a scope entered beside another, or checked work outside one beside a scope).
long ssGLDriverOverlapCount();
// Called with the site's name at every ssGLDriverCheckScoped, on the thread doing the work (inside
// its scope when it has one); null for none. A hook may hold the thread there.
using ssGLDriverSiteHook = void (*)(const char* where);
void ssGLDriverSetSiteHook(ssGLDriverSiteHook hook);
