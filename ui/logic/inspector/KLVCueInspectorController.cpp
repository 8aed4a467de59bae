/*
 * Lets one cue be previewed in its own movie controller and its in/out range edited apart from the
 * channels. inspectCue loads the cue, decides whether its slate shows and watches its
 * inPoint/outPoint keys. Every range edit (typed text, the current position, a reset, a handle
 * drag) goes through applyRange, which checks the range against the clip and the engine before the
 * cue takes it. rangeChanged then saves the document and passes the range to each channel whose
 * current cue it is and to each table listing it, and pushUndoStep records the step. A shared
 * alive flag lets undo commands and queued slate work outlive the controller without calling into
 * it.
 */
#include "ui/logic/inspector/KLVCueInspectorController.h"

#include "app/devices/KLVDVIOutput.h"
#include "app/document/KLVPlaylistNode.h"
#include "app/imagecache/KLVImageManager.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "app/util/KLVUtilities.h"
#include "engine/output/ssDVIOutput.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelTransport.h"
#include "ui/logic/channel/KLVChannelControllerDelegate.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"
#include "ui/logic/inspector/KLVCueRangeCommand.h"
#include "ui/logic/inspector/KLVInspectorTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QUndoStack>
#include <QUrl>

KLVCueInspectorController::KLVCueInspectorController(KLVChannelControllerDelegate& delegate,
                                                     std::unique_ptr<KLVPlaybackEngine> engine)
    : delegate_(delegate), movieController_(std::make_unique<KLVMovieController>(std::move(engine), delegate.timers(), 1))
{
}

KLVCueInspectorController::~KLVCueInspectorController()
{
    *alive_ = false;
    // The subscription goes first, so a late inPoint/outPoint change cannot reach
    // refreshProgressBar while the rest is torn down.
    nodeSubscription_.reset();
    // The engine lets go of the private output before either goes.
    if (dviOutput_ && movieController_->movie())
        movieController_->movie()->SetOutputDevice(nullptr, -1);
    // The movie controller and its engine go before the handle and the output device the engine
    // was given; the handle wraps dviOutput_, so it goes before it.
    movieController_.reset();
    dviHandle_.reset();
    dviOutput_.reset();
}

KLVDVIOutput* KLVCueInspectorController::attachPrivateOutput(int width, int height)
{
    // A second call returns the existing handle and ignores the new size.
    if (dviOutput_)
        return dviHandle_.get();
    dviOutput_ = std::make_unique<ssDVIOutput>();
    dviOutput_->SetName("CueInspector");
    dviOutput_->Kind_ = ssBaseOutput::kKindScreen;
    // The only mode added, named from the size (1280 by 720 gives "1280x720"), so the engine is
    // given mode index 0.
    outputMode mode;
    ssCopyName(mode.name, sizeof mode.name, QStringLiteral("%1x%2").arg(width).arg(height).toUtf8().constData());
    mode.width = width;
    mode.height = height;
    dviOutput_->AddMode(mode);
    if (KLVPlaybackEngine* engine = movieController_->movie())
        engine->SetOutputDevice(dviOutput_.get(), 0);
    dviHandle_ = std::make_unique<KLVDVIOutput>(dviOutput_.get());
    dviHandle_->setSize(width, height);
    return dviHandle_.get();
}

void KLVCueInspectorController::setViews(QMProgressBar* progressBar, KLVTimeLabel* timeIn, KLVTimeLabel* timeOut)
{
    progressBar_ = progressBar;
    movieController_->setProgressBar(progressBar);
    if (progressBar)
        progressBar->setDelegate(this);
    movieController_->setTimeIn(timeIn);
    movieController_->setTimeOut(timeOut);
}

void KLVCueInspectorController::inspectCue(const NodePtr& node, bool withSlateScreen)
{
    // Cleared so that only edits made to this cue lead to a slate recalculation when the window
    // closes.
    durationDidChange_ = false;
    // The old cue's observer is dropped before loading, so its changes no longer touch this
    // inspector.
    nodeSubscription_.reset();
    // The engine shows a slate only for a cue that has its own: one asked for without its image,
    // or left on from an earlier cue, would show that cue's slate (or the stock one) instead.
    // Its own is in memory once a channel has loaded it, before that only on disk; the engine
    // reads it from there.
    const bool slate = withSlateScreen && node
        && (!node->slate().isNull() || KLVImageManager::slateImageExistsForPlaylistNode(*node, nullptr));
    if (KLVPlaybackEngine* engine = movieController_->movie())
        engine->SetShowSlate(slate ? 1 : 0);
    movieController_->loadMovieForNode(node, slate, false);
    currentNode_ = node;
    if (node) {
        // Only the notification after a change (before is false) of either range key counts; other
        // keys are ignored.
        nodeSubscription_ = node->observers().subscribe([this](const QString& key, bool before) {
            if (!before && (key == QLatin1String("inPoint") || key == QLatin1String("outPoint"))) {
                durationDidChange_ = true;
                refreshProgressBar();
            }
        });
    }
    refreshProgressBar();
}

void KLVCueInspectorController::goToBeginningAction() { movieController_->executeCommand(1); }
void KLVCueInspectorController::rewindAction() { movieController_->executeCommand(2); }
void KLVCueInspectorController::pauseAction() { movieController_->executeCommand(3); }
void KLVCueInspectorController::playAction() { movieController_->executeCommand(4); }
void KLVCueInspectorController::fastforwardAction() { movieController_->executeCommand(5); }
void KLVCueInspectorController::goToEndAction() { movieController_->executeCommand(6); }

bool KLVCueInspectorController::keyDown(int keyCode, bool shift)
{
    // Space toggles play and pause; left and right step, or with shift jump to the ends; any other
    // key returns false for the caller to handle.
    switch (keyCode) {
    case KeySpace:
        movieController_->isPlaying() ? pauseAction() : playAction();
        return true;
    case KeyLeft:
        shift ? goToBeginningAction() : rewindAction();
        return true;
    case KeyRight:
        shift ? goToEndAction() : fastforwardAction();
        return true;
    default:
        return false;
    }
}

// The engine is asked first, and the cue takes the point only when the engine returns 0, so the
// cue never holds a range the engine refused.
bool KLVCueInspectorController::applyRange(bool outPoint, double t)
{
    KLVPlaybackEngine* engine = movieController_->movie();
    if (!currentNode_ || !engine)
        return false;
    const double duration = engine->GetDuration();
    if (outPoint) {
        // The range must stay a range: after the in point and inside the clip.
        if (t <= currentNode_->inPoint() || (duration > 0 && t > duration))
            return false;
        if (engine->SetOutPoint(t) != 0)
            return false;
        currentNode_->setOutPoint(t);
    } else {
        // A cue with no out point (0 or less) is bounded by the clip's duration; with out 8, 7.9
        // is taken and 8 refused.
        const double out = currentNode_->outPoint() > 0 ? currentNode_->outPoint() : duration;
        if (t < 0 || (out > 0 && t >= out))
            return false;
        if (engine->SetInPoint(t) != 0)
            return false;
        currentNode_->setInPoint(t);
    }
    return true;
}

bool KLVCueInspectorController::updateProgressBar(bool outField, const QString& text)
{
    KLVPlaybackEngine* engine = movieController_->movie();
    bool taken = false;
    const Range before = currentRange();
    if (engine && currentNode_) {
        // The text is read at the engine's frame rate; text that does not parse changes nothing.
        if (const auto t = KLVInspectorTime::parse(text, engine->GetFrameRate())) {
            const double p = engine->GetCurrentTime();
            taken = applyRange(outField, *t);
            // The playhead is moved to the new point when it now lies outside the range: an out
            // point set before it, or an in point set after it.
            if (taken && ((outField && p > *t) || (!outField && *t > p)))
                engine->Seek(*t, 0);
        }
    }
    if (taken)
        rangeEdited(before);
    // Runs even when the text was refused, so the bar goes back to the cue's range.
    refreshProgressBar();
    return taken;
}

bool KLVCueInspectorController::setInOutValue(bool outPoint)
{
    KLVPlaybackEngine* engine = movieController_->movie();
    if (!engine || !currentNode_)
        return false;
    const Range before = currentRange();
    const double p = engine->GetCurrentTime();
    // The cue is given the engine's frame rate before the current position becomes its in or out
    // point.
    currentNode_->setFps(engine->GetFrameRate());
    const bool taken = applyRange(outPoint, p);
    if (taken)
        rangeEdited(before);
    refreshProgressBar();
    return taken;
}

void KLVCueInspectorController::resetInOutPoints()
{
    KLVPlaybackEngine* engine = movieController_->movie();
    if (!engine || !currentNode_)
        return;
    const double d = engine->GetDuration();
    // Without a known duration there is no whole-clip range to reset to.
    if (!(d > 0))
        return;
    const Range before = currentRange();
    // The engine's result is not checked here; the cue takes 0 to the duration either way.
    engine->SetInOutPoints(0, d);
    currentNode_->setInPoint(0);
    currentNode_->setOutPoint(d);
    rangeEdited(before);
    refreshProgressBar();
}

KLVCueInspectorController::Range KLVCueInspectorController::currentRange() const
{
    return currentNode_ ? Range{currentNode_->inPoint(), currentNode_->outPoint()} : Range{};
}

void KLVCueInspectorController::rangeEdited(const Range& before)
{
    // Saves and spreads the new range first, then records one undo step from the range before.
    rangeChanged(currentNode_);
    pushUndoStep(before);
}

void KLVCueInspectorController::rangeChanged(const NodePtr& node)
{
    if (!node)
        return;
    // The document holds the range; a channel that has this cue loaded plays the new one, and a
    // table that lists it shows it at once.
    delegate_.saveLocalData();
    // A channel that is null in the list is skipped.
    for (KLVChannelController* channel : delegate_.channelControllers()) {
        if (!channel)
            continue;
        // By the cue's number on air: the engine may have handed over to the next cue already.
        if (channel->currentPlaylistNode() == node)
            if (KLVPlaybackEngine* engine = channel->movie().movie())
                engine->SetCueRange(node->inPoint(), node->outPoint(), channel->transport().onAirCue());
        KLVChannelTableEdits& table = channel->table();
        // rowOf gives a negative row for a table that does not list the cue; both range columns
        // are redrawn.
        if (const long row = table.model().rowOf(node); row >= 0) {
            table.reloadRows({row}, KLVPlaylistTableModel::InPointColumn);
            table.reloadRows({row}, KLVPlaylistTableModel::OutPointColumn);
        }
    }
}

void KLVCueInspectorController::pushUndoStep(const Range& before)
{
    QUndoStack* stack = delegate_.undoManager();
    const Range after = currentRange();
    // No step when nothing changed, for example a drag that ends where it started.
    if (!stack || !currentNode_ || (before.in == after.in && before.out == after.out))
        return;
    // Only a weak reference to the flag is captured, so an undo after the controller is gone skips
    // the callback.
    std::weak_ptr<bool> alive = alive_;
    auto restore = [this, alive](const NodePtr& node, double in, double out) {
        if (!alive.expired())
            restoreRange(node, Range{in, out});
    };
    stack->push(new KLVCueRangeCommand(currentNode_, before.in, before.out, after.in, after.out, std::move(restore)));
}

void KLVCueInspectorController::restoreRange(const NodePtr& node, const Range& range)
{
    node->setInPoint(range.in);
    node->setOutPoint(range.out);
    // The engine is updated only for the cue being inspected; any other cue changes only in the
    // document, channels and tables.
    if (node == currentNode_)
        if (KLVPlaybackEngine* engine = movieController_->movie())
            engine->SetInOutPoints(range.in, range.out);
    rangeChanged(node);
    refreshProgressBar();
}

// --- the progress bar ---

void KLVCueInspectorController::updateInOutPoints(QMProgressBar& bar)
{
    KLVPlaybackEngine* engine = movieController_->movie();
    // With no cue or engine the movie controller handles the handles itself.
    if (!engine || !currentNode_) {
        movieController_->updateInOutPoints(bar);
        return;
    }
    // Taken at the first move of a drag and kept until playFromSeek, which records the whole drag
    // as one step.
    if (!dragStart_)
        dragStart_ = currentRange();
    // One handle moves at a time; the in handle is the one off the cue's in point.
    const bool outMoved = bar.inValue() == currentNode_->inPoint();
    // A handle the range cannot take springs back to where the cue's range is.
    if (!applyRange(outMoved, outMoved ? bar.outValue() : bar.inValue())) {
        // Puts the refused handle back at the cue's range.
        refreshProgressBar();
        return;
    }
    // Spread to the channels on each move, but the undo step waits for the drag's end.
    rangeChanged(currentNode_);
    // A playhead past the new in point goes back to it, on either handle's move: in 3 with the
    // playhead at 5 seeks to 3.
    if (engine->GetCurrentTime() > currentNode_->inPoint())
        engine->Seek(currentNode_->inPoint(), 0);
}

void KLVCueInspectorController::playFromSeek()
{
    // A handle drag ends: it is one step to undo, however many moves it took.
    if (dragStart_) {
        const Range before = *dragStart_;
        dragStart_.reset();
        pushUndoStep(before);
    }
    movieController_->playFromSeek();
}

void KLVCueInspectorController::pauseForSeek() { movieController_->pauseForSeek(); }

void KLVCueInspectorController::seek(double value, bool optionHeld) { movieController_->seek(value, optionHeld); }

void KLVCueInspectorController::refreshProgressBar()
{
    // Nothing to show without a bar or a cue.
    if (!progressBar_ || !currentNode_)
        return;
    progressBar_->setInValue(currentNode_->inPoint());
    progressBar_->setOutValue(currentNode_->outPoint());
}

void KLVCueInspectorController::showInFinder()
{
    if (!currentNode_)
        return;
    // A cue without a source path gives an empty path; a leading ~ becomes the home folder
    // ("~/clips/a.mov" becomes the home path plus "/clips/a.mov").
    QString path = currentNode_->plnSourcePath().value_or(QString());
    if (path.startsWith(u'~'))
        path = QDir::homePath() + path.mid(1);
    KLVUtilities::selectFileInFinder({QUrl::fromLocalFile(path)});
}

void KLVCueInspectorController::windowWillClose()
{
    if (KLVPlaybackEngine* engine = movieController_->movie())
        engine->Pause();
    // The slate is rebuilt only when the cue's in or out point changed while it was inspected.
    if (durationDidChange_ && currentNode_)
        recalculateSlateForChange(currentNode_);
    durationDidChange_ = false;
    nodeSubscription_.reset();
    // The cue is forgotten, so later range calls find no cue and do nothing.
    currentNode_.reset();
}

void KLVCueInspectorController::recalculateSlateForChange(const NodePtr& node)
{
    // The media helper's client is main-thread only: the work is queued to the main thread,
    // after the window has closed.
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, node] {
            // The controller was destroyed before the queued work ran.
            if (alive.expired())
                return;
            // The old slate is removed before a new one is requested; the callback ignores the
            // error and sets the cue's slate only when an image file exists and loads.
            KLVImageManager::removeSlateForNode(*node);
            delegate_.requestSlateForNode(node, [node](const platform::Error&, const QVariant&) {
                QString path;
                if (KLVImageManager::slateImageExistsForPlaylistNode(*node, &path)) {
                    const QImage slate(path);
                    if (!slate.isNull())
                        node->setSlate(slate);
                }
            });
        },
        Qt::QueuedConnection);
}
