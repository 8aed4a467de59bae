/*
 * The controller for one output channel. It is built from a delegate, a tag and a playback engine,
 * and it creates its seven components, each holding a reference back to it. It then attaches the
 * document's channel data and wraps the engine in a movie controller whose callbacks it forwards,
 * mostly to the transport. State the components share lives here: the loaded node, master and
 * slave links, a cached operation mode and the reference flag. Other threads reach the main thread
 * only through atomic "pending" flags plus dispatchMain, so a burst of notices runs once. The
 * preview thread reads only the cached mode under previewLock_.
 */
#include "ui/logic/channel/KLVChannelController.h"

#include "app/defaults/KLVDefaultsKeys.h"
#include "app/devices/KLVDeviceController.h"
#include "app/document/KLVPlaylistNode.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "app/moviecontroller/KLVPlaybackEngine.h"
#include "app/ports/KLVPrompter.h"
#include "app/ports/KLVTimerSource.h"
#include "engine/base/ssChangeStamp.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/logic/channel/KLVChannelControllerDelegate.h"
#include "ui/logic/channel/KLVChannelDragDrop.h"
#include "ui/logic/channel/KLVChannelImport.h"
#include "ui/logic/channel/KLVChannelLoadedCue.h"
#include "ui/logic/channel/KLVChannelOutput.h"
#include "ui/logic/channel/KLVChannelOverlay.h"
#include "ui/logic/channel/KLVChannelPlaylistView.h"
#include "ui/logic/channel/KLVChannelRecord.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"
#include "ui/logic/channel/KLVChannelTexts.h"
#include "ui/logic/channel/KLVChannelTransport.h"

#include <QUndoStack>

#include <algorithm>

namespace {
// Shorthand for the shared user defaults that every settings read in this file goes through.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::sharedDefaults();
}
} // namespace

KLVChannelController::KLVChannelController(KLVChannelControllerDelegate& delegate, long tag,
                                           std::unique_ptr<KLVPlaybackEngine> engine)
    : delegate_(delegate), tag_(tag)
{
    // Runs before any component is built or any setting below is read.
    KLVDefaultsKeys::registerChannelDefaults(tag_);
    // Components come before setChannelData, whose observer and time-code hand-off reach output_,
    // overlay_ and transport_; each keeps a reference to this controller.
    output_ = std::make_unique<KLVChannelOutput>(*this);
    transport_ = std::make_unique<KLVChannelTransport>(*this);
    import_ = std::make_unique<KLVChannelImport>(*this);
    table_ = std::make_unique<KLVChannelTableEdits>(*this);
    dragDrop_ = std::make_unique<KLVChannelDragDrop>(*this);
    record_ = std::make_unique<KLVChannelRecord>(*this);
    overlay_ = std::make_unique<KLVChannelOverlay>(*this);
    // The delegate may hand back no data for this tag; setChannelData then creates an empty
    // channel for it.
    setChannelData(delegate_.playlistDataForChannelNumber(tag_));
    // A step of the undo stack (a move takes a cue out and puts it back) has ended.
    if (QUndoStack* stack = delegate_.undoManager())
        connect(stack, &QUndoStack::indexChanged, this, [this] { transport_->loadedCue().stepEnded(); });
    // Built after the components because its delegate (this) forwards engine callbacks into
    // transport_.
    movieController_ = std::make_unique<KLVMovieController>(std::move(engine), delegate_.timers(), 0);
    movieController_->setDelegate(this);
    // Called only for its side effect: it seeds cachedOperationMode_ so the preview thread sees
    // the stored mode before any operationModeDidChange.
    operationMode();
    // Another channel's claim or release changes what this channel's device menu offers; the
    // rebuild waits for the next turn so that it never runs inside a claim being made.
    devicesObservation_ = KLVDeviceController::sharedController().devicesInUseChanged().subscribe([this] {
        // exchange returns the earlier flag, so a notice arriving while a rebuild is already
        // queued is dropped and a burst of claims costs one updateUI.
        if (menusRebuildPending_.exchange(true))
            return;
        platform::dispatchMain(this, [this] {
            // Cleared before updateUI, so a change that arrives during the rebuild queues another
            // one.
            menusRebuildPending_.store(false);
            platform::log("com.quenmark.Kalvanto", "channel", platform::LogLevel::Info, "devicesInUse changed");
            updateUI();
        });
    });
}

// Subscriptions go first so no document or device notice runs into a controller being torn down.
KLVChannelController::~KLVChannelController()
{
    currentNodeObservation_.reset();
    devicesObservation_.reset();
    channelObservation_.reset();
    // Neither side of a link may keep a pointer to this channel or follow its engine.
    if (linkedController_) {
        // Only the master's list is edited here; this channel's own linkedController_ is not used
        // again.
        linkedController_->linkedControllerArray_.removeAll(this);
        if (KLVPlaybackEngine* e = movieController_->movie())
            e->SetMaster(nullptr, 0);
    }
    // Each slave forgets its master and its engine stops following this one, so no slave keeps a
    // dangling pointer.
    for (KLVChannelController* slave : std::as_const(linkedControllerArray_)) {
        slave->linkedController_ = nullptr;
        if (KLVPlaybackEngine* e = slave->movie().movie())
            e->SetMaster(nullptr, 0);
    }
    if (channelData_)
        channelData_->setDelegate(nullptr);
    // Done while all components still exist; the components are members that would otherwise be
    // destroyed before movieController_.
    transport_->cancelPendingStarts();
    output_->releaseClaims();
    // The movie controller's engine may still call back into the components while it stops.
    movieController_.reset();
}

// Each setting is applied from the stored value if one exists, else from a compiled default, with
// one exception: time code is left to the movie controller when nothing is stored.
void KLVChannelController::setupInitialUI()
{
    auto& d = defaults();
    const auto key = [this](const char* format) { return KLVDefaultsKeys::channelKey(format, tag_); };
    if (d.objectForKey(key(KLVDefaultsKeys::kShowTimeCode)).isValid())
        setShowTimeCode(d.boolForKey(key(KLVDefaultsKeys::kShowTimeCode)));
    const QVariant slate = d.objectForKey(key(KLVDefaultsKeys::kShowSlate));
    transport_->setShowSlate(slate.isValid() ? slate.toBool() : KLVDefaultsKeys::kShowSlateDefault);
    const QVariant mutePreview = d.objectForKey(key(KLVDefaultsKeys::kMutePreview));
    transport_->setMutePreview(mutePreview.isValid() ? mutePreview.toBool() : KLVDefaultsKeys::kMutePreviewDefault);
    record_->setOperationMode(operationMode(), false);
    const QVariant sync = d.objectForKey(key(KLVDefaultsKeys::kSelectedSyncMode));
    // integerForKey is read only after objectForKey shows the key was stored, so an unset key
    // gives kSyncModeDefault, not zero.
    output_->setSyncMode(sync.isValid() ? long(d.integerForKey(key(KLVDefaultsKeys::kSelectedSyncMode)))
                                        : KLVDefaultsKeys::kSyncModeDefault);
    // Menus are built once before audio, link and device restoration, and again after the output
    // device is restored so they reflect it.
    updateUI();
    output_->restoreAudio();
    establishLinkedChannel();
    output_->setDeviceEnabled(false);
    output_->restoreOutputDevice();
    updateUI();
}

// Rebuilds the output menus, refreshes the record file-size text, then tells widgets to re-read
// the menus.
void KLVChannelController::updateUI()
{
    output_->updateMenus();
    record_->updateFileSizeDescription(false);
    emit menusChanged();
}

// The old subscription and the old channel's delegate are cleared first, so the previous document
// no longer calls into this controller.
void KLVChannelController::setChannelData(std::shared_ptr<KLVChannel> channel)
{
    channelObservation_.reset();
    if (channelData_)
        channelData_->setDelegate(nullptr);
    if (!channel)
        channel = KLVChannel::create(tag_);
    channelData_ = std::move(channel);
    channelData_->setDelegate(this);
    // The overlay follows the document's image and rectangle, whoever changes them.
    channelObservation_ = channelData_->observers().subscribe([this](const QString& key, bool before) {
        // Only after-change notices (before is false) are handled.
        if (!before && (key == QLatin1String("graphicOverlayImageDisplayRect")
                        || key == QLatin1String("graphicOverlayImagePath")))
            overlay_->graphicOverlayChanged();
        // Whoever took the loaded cue away (a delete, a smart folder, a controller), it never airs.
        if (!before && key == QLatin1String("playlistItems"))
            transport_->loadedCue().playlistChanged(table_->model().isCommitting());
    });
    // The output takes the new channel's time-code setting, and the playlist view is rebuilt over
    // the new channel.
    output_->takeTimeCodeSetting(channelData_->timeCodeSetting());
    playlistView_ = std::make_unique<KLVChannelPlaylistView>(channelData_);
    emit playlistChanged();
}

// Returns a null QString when no label is stored or the stored label is empty.
QString KLVChannelController::channelName() const
{
    const QVariant label = defaults().objectForKey(KLVDefaultsKeys::channelKey(KLVDefaultsKeys::kChannelLabel, tag_));
    // An empty label (stored by older versions when the field was cleared) names nothing.
    return label.isValid() && !label.toString().isEmpty() ? label.toString() : QString();
}

KLVMovieControlling* KLVChannelController::movieController()
{
    return movieController_.get();
}

// Returns the playlist view, not the KLVChannel. The view is replaced on each setChannelData, so a
// pointer taken earlier does not survive a document change.
KLVChannelPlaylist* KLVChannelController::channelData()
{
    return playlistView_.get();
}

// True as soon as one slave is linked; a channel can be a master and a slave at once.
bool KLVChannelController::isMaster() const
{
    return !linkedControllerArray_.isEmpty();
}

// Master transport commands from the command interpreter are handled by the transport component.
void KLVChannelController::playMaster(void* sender) { transport_->playMaster(sender); }
void KLVChannelController::stopMaster(void* sender) { transport_->stopMaster(sender); }
void KLVChannelController::pauseMaster(void* sender) { transport_->pauseMaster(sender); }
void KLVChannelController::seekMasterToTimeCode(const QMTimeCode& tc) { transport_->seekMasterToTimeCode(tc); }

std::shared_ptr<KLVPlaylistItem> KLVChannelController::currentNode() const
{
    // Returns nullptr when no cue is loaded.
    return currentNode_ ? currentNode_->playlistItem() : nullptr;
}

void KLVChannelController::setCurrentNode(const NodePtr& node)
{
    // The previous node's subscription is dropped first, so its later edits no longer reach the
    // engine.
    currentNodeObservation_.reset();
    currentNode_ = node;
    transport_->loadedCue().loaded(node);
    if (node) {
        // An edit of the loaded cue's behaviour (the inspector, a remote command) reaches the
        // engine at once.
        std::weak_ptr<KLVPlaylistNode> weak = node;
        // The lambda holds only a weak pointer, so the node's own observer list does not keep the
        // node alive; a node already gone skips the engine update.
        currentNodeObservation_ = node->observers().subscribe([this, weak](const QString& key, bool before) {
            if (before || key != QLatin1String("playbackBehavior"))
                return;
            if (const auto n = weak.lock())
                if (KLVPlaybackEngine* e = movieController_ ? movieController_->movie() : nullptr)
                    e->SetCueBehavior(int32_t(n->playbackBehavior()), transport_->onAirCue());
            // An End made Next Cue has the cue after it prepared now, as a load of such a cue
            // does: otherwise nothing follows it seamlessly, and the next cue opens when it ends.
            transport_->refreshNextCue();
        });
    }
    emit currentNodeChanged();
}

// Selection and scrolling requests are forwarded to the import and table components.
long KLVChannelController::selectedIndex() const { return import_->selectedIndex(); }
void KLVChannelController::selectPlaylistItemAtIndex(long index) { import_->selectPlaylistItemAtIndex(index); }
void KLVChannelController::scrollToSelection() { table_->scrollToSelection(); }

std::shared_ptr<KLVPlaylistItem> KLVChannelController::nodeWithName(const QString& name) const
{
    // Looks the name up through the import component and returns the matching node's playlist
    // item, or nullptr when none matches.
    const NodePtr node = import_->nodeWithName(name);
    return node ? node->playlistItem() : nullptr;
}

// A plain end of clip reaches the same transport handler as a committed boundary, with an empty
// ssCueCommit.
void KLVChannelController::endpointReached() { transport_->endpointReached(ssCueCommit()); }
void KLVChannelController::boundaryCommitted(const ssCueCommit& commit) { transport_->endpointReached(commit); }
void KLVChannelController::seekToSeconds(double seconds, int mode) { transport_->seekToSeconds(seconds, mode); }
void KLVChannelController::pauseForSeek() { transport_->pauseForSeek(); }
void KLVChannelController::playFromSeek() { transport_->playFromSeek(); }
bool KLVChannelController::showSlate() const { return transport_->showSlate(); }

// Only tells widgets to re-read the state; the components do the load handling themselves.
void KLVChannelController::movieDidLoad()
{
    emit stateChanged();
}

void KLVChannelController::setHasReference(bool hasReference)
{
    // Called at the preview's frame rate on its thread: only a change is handed to main, once.
    if (hasReference_.exchange(hasReference) == hasReference || referenceNoticePending_.exchange(true))
        return;
    // Example: true, false, true in one turn queues one call; the later two return on the pending
    // flag, and widgets read the final value through hasReference().
    platform::dispatchMain(this, [this] {
        referenceNoticePending_.store(false);
        emit stateChanged();
    });
}

QList<QObject*> KLVChannelController::channelControllers() const
{
    // Copies the delegate's controllers into QObject pointers for the KLVChannelDelegate
    // interface.
    QList<QObject*> list;
    for (KLVChannelController* c : delegate_.channelControllers())
        list.append(c);
    return list;
}

// --- links ---

bool KLVChannelController::linkRefused(KLVChannelController* target) const
{
    // Following the target's masters must never come back here: a link that closes a loop
    // (a self-link, a master linking to its own slave, or a longer ring read from a document)
    // would recurse forever in stub filling and the transport. The walk is bounded by the number
    // of channels in case a ring exists among the others already.
    qsizetype steps = delegate_.channelControllers().size() + 1;
    // Example with 3 channels (steps 4): this is A and target B already follows A. The walk visits
    // B, then A, and returns true.
    for (const KLVChannelController* m = target; m && steps-- > 0; m = m->linkedController_)
        if (m == this)
            return true;
    // steps drops below zero only when the walk ran out of steps. A chain that reaches a channel
    // without a master stops on a null m and leaves steps at zero or more.
    return steps < 0;
}

QList<KLVChannelController*> KLVChannelController::linkedBelow() const
{
    QList<KLVChannelController*> below;
    const qsizetype most = delegate_.channelControllers().size();
    // A breadth-first walk: next == -1 reads this channel's slaves, then each found slave's in
    // order. Example: A has slaves B and C, and B has D; the result is [B, C, D], never A itself.
    for (qsizetype next = -1; next < below.size() && below.size() < most; ++next) {
        const KLVChannelController* master = next < 0 ? this : below.at(next);
        for (KLVChannelController* slave : master->linkedControllerArray_)
            if (slave != this && !below.contains(slave) && below.size() < most)
                below.append(slave);
    }
    return below;
}

void KLVChannelController::refuseLink()
{
    KLVAlert alert;
    alert.messageText = KLVChannelTexts::localized(KLVChannelTexts::kError);
    // The number is read for the message before the line below clears it, so the document does not
    // keep the refused link.
    alert.informativeText =
        QStringLiteral("Channel %1 is already a slave to this channel").arg(channelData_->linkedChannelNumber());
    alert.buttons = {KLVChannelTexts::localized(KLVChannelTexts::kOK)};
    channelData_->setLinkedChannelNumber(0);
    delegate_.prompter().runModal(alert);
    emit menusChanged();
}

void KLVChannelController::establishLinkedChannel()
{
    // Any old link is dropped first, so a refused or empty choice leaves this channel unlinked.
    if (linkedController_) {
        KLVChannelController* oldMaster = linkedController_;
        linkedController_ = nullptr;
        oldMaster->removeLinkedChannel(this);
    }
    const long number = long(channelData_->linkedChannelNumber());
    // A number of 0, or one with no matching controller, means no master; the control buttons are
    // re-enabled in that case.
    KLVChannelController* target = number > 0 ? delegate_.channelControllerForTag(number) : nullptr;
    if (target && linkRefused(target)) {
        refuseLink();
        return;
    }
    if (target) {
        linkedController_ = target;
        target->addLinkedChannel(this);
        transport_->joinMaster();
    } else {
        setControlButtonsEnabled(true);
    }
    emit menusChanged();
    delegate_.saveLocalData();
}

void KLVChannelController::addLinkedChannel(KLVChannelController* slave)
{
    // Null and duplicate slaves are ignored, so stubs are never added twice for one slave.
    if (!slave || linkedControllerArray_.contains(slave))
        return;
    linkedControllerArray_.append(slave);
    // The slave's playlist gets stub rows matching the count of this master's playlist items.
    slave->table().addStubItemsToPlaylist(table_->playlistItemCount());
    emit stateChanged();
}

void KLVChannelController::removeLinkedChannel(KLVChannelController* slave)
{
    if (!slave)
        return;
    // The slave's engine stops following before its stubs are removed and its table reloaded.
    if (KLVPlaybackEngine* e = slave->movie().movie())
        e->SetMaster(nullptr, 0);
    linkedControllerArray_.removeAll(slave);
    slave->channel()->removeStubs();
    slave->table().reloadTable();
    emit slave->playlistChanged();
    // The control buttons come back only when the last slave is gone.
    if (linkedControllerArray_.isEmpty())
        setControlButtonsEnabled(true);
    emit stateChanged();
    delegate_.saveLocalData();
}

QStringList KLVChannelController::linkMenuTitles() const
{
    QStringList titles{KLVChannelTexts::localized(KLVChannelTexts::kNone)};
    // The count is at least the own tag, so this channel's item is always listed. Example: 2
    // controllers and tag 3 give None, Channel 1..Channel 3.
    const long count = std::max<long>(long(delegate_.channelControllers().size()), tag_);
    for (long k = 1; k <= count; ++k)
        titles.append(QStringLiteral("Channel %1").arg(k));
    return titles;
}

long KLVChannelController::selectedLinkIndex() const
{
    const long number = long(channelData_->linkedChannelNumber());
    // A stored number outside the menu shows as "None" (0): number must be at most the channel
    // count, since titles hold one item more.
    return number > 0 && number < linkMenuTitles().size() ? number : 0;
}

void KLVChannelController::selectLinkSetting(long index)
{
    // A negative index is stored as 0, which unlinks the channel.
    channelData_->setLinkedChannelNumber(std::max<long>(index, 0));
    establishLinkedChannel();
}

// --- shared state ---

void KLVChannelController::setControlButtonsEnabled(bool enabled)
{
    controlButtonsEnabled_ = enabled;
    emit stateChanged();
}

bool KLVChannelController::isPlaying() const
{
    // False when no movie controller exists.
    return movieController_ && movieController_->isPlaying();
}

long KLVChannelController::operationMode() const
{
    const long mode = record_->operationMode();
    // Relaxed ordering is enough: the preview thread reads only this value, with no other data
    // tied to it.
    cachedOperationMode_.store(mode, std::memory_order_relaxed);
    return mode;
}

void KLVChannelController::operationModeDidChange(long mode)
{
    // The cache is set from the given mode without reading the settings, before the output moves
    // its device claim and the menus are rebuilt.
    cachedOperationMode_.store(mode, std::memory_order_relaxed);
    output_->reclaimForOperationMode(mode);
    updateUI();
}

QString KLVChannelController::noDeviceSelectedMenuItemTitle() const
{
    return KLVChannelTexts::noDeviceSelectedMenuItemTitle(operationMode());
}

void KLVChannelController::setShowTimeCode(bool show)
{
    movieController_->setShowTimeCode(show);
    emit stateChanged();
}

void KLVChannelController::selectAlphaSetting(const QString& title)
{
    // Only logs the choice; nothing else is changed here.
    platform::log("com.quenmark.Kalvanto", "channel", platform::LogLevel::Info,
                  QStringLiteral("Alpha Setting Changed to: %1").arg(title));
}

// --- preview ---

void KLVChannelController::setPreviewFrames(const QRectF& frame, const QRectF& superviewFrame)
{
    movieController_->setPreviewFrames(frame, superviewFrame);
    // The record component takes integer rectangles, rounded by toRect.
    record_->setPreviewFrames(frame.toRect(), superviewFrame.toRect());
}

void KLVChannelController::drawPreview()
{
    // Never a settings read here: this runs at the display's rate off the main thread.
    switch (cachedOperationMode_.load(std::memory_order_relaxed)) {
    // Mode 0 draws the movie controller's preview and mode 1 the record hook if one is installed;
    // any other mode draws nothing.
    case 0: {
        std::lock_guard lock(previewLock_);
        movieController_->drawPreview();
        break;
    }
    case 1: {
        std::lock_guard lock(previewLock_);
        if (recordHooks_.drawPreview)
            recordHooks_.drawPreview();
        break;
    }
    default: break;
    }
}

uint64_t KLVChannelController::previewStamp()
{
    const long mode = cachedOperationMode_.load(std::memory_order_relaxed);
    ssChangeStamp stamp;
    // The mode is added first, so switching modes changes the stamp even when both sources report
    // equal stamps.
    stamp.Add(int64_t(mode));
    // Taken after reading the mode, matching drawPreview, so the source stamp is read under the
    // same lock the drawing holds.
    std::lock_guard lock(previewLock_);
    if (mode == 0)
        stamp.Add(movieController_->previewStamp());
    else if (mode == 1 && recordHooks_.previewStamp)
        stamp.Add(recordHooks_.previewStamp());
    return stamp.Value();
}
