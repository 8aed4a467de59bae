/*
 * Gives a test an offscreen RGBA target of kW by kH in the current GL context. The constructor
 * makes a texture and attaches it to a framebuffer. draw has the engine render its preview there
 * and copies the pixels back into pixels_. brightInBand and barcode then inspect only that copy.
 */
#include "PreviewView.h"

#include "platform/gl/ssGLDriverLock.h"
#include "tests/support/Barcode.h"

#include <epoxy/gl.h>

PreviewView::PreviewView()
{
    const ssGLDriverScope gl;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    // The framebuffer is left bound, so a later DrawPreview and glReadPixels use it.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
}

PreviewView::~PreviewView()
{
    const ssGLDriverScope gl;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
}

int32_t PreviewView::draw(ssMediaDecoder3& engine)
{
    const int32_t result = engine.DrawPreview(0, 0, kW, kH);
    const ssGLDriverScope gl;
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    return result;
}

int PreviewView::brightInBand() const
{
    int bright = 0;
    // Only the middle row is scanned, skipping 20 columns at each edge. Here that is columns 20 to
    // 219, whose red value must exceed 200.
    for (int x = 20; x < kW - 20; ++x)
        bright += at(x, kH / 2)[0] > 200 ? 1 : 0;
    return bright;
}

std::optional<uint32_t> PreviewView::barcode(int aspectWidth, int aspectHeight) const
{
    // The picture is centred vertically, as tall as the view or narrower than it; the reader
    // refuses any rectangle that does not hold the whole band.
    for (int height = kH; height >= testsupport::FrameBarcode::kMinHeight; --height) {
        // Example: 16:9 at height 120 gives width 213. That fits in 240, so left tries 0 to 27.
        const int width = height * aspectWidth / aspectHeight;
        if (width > kW)
            continue;
        const int top = (kH - height) / 2;
        for (int left = 0; left + width <= kW; ++left) {
            const uint8_t* origin = at(left, top);
            // The stride is the full view's row, because origin points inside the whole image.
            if (auto code = testsupport::FrameBarcode::read(origin, width, height, kW * 4,
                    testsupport::BarcodePixels::Rgba))
                return code;
        }
    }
    return std::nullopt;
}
