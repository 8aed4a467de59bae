/*
 * Wraps a Qt OpenGL context and an offscreen surface for the engine. CreateRoot reuses Qt's global
 * share context when there is one, without owning it, and otherwise makes a new one. CreateShared
 * makes owned contexts that share with it. Surfaces are made and deleted on the GUI thread. Owned
 * contexts are detached from every thread when made and on DoneCurrent, so MakeCurrent on whatever
 * thread comes next can take them. ReleaseDriverContext deletes an owned shared context but keeps
 * share_, so the next MakeCurrent remakes it with the same share.
 */
#include "platform/gl/qt/ssGLContextQt.h"

#include "platform/gl/ssGLDriverLock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

namespace {

// Offscreen surfaces are window-system objects that belong to the GUI thread.
QOffscreenSurface* createSurfaceOnGuiThread(const QSurfaceFormat& format)
{
    QOffscreenSurface* surface = nullptr;
    auto make = [&] {
        surface = new QOffscreenSurface;
        surface->setFormat(format);
        surface->create();
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        make();
    else
        QMetaObject::invokeMethod(app, make, Qt::BlockingQueuedConnection);
    return surface;
}

void deleteSurfaceOnGuiThread(QOffscreenSurface* surface)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        delete surface;
    else
        QMetaObject::invokeMethod(app, [surface] { delete surface; }, Qt::QueuedConnection);
}

} // namespace

ssGLContextQt::ssGLContextQt(QOpenGLContext* context, QOffscreenSurface* surface, bool owned)
    : context_(context), surface_(surface), owned_(owned), share_(context->shareContext())
{
}

QSurfaceFormat ssGLContextQt::EngineFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    return format;
}

std::unique_ptr<ssGLContextQt> ssGLContextQt::CreateRoot()
{
    // The global share context belongs to Qt: owned is false, so the destructor deletes only the
    // surface.
    if (QOpenGLContext* global = QOpenGLContext::globalShareContext()) {
        QOffscreenSurface* surface = createSurfaceOnGuiThread(global->format());
        return std::unique_ptr<ssGLContextQt>(new ssGLContextQt(global, surface, false));
    }
    return CreateWithShare(nullptr);
}

QOpenGLContext* ssGLContextQt::NewContext(QOpenGLContext* share, const QSurfaceFormat& format)
{
    auto context = new QOpenGLContext;
    context->setFormat(format);
    if (share)
        context->setShareContext(share);
    {
        // Making a context reads the shared one's state in the driver, as any GL work does.
        const ssGLDriverScope gl;
        // A context that was created but does not share with the requested one is rejected, since
        // the engine's textures would not be visible in it.
        if (!context->create() || (share && !QOpenGLContext::areSharing(context, share))) {
            delete context;
            return nullptr;
        }
    }
    // Free of any thread until first made current, so whichever thread uses it can take it.
    context->moveToThread(nullptr);
    return context;
}

std::unique_ptr<ssGLContextQt> ssGLContextQt::CreateWithShare(QOpenGLContext* share)
{
    QOpenGLContext* context = NewContext(share, share ? share->format() : EngineFormat());
    if (!context)
        return nullptr;
    QOffscreenSurface* surface = createSurfaceOnGuiThread(context->format());
    // On an invalid surface both objects are freed, the surface on the GUI thread, and the caller
    // gets null.
    if (!surface->isValid()) {
        deleteSurfaceOnGuiThread(surface);
        delete context;
        return nullptr;
    }
    return std::unique_ptr<ssGLContextQt>(new ssGLContextQt(context, surface, true));
}

ssGLContextQt::~ssGLContextQt()
{
    if (owned_ && context_) {
        const ssGLDriverScope gl;
        // Only a context current on this thread has its draws finished and is released before
        // deletion.
        if (QOpenGLContext::currentContext() == context_) {
            ssGLDriverFinishDraws();
            context_->doneCurrent();
        }
        delete context_;
    }
    deleteSurfaceOnGuiThread(surface_);
}

std::unique_ptr<ssGLContext> ssGLContextQt::CreateShared()
{
    return context_ ? CreateWithShare(context_) : nullptr;
}

bool ssGLContextQt::MakeCurrent()
{
    if (!context_) {
        if (!share_)
            return false;
        // context_ is null here only after ReleaseDriverContext; it is remade with the share's
        // format.
        context_ = NewContext(share_, share_->format());
        if (!context_)
            return false;
    }
    // A context belongs to one thread at a time: pull it to this one if no thread holds it.
    if (context_->thread() == nullptr)
        context_->moveToThread(QThread::currentThread());
    // A context held by another thread is refused rather than taken from it.
    if (context_->thread() != QThread::currentThread())
        return false;
    const ssGLDriverScope gl;
    ssGLDriverFinishDraws(); // of the context this thread had current
    if (!context_->makeCurrent(surface_))
        return false;
    ssGLDriverNoteCurrent();
    return true;
}

void ssGLContextQt::DoneCurrent()
{
    if (!context_ || context_->thread() != QThread::currentThread())
        return;
    const ssGLDriverScope gl;
    ssGLDriverFinishDraws();
    context_->doneCurrent();
    // Only owned contexts are detached again; Qt's global context keeps its thread.
    if (owned_)
        context_->moveToThread(nullptr);
}

void* ssGLContextQt::GetProcAddress(const char* name)
{
    return context_ ? reinterpret_cast<void*>(context_->getProcAddress(name)) : nullptr;
}

void ssGLContextQt::ReleaseDriverContext()
{
    // Only owned contexts made with a share are dropped, so the root context survives.
    if (!owned_ || !context_ || !share_)
        return;
    // A context is deleted on the thread it belongs to, or free of any.
    if (context_->thread() != nullptr && context_->thread() != QThread::currentThread())
        return;
    const ssGLDriverScope gl;
    delete context_;
    context_ = nullptr;
}
