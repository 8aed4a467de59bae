/*
 * Draws the channel's current frame into a window. SetSource and SetSize record what to draw and
 * where, under Lock_. DrawScreen asks the source for a frame, loads the YUV shader once, and draws
 * a letterboxed quad from a display list. TakeFrame updates the remembered texture without
 * drawing. uint32_t(-1) in LastTexture_ or List_ means none. The list is rebuilt when the frame
 * size or window size changes, and ReleaseGL drops the list and program so the next draw builds
 * them again.
 */
#include "engine/output/ssDVIOutput.h"

#include "engine/display/ssDisplayGL.h"
#include "engine/output/ssOutputSource.h"
#include "engine/render/ssLetterbox.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

#include <algorithm>

ssDVIOutput::ssDVIOutput()
{
    Kind_ = 0;
}

ssDVIOutput::~ssDVIOutput() = default;

void ssDVIOutput::ClearFrame()
{
    std::lock_guard<std::mutex> lock(Lock_);
    LastTexture_ = uint32_t(-1);
}

void ssDVIOutput::SetSource(ssDisplayGL* display, ssScreenSource* source, double, double)
{
    std::lock_guard<std::mutex> lock(Lock_);
    // A display is kept only together with a source; without one, DrawScreen uses the source's own
    // display.
    Display_ = source ? display : nullptr;
    Source_ = source;
    FrameWidth_ = 0;
    FrameHeight_ = 0;
    LastTexture_ = uint32_t(-1); // a texture of the previous engine is not ours to show
}

void ssDVIOutput::SetSize(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> lock(Lock_);
    // Negative sizes become 0.
    WindowWidth_ = uint32_t(std::max(width, 0));
    WindowHeight_ = uint32_t(std::max(height, 0));
    ListWidth_ = 0; // placement depends on the window size: build it again
    ListHeight_ = 0;
}

void ssDVIOutput::ReleaseGL()
{
    std::lock_guard<std::mutex> lock(Lock_);
    // GL objects are deleted inside the driver scope. ProgramTried_ is reset so the next
    // DrawScreen loads the shader again.
    const ssGLDriverScope gl;
    if (List_ != uint32_t(-1))
        glDeleteLists(List_, 1);
    List_ = uint32_t(-1);
    ssDeleteShader(&Program_);
    Program_ = {};
    ProgramTried_ = false;
    LastTexture_ = uint32_t(-1);
}

void ssDVIOutput::BuildPlacement(int32_t frameWidth, int32_t frameHeight)
{
    if (List_ == uint32_t(-1))
        List_ = glGenLists(1);
    const float fw = float(frameWidth);
    const float fh = float(frameHeight);
    // The frame keeps its aspect inside the window.
    const ssLetterboxMargins margins
        = ssComputeLetterbox(1, int(WindowWidth_), int(WindowHeight_), frameWidth, frameHeight);
    // The margins are used as clip-space offsets, where the window spans -1 to 1. For example, a
    // horizontal margin of 0.25 places the quad from -0.75 to 0.75.
    const float mx = float(margins.horizontal);
    const float my = float(margins.vertical);
    const float x0 = -1.0f + mx, x1 = 1.0f - mx;
    const float y0 = -1.0f + my, y1 = 1.0f - my;
    glNewList(List_, GL_COMPILE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // Rectangle texture coordinates are in pixels, and the half-pixel inset samples pixel centres:
    // a 1920-wide frame runs from 0.5 to 1919.5.
    glTexCoord2f(0.5f, 0.5f);
    glVertex2f(x0, y0);
    glTexCoord2f(fw - 0.5f, 0.5f);
    glVertex2f(x1, y0);
    glTexCoord2f(fw - 0.5f, fh - 0.5f);
    glVertex2f(x1, y1);
    glTexCoord2f(0.5f, fh - 0.5f);
    glVertex2f(x0, y1);
    glEnd();
    glEndList();
    ListWidth_ = frameWidth;
    ListHeight_ = frameHeight;
}

void ssDVIOutput::DrawScreen()
{
    std::lock_guard<std::mutex> lock(Lock_);
    if (!Source_)
        return;
    ssDisplayGL* display = Display_ ? Display_ : Source_->GetDisplay();
    if (!display)
        return;
    // The channel is asked outside the GL scope: its own locks come before the scope's.
    int32_t frameWidth = 0, frameHeight = 0, state = 0;
    const int32_t slot = Source_->GetFrameForOutput(&frameWidth, &frameHeight, &state);
    uint32_t texture = LastTexture_;
    // Without a new slot, or while stopped, the last texture and its size are kept, so a paused
    // channel keeps showing its frame.
    if (slot >= 0 && state != kStateStopped) {
        texture = Source_->GetFrameTexture(slot);
        FrameWidth_ = frameWidth;
        FrameHeight_ = frameHeight;
    }
    const ssGLDriverScope gl;
    ssGLDriverCheckScoped("screen output");
    // The shader is attempted once per GL lifetime. If loading fails, Program_.program stays 0 and
    // glUseProgram(0) draws with the fixed pipeline.
    if (!ProgramTried_) {
        ProgramTried_ = true;
        if (display->LoadShader(&Program_, "YUV2RGB601") == 0 && Program_.program) {
            glUseProgram(Program_.program);
            // The shader samples texture unit 0, the unit activated before each draw.
            glUniform1i(glGetUniformLocation(Program_.program, "inputTex"), 0);
        }
        glEnable(GL_BLEND);
    }
    glUseProgram(Program_.program);
    glViewport(0, 0, GLsizei(WindowWidth_), GLsizei(WindowHeight_));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(1.0f, -1.0f, 1.0f); // frame row 0 is the top of the picture
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A stopped channel shows only the black clear.
    if (state == kStateStopped)
        return;
    if (texture == uint32_t(-1) || FrameWidth_ <= 0 || FrameHeight_ <= 0)
        return;
    // The list is rebuilt on a frame size change; SetSize zeroes the list size to force the same
    // rebuild.
    if (ListWidth_ != FrameWidth_ || ListHeight_ != FrameHeight_ || List_ == uint32_t(-1))
        BuildPlacement(FrameWidth_, FrameHeight_);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    glCallList(List_);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    LastTexture_ = texture;
}

bool ssDVIOutput::TakeFrame()
{
    std::lock_guard<std::mutex> lock(Lock_);
    if (!Source_)
        return false;
    int32_t frameWidth = 0, frameHeight = 0, state = 0;
    const int32_t slot = Source_->GetFrameForOutput(&frameWidth, &frameHeight, &state);
    // With no new slot, the result is true only while the source is playing.
    if (slot < 0)
        return state == kStatePlaying;
    // Kept as DrawScreen keeps it: a window shown while paused shows the cued frame at once.
    LastTexture_ = Source_->GetFrameTexture(slot);
    FrameWidth_ = frameWidth;
    FrameHeight_ = frameHeight;
    return true;
}
