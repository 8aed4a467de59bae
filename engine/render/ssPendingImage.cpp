/*
 * Carries an RGBA image from any thread to the render thread's GL context. Set copies pixels into
 * memory and marks them fresh. Upload moves fresh pixels into a rectangle texture, then drops the
 * memory copy. Release reads the texture back into memory before deleting it, so the next Upload,
 * even in a new context, shows the same picture. The lock guards the pixels, the size and the
 * fresh flag, while the texture fields are used on the render thread only.
 */
#include "engine/render/ssPendingImage.h"

#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

namespace {

void uploadRGBA(uint32_t* texture, int32_t* currentW, int32_t* currentH, int32_t w, int32_t h, const uint8_t* rgba)
{
    // A new texture name starts with a recorded size of 0 by 0, so its first upload always
    // allocates storage with glTexImage2D.
    if (!*texture) {
        GLuint t = 0;
        glGenTextures(1, &t);
        *texture = t;
        *currentW = 0;
        *currentH = 0;
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, *texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows are tightly packed at w*4 bytes, so with alignment 1 and row length 0 GL reads exactly
    // w*h*4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (*currentW != w || *currentH != h) {
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        *currentW = w;
        *currentH = h;
    } else {
        // An upload of the same size rewrites the existing storage instead of reallocating it.
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}

} // namespace

ssPendingImage::~ssPendingImage()
{
    if (texture) {
        ssGLDriverCheckScoped("image texture freed");
        const GLuint t = texture;
        glDeleteTextures(1, &t);
    }
}

void ssPendingImage::Set(int32_t w, int32_t h, const uint8_t* rgba)
{
    // A null pointer or a side outside 1..16384 gives an empty image. The byte count is computed
    // in size_t because 16384*16384*4 = 1,073,741,824 would overflow int32 arithmetic.
    if (rgba && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
        pixels.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
        width = w;
        height = h;
    } else {
        pixels.clear();
        width = 0;
        height = 0;
    }
    // Fresh is set even for an empty image, so the next Upload deletes the old texture.
    fresh = true;
}

void ssPendingImage::Upload()
{
    std::lock_guard<std::mutex> hold(lock);
    if (!fresh)
        return;
    ssGLDriverCheckScoped("image upload");
    fresh = false;
    // The upload happens only when the buffer really holds width*height*4 bytes, so GL never reads
    // past the vector.
    if (width > 0 && height > 0 && pixels.size() >= size_t(width) * size_t(height) * 4) {
        uploadRGBA(&texture, &textureWidth, &textureHeight, width, height, pixels.data());
    } else if (texture) {
        // An empty image takes the old one away.
        const GLuint t = texture;
        glDeleteTextures(1, &t);
        texture = 0;
        textureWidth = 0;
        textureHeight = 0;
    }
    // The copy is not needed once it is on the GPU.
    pixels.clear();
    // clear() alone would keep the allocation, so shrink_to_fit releases the memory as well.
    pixels.shrink_to_fit();
}

bool ssPendingImage::Waiting()
{
    std::lock_guard<std::mutex> hold(lock);
    return fresh;
}

void ssPendingImage::Release()
{
    std::lock_guard<std::mutex> hold(lock);
    // With no texture there is nothing to read back, and any image still in memory is kept
    // unchanged.
    if (!texture)
        return;
    ssGLDriverCheckScoped("image texture freed");
    // A newer image waiting for its upload replaces this one anyway.
    if (!fresh) {
        // The pixels are read back at the texture's own size. Pack alignment 1 matches the tight
        // rows, and it is restored to 4, GL's default, afterwards.
        pixels.resize(size_t(textureWidth) * size_t(textureHeight) * 4);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        width = textureWidth;
        height = textureHeight;
        // Marking the image fresh makes the next Upload recreate the texture from this copy.
        fresh = true;
    }
    const GLuint t = texture;
    glDeleteTextures(1, &t);
    texture = 0;
    textureWidth = 0;
    textureHeight = 0;
}
