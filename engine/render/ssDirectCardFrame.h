#pragma once
// Card frames that need no drawing: a decoded picture of the raster's own size, progressive, with
// no slate, overlay or field change, is already the card's packed 4:2:2 frame. It is copied into
// the slot's bytes on the render thread, and its preview picture is sampled from the same bytes at
// the preview's size into the slot's memory, so neither the picture's upload nor a pass is drawn.
// On a software GL driver this is most of the render stage's cost. The render thread makes no GL
// call for such a frame: the context that draws the preview uploads the sample when it takes the
// slot's texture, inside its own driver scope, so a real-time render thread never queues for the
// driver behind a view.
#include "engine/render/ssRenderTypes.h"

#include <cstdint>
#include <vector>

// Which way card frames that need no drawing take.
enum class ssCardFrameWay {
    Automatic, // direct on a software GL driver, through GL on a GPU
    ThroughGL,
    Direct,
};

// KLV_CARD_FRAMES ("gl" or "direct") overrides the automatic choice for a whole process.
ssCardFrameWay ssCardFrameWayFromEnvironment();

class ssDirectCardFrame
{
public:
    // The preview's size, w x h (0 x 0: none). Made with the targets, never per frame.
    void SetPreviewSize(int32_t width, int32_t height);

    // The picture's bytes into the slot; the slot then holds a frame of the picture's size.
    static void Copy(const ssRenderFrame& frame, ssRenderSlot* slot);

    // The preview picture into the slot's sample: (Y, Cb, Cr, A) at the preview's pixel centres
    // as the conversion pass samples the upload, then marked for upload. No GL; false when the
    // slot takes no preview.
    bool SamplePreview(const ssRenderFrame& frame, ssRenderSlot* slot);
    // A slot's sample of w x h not yet uploaded into its preview texture, uploaded now; whether
    // one was. The reading context's thread, its context current, in a driver scope.
    static bool UploadSample(ssRenderSlot* slot, int32_t width, int32_t height);

private:
    int32_t previewWidth_ = 0;
    int32_t previewHeight_ = 0;
    std::vector<int32_t> columns_; // source column of each preview pixel
};
