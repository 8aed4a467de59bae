/*
 * Makes offscreen OpenGL contexts on EGL without a window system. One display is opened for the
 * whole process, trying the surfaceless platform first and then the first device that initialises,
 * with one RGBA8 desktop OpenGL config. If any step fails, the display stays EGL_NO_DISPLAY and
 * every Create returns null. Each context gets a 1 x 1 pbuffer unless the display supports
 * surfaceless contexts. Contexts made with a share can drop their driver context through
 * ReleaseDriverContext and have it remade on the next MakeCurrent. Driver calls run inside
 * ssGLDriverScope, with draws finished before the current context changes.
 */
#include "platform/gl/ssGLContextEGL.h"

#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/egl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct EglDisplay
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool surfaceless = false; // EGL_KHR_surfaceless_context: make current without any surface
};

bool hasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t n = std::strlen(name);
    // Only whole space-separated names match: in "EGL_EXT_platform_device_x
    // EGL_EXT_platform_device" the first hit is skipped because '_' follows it, and the search
    // goes on n characters later to match the second.
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    }
    return false;
}

EGLDisplay openPlatformDisplay()
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
            return d;
    }
    // Drivers without the surfaceless platform: the first render device.
    if (hasExtension(client, "EGL_EXT_platform_device") && hasExtension(client, "EGL_EXT_device_enumeration")) {
        // At most 8 devices are asked for; count receives how many were filled.
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (eglQueryDevicesEXT(8, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                // Devices are tried in order, and the first whose display initialises is used.
                EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
                    return d;
            }
        }
    }
    return EGL_NO_DISPLAY;
}

// One EGL display for the whole process, initialised on first use and kept to the end: contexts
// of several engines live on it and terminating it under them would pull their objects away.
const EglDisplay& eglDisplay()
{
    static EglDisplay shared;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for the one that runs this. A failure returns
    // before shared is set, so the display stays EGL_NO_DISPLAY for the life of the process and is
    // not tried again.
    std::call_once(once, [] {
        EGLDisplay d = openPlatformDisplay();
        if (d == EGL_NO_DISPLAY) {
            std::fprintf(stderr, "EGL: no surfaceless or device display available\n");
            return;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            std::fprintf(stderr, "EGL: desktop OpenGL is not offered\n");
            return;
        }
        // The config must render desktop OpenGL, support pbuffers and have 8 bits per channel;
        // only the first match is kept.
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLint count = 0;
        EGLConfig config = nullptr;
        if (!eglChooseConfig(d, attributes, &config, 1, &count) || count < 1) {
            std::fprintf(stderr, "EGL: no RGBA8 OpenGL configuration\n");
            return;
        }
        shared.display = d;
        shared.config = config;
        // Surfaceless support is read from the display's own extension list, not the client list
        // used above.
        shared.surfaceless = hasExtension(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    });
    return shared;
}

EGLContext createContext(const EglDisplay& d, EGLContext share)
{
    // eglBindAPI is per thread: a context may be asked for from any engine thread.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_NONE};
    // Making a context reads the shared one's state in the driver, as any GL work does.
    const ssGLDriverScope gl;
    EGLContext context = eglCreateContext(d.display, d.config, share, attributes);
    if (context == EGL_NO_CONTEXT)
        std::fprintf(stderr, "EGL: eglCreateContext failed 0x%x\n", static_cast<unsigned>(eglGetError()));
    return context;
}

} // namespace

std::unique_ptr<ssGLContextEGL> ssGLContextEGL::Create()
{
    return CreateWithShare(EGL_NO_CONTEXT);
}

std::unique_ptr<ssGLContextEGL> ssGLContextEGL::CreateWithShare(void* shareContext)
{
    const EglDisplay& d = eglDisplay();
    if (d.display == EGL_NO_DISPLAY)
        return nullptr;
    EGLContext context = createContext(d, static_cast<EGLContext>(shareContext));
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    EGLSurface pbuffer = EGL_NO_SURFACE;
    // Without surfaceless support a 1 x 1 pbuffer gives MakeCurrent something to bind; with it,
    // pbuffer_ stays EGL_NO_SURFACE and is passed as such.
    if (!d.surfaceless) {
        const ssGLDriverScope gl;
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        pbuffer = eglCreatePbufferSurface(d.display, d.config, size);
        if (pbuffer == EGL_NO_SURFACE) {
            // The context is destroyed when the pbuffer fails, so nothing is left behind on the
            // null return.
            eglDestroyContext(d.display, context);
            return nullptr;
        }
    }
    return std::unique_ptr<ssGLContextEGL>(new ssGLContextEGL(context, pbuffer, shareContext));
}

ssGLContextEGL::~ssGLContextEGL()
{
    const EglDisplay& d = eglDisplay();
    const ssGLDriverScope gl;
    // Only a context current on this thread has its draws finished and is unbound before it is
    // destroyed.
    if (context_ && eglGetCurrentContext() == context_) {
        ssGLDriverFinishDraws();
        eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (pbuffer_ != EGL_NO_SURFACE)
        eglDestroySurface(d.display, pbuffer_);
    // context_ is null after ReleaseDriverContext, and then there is nothing to destroy.
    if (context_)
        eglDestroyContext(d.display, context_);
}

std::unique_ptr<ssGLContext> ssGLContextEGL::CreateShared()
{
    return context_ ? CreateWithShare(context_) : nullptr;
}

bool ssGLContextEGL::MakeCurrent()
{
    const EglDisplay& d = eglDisplay();
    if (!context_) {
        // After ReleaseDriverContext the context is remade with the same share; EGL_NO_CONTEXT is
        // stored back as null so later checks read it as absent.
        context_ = createContext(d, static_cast<EGLContext>(share_));
        if (context_ == EGL_NO_CONTEXT) {
            context_ = nullptr;
            return false;
        }
    }
    // eglBindAPI is per thread, and this thread may not have called it yet.
    eglBindAPI(EGL_OPENGL_API);
    const ssGLDriverScope gl;
    ssGLDriverFinishDraws(); // of the context this thread had current
    if (eglMakeCurrent(d.display, pbuffer_, pbuffer_, context_) != EGL_TRUE)
        return false;
    ssGLDriverNoteCurrent();
    return true;
}

void ssGLContextEGL::ReleaseDriverContext()
{
    // Only contexts made with a share are dropped, so a root context keeps its objects.
    if (!share_ || !context_)
        return;
    const ssGLDriverScope gl;
    eglDestroyContext(eglDisplay().display, context_);
    context_ = nullptr;
}

void ssGLContextEGL::DoneCurrent()
{
    // Unbinds whatever context this thread has current, whichever object made it.
    const ssGLDriverScope gl;
    ssGLDriverFinishDraws();
    eglMakeCurrent(eglDisplay().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* ssGLContextEGL::GetProcAddress(const char* name)
{
    // eglGetProcAddress needs no current context, so this works before MakeCurrent or after
    // ReleaseDriverContext.
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}
