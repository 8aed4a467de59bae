/*
 * Moves a picture that already is the card's packed 4:2:2 frame into a render slot, and builds its
 * preview picture on the CPU so that GL is needed only for the later upload. Copy puts the bytes
 * into the slot, as one block when neither side pads its rows and row by row otherwise.
 * SamplePreview fills the slot's previewSample from the column table that SetPreviewSize builds,
 * then sets previewSampled with release order. UploadSample, on a thread whose context is current,
 * clears that mark with acquire order and sends the sample into the slot's preview texture.
 * SetPreviewSize must run before SamplePreview, because columns_ holds one entry per preview
 * column.
 */
#include "engine/render/ssDirectCardFrame.h"

#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

ssCardFrameWay ssCardFrameWayFromEnvironment()
{
    // The value is compared without regard to case; no variable, or any other value, leaves the
    // choice automatic.
    const char* value = std::getenv("KLV_CARD_FRAMES");
    if (value && strcasecmp(value, "gl") == 0)
        return ssCardFrameWay::ThroughGL;
    if (value && strcasecmp(value, "direct") == 0)
        return ssCardFrameWay::Direct;
    return ssCardFrameWay::Automatic;
}

void ssDirectCardFrame::SetPreviewSize(int32_t width, int32_t height)
{
    // Negative sizes become 0, and SamplePreview refuses a preview of zero size.
    previewWidth_ = std::max(width, 0);
    previewHeight_ = std::max(height, 0);
    columns_.assign(size_t(previewWidth_), 0);
    // An empty table also asks the vector to give back its storage.
    if (columns_.empty())
        columns_.shrink_to_fit();
}

void ssDirectCardFrame::Copy(const ssRenderFrame& frame, ssRenderSlot* slot)
{
    // Packed 4:2:2 takes two bytes per pixel, so a 1920-wide frame has 3840 picture bytes per row
    // and any extra bytes in rowBytes are padding.
    const size_t rowBytes = size_t(frame.width) * 2;
    // The slot's pixels must hold frame.height rows of slot->rowBytes bytes each; the row-by-row
    // copy skips padding on both sides.
    if (size_t(frame.rowBytes) == rowBytes && size_t(slot->rowBytes) == rowBytes) {
        std::memcpy(slot->pixels, frame.pixels, rowBytes * size_t(frame.height));
    } else {
        for (int32_t r = 0; r < frame.height; ++r)
            std::memcpy(slot->pixels + size_t(r) * size_t(slot->rowBytes),
                frame.pixels + size_t(r) * size_t(frame.rowBytes), rowBytes);
    }
    slot->width = frame.width;
    slot->height = frame.height;
}

bool ssDirectCardFrame::SamplePreview(const ssRenderFrame& frame, ssRenderSlot* slot)
{
    // The sample must already be sized for the preview: a 480 x 270 preview needs 480 * 270 * 4 =
    // 518400 bytes.
    if (!slot->previewTexture || previewWidth_ <= 0 || previewHeight_ <= 0 || frame.width < 2
        || slot->previewSample.size() != size_t(previewWidth_) * size_t(previewHeight_) * 4)
        return false;
    const int32_t pairs = frame.width / 2;
    for (int32_t i = 0; i < previewWidth_; ++i)
        columns_[size_t(i)] = std::min(int32_t((double(i) + 0.5) * frame.width / previewWidth_), frame.width - 1);
    uint8_t* out = slot->previewSample.data();
    for (int32_t j = 0; j < previewHeight_; ++j) {
        // Rows are picked the same way; the clamp keeps the row inside the frame.
        const int32_t row = std::min(int32_t((double(j) + 0.5) * frame.height / previewHeight_), frame.height - 1);
        const uint8_t* line = frame.pixels + size_t(row) * size_t(frame.rowBytes);
        for (int32_t i = 0; i < previewWidth_; ++i, out += 4) {
            const int32_t column = columns_[size_t(i)];
            const int32_t pair = column / 2;
            const uint8_t* px = line + size_t(pair) * 4; // Cb Y0 Cr Y1
            // An even column uses its own Y0 and its pair's chroma, written in the order Y, Cb,
            // Cr.
            if ((column & 1) == 0) {
                out[0] = px[1];
                out[1] = px[0];
                out[2] = px[2];
            } else {
                // An odd pixel has no chroma sample: halfway to the next pair's (the edge repeats).
                const uint8_t* next = line + size_t(std::min(pair + 1, pairs - 1)) * 4;
                out[0] = px[3];
                // Adding 1 rounds the average up: Cb values 100 and 103 give 102.
                out[1] = uint8_t((px[0] + next[0] + 1) / 2);
                out[2] = uint8_t((px[2] + next[2] + 1) / 2);
            }
            // Alpha is always opaque.
            out[3] = 255;
        }
    }
    // Published after the bytes: the reader that sees the mark sees the picture.
    slot->previewSampled.store(true, std::memory_order_release);
    return true;
}

bool ssDirectCardFrame::UploadSample(ssRenderSlot* slot, int32_t width, int32_t height)
{
    // The size passed in must match the one SamplePreview filled, or nothing is uploaded.
    if (!slot->previewTexture || width <= 0 || height <= 0
        || slot->previewSample.size() != size_t(width) * size_t(height) * 4)
        return false;
    // Cleared before the bytes are read: a picture sampled meanwhile marks the slot again and goes
    // up with the next draw.
    if (!slot->previewSampled.exchange(false, std::memory_order_acquire))
        return false;
    ssGLDriverCheckScoped("preview sample upload");
    glBindTexture(GL_TEXTURE_RECTANGLE, slot->previewTexture);
    // Rows of 4-byte pixels are always 4-aligned, and a row length of 0 means rows packed tightly
    // at width * 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
        slot->previewSample.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return true;
}
