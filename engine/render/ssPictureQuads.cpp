/*
 * Places decoded pictures with two compiled display lists: a full-frame quad into the intermediate
 * and a letter- or pillar-boxed quad into the output raster. The setters, which may run on any
 * thread, only clear valid_. Build, on the render thread, recompiles both lists when they are
 * invalid or when the frame size or t0 changed, and records whether the boxed picture fills the
 * raster. The Draw calls replay the lists, so Build must have run in the current context first.
 * Margins and Fills work out the same coverage without GL.
 */
#include "engine/render/ssPictureQuads.h"

#include "engine/render/ssLetterbox.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

// Uses immediate mode, with the corners in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1), each
// paired with the matching texture corner.
void ssDrawQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glEnd();
}

void ssPictureQuads::Release()
{
    // Both names are zeroed and valid_ is cleared, so the next Build generates and compiles the
    // lists again.
    for (uint32_t* list : {&fullFrameList_, &letterboxList_}) {
        if (*list) {
            ssGLDriverCheckScoped("picture quads freed");
            glDeleteLists(*list, 1);
        }
        *list = 0;
    }
    valid_.store(false);
}

void ssPictureQuads::SetDisplaySize(int32_t width, int32_t height)
{
    displayWidth_.store(width);
    displayHeight_.store(height);
    valid_.store(false);
}

void ssPictureQuads::SetAnamorphic(int32_t flag)
{
    anamorphic_.store(flag);
    valid_.store(false);
}

void ssPictureQuads::Build(int32_t frameWidth, int32_t frameHeight, float t0, int32_t outputWidth,
    int32_t outputHeight)
{
    // The output size is not part of this check, so a new output raster rebuilds the lists only
    // after valid_ has been cleared.
    if (valid_.load() && width_ == frameWidth && height_ == frameHeight && t0_ == t0)
        return;
    ssGLDriverCheckScoped("picture quads made");
    // List names are made once and then recompiled in place on each rebuild.
    if (!fullFrameList_)
        fullFrameList_ = glGenLists(1);
    if (!letterboxList_)
        letterboxList_ = glGenLists(1);
    const float w = float(frameWidth);
    const float h = float(frameHeight);
    glNewList(fullFrameList_, GL_COMPILE);
    // t0 offsets the texture rows. With t0 = 1, the top of the target samples row -1 and every
    // picture row lands one line lower.
    ssDrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, -t0, w, h - t0);
    glEndList();
    // Each margin is taken off its edge of the -1..1 range: a horizontal margin m gives x from m-1
    // to 1-m, with the whole picture sampled.
    const ssLetterboxMargins m = Margins(frameWidth, frameHeight, outputWidth, outputHeight);
    const float l = float(m.horizontal);
    const float v = float(m.vertical);
    glNewList(letterboxList_, GL_COMPILE);
    ssDrawQuad(l - 1.0f, v - 1.0f, 1.0f - l, 1.0f - v, 0.0f, 0.0f, w, h);
    glEndList();
    letterboxFills_ = l <= 0.0f && v <= 0.0f;
    width_ = frameWidth;
    height_ = frameHeight;
    t0_ = t0;
    valid_.store(true);
}

ssLetterboxMargins ssPictureQuads::Margins(int32_t frameWidth, int32_t frameHeight, int32_t outputWidth,
    int32_t outputHeight) const
{
    // A display size of 0 falls back to the frame's own size, so the aspect then comes from the
    // coded frame.
    const int32_t dw = displayWidth_.load() > 0 ? displayWidth_.load() : frameWidth;
    const int32_t dh = displayHeight_.load() > 0 ? displayHeight_.load() : frameHeight;
    return ssComputeLetterbox(anamorphic_.load(), outputWidth, outputHeight, dw, dh);
}

bool ssPictureQuads::Fills(int32_t frameWidth, int32_t frameHeight, int32_t outputWidth, int32_t outputHeight) const
{
    const ssLetterboxMargins m = Margins(frameWidth, frameHeight, outputWidth, outputHeight);
    return m.horizontal <= 0 && m.vertical <= 0;
}

void ssPictureQuads::DrawFullFrame() const
{
    glCallList(fullFrameList_);
}

void ssPictureQuads::DrawLetterboxed() const
{
    glCallList(letterboxList_);
}
