/*
 * Creates and frees the GL render targets the renderer draws into, each a rectangle texture paired
 * with a framebuffer and cleared to a given colour when made. CreatePasses only records sizes. The
 * two intermediates, picked by parity, and the packed output target are made on first request, and
 * none is made while its size is 0. CreateSlots makes one target per slot, plus the packed pixel
 * memory filled with black for card output, then raises the ready flag. Release lowers that flag
 * first, then frees everything and zeroes every handle, so a second Release touches no GL.
 */
#include "engine/render/ssRenderTargets.h"

#include "engine/render/ssRectangleTexture.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// The packed black as the bytes of one '2vuy' pixel pair (Cb Y0 Cr Y1).
constexpr uint8_t kBlack2vuy[4] = {128, 16, 128, 16};
} // namespace

void ssFillBlack2vuy(uint8_t* pixels, size_t bytes)
{
    // The i + 4 <= bytes test stops before a trailing partial pixel pair: for 10 bytes it writes
    // offsets 0 and 4 and leaves bytes 8 and 9 untouched.
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        std::memcpy(pixels + i, kBlack2vuy, 4);
}

uint8_t* ssAlignedPictureBlock(size_t bytes)
{
    void* block = nullptr;
    // posix_memalign reports failure by a non-zero result, so only a zero result yields a pointer;
    // otherwise the caller gets null.
    return posix_memalign(&block, 32, bytes) == 0 ? static_cast<uint8_t*>(block) : nullptr;
}

void ssMakeRenderTarget(int32_t w, int32_t h, int32_t filter, const float* colour, uint32_t* texture,
    uint32_t* framebuffer)
{
    ssGLDriverCheckScoped("render target made");
    uint32_t t = 0;
    GLuint f = 0;
    ssAllocateRectangleTexture(&t, w, h, filter, nullptr);
    glGenFramebuffers(1, &f);
    // The bind goes through ssGLDriverBindFramebuffer so that earlier draws are rasterised first
    // on a software driver, and framebuffer 0 is bound again on return.
    ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, t, 0);
    // The clear colour is not restored, so a later glClear in this context uses colour unless it
    // sets its own.
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, 0);
    *texture = t;
    *framebuffer = f;
}

void ssDeleteRenderTarget(uint32_t* texture, uint32_t* framebuffer)
{
    // The scope check runs only when something is to be freed, so an already zeroed pair costs no
    // GL call and counts nothing.
    if (*texture || *framebuffer)
        ssGLDriverCheckScoped("render target freed");
    if (*framebuffer) {
        const GLuint f = *framebuffer;
        glDeleteFramebuffers(1, &f);
    }
    if (*texture) {
        const GLuint t = *texture;
        glDeleteTextures(1, &t);
    }
    *texture = 0;
    *framebuffer = 0;
}

void ssRenderTargets::CreatePasses(int32_t width, int32_t height, int32_t outputWidth, int32_t outputHeight)
{
    intermediateWidth_ = width;
    intermediateHeight_ = height;
    outputWidth_ = outputWidth;
    outputHeight_ = outputHeight;
}

uint32_t ssRenderTargets::OutputFramebuffer()
{
    // The target is half the output width because each RGBA texel holds one packed pixel pair:
    // 1920 pixels need 960 texels. GL_NEAREST keeps neighbouring pairs from being blended.
    if (!outputFramebuffer_ && outputWidth_ > 0 && outputHeight_ > 0)
        ssMakeRenderTarget(outputWidth_ / 2, outputHeight_, GL_NEAREST, ssBlackPacked, &outputTexture_, &outputFramebuffer_);
    return outputFramebuffer_;
}

void ssRenderTargets::MakeIntermediate(int32_t parity)
{
    // parity & 1 maps any parity to index 0 or 1: 3 gives 1, 4 gives 0.
    const size_t p = size_t(parity & 1);
    if (!intermediateFramebuffers_[p] && intermediateWidth_ > 0 && intermediateHeight_ > 0)
        ssMakeRenderTarget(intermediateWidth_, intermediateHeight_, GL_LINEAR, ssBlackYCbCr, &intermediateTextures_[p],
            &intermediateFramebuffers_[p]);
}

uint32_t ssRenderTargets::IntermediateTexture(int32_t parity)
{
    // Both accessors make the target before reading it, so either may be called first; each
    // returns 0 until CreatePasses has given positive sizes.
    MakeIntermediate(parity);
    return intermediateTextures_[size_t(parity & 1)];
}

uint32_t ssRenderTargets::IntermediateFramebuffer(int32_t parity)
{
    MakeIntermediate(parity);
    return intermediateFramebuffers_[size_t(parity & 1)];
}

int32_t ssRenderTargets::CreateSlots(int32_t textureWidth, int32_t textureHeight, int32_t width, int32_t height,
    bool textureOutput, uint8_t* const* slotPixels)
{
    for (int i = 0; i < ssRenderSlotCount; ++i) {
        ssRenderSlot& slot = slots_[size_t(i)];
        slot.textureIndex = i;
        slot.width = width;
        slot.height = height;
        slot.time = 0.0;
        // A screen slot gets only its full-resolution target; its byteSize counts 4 bytes per
        // pixel, and no CPU pixels are allocated.
        if (textureOutput) {
            ssMakeRenderTarget(textureWidth, textureHeight, GL_LINEAR, ssBlackYCbCr, &slot.texture,
                &slot.framebuffer);
            slot.byteSize = size_t(width) * size_t(height) * 4;
            continue;
        }
        ssMakeRenderTarget(textureWidth, textureHeight, GL_LINEAR, ssBlackYCbCr, &slot.previewTexture,
            &slot.previewFramebuffer);
        slot.previewSample.assign(size_t(textureWidth) * size_t(textureHeight) * 4, 0);
        slot.previewSampled.store(false);
        // Packed 4:2:2 takes 2 bytes per pixel: 1920 x 1080 gives 4,147,200 bytes and rowBytes
        // 3840.
        slot.byteSize = size_t(width) * size_t(height) * 2;
        slot.rowBytes = width * 2;
        // Memory passed in by the caller is used but not owned, so Release leaves it alone.
        if (slotPixels && slotPixels[i]) {
            slot.pixels = slotPixels[i];
            slot.ownsPixels = false;
        } else {
            slot.pixels = ssAlignedPictureBlock(slot.byteSize);
            slot.ownsPixels = slot.pixels != nullptr;
            // On failure, earlier slots stay made and ready_ stays 0; Release frees them.
            if (!slot.pixels)
                return -1;
        }
        ssFillBlack2vuy(slot.pixels, slot.byteSize);
    }
    // Raised only after every slot is made, so Ready() never reports a half-built set.
    ready_.store(1);
    return 0;
}

void ssRenderTargets::Release()
{
    // Lowered before anything is freed, so a thread polling Ready() sees the targets as gone
    // first.
    ready_.store(0);
    for (size_t p = 0; p < 2; ++p)
        ssDeleteRenderTarget(&intermediateTextures_[p], &intermediateFramebuffers_[p]);
    intermediateWidth_ = 0;
    intermediateHeight_ = 0;
    outputWidth_ = 0;
    outputHeight_ = 0;
    ssDeleteRenderTarget(&outputTexture_, &outputFramebuffer_);
    for (auto& slot : slots_) {
        ssDeleteRenderTarget(&slot.texture, &slot.framebuffer);
        ssDeleteRenderTarget(&slot.previewTexture, &slot.previewFramebuffer);
        if (slot.ownsPixels)
            std::free(slot.pixels);
        slot.pixels = nullptr;
        slot.ownsPixels = false;
        slot.previewSampled.store(false);
        std::vector<uint8_t>().swap(slot.previewSample);
        // The fence is deleted and nulled under fenceLock, the lock a reading context takes to
        // wait on it.
        std::lock_guard<std::mutex> hold(slot.fenceLock);
        if (slot.fence)
            glDeleteSync(static_cast<GLsync>(slot.fence));
        slot.fence = nullptr;
    }
}

ssRenderSlot* ssRenderTargets::Slot(int32_t index)
{
    // An index outside 0 to ssRenderSlotCount - 1 gives null.
    if (index < 0 || index >= ssRenderSlotCount)
        return nullptr;
    return &slots_[size_t(index)];
}
