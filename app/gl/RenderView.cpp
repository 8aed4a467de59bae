// epoxy must come before any Qt OpenGL header.
#include <epoxy/gl.h>

#include "app/gl/RenderView.h"

#include "app/gl/SharedContext.h"
#include "engine/output/ssDVIOutput.h"
#include "platform/foundation/Log.h"
#include "platform/gl/ssGLDriverLock.h"

#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QThread>

#include <cmath>

namespace {

// Every line goes out at Error level, including plain failures such as a context that could not be
// made.
void logLine(const QString& text)
{
    platform::log("com.quenmark.Kalvanto", "gl", platform::LogLevel::Error, text);
}

// The fixed 2-D state every view draws with, set once per context.
void setFixedState(int width, int height)
{
    glDisable(GL_DITHER);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    // Rectangle textures are enabled for every view, so the engine's textures can be sampled with
    // pixel coordinates.
    glEnable(GL_TEXTURE_RECTANGLE);
    glDisable(GL_ALPHA_TEST);
    glAlphaFunc(GL_ALWAYS, 0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    // The hint is only issued when the driver lists the extension, avoiding an invalid-enum error.
    if (epoxy_has_gl_extension("GL_EXT_clip_volume_hint"))
        glHint(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, GL_FASTEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Both matrices start as identity, so drawing coordinates are clip space from -1 to 1.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(0, 0, 0, 0);
}

} // namespace

RenderView::RenderView(QWindow* parent)
    : QWindow(parent)
    , link_({{}, [this] { return drawFrame(); },
             [this] {
                 // The output's GL objects belong to this view's context: freed in it.
                 lock([](RenderView& view) {
                     if (view.output_ && view.output_->output())
                         view.output_->output()->ReleaseGL();
                 });
             }})
{
    setSurfaceType(QSurface::OpenGLSurface);
    // Without a shared context followsFrame_ stays false, frameDidChange does nothing, and
    // prepareOpenGL returns early, so the view never gets a context of its own.
    if (SharedContext* shared = SharedContext::instance()) {
        format_ = shared->format();
        followsFrame_ = true;
    } else {
        logLine(QStringLiteral("Error: Invalid PFA specified."));
    }
    applyFormat();
}

RenderView::~RenderView()
{
    stopDisplayLink();
    std::lock_guard lock(drawLock_);
    const ssGLDriverScope gl;
    context_.reset();
}

void RenderView::applyFormat()
{
    // Outputs wait for the vertical blank; the preview never waits.
    format_.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format_.setSwapInterval(fullScreen_ ? 1 : 0);
    // A window's format only takes effect before its platform window exists, so later calls just
    // update format_ for the next context.
    if (!handle())
        setFormat(format_);
}

void RenderView::setHeadIndex(int index)
{
    headIndex_ = index;
    // Index -1 also takes the view out of full screen.
    if (index == -1)
        setFullScreen(false);
}

void RenderView::setFullScreen(bool fullScreen)
{
    fullScreen_ = fullScreen;
    // Once the context exists its swap interval is fixed, so toggling full screen afterwards no
    // longer changes the format.
    if (!context_)
        applyFormat();
}

void RenderView::setOutput(std::optional<KLVDVIOutput> output)
{
    {
        std::lock_guard lock(drawLock_);
        output_ = output;
    }
    // Pushes the current size to the new output. The link is started only if the view is already
    // visible; otherwise showEvent starts it.
    frameDidChange();
    if (output && isVisible())
        startDisplayLink();
}

std::optional<KLVDVIOutput> RenderView::output() const
{
    std::lock_guard lock(drawLock_);
    return output_;
}

QSize RenderView::renderSize() const
{
    return {viewWidth_.load(), viewHeight_.load()};
}

// Runs block with this view's context current on the calling thread. It returns false without
// running block when there is no context, the surface is going away, or the context cannot be made
// current. lockDepth_ lets calls nest, such as drawFrame calling flushBuffer, and only the
// outermost call makes the context current and releases it.
bool RenderView::lock(const std::function<void(RenderView&)>& block)
{
    std::lock_guard guard(drawLock_);
    if (!context_ || surfaceGone_)
        return false;
    if (lockDepth_ == 0) {
        // Free of every thread between locks, so whichever thread locks next can take it.
        if (context_->thread() == nullptr)
            context_->moveToThread(QThread::currentThread());
        {
            const ssGLDriverScope gl;
            // makeCurrent is attempted only from the thread that owns the context; a context owned
            // by another thread is refused.
            lockCurrent_ = context_->thread() == QThread::currentThread() && context_->makeCurrent(this);
            if (lockCurrent_)
                ssGLDriverNoteCurrent();
        }
        if (!lockCurrent_) {
            // Affinity is given back on failure, so another thread can still adopt the context.
            if (context_->thread() == QThread::currentThread())
                context_->moveToThread(nullptr);
            return false;
        }
        // Textures uploaded under the shared context are complete before this view draws them.
        if (SharedContext* shared = SharedContext::instance())
            shared->uploadFence().waitInCurrentContext();
    }
    ++lockDepth_;
    block(*this);
    if (--lockDepth_ == 0) {
        // Not current when the lock goes: a context cannot be current on two threads.
        const ssGLDriverScope gl;
        ssGLDriverFinishDraws();
        context_->doneCurrent();
        context_->moveToThread(nullptr);
        lockCurrent_ = false;
    }
    return true;
}

// Does not adopt the context or touch lockCurrent_. It only succeeds on a thread that already owns
// the context, for example inside lock().
bool RenderView::makeContextCurrent()
{
    std::lock_guard guard(drawLock_);
    const ssGLDriverScope gl;
    return context_ && context_->thread() == QThread::currentThread() && context_->makeCurrent(this);
}

void RenderView::flushBuffer()
{
    std::lock_guard guard(drawLock_);
    // Swaps only when lock() made the context current, so a call outside a lock does nothing.
    if (context_ && lockCurrent_) {
        const ssGLDriverScope gl;
        context_->swapBuffers(this);
    }
}

void RenderView::update()
{
    lock([](RenderView& view) {
        const QSize size = view.renderSize();
        const ssGLDriverScope gl;
        glViewport(0, 0, size.width(), size.height());
    });
}

void RenderView::frameDidChange()
{
    if (!followsFrame_)
        return;
    // Example: 800×600 at ratio 2 stores 1600×1200 for the viewport, while the output is sized in
    // logical units as 800×600.
    const qreal ratio = devicePixelRatio();
    viewWidth_.store(int(std::lround(width() * ratio)));
    viewHeight_.store(int(std::lround(height() * ratio)));
    {
        std::lock_guard guard(drawLock_);
        if (output_)
            output_->setSize(width(), height());
    }
    update();
}

void RenderView::prepareOpenGL()
{
    // prepareLock_ makes concurrent calls produce one context; a later call returns at once.
    std::lock_guard prepare(prepareLock_);
    if (context_)
        return;
    SharedContext* shared = SharedContext::instance();
    if (!shared)
        return;
    applyFormat();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(format_);
    context->setShareContext(shared->context());
    bool created = false;
    {
        const ssGLDriverScope gl;
        created = context->create();
    }
    if (!created) {
        logLine(QStringLiteral("A view's OpenGL context could not be made"));
        return;
    }
    // Created with no thread affinity, so whichever thread calls lock() first adopts it.
    context->moveToThread(nullptr);
    {
        std::lock_guard guard(drawLock_);
        context_ = std::move(context);
    }
    // A stored width of 0 means the frame was never measured, so it is measured before the fixed
    // state sets the viewport.
    if (viewWidth_.load() == 0)
        frameDidChange();
    lock([](RenderView& view) {
        const QSize size = view.renderSize();
        const ssGLDriverScope gl;
        setFixedState(size.width(), size.height());
    });
}

void RenderView::drawScreen()
{
    drawFrame();
}

KLVDisplayLink::Frame RenderView::drawFrame()
{
    {
        std::lock_guard guard(drawLock_);
        // This early exit avoids taking the context when there is nothing to draw. output_ is
        // checked again inside the lock because it may be cleared in between.
        if (!output_ || !context_)
            return {std::nullopt, false}; // nothing to draw, nothing presented
    }
    std::optional<KLVDisplayLink::Clock::duration> swap;
    lock([&swap](RenderView& view) {
        if (!view.output_)
            return;
        {
            const ssGLDriverScope gl;
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            const QSize size = view.renderSize();
            glViewport(0, 0, size.width(), size.height());
        }
        view.output_->drawScreen(); // takes the channel's locks, then the scope, itself
        {
            const ssGLDriverScope gl;
            glFlush();
        }
        const auto before = KLVDisplayLink::Clock::now();
        view.flushBuffer();
        // Only the swap is timed. swap stays empty when lock() refused, so the frame then reports
        // nothing presented.
        swap = KLVDisplayLink::Clock::now() - before;
    });
    return {swap, swap.has_value()};
}

void RenderView::startDisplayLink()
{
    std::lock_guard guard(linkLock_);
    // The link only runs while an output is set; setOutput starts it later.
    if (!output())
        return;
    if (QScreen* s = screen(); s && s->refreshRate() > 1.0)
        link_.setRefreshRate(s->refreshRate());
    link_.start();
}

void RenderView::stopDisplayLink()
{
    std::lock_guard guard(linkLock_);
    link_.stop();
}

void RenderView::showEvent(QShowEvent* event)
{
    QWindow::showEvent(event);
    // The context must exist before the link's first frame, and the size is measured last so the
    // fresh context's viewport is updated.
    prepareOpenGL();
    startDisplayLink();
    frameDidChange();
}

void RenderView::exposeEvent(QExposeEvent* event)
{
    QWindow::exposeEvent(event);
    if (isExposed() && exposedHandler_)
        exposedHandler_();
}

void RenderView::hideEvent(QHideEvent* event)
{
    stopDisplayLink();
    QWindow::hideEvent(event);
}

bool RenderView::event(QEvent* event)
{
    if (event->type() == QEvent::PlatformSurface) {
        // A thread other than this one may be drawing into the surface (the preview strip's link):
        // the window system's surface goes only once that draw has ended, and none starts after.
        const auto type = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
        std::lock_guard guard(drawLock_);
        // Set only for SurfaceAboutToBeDestroyed; any other surface event clears it. Because
        // lock() checks it under drawLock_, a running draw finishes before the flag changes.
        surfaceGone_ = type == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed;
    }
    return QWindow::event(event);
}

void RenderView::resizeEvent(QResizeEvent* event)
{
    QWindow::resizeEvent(event);
    frameDidChange();
    // A resize also notifies the exposure handler, so its owner redraws at the new size.
    if (exposedHandler_)
        exposedHandler_();
}
