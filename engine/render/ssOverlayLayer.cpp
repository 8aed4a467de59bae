/*
 * Composites a graphic overlay onto the picture. Set stores the image and its rectangle under the
 * image's lock, from any thread, and Fade sets a per-frame opacity step and a direction. On the
 * render thread, Prepare snapshots the rectangle, uploads a new image, moves the fade on by one
 * step and decides whether to draw. Draw then blends the texture over the bound target through the
 * RGB2YUV601 program. Prepare must run before Draw on each frame, because Draw uses the rectangle
 * and opacity that Prepare left.
 */
#include "engine/render/ssOverlayLayer.h"

#include "engine/render/ssPictureQuads.h"
#include "engine/render/ssRenderPrograms.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

void ssOverlayLayer::Set(int32_t width, int32_t height, const uint8_t* rgba, float x, float y, float w, float h)
{
    std::lock_guard<std::mutex> hold(image_.lock);
    image_.Set(width, height, rgba);
    rect_ = {x, y, w, h};
}

void ssOverlayLayer::Fade(int32_t direction, float fadeTime, double frameDuration)
{
    // A fade of no length is a cut: one step covers the whole range.
    const double step = fadeTime > 0.0f ? frameDuration / double(fadeTime) : 1.0;
    // The step is capped at 1, so a fade shorter than one frame also acts as a cut. For example,
    // 0.04 s frames over a 1 s fade give a step of 0.04, which moves opacity from 0 to 1 in 25
    // frames.
    fadeStep_.store(float(std::min(step, 1.0)));
    // The direction is reduced to -1, 0 or 1, so Prepare moves opacity by exactly one step per
    // frame whatever size the caller passed.
    fadeDirection_.store(direction > 0 ? 1 : direction < 0 ? -1 : 0);
}

bool ssOverlayLayer::Prepare(bool advance, bool canDraw, bool upload)
{
    {
        std::lock_guard<std::mutex> hold(image_.lock);
        // The rectangle is copied under the lock, so Draw uses one consistent rectangle without
        // holding the lock while it draws.
        std::memcpy(drawRect_.data(), rect_.data(), sizeof drawRect_);
    }
    if (upload)
        image_.Upload();
    int32_t direction = fadeDirection_.load();
    if (advance && direction != 0) {
        // Snap within half a step of either end, so a fade of n steps ends on its n-th frame
        // however the steps round.
        const float step = fadeStep_.load();
        // With step 0.04, an opacity of 0.97 becomes 1.01, which is at least 0.98 and snaps to 1.
        // An opacity of 0.03 fading out becomes -0.01, which snaps to 0, so opacity never leaves
        // 0..1.
        float opacity = opacity_.load() + step * float(direction);
        if (opacity >= 1.0f - 0.5f * step)
            opacity = 1.0f;
        if (opacity <= 0.5f * step)
            opacity = 0.0f;
        opacity_.store(opacity);
        // Only a finished fade-out clears the direction; a finished fade-in keeps direction 1 and
        // snaps back to 1 on each later frame. The compare-exchange leaves alone a direction that
        // Fade changed from another thread in the meantime.
        if (direction < 0 && opacity == 0.0f)
            fadeDirection_.compare_exchange_strong(direction, 0);
    }
    const float* rect = drawRect_.data();
    // The overlay is drawn only when a texture exists, opacity is above zero, the caller allows
    // drawing, and the rectangle has positive width and height.
    return image_.texture && opacity_.load() > 0.0f && canDraw && rect[2] > 0.0f && rect[3] > 0.0f;
}

void ssOverlayLayer::Draw(int32_t width, int32_t height, int32_t outputWidth, int32_t outputHeight,
    ssRenderPrograms& programs)
{
    const float opacity = opacity_.load();
    const float W = float(outputWidth);
    const float H = float(outputHeight);
    const float* rect = drawRect_.data();
    // The viewport is the target's size, but the corners are normalised by the output raster, so
    // the rectangle scales with whatever size the target has.
    glViewport(0, 0, width, height);
    programs.UseImage(opacity);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, image_.texture);
    glEnable(GL_BLEND);
    // The picture's alpha stays opaque; only its colour takes the overlay.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // Output pixels become normalised units. For example, with W = 1920 and a rectangle from x = 0
    // with width 192, x0 = -1 and x1 = 192/1920*2-1 = -0.8.
    const float x0 = rect[0] / W * 2.0f - 1.0f;
    const float y0 = rect[1] / H * 2.0f - 1.0f;
    const float x1 = (rect[0] + rect[2]) / W * 2.0f - 1.0f;
    const float y1 = (rect[1] + rect[3]) / H * 2.0f - 1.0f;
    // Rectangle textures are sampled in texels, so the whole image spans 0..textureWidth by
    // 0..textureHeight.
    ssDrawQuad(x0, y0, x1, y1, 0.0f, 0.0f, float(image_.textureWidth), float(image_.textureHeight));
    glDisable(GL_BLEND);
}
