/*
 * Passes a drawn slot from one GL context to another through a fence, and reads a packed card
 * frame back into the slot's bytes. The fence lives in the slot under fenceLock: publishing
 * replaces and deletes any older fence, and acquiring waits on the current one under the same
 * lock.
 */
#include "engine/render/ssFrameHandOver.h"

#include "engine/render/ssRenderTypes.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

void ssPublishSlot(ssRenderSlot* slot)
{
    ssGLDriverCheckScoped("frame hand-over");
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence must reach the GPU before another context can wait on it.
    glFlush();
    std::lock_guard<std::mutex> hold(slot->fenceLock);
    if (slot->fence)
        glDeleteSync(static_cast<GLsync>(slot->fence));
    slot->fence = fence;
}

void ssReadBackSlot(ssRenderSlot* slot, int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
    int32_t pictureHeight)
{
    ssGLDriverCheckScoped("card frame read-back");
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Each BGRA texel holds two packed pixels, so a row is rowBytes / 4 texels and the read is
    // outputWidth / 2 texels wide.
    glPixelStorei(GL_PACK_ROW_LENGTH, slot->rowBytes / 4);
    glReadPixels(0, 0, outputWidth / 2, outputHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, slot->pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, 0);
    slot->width = pictureWidth;
    slot->height = pictureHeight;
    ssPublishSlot(slot);
}

uint32_t ssAcquireSlotTexture(ssRenderSlot* slot)
{
    ssGLDriverCheckScoped("frame texture taken");
    {
        std::lock_guard<std::mutex> hold(slot->fenceLock);
        if (slot->fence)
            glWaitSync(static_cast<GLsync>(slot->fence), 0, GL_TIMEOUT_IGNORED);
    }
    // A screen slot gives its frame texture, and a slot without one gives its preview copy.
    return slot->texture ? slot->texture : slot->previewTexture;
}
