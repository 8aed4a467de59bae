#pragma once
// The window's edits of a channel's list and ranges, as a script makes them: a row deleted from
// its context menu, a row dragged to another place, an in or out point typed in the cue
// inspector (which brings a channel that has the cue loaded in step).

#include <cstdint>
#include <memory>

class KLVChannelController;
class KLVChannelControllerDelegate;
class KLVCueInspectorController;

namespace airs {

class AirsEditor {
public:
    explicit AirsEditor(KLVChannelControllerDelegate& app);
    ~AirsEditor();
    AirsEditor(const AirsEditor&) = delete;
    AirsEditor& operator=(const AirsEditor&) = delete;

    void deleteRow(KLVChannelController& channel, int row);
    // `to`: the row the cue lands on, counted once it has left its own.
    void moveRow(KLVChannelController& channel, int row, int to);
    // The in point (out false) or the last frame (out true) of a row's cue, as frames typed at
    // the cue's rate.
    void typeRange(KLVChannelController& channel, int row, bool out, int64_t frame);

private:
    KLVChannelControllerDelegate& app_;
    std::unique_ptr<KLVCueInspectorController> inspector_;
};

} // namespace airs
