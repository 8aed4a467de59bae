#include "AirsEditor.h"

#include "app/document/KLVChannel.h"
#include "app/moviecontroller/KLVDecoderEngine.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "engine/decoder/ssMediaDecoder3.h"
#include "engine/output/ssDVIOutput.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelDragDrop.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"
#include "tests/support/WaitUntil.h"
#include "ui/logic/inspector/KLVCueInspectorController.h"

#include <QMimeData>

#include <cstdlib>

namespace airs {

AirsEditor::AirsEditor(KLVChannelControllerDelegate& app)
    : app_(app)
{
}

AirsEditor::~AirsEditor() = default;

void AirsEditor::deleteRow(KLVChannelController& channel, int row)
{
    channel.table().deleteCueMenu(row);
}

void AirsEditor::moveRow(KLVChannelController& channel, int row, int to)
{
    KLVChannelDragDrop& drag = channel.dragDrop();
    const std::unique_ptr<QMimeData> mime = drag.mimeDataForRows({long(row)});
    if (!mime)
        return;
    // The table proposes the gap between rows: below the cue's own row a gap one further on.
    drag.acceptDrop(*mime, &channel, to > row ? to + 1 : to, false);
}

void AirsEditor::typeRange(KLVChannelController& channel, int row, bool out, int64_t frame)
{
    const auto items = channel.channel()->playlistItems();
    if (row < 0 || row >= int(items.size()))
        return;
    if (!inspector_) {
        const char* build = std::getenv("KLV_BINARY_DIR");
        inspector_ = std::make_unique<KLVCueInspectorController>(
            app_, std::make_unique<KLVDecoderEngine>(build ? build : ".", nullptr));
        inspector_->attachPrivateOutput(160, 120);
    }
    if (inspector_->currentNode() != items[size_t(row)]) {
        inspector_->inspectCue(items[size_t(row)], false);
        // The inspector opens its cue off this thread; a range is typed once it is open.
        KLVPlaybackEngine* engine = inspector_->movieController().movie();
        testsupport::waitUntil([&] { return engine && engine->IsFileOpen() && !engine->IsBusy(); });
    }
    // Frames alone, counted at the cue's rate: the out point is the frame after the last.
    inspector_->updateProgressBar(out, QStringLiteral("00:00:00:%1").arg(out ? frame + 1 : frame));
}

} // namespace airs
