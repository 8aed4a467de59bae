/*
 * Shows one engine output full-frame on a screen, drawn from the render thread of a
 * KLVDisplayLink. The link calls beginRendering once, which makes this window's own context on
 * that thread. It then calls renderFrame per turn, which draws output_ and swaps, and endRendering
 * at the end, which frees the GL objects. GUI-thread events publish the pixel size and exposure
 * into atomics that the render thread reads without locking.
 */
#include "app/devices/KLVOutputWindow.h"

#include "engine/output/ssDVIOutput.h"
#include "platform/gl/ssGLDriverLock.h"

#include <QOpenGLContext>
#include <QScreen>

#include <cmath>

KLVOutputWindow::KLVOutputWindow(ssDVIOutput* output, QScreen* screen, QOpenGLContext* shareContext)
    : output_(output)
    , shareContext_(shareContext)
    , link_({[this] { return beginRendering(); }, [this] { return renderFrame(); }, [this] { endRendering(); }})
{
    setSurfaceType(QSurface::OpenGLSurface);
    format_ = shareContext ? shareContext->format() : QSurfaceFormat::defaultFormat();
    format_.setSwapInterval(1);
    format_.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    setFormat(format_);
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
        // Screens reporting 1 Hz or less, such as an unknown rate of 0, leave the link at its own
        // default rate.
        if (screen->refreshRate() > 1.0)
            link_.setRefreshRate(screen->refreshRate());
    }
    publishSize();
}

KLVOutputWindow::~KLVOutputWindow()
{
    stopRendering();
}

void KLVOutputWindow::publishSize()
{
    const qreal ratio = devicePixelRatio();
    // Example: a 1920×1080 window at ratio 1.5 publishes 2880×1620 pixels.
    pixelWidth_.store(int32_t(std::lround(width() * ratio)));
    pixelHeight_.store(int32_t(std::lround(height() * ratio)));
}

void KLVOutputWindow::exposeEvent(QExposeEvent*)
{
    publishSize();
    exposed_.store(isExposed());
}

void KLVOutputWindow::hideEvent(QHideEvent* event)
{
    exposed_.store(false); // before the window is unmapped, not only once the server says so
    QWindow::hideEvent(event);
}

void KLVOutputWindow::resizeEvent(QResizeEvent*)
{
    publishSize();
}

void KLVOutputWindow::startRendering()
{
    if (link_.isRunning())
        return;
    if (!handle())
        create(); // the platform window must exist before another thread draws into it
    publishSize();
    link_.start();
}

void KLVOutputWindow::stopRendering()
{
    link_.stop();
}

bool KLVOutputWindow::beginRendering()
{
    // Made on the render thread, so it belongs to it; shared with the application's contexts.
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format_);
    context_->setShareContext(shareContext_);
    // -1 never equals a real size, so the first frame always pushes the size to output_.
    drawnWidth_ = drawnHeight_ = -1;
    const ssGLDriverScope gl;
    if (!context_->create() || !context_->makeCurrent(this)) {
        context_.reset();
        return false;
    }
    return true;
}

KLVDisplayLink::Frame KLVOutputWindow::renderFrame()
{
    if (!exposed_.load()) {
        // Swapping a window that is not shown is undefined; the link paces the next turn.
        return {std::nullopt, output_.takeFrame()};
    }
    const int32_t w = pixelWidth_.load(), h = pixelHeight_.load();
    if (w != drawnWidth_ || h != drawnHeight_) {
        drawnWidth_ = w;
        drawnHeight_ = h;
        output_.setSize(w, h);
    }
    output_.drawScreen();
    // Only the swap is timed, which is the part that waits for the vertical blank.
    const auto beforeSwap = KLVDisplayLink::Clock::now();
    {
        const ssGLDriverScope gl;
        context_->swapBuffers(this);
    }
    return {KLVDisplayLink::Clock::now() - beforeSwap, true};
}

void KLVOutputWindow::endRendering()
{
    // The engine's GL objects are freed while this context is still current, then pending draws
    // finish before the context is released and destroyed.
    if (output_.output())
        output_.output()->ReleaseGL();
    const ssGLDriverScope gl;
    ssGLDriverFinishDraws();
    context_->doneCurrent();
    context_.reset();
}
