/*
 * Draws the channel preview in the view's context and makes each slot's small copy. SetSize picks
 * the copy size: the full picture for a texture output, a third of it otherwise. On the render
 * thread, Copy draws a source texture into the slot's preview framebuffer, either through a colour
 * conversion or as a plain texel copy. Draw fills the view with a grey background, then shows
 * either the no-output message through its own display or the meters and the picture, converted by
 * a program loaded on first use, followed by a one-pixel border. The program, display and font
 * belong to the view's thread.
 */
#include "engine/render/ssRenderPreview.h"

#include "engine/display/ssDisplayGL.h"
#include "engine/display/ssFont.h"
#include "engine/render/ssAudioMeters.h"
#include "engine/render/ssPictureQuads.h"
#include "engine/render/ssRenderPrograms.h"
#include "engine/render/ssRenderTypes.h"
#include "platform/gl/ssGLContext.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <utility>

namespace {
constexpr const char* kNoOutput = "No Output Device Selected";
} // namespace

ssRenderPreview::ssRenderPreview(std::string resourceDir) : resourceDir_(std::move(resourceDir)) {}

ssRenderPreview::~ssRenderPreview()
{
    // With the engine, after the view stopped drawing; without a context (an engine that never
    // had one) the name stays with its share group.
    if (program_.program && ssGLContext::AnyCurrent())
        ssDeleteShader(&program_);
}

void ssRenderPreview::SetSize(int32_t pictureWidth, int32_t pictureHeight, bool textureOutput)
{
    if (textureOutput) {
        width_ = pictureWidth;
        height_ = pictureHeight;
    } else {
        // A 1920x1080 picture gives a 640x360 copy, and the max keeps a tiny picture at least 1x1.
        width_ = std::max(pictureWidth / 3, 1);
        height_ = std::max(pictureHeight / 3, 1);
    }
}

void ssRenderPreview::Copy(ssRenderSlot* slot, uint32_t source, int32_t width, int32_t height,
    ssRenderPrograms& programs, ssColourProgram* conversion) const
{
    // The copy drawn now replaces a picture sampled earlier and not yet uploaded.
    slot->previewSampled.store(false);
    // Without a framebuffer only the flag is reset.
    if (!slot->previewFramebuffer)
        return;
    ssGLDriverCheckScoped("preview copy");
    ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, slot->previewFramebuffer);
    glViewport(0, 0, width_, height_);
    glActiveTexture(GL_TEXTURE0);
    // A conversion program does the colour work; otherwise fixed-function texturing with REPLACE
    // copies the texels unchanged.
    if (conversion) {
        programs.UseColour(*conversion);
    } else {
        glUseProgram(0);
        glEnable(GL_TEXTURE_RECTANGLE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, source);
    // The whole source of width x height texels is drawn into the width_ x height_ viewport, so
    // the copy is scaled to the preview size.
    ssDrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, float(width), float(height));
    if (conversion)
        glUseProgram(0);
    else
        glDisable(GL_TEXTURE_RECTANGLE);
}

int32_t ssRenderPreview::Draw(int32_t x, int32_t y, int32_t width, int32_t height, const ssPreviewInput& input,
    bool showMeters)
{
    ssGLDriverCheckScoped("channel preview");
    // The view is drawn one column narrower than it is given, so it needs a width of at least 2.
    if (width <= 1 || height <= 0)
        return 0;
    if (!input.hasOutput && !display_) {
        // Made once; its set-up clears the drawable, so before anything is drawn.
        display_ = std::make_unique<ssDisplayGL>(1.0f, resourceDir_.c_str());
        // The display is set up once at the view's size, then resized on each no-output frame
        // below.
        display_->Init(width - 1, height, 32, 0);
        font_ = display_->LoadFont("Arial13", "", "misc.ark");
    }
    glViewport(x, y, width - 1, height);
    glUseProgram(0);
    glDisable(GL_TEXTURE_RECTANGLE);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(0.12f, 0.12f, 0.12f);
    // The dark grey fill covers the whole viewport before anything else is drawn.
    ssFillRect(-1.0f, -1.0f, 1.0f, 1.0f);

    if (!input.hasOutput) {
        // The display was set up at the view's first size, so it follows the current size here.
        display_->Resize(width - 1, height);
        glViewport(x, y, width - 1, height);
        int32_t textWidth = 0;
        int32_t textHeight = 0;
        display_->MeasureText(font_, kNoOutput, &textWidth, &textHeight, 0);
        if (font_)
            font_->DrawText(0xFFFFFFFFu, kNoOutput, float((width - 1 - textWidth) / 2),
                float((height + textHeight) / 2), 1.0f);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_RECTANGLE);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        return 0;
    }

    const float viewWidth = float(width - 1);
    // pictureLeft is the left edge, in normalised units, of the area to the right of the meters;
    // -1 means the picture may use the whole view.
    const float pictureLeft =
        showMeters ? ssDrawPreviewMeters(input.channelCount, input.levelsDb, viewWidth, float(height)) : -1.0f;

    // The program is tried only once, so after a failed load no picture is drawn.
    if (input.frameTexture && !programTried_) {
        programTried_ = true;
        if (ssDisplay::LoadShaderFrom(resourceDir_, &program_, "YUV2RGB601") == 0 && program_.program) {
            glUseProgram(program_.program);
            glUniform1i(glGetUniformLocation(program_.program, "inputTex"), 0);
        }
    }
    const uint32_t program = program_.program;
    if (input.frameTexture && program && input.frameWidth > 0 && input.frameHeight > 0) {
        // The picture keeps its display aspect inside the area right of the meters.
        const float areaWidth = (1.0f - pictureLeft) * viewWidth / 2.0f;
        const float areaHeight = float(height);
        const float dw = float(input.displayWidth > 0 ? input.displayWidth : input.frameWidth);
        const float dh = float(input.displayHeight > 0 ? input.displayHeight : input.frameHeight);
        const float scale = std::min(areaWidth / dw, areaHeight / dh);
        const float pw = dw * scale / areaWidth * (1.0f - pictureLeft);
        const float ph = dh * scale / areaHeight * 2.0f;
        const float cx = (pictureLeft + 1.0f) / 2.0f;
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, input.frameTexture);
        const float s = float(input.frameWidth);
        const float t = float(input.frameHeight);
        // Row 0 of the frame is the top of the picture.
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, t);
        glVertex2f(cx - pw / 2.0f, -ph / 2.0f);
        glTexCoord2f(s, t);
        glVertex2f(cx + pw / 2.0f, -ph / 2.0f);
        glTexCoord2f(s, 0.0f);
        glVertex2f(cx + pw / 2.0f, ph / 2.0f);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(cx - pw / 2.0f, ph / 2.0f);
        glEnd();
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glUseProgram(0);
    }

    // px and py are one pixel in normalised units. Insetting the loop by half a pixel puts the
    // border on the outermost pixel row and column.
    const float px = 2.0f / viewWidth;
    const float py = 2.0f / float(height);
    glColor3f(0.35f, 0.35f, 0.35f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(-1.0f + px / 2.0f, -1.0f + py / 2.0f);
    glVertex2f(1.0f - px / 2.0f, -1.0f + py / 2.0f);
    glVertex2f(1.0f - px / 2.0f, 1.0f - py / 2.0f);
    glVertex2f(-1.0f + px / 2.0f, 1.0f - py / 2.0f);
    glEnd();
    // The colour is reset to white so later fixed-function drawing is not tinted.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return 0;
}
