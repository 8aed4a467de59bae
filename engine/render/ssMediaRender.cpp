/*
 * Renders one channel: a decoded frame from the upload ring becomes an output slot, either by a
 * plain CPU copy or by GL passes. Those passes draw the upload, slate and overlay into an
 * intermediate or the slot's own framebuffer, then convert the result into the packed card raster
 * and read it back. The set-up order is ConfigureOutput for the raster and display, LoadShaders,
 * CreateUploadTextures for the upload ring and passes, and CreateFrameTargets for the slots and
 * preview; ReleaseTargets and ReleaseGL undo them. Methods that touch GL take the driver scope,
 * but RenderFrame takes it only when a GL step is due. Other contexts take slots through
 * AcquireFrameTexture, which also uploads a direct frame's preview sample.
 */
#include "engine/render/ssMediaRender.h"

#include "engine/base/ssMessage.h"
#include "engine/display/ssDisplayGL.h"
#include "engine/display/ssFont.h"
#include "engine/render/ssFrameHandOver.h"
#include "engine/texture/ssTexture.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <optional>

ssMediaRender::ssMediaRender(const char* resourceDir)
    : resourceDir_(resourceDir ? resourceDir : "."), preview_(resourceDir_)
{
}

ssMediaRender::~ssMediaRender()
{
    const ssGLDriverScope gl;
    // The parts free their own names as they go.
    ssDeleteRenderTarget(&scratchTexture_, &scratchFramebuffer_);
}

void ssMediaRender::ConfigureOutput(const ssRenderOutputMode& mode)
{
    const ssGLDriverScope gl;
    // The output size is kept in atomics; GetOutputSize, PrepareOverlay and the render paths read
    // it.
    outputWidth_.store(mode.width);
    outputHeight_.store(mode.height);
    outputInterlaced_ = mode.interlaced;
    outputFrameRate_ = mode.frameRate;
    // Set only for interlaced 486-line output; it rules out direct and single-pass frames and
    // shifts the quads by one line in Finish.
    line486_ = mode.interlaced && mode.height == 486 ? 1 : 0;
    textureOutput_ = mode.textureOutput;
    // softwareRenderer_ makes the automatic choice of direct card frames.
    softwareRenderer_ = ssIsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // The display is scaled against 1920 wide: a 1280-wide output gives 0.667 and a 3840-wide one
    // gives 2.0.
    const float scale = float(mode.width) / 1920.0f;
    if (!display_)
        display_ = std::make_unique<ssDisplayGL>(scale, resourceDir_.c_str());
    if (!scratchFramebuffer_) {
        // The engine's context has no window surface: the display's set-up clear needs a target.
        ssMakeRenderTarget(2, 1, GL_NEAREST, ssBlackYCbCr, &scratchTexture_, &scratchFramebuffer_);
        ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, scratchFramebuffer_);
        display_->Init(mode.width, mode.height, 32, 0);
        ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        // Later configurations reuse the display and only resize it.
        display_->Resize(mode.width, mode.height);
    }
    fontSmall_ = display_->LoadFont("Arial30", "", "misc.ark");
    fontLarge_ = display_->LoadFont("Arial50", "", "misc.ark");
    sharedDisplay_.store(display_.get());
    // Only the first seven characters of the loaded font's name are checked; no font, or any other
    // name, logs a level 2 message.
    if (!fontSmall_ || std::strncmp(fontSmall_->GetName(), "Arial30", 7) != 0)
        ssMessage(2, "Can't find font %s/Arial30.fnt", resourceDir_.c_str());
    // The quads are rebuilt for the new output size.
    quads_.Invalidate();
}

int32_t ssMediaRender::LoadShaders()
{
    const ssGLDriverScope gl;
    // LoadShaders may run before ConfigureOutput; it then makes a display at scale 1, and
    // ConfigureOutput keeps that display.
    if (!display_)
        display_ = std::make_unique<ssDisplayGL>(1.0f, resourceDir_.c_str());
    return programs_.Load(*display_);
}

int32_t ssMediaRender::CreateUploadTextures(int32_t width, int32_t height)
{
    const ssGLDriverScope gl;
    // The old targets and frames go first, so a failed Create leaves none behind.
    ReleaseTargets();
    if (uploader_.Create(width, height) != 0)
        return -1;
    // An unconfigured output is treated as at least 2 x 1.
    targets_.CreatePasses(width, height, std::max(outputWidth_.load(), 2), std::max(outputHeight_.load(), 1));
    quads_.Invalidate();
    return 0;
}

int32_t ssMediaRender::CreateFrameTargets(int32_t width, int32_t height, uint8_t* const* slotPixels)
{
    const ssGLDriverScope gl;
    const int32_t pictureWidth = uploader_.Width();
    const int32_t pictureHeight = uploader_.Height();
    // The slot width must be even for the packed pixel pairs, and the upload ring must already
    // exist.
    if (pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0 || width % 2 != 0)
        return -1;
    // The slot's texture is what the preview draws: the frame itself on a screen.
    preview_.SetSize(pictureWidth, pictureHeight, textureOutput_ != 0);
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    preview_.GetSize(&textureWidth, &textureHeight);
    // A preview size of 0 x 0 turns off sampling, since a screen output's preview draws the slot
    // texture itself.
    direct_.SetPreviewSize(textureOutput_ ? 0 : textureWidth, textureOutput_ ? 0 : textureHeight);
    return targets_.CreateSlots(textureWidth, textureHeight, width, height, textureOutput_ != 0, slotPixels);
}

void ssMediaRender::ReleaseTargets()
{
    const ssGLDriverScope gl;
    targets_.Release();
    uploader_.Release();
    direct_.SetPreviewSize(0, 0);
}

void ssMediaRender::ReleaseGL()
{
    const ssGLDriverScope gl;
    ReleaseTargets();
    programs_.Release();
    quads_.Release();
    slate_.ReleaseTexture();
    overlay_.ReleaseTexture();
    // The display object stays: a screen output reads it from its own thread.
    if (display_)
        display_->ReleaseResources();
    fontSmall_ = nullptr;
    fontLarge_ = nullptr;
    stockSlate_ = nullptr;
    // Clearing the flag lets the stock slate load again once GL is set up anew.
    stockSlateTried_ = false;
    ssDeleteRenderTarget(&scratchTexture_, &scratchFramebuffer_);
}

ssRenderFrame* ssMediaRender::GetUploadFrame(int32_t index)
{
    return uploader_.Frame(index);
}

ssRenderSlot* ssMediaRender::GetSlot(int32_t index)
{
    return targets_.Slot(index);
}

void ssMediaRender::SetFrameDuration(double seconds)
{
    weaver_.SetFrameDuration(seconds);
}

void ssMediaRender::SetDisplaySize(int32_t width, int32_t height)
{
    quads_.SetDisplaySize(width, height);
}

void ssMediaRender::SetInterlace(int32_t deinterlaceMode, int32_t interlaceFlag)
{
    weaver_.SetInterlace(deinterlaceMode, interlaceFlag);
}

void ssMediaRender::SetAnamorphic(int32_t flag)
{
    quads_.SetAnamorphic(flag);
}

void ssMediaRender::GetOutputSize(int32_t* width, int32_t* height) const
{
    if (width)
        *width = outputWidth_.load();
    if (height)
        *height = outputHeight_.load();
}

void ssMediaRender::SetOverlayImage(int32_t width, int32_t height, const uint8_t* rgba, float x, float y, float w,
    float h)
{
    overlay_.Set(width, height, rgba, x, y, w, h);
}

void ssMediaRender::FadeOverlay(int32_t direction, float fadeTime)
{
    overlay_.Fade(direction, fadeTime, weaver_.FrameDuration());
}

void ssMediaRender::SetSlateImage(int32_t width, int32_t height, const uint8_t* rgba)
{
    slate_.Set(width, height, rgba);
}

uint32_t ssMediaRender::AcquireFrameTexture(int32_t index)
{
    const ssGLDriverScope gl;
    ssRenderSlot* slot = GetSlot(index);
    if (!slot)
        return 0;
    // Waits on any drawing of the slot before the sample below overwrites its preview texture.
    const uint32_t texture = ssAcquireSlotTexture(slot);
    // A direct card frame's preview picture goes up here, after any drawing of the slot it
    // follows; a reader in another context then waits for the upload.
    int32_t width = 0;
    int32_t height = 0;
    preview_.GetSize(&width, &height);
    if (ssDirectCardFrame::UploadSample(slot, width, height))
        ssPublishSlot(slot);
    return texture;
}

int32_t ssMediaRender::DrawPreview(int32_t x, int32_t y, int32_t width, int32_t height, const ssPreviewInput& input)
{
    const ssGLDriverScope gl;
    return preview_.Draw(x, y, width, height, input, PreviewShowsMeters());
}

const ssTexture* ssMediaRender::StockSlate()
{
    // A full raster of pixels that most channels never show: read when first needed.
    if (!stockSlate_ && !stockSlateTried_ && display_) {
        // The flag is set before loading, so a failed load is not retried every frame.
        stockSlateTried_ = true;
        stockSlate_ = display_->LoadTexture("Slate.jpg", "", "misc.ark", ssTexAsSource, 1);
    }
    return stockSlate_;
}

bool ssMediaRender::Accepts(const ssRenderFrame* frame, const ssRenderSlot* slot) const
{
    // A screen output needs the slot's framebuffer; a card output needs the slot's bytes.
    return frame && slot && frame->pixels && targets_.Ready() && uploader_.Fits(*frame)
        && (textureOutput_ ? slot->framebuffer != 0 : slot->pixels != nullptr);
}

bool ssMediaRender::DirectCardFrames() const
{
    const ssCardFrameWay way = cardFrameWay_.load();
    // The environment may force either way; Automatic goes direct only on a software renderer.
    return way == ssCardFrameWay::Direct || (way == ssCardFrameWay::Automatic && softwareRenderer_);
}

bool ssMediaRender::PrepareOverlay(bool advanceFade, bool upload)
{
    // The overlay is drawn only when its program exists and an output size is set.
    return overlay_.Prepare(advanceFade, programs_.HasImageProgram() && outputWidth_.load() > 0
        && outputHeight_.load() > 0, upload);
}

bool ssMediaRender::NeedsNoDrawing(int32_t w, int32_t h, bool weave, bool overlay) const
{
    const int32_t W = outputWidth_.load();
    const int32_t H = outputHeight_.load();
    // For example, a progressive 1920 x 1080 picture into a 1920 x 1080 card raster whose quads
    // fill it qualifies, while a 1280 x 720 picture into that raster does not.
    return !textureOutput_ && !weave && !overlay && !slate_.Shown() && w == W && h == H && !line486_
        && quads_.Fills(w, h, W, H);
}

int32_t ssMediaRender::RenderFrame(ssRenderFrame* frame, ssRenderSlot* slot)
{
    // A refused frame returns 1 and leaves the slot untouched.
    if (!Accepts(frame, slot))
        return 1;
    // A direct card frame is a CPU copy: it takes the driver scope only for an overlay image's
    // upload, so other channels' GL work and the views' never hold up the copy (nor it theirs).
    std::optional<ssGLDriverScope> gl;
    if (overlay_.UploadWaiting())
        gl.emplace();
    const ssFieldPass pass = weaver_.PlanFrame(frame->time, slate_.Shown() != 0);
    slot->time = pass.slotTime;
    // The overlay uploads only when the scope was taken above.
    const bool overlay = PrepareOverlay(true, gl.has_value()); // a newer image goes up next frame
    if (DirectCardFrames() && NeedsNoDrawing(frame->width, frame->height, pass.weave, overlay)) {
        // The scope is dropped before the copy so the CPU work holds no driver lock.
        gl.reset();
        weaver_.ClearParity();
        ssDirectCardFrame::Copy(*frame, slot);
        if (preview_.Copies())
            direct_.SamplePreview(*frame, slot); // uploaded by the context that draws it
        return 0;
    }
    // Every GL path needs the scope, taken here if it was not taken for the overlay.
    if (!gl)
        gl.emplace();
    uploader_.Upload(*frame);
    // Finish returns 0 when the slot is filled, and 1 when there is no program or the frame is
    // held.
    return Finish(frame, slot, programs_.Upload(), pass.weave, pass.hold, overlay);
}

int32_t ssMediaRender::RenderField(ssRenderFrame* frame, ssRenderSlot* slot, int32_t firstField)
{
    const ssGLDriverScope gl;
    if (!Accepts(frame, slot))
        return 1;
    const ssFieldPass pass = weaver_.PlanField(frame->time, firstField != 0);
    slot->time = pass.slotTime;
    // Only the first field uploads; the second field draws the same upload texture.
    if (firstField)
        uploader_.Upload(*frame);
    // The overlay fade advances only on the first field, so it moves once per frame.
    return Finish(frame, slot, programs_.Field(pass.evenLines), pass.weave, pass.hold,
        PrepareOverlay(firstField != 0, true));
}

int32_t ssMediaRender::Finish(ssRenderFrame* frame, ssRenderSlot* slot, ssColourProgram& program, bool weave,
    bool hold, bool overlay)
{
    const int32_t w = frame->width;
    const int32_t h = frame->height;
    // The parity is read before any ClearParity below and chooses which intermediate is drawn.
    const int32_t drawn = weaver_.Parity();
    if (!program.program)
        return 1;
    const int32_t W = outputWidth_.load();
    const int32_t H = outputHeight_.load();
    const bool slate = slate_.Shown() != 0;
    quads_.Build(w, h, line486_ ? 1.0f : 0.0f, W, H);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    const uint32_t upload = uploader_.Texture(frame->index);
    // A progressive card frame of the raster's own size with nothing drawn over it goes from the
    // upload into the card raster in one pass; its preview copy is converted from the upload at
    // the preview's size.
    if (&program == &programs_.Upload() && programs_.Card().program && NeedsNoDrawing(w, h, weave, overlay)) {
        weaver_.ClearParity();
        if (preview_.Copies())
            preview_.Copy(slot, upload, w, h, programs_, &programs_.Upload());
        ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, targets_.OutputFramebuffer());
        // The card raster is W / 2 texels wide, so a 1920-wide output gives 960.
        glViewport(0, 0, W / 2, H);
        programs_.UseColour(programs_.Card());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, upload);
        quads_.DrawLetterboxed();
        glUseProgram(0);
        ssReadBackSlot(slot, W, H, w, h);
        return 0;
    }

    // A screen output draws straight into the slot; a card output draws into the intermediate
    // chosen by parity.
    const uint32_t target = textureOutput_ ? slot->framebuffer : targets_.IntermediateFramebuffer(drawn);
    ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, w, h);
    glActiveTexture(GL_TEXTURE0);
    // The slate replaces the picture; a set slate image is preferred, and the stock slate is
    // passed only when there is none.
    if (slate)
        slate_.Draw(w, h, slate_.UploadImage() ? nullptr : StockSlate(), programs_);
    if (!slate) {
        programs_.UseColour(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, upload);
        quads_.DrawFullFrame();
    }
    if (overlay)
        overlay_.Draw(w, h, W, H, programs_);
    glUseProgram(0);

    // A screen slot is finished by its fence alone, with no read-back.
    if (textureOutput_) {
        ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, 0);
        slot->width = w;
        slot->height = h;
        ssPublishSlot(slot);
        return 0;
    }

    if (preview_.Copies())
        preview_.Copy(slot, targets_.IntermediateTexture(drawn), w, h, programs_);
    weaver_.ClearParity();
    // A held frame is flushed but not converted or read back, so the slot gets no bytes and 1 is
    // returned.
    if (hold) {
        ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFlush();
        return 1;
    }
    ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, targets_.OutputFramebuffer());
    glViewport(0, 0, W / 2, H);
    // Margins read back as black; a picture that fills the raster leaves none to clear.
    if (!quads_.LetterboxFills()) {
        glClearColor(ssBlackPacked[0], ssBlackPacked[1], ssBlackPacked[2], ssBlackPacked[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The last argument is the picture's share of the raster width: 1280 / 1920 = 0.667.
    weaver_.BindOutputPass(programs_, targets_, weave, drawn, line486_ != 0, float(w) / float(W));
    quads_.DrawLetterboxed();
    glUseProgram(0);
    // Texture unit 1 is cleared and unit 0 is left active for the next draw.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glActiveTexture(GL_TEXTURE0);
    ssReadBackSlot(slot, W, H, w, h);
    return 0;
}
