/*
 * Builds the program at launch, serves its menus and document, and takes it down at quit.
 * applicationDidFinishLaunching installs hooks and watchers, then continueStartupProcedure makes
 * the main window and one controller with its column widgets per channel, waits briefly until the
 * window is drawn, and only then sets up the communications module, each channel's device, the
 * preview strip and the media helper. Opening or creating a document claims the new path through
 * the instance guard, reloads every channel and releases the previous path. Quad test mode keeps
 * each channel's own operation mode and output choice in lentChannels_, and gives them back when
 * it ends or stores them at quit. The preview's drawing callbacks read doNotDrawPreview_ and
 * channels_, so sleep, screen changes, quit and destruction raise that flag before anything is
 * taken down.
 */
#include "shell/KLVAppDelegate.h"

#include "app/about/AboutWindowController.h"
#include "app/devices/KLVDeviceController.h"
#include "app/devices/KLVOutputWindow.h"
#include "app/moviecontroller/KLVPlaybackEngine.h"
#include "shell/KLVAppearance.h"
#include "shell/KLVInstanceGuard.h"
#include "shell/KLVLocalized.h"
#include "shell/KLVOutputScreens.h"
#include "shell/KLVPreviewStrip.h"
#include "shell/KLVScreenWatcher.h"
#include "shell/KLVSleepWatcher.h"
#include "shell/KLVStartup.h"
#include "engine/base/ssChangeStamp.h"
#include "app/util/KLVFileReveal.h"
#include "comm/core/QMCommunicationModuleController.h"
#include "comm/core/interpreter/QMCommModuleConnectionManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelImport.h"
#include "ui/logic/channel/KLVChannelOutput.h"
#include "ui/logic/channel/KLVChannelRecord.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"
#include "ui/logic/channel/KLVChannelTransport.h"
#include "app/defaults/KLVDefaultsKeys.h"
#include "app/ports/KLVFilePicker.h"
#include "app/ports/KLVPrompter.h"
#include "ui/logic/inspector/KLVCueInspectorController.h"
#include "ui/widgets/channel/KLVChannelColumn.h"
#include "ui/widgets/inspector/KLVCueInspectorWindow.h"
#include "ui/widgets/overlay/KLVGraphicOverlayWindow.h"
#include "ui/widgets/playlist/KLVPlaylistPanel.h"
#include "ui/widgets/record/KLVRecordPane.h"
#include "ui/widgets/record/KLVRecordSettingsControls.h"
#include "ui/widgets/channel/KLVChannelConfigPopover.h"
#include "ui/widgets/prefs/KLVPreferencesController.h"
#include "ui/widgets/prefs/KLVSetupViews.h"
#include "platform/gl/ssGLDriverLock.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Every line logInfo writes is tagged with this subsystem and this category.
constexpr const char* kSubsystem = "com.quenmark.kalvanto";
constexpr const char* kCategory = "app";

// Each log line from this file goes through here, always at Info level.
void logInfo(const QString& text)
{
    platform::log(kSubsystem, kCategory, platform::LogLevel::Info, text);
}

// How long start-up waits for the main window to be drawn before going on regardless.
constexpr int kFirstExposeBoundMs = 500;

// Calls back once, when the window is first exposed (and so drawn).
class KLVFirstExposeWatch : public QObject {
public:
    // The filter stays on the window until the watch is destroyed; a null window gets no filter,
    // so its callback never runs.
    KLVFirstExposeWatch(QWindow* window, std::function<void()> exposed)
        : window_(window), exposed_(std::move(exposed))
    {
        if (window_)
            window_->installEventFilter(this);
    }
    // The filter leaves with the watch, so a watch on the stack, as in showMainWindow, takes its
    // filter with it on return; if the window has already gone, window_ is null and nothing is
    // removed.
    ~KLVFirstExposeWatch() override
    {
        if (window_)
            window_->removeEventFilter(this);
    }

protected:
    // std::exchange empties exposed_ before calling it, so a later Expose finds no callback and
    // the call happens once. An Expose that leaves the window unexposed is ignored. The event is
    // always passed on, never swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && exposed_ && window_ && window_->isExposed())
            std::exchange(exposed_, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    // A QPointer, so a window destroyed before the watch leaves this null rather than dangling.
    QPointer<QWindow> window_;
    std::function<void()> exposed_;
};

} // namespace

// transport_ and directory_ get lambdas, not the list, so each call sees channels_ as it is then,
// including the channels initChannelUI adds later. dataFile_ dereferences services_.prompter, so a
// prompter must be supplied.
KLVAppDelegate::KLVAppDelegate(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      dataFile_(*services_.prompter, services_.channelCount),
      transport_([this] { return channelControllers(); }),
      directory_([this] { return channelControllers(); }, [this](long tag) { return channelControllerForTag(tag); }, transport_)
{
}

KLVAppDelegate::~KLVAppDelegate()
{
    // Drawing threads first, then the windows, then the channels they show.
    doNotDrawPreview_.store(true);
    if (preview_)
        preview_->stopDisplayLink();
    outputs_.reset();
    // The shared module was given connectionManager_ as its command interpreter. It is detached
    // here, before the manager is reset below.
    if (commModuleController_)
        commModuleController_->setCommandInterpreter(nullptr);
    if (launched_)
        KLVFileReveal::resetHooks(); // its alert reaches this delegate's prompter
    delete prefs_.data(); // it edits the connection manager's devices
    delete inspectorWindow_;
    // The inspector window was built on *inspector_, so the window is deleted first and the
    // controller after it.
    inspector_.reset();
    connectionManager_.reset();
    // The columns refer to their channels: they go first.
    delete mainWindow_.data();
    channels_.clear();
}

// --- launch ---

void KLVAppDelegate::applicationWillFinishLaunching()
{
    // Defaults are registered before launch goes on to read them.
    KLVStartup::registerDefaults();
    KLVAppearance::updateApplicationAppearance();
}

// launched_ is set only after continueStartupProcedure returns. Documents handed over before then
// keep retrying until the channels exist, and the destructor resets the reveal hooks only when
// they were installed here.
void KLVAppDelegate::applicationDidFinishLaunching()
{
    KLVStartup::setApplicationVersion();
    KLVStartup::startDiagnostics();
    KLVStartup::installPrivilegedHelper(prompter());
    // A file to show that is gone is said in an alert, not only in the log.
    KLVFileReveal::Hooks reveal;
    // The alert goes through this delegate's prompter, which is why the destructor resets these
    // hooks.
    reveal.alert = [this](const QString& message, const QString& button) {
        KLVAlert alert;
        alert.messageText = message;
        alert.buttons = {button};
        prompter().runModal(alert);
    };
    KLVFileReveal::setHooks(std::move(reveal));

    // Only a change to the appearance key re-applies the appearance. The lambda captures nothing,
    // and the connection ends with this delegate.
    connect(&platform::UserDefaults::sharedDefaults(), &platform::UserDefaults::changed, this, [](const QString& key) {
        if (key == QLatin1String(KLVAppearance::userAppearanceKey()))
            KLVAppearance::updateApplicationAppearance();
    });
    showMainTransportControls_ = false;
    // From here the preview may draw. Sleep, a screen change, quit and the destructor set the flag
    // again.
    doNotDrawPreview_.store(false);

    // Sleep watching is optional in services_; without it, sleep never stops the transport.
    if (services_.watchSleep) {
        sleepWatcher_ = new KLVSleepWatcher(this);
        connect(sleepWatcher_, &KLVSleepWatcher::willSleep, this, &KLVAppDelegate::machineWillSleep);
        connect(sleepWatcher_, &KLVSleepWatcher::didWake, this, &KLVAppDelegate::machineDidWake);
        sleepWatcher_->start();
    }
    screenWatcher_ = new KLVScreenWatcher(this);
    connect(screenWatcher_, &KLVScreenWatcher::screensChanged, this, &KLVAppDelegate::machineResolutionDidChange);
    // Each removed screen is handed to the output screens, when there are any.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &KLVAppDelegate::forgetRemovedScreen);
    // The session ending (logout) saves like every other way out.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { saveLocalData(); });
    // applicationWillTerminate guards itself with terminated_, so reaching it more than once does
    // no second save.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KLVAppDelegate::applicationWillTerminate);

    continueStartupProcedure();
    launched_ = true;
    KLVStartup::markLaunchCompleted();
}

void KLVAppDelegate::continueStartupProcedure()
{
    // The window must exist before connectMenus, which connects its actions.
    mainWindow_ = new KLVMainWindow;
    mainWindow_->setWindowTitle(QStringLiteral("Kalvanto"));
    // Four columns of their natural width, as high as the screen allows.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 900;
    // A 1080-pixel available height gives 1080 − 60 = 1020, clamped to 900. A 640-pixel height
    // gives 580, raised to 600. With no primary screen, 900 − 60 = 840 is used.
    mainWindow_->resize(1280, std::clamp(available - 60, 600, 900));
    connectMenus();
    // Output windows are optional. The stop callback reads the channel list when it is called, so
    // it reaches every channel made after this point.
    if (services_.outputWindows) {
        outputs_ = std::make_unique<KLVOutputScreens>(KLVDeviceController::sharedController(), services_.shareContext);
        outputs_->setStopOutputDevices([this] {
            for (KLVChannelController* channel : channelControllers())
                channel->output().stopOutputDevice();
        });
    }
    // The operator sees the window first; what does not draw it (output windows and cards, the
    // communications module, each channel's device, the preview strip) comes after.
    initChannelUI();
    showMainWindow();
    // Outside quad test this still runs setIsQuadTestMode(false), which applies the standard
    // output configuration and turns the channels' outputs on or off to match outputsEnabled_.
    if (!quadTestMode_)
        setIsQuadTestMode(false);
    initCommModule();
    // Each channel's initial setup runs only after the communications module exists.
    for (auto& channel : channels_)
        channel->setupInitialUI();
    // The strip is given to the window before its display link starts drawing.
    initPreview();
    initPreviewThread();
    // The media helper is ready before the first import asks it for anything.
    QTimer::singleShot(0, this, [this] { mediaHelper_.startService(); });
}

void KLVAppDelegate::showMainWindow()
{
    mainWindow_->show();
    mainWindow_->activateWindow();
    mainWindow_->raise();
    // Until the window is on the screen and drawn, only it is served: no input reaches the
    // channels being set up, sockets (a quit signal, another start handing over documents) wait
    // for the event loop proper, and a window that is never exposed (another desktop) holds
    // start-up for a moment at most.
    constexpr QEventLoop::ProcessEventsFlags kWindowOnly =
        QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;
    // Whichever comes first ends the wait: the window's first exposure, or the 500 ms bound. A
    // window on another desktop therefore holds start-up for half a second.
    QWindow* window = mainWindow_->windowHandle();
    QEventLoop drawn;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &drawn, &QEventLoop::quit);
    bound.start(kFirstExposeBoundMs);
    // The quit is queued onto the loop, not run inside the event filter, and it lands in
    // drawn.exec below.
    KLVFirstExposeWatch watch(window, [&drawn] { QTimer::singleShot(0, &drawn, &QEventLoop::quit); });
    // An already exposed window, or none, means no wait at all.
    if (window && !window->isExposed())
        drawn.exec(kWindowOnly);
    // One more pass serves events that are already pending, still without user input or socket
    // notifiers.
    QCoreApplication::processEvents(kWindowOnly);
}

void KLVAppDelegate::initCommModule()
{
    // Runs once. Later calls, including those through commModuleController(), return here.
    if (commModuleController_)
        return;
    // Every parser class must be known before the module maps its type numbers and before the
    // device file names them.
    KLVStartup::registerClasses();
    // Each link's configuration sheet shows its setup view; without them no port, address or
    // line could be chosen from the window.
    KLVSetupViews::install();
    QMCommunicationModuleController& module = QMCommunicationModuleController::sharedController();
    // A module with no available parsers has not been started yet in this process.
    if (!module.availableParsers()) // the module starts once per process
        module.startupWithAvailableTypes(KLVStartup::availableParserTypes());
    commModuleController_ = &module;
    // This creates connectionManager_ if needed, so it is set before the next line hands it to the
    // module.
    QMCommModuleConnectionManager& manager = commModuleConnectionManager();
    module.setCommandInterpreter(connectionManager_);
    manager.setCommModuleController(&module);
}

// Starts the module on first use, so the preferences window works even when opened before
// initCommModule.
QMCommunicationModuleController& KLVAppDelegate::commModuleController()
{
    if (!commModuleController_)
        initCommModule();
    return *commModuleController_;
}

// The manager is made on first use with the app data folder, and reports to directory_.
QMCommModuleConnectionManager& KLVAppDelegate::commModuleConnectionManager()
{
    if (!connectionManager_) {
        connectionManager_ = std::make_shared<QMCommModuleConnectionManager>(appDataDirectory());
        connectionManager_->setDelegate(&directory_);
    }
    return *connectionManager_;
}

// A toggle: when the window is visible and active, the call hides it; otherwise it is shown and
// brought to the front.
void KLVAppDelegate::preferencesMenuAction()
{
    if (!prefs_) {
        // Both getters create the manager and the module if they do not exist yet.
        prefs_ = new KLVPreferencesController(commModuleConnectionManager(), commModuleController());
        prefs_->setWindowTitle(tr("Control Devices"));
    }
    if (prefs_->isVisible() && prefs_->isActiveWindow()) {
        prefs_->hide();
        return;
    }
    prefs_->show();
    prefs_->raise();
    prefs_->activateWindow();
}

void KLVAppDelegate::initChannelUI()
{
    KLVStartup::registerClasses(); // the document classes, before the document is read
    std::vector<KLVMainWindow::Column> columns;
    QWidget* firstPlaylist = nullptr;
    // Tags run from 1 to channelCount in order, so channel n sits at index n − 1, which
    // channelControllerForTag's fast path uses.
    for (long tag = 1; tag <= services_.channelCount; ++tag) {
        // Without an engine factory, the channel gets a null engine.
        std::unique_ptr<KLVPlaybackEngine> engine = services_.engineFactory ? services_.engineFactory(tag) : nullptr;
        auto channel = std::make_unique<KLVChannelController>(*this, tag, std::move(engine));
        auto* column = new KLVChannelColumn(*channel);
        auto* playlist = new KLVPlaylistPanel(*channel);
        // Only the first channel's playlist is kept, for focus at the end.
        if (!firstPlaylist)
            firstPlaylist = playlist;
        column->setPlaylistWidget(playlist);
        column->setRecordView(new KLVRecordPane(*channel));
        column->configurationPopover()->setRecordSettings(new KLVRecordSettingsControls(*channel));
        KLVGraphicOverlayWindow::install(*channel);
        // Each column also names its preview frame, which the window uses for its layout.
        columns.push_back({column, column->previewFrame()});
        // Any channel's state change wakes both the preview strip and every output window.
        connect(channel.get(), &KLVChannelController::stateChanged, this, &KLVAppDelegate::wakePreviews);
        channels_.push_back(std::move(channel));
    }
    mainWindow_->setColumns(columns);
    // The keyboard starts in the first channel's cues, not in the first text field (its name).
    if (firstPlaylist)
        firstPlaylist->setFocus(Qt::OtherFocusReason);
}

// Called again after a screen change. When the window already holds a preview, or the strip is
// turned off, no new strip is made and preview_ (possibly null) is set again.
void KLVAppDelegate::initPreview()
{
    if (!mainWindow_)
        return;
    if (!mainWindow_->preview() && services_.previewStrip)
        preview_ = new KLVPreviewStrip([this] { drawPreview(); }, [this] { return previewStamp(); });
    mainWindow_->setPreview(preview_);
}

void KLVAppDelegate::initPreviewThread()
{
    if (preview_)
        preview_->startDisplayLink();
}

void KLVAppDelegate::connectMenus()
{
    KLVMainWindow* w = mainWindow_;
    connect(w->aboutAction, &QAction::triggered, this, &KLVAppDelegate::showAboutWindow);
    connect(w->preferencesAction, &QAction::triggered, this, &KLVAppDelegate::preferencesMenuAction);
    connect(w->quitAction, &QAction::triggered, this, &KLVAppDelegate::quitApplication);
    connect(w->newAction, &QAction::triggered, this, &KLVAppDelegate::newFile);
    connect(w->openAction, &QAction::triggered, this, &KLVAppDelegate::openFile);
    connect(w->saveAction, &QAction::triggered, this, &KLVAppDelegate::save);
    connect(w->outputsAction, &QAction::triggered, this, [this](bool on) { setOutputsEnabled(on); });
    connect(w->quadTestAction, &QAction::triggered, this, [this](bool on) { setIsQuadTestMode(on); });
    connect(w->manualAction, &QAction::triggered, this, &KLVAppDelegate::getManual);
    // The item is enabled only when manualUrl resolves to a URL, from services_ or from an
    // installed file.
    w->manualAction->setEnabled(!manualUrl().isEmpty());
    connect(w->updatesAction, &QAction::triggered, this, &KLVAppDelegate::checkForUpdates);
    // The window's undo actions work on this delegate's one undo stack.
    w->setUndoStack(&undo_);
}

// --- the document ---

QString KLVAppDelegate::appDataDirectory()
{
    return platform::applicationDataFolder();
}

std::shared_ptr<KLVChannel> KLVAppDelegate::playlistDataForChannelNumber(long tag)
{
    return dataFile_.playlistDataForChannelNumber(tag);
}

void KLVAppDelegate::saveLocalData()
{
    dataFile_.saveLocalData();
}

bool KLVAppDelegate::openFileAtURL(const QString& path)
{
    // Document classes are registered here as well, since a document named at start-up is read
    // before initChannelUI registers them.
    KLVStartup::registerClasses(); // a document named at start is read before the channels are made
    // Read before opening, because a successful open changes dataFilePath.
    const QString previous = KLVDataFile::dataFilePath();
    // The new path is claimed first. If reading it fails, only that claim is released and the
    // previous document stays claimed.
    if (!claimDocument(path))
        return false;
    if (!dataFile_.openFileAtURL(path)) {
        releaseDocument(path);
        return false;
    }
    releaseDocument(previous);
    reloadChannels();
    return true;
}

void KLVAppDelegate::openDocumentsHandedOver(const QStringList& documents)
{
    // Before launch is done, the same list is tried again every 100 ms.
    if (!launched_) {
        QTimer::singleShot(100, this, [this, documents] { openDocumentsHandedOver(documents); });
        return;
    }
    for (const QString& document : documents)
        openFileAtURL(document);
    if (mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
}

bool KLVAppDelegate::claimDocument(const QString& path)
{
    KLVInstanceGuard* guard = services_.instanceGuard;
    // Without an instance guard, every document counts as claimed.
    if (!guard || guard->acquire(path))
        return true;
    KLVAlert alert;
    alert.messageText = KLVLocalized::text("QM_DOCUMENT_OPEN_ELSEWHERE");
    alert.informativeText = path;
    alert.buttons = {KLVLocalized::text("QM_OK")};
    prompter().runModal(alert);
    return false;
}

void KLVAppDelegate::releaseDocument(const QString& path)
{
    KLVInstanceGuard* guard = services_.instanceGuard;
    // A path that names the same document as the one now open is kept. Reopening the current
    // document claims it, opens it, then finds previous equal to the open file and does not
    // release it.
    if (guard && KLVInstanceGuard::serverName(path) != KLVInstanceGuard::serverName(KLVDataFile::dataFilePath()))
        guard->release(path);
}

// Every channel gets its data in the first pass, so when any channel links in the second pass,
// every other channel already holds the new document's data.
void KLVAppDelegate::reloadChannels()
{
    for (auto& channel : channels_)
        channel->setChannelData(playlistDataForChannelNumber(channel->tag()));
    for (auto& channel : channels_) {
        channel->establishLinkedChannel();
        channel->table().reloadTable();
    }
}

void KLVAppDelegate::openFile()
{
    KLVOpenPanelOptions options;
    // The panel starts in the open document's folder and offers only .klv3 files. Cancelling gives
    // an empty list.
    options.directory = QFileInfo(KLVDataFile::dataFilePath()).absolutePath();
    options.fileExtensions = {QStringLiteral("klv3")};
    const QStringList chosen = filePicker().runOpenPanel(options);
    if (!chosen.isEmpty())
        openFileAtURL(chosen.first());
}

// Follows the same claim, release-on-failure and release-previous steps as openFileAtURL. A
// cancelled panel gives an empty path and nothing changes.
void KLVAppDelegate::newFile()
{
    const QString path = filePicker().runSavePanel(QString(), KLVDataFile::dataFilePath());
    if (path.isEmpty())
        return;
    const QString previous = KLVDataFile::dataFilePath();
    if (!claimDocument(path))
        return;
    if (!dataFile_.newFile(path)) {
        releaseDocument(path);
        return;
    }
    releaseDocument(previous);
    reloadChannels();
}

// --- channels ---

KLVChannelController* KLVAppDelegate::channelControllerForTag(long tag) const
{
    // Tag 3 is looked up at index 2 first. If that channel's tag differs, all channels are
    // scanned. Tags outside 1..size go straight to the scan and, when nothing matches, yield null.
    if (tag >= 1 && tag <= long(channels_.size()) && channels_[size_t(tag - 1)]->tag() == tag)
        return channels_[size_t(tag - 1)].get();
    for (const auto& channel : channels_)
        if (channel->tag() == tag)
            return channel.get();
    return nullptr;
}

// A new list each call. Its pointers stay valid only while channels_ owns the controllers.
QList<KLVChannelController*> KLVAppDelegate::channelControllers() const
{
    QList<KLVChannelController*> list;
    for (const auto& channel : channels_)
        list.append(channel.get());
    return list;
}

void KLVAppDelegate::requestMetadataForNode(const NodePtr& node, CompletionBlock completion)
{
    mediaHelper_.requestMetadataForNode(node, std::move(completion));
}

void KLVAppDelegate::requestThumbForNode(const NodePtr& node, CompletionBlock completion)
{
    mediaHelper_.requestThumbForNode(node, std::move(completion));
}

void KLVAppDelegate::requestSlateForNode(const NodePtr& node, CompletionBlock completion)
{
    mediaHelper_.requestSlateForNode(node, std::move(completion));
}

// Made on first use, with an engine asked for tag 0, which no channel uses.
void KLVAppDelegate::showInspectorForPlaylistNode(const NodePtr& node, bool withSlateScreen)
{
    if (!inspector_) {
        inspector_ = std::make_unique<KLVCueInspectorController>(
            *this, services_.engineFactory ? services_.engineFactory(0) : nullptr);
        // The picture needs OpenGL, as the preview strip does.
        inspectorWindow_ = new KLVCueInspectorWindow(*inspector_, services_.previewStrip);
    }
    inspectorWindow_->inspectCue(node, withSlateScreen);
}

// Sums the space every other channel needs on the asking channel's volume; its own recording is
// left out. A null controller gives 0.
float KLVAppDelegate::spaceOnVolumeForChannel(KLVChannelController* controller)
{
    if (!controller)
        return 0;
    const QString volume = controller->record().getVolume();
    float sum = 0;
    for (const auto& channel : channels_)
        if (channel.get() != controller)
            sum += channel->record().spaceNeededOnVolume(volume);
    return sum;
}

// haveRecordingFiles_ is set by the first add and never cleared here. A path already listed is not
// added twice.
void KLVAppDelegate::updateRecordingFiles(const QString& path)
{
    haveRecordingFiles_ = true;
    if (!recordingFiles_.contains(path))
        recordingFiles_.append(path);
    logInfo(QStringLiteral("add filePath: %1").arg(recordingFiles_.join(QStringLiteral(", "))));
}

void KLVAppDelegate::removeThumbnailGeneratorConstraintForFilePath(const QString& path)
{
    if (!haveRecordingFiles_)
        return;
    // removeAll drops every copy of the path. Before any add, nothing happens.
    recordingFiles_.removeAll(path);
    logInfo(QStringLiteral("remove filePath: %1").arg(recordingFiles_.join(QStringLiteral(", "))));
}

// Thumbnails are held back only for files still listed as being recorded.
bool KLVAppDelegate::shouldSurpressFilePathThumbnailGenerator(const QString& path) const
{
    return haveRecordingFiles_ && !recordingFiles_.isEmpty() && recordingFiles_.contains(path);
}

// --- windows and outputs ---

AboutWindowController& KLVAppDelegate::aboutWindowController()
{
    // Made on first use, with the main window passed in.
    if (!about_)
        about_ = std::make_unique<AboutWindowController>(mainWindow_);
    return *about_;
}

void KLVAppDelegate::showAboutWindow()
{
    aboutWindowController().showWindow();
}

// A binary directory of <prefix>/bin gives <prefix>/share/doc/kalvanto/manual.html. The result is
// empty unless that file exists.
QString KLVAppDelegate::installedManualPath(const QString& binDirectory)
{
    const QString path = QDir::cleanPath(binDirectory + QStringLiteral("/../share/doc/kalvanto/manual.html"));
    return QFileInfo(path).isFile() ? path : QString();
}

// The URL from services_ wins. Otherwise the installed file is used. With neither, the URL is
// empty and the menu item stays disabled.
QUrl KLVAppDelegate::manualUrl() const
{
    if (!services_.manualUrl.isEmpty())
        return QUrl(services_.manualUrl);
    const QString installed = installedManualPath(QCoreApplication::applicationDirPath());
    return installed.isEmpty() ? QUrl() : QUrl::fromLocalFile(installed);
}

void KLVAppDelegate::getManual()
{
    const QUrl url = manualUrl();
    // An empty URL does nothing. A failed open is only logged.
    if (!url.isEmpty() && !openUrl(url))
        logInfo(QStringLiteral("could not open the manual at %1").arg(url.toString()));
}

bool KLVAppDelegate::openUrl(const QUrl& url)
{
    // A hook in services_ replaces the desktop service when set.
    return services_.openUrl ? services_.openUrl(url) : QDesktopServices::openUrl(url);
}

QString KLVAppDelegate::configuredUpdateFeedUrl()
{
    // The feed address is fixed at build time by KLV_UPDATE_FEED_URL.
    return QStringLiteral(KLV_UPDATE_FEED_URL);
}

void KLVAppDelegate::checkForUpdates()
{
    if (!services_.updateFeedUrl.isEmpty()) {
        const QUrl feed(services_.updateFeedUrl);
        if (!openUrl(feed))
            logInfo(QStringLiteral("could not open the update page at %1").arg(feed.toString()));
        return;
    }
    // Installed from a package: the package manager that installed it also updates it.
    KLVAlert alert;
    alert.messageText = KLVLocalized::text("QM_CHECK_FOR_UPDATES");
    // The "%@" in the localized text is replaced by the application version.
    alert.informativeText = KLVLocalized::text("QM_UPDATES_FROM_PACKAGE").replace(QStringLiteral("%@"), QCoreApplication::applicationVersion());
    alert.buttons = {KLVLocalized::text("QM_OK")};
    alert.style = KLVAlert::Style::Informational;
    prompter().runModal(alert);
}

void KLVAppDelegate::setIsQuadTestMode(bool quad)
{
    // Choices are lent only on entering quad test. Another call with true does not overwrite the
    // saved choices with the quad ones.
    if (quad && !quadTestMode_)
        lendChannelsToQuadTest();
    quadTestMode_ = quad;
    if (mainWindow_)
        mainWindow_->quadTestAction->setChecked(quad);
    if (outputs_) {
        if (quad) {
            QScreen* mainScreen = mainWindow_ && mainWindow_->windowHandle() ? mainWindow_->windowHandle()->screen()
                                                                             : QGuiApplication::primaryScreen();
            outputs_->configureQuadTestOutput(mainScreen);
            // Half a second after the quad configuration, the DVI outputs are handed to the
            // channels.
            QTimer::singleShot(500, this, &KLVAppDelegate::populateChannelsWithAvailableDVIOutputs);
        } else {
            outputs_->configureStandardOutput();
        }
    }
    // lentChannels_ is emptied by giveChannelsBack, so a second false gives nothing back.
    if (!quad)
        giveChannelsBack();
    // Runs after the mode changes, so the enable or disable reaches the quad windows or the
    // channels' outputs to match the new mode.
    if (outputsEnabled_)
        enableOutputWindows();
    else
        disableOutputWindows();
}

void KLVAppDelegate::lendChannelsToQuadTest()
{
    lentChannels_.clear();
    auto& defaults = platform::UserDefaults::sharedDefaults();
    // The mode is read as a raw default, which is invalid when never stored, and is kept with the
    // channel's stored output choice.
    for (KLVChannelController* channel : channelControllers())
        lentChannels_.push_back(
            {channel->tag(),
             defaults.objectForKey(KLVDefaultsKeys::channelKey(KLVDefaultsKeys::kSelectedOperationMode, channel->tag())),
             channel->output().storedChoice()});
}

void KLVAppDelegate::storeLentChoices()
{
    auto& defaults = platform::UserDefaults::sharedDefaults();
    for (const LentChannel& lent : lentChannels_) {
        const QString modeKey = KLVDefaultsKeys::channelKey(KLVDefaultsKeys::kSelectedOperationMode, lent.tag);
        // An invalid lent mode removes the key, so the channel starts the next time with no stored
        // mode, as before quad test.
        if (lent.operationMode.isValid())
            defaults.setObject(lent.operationMode, modeKey);
        else
            defaults.removeObjectForKey(modeKey);
        KLVChannelOutput::storeChoice(lent.tag, lent.choice);
    }
}

void KLVAppDelegate::giveChannelsBack()
{
    // The standard outputs (cards included) exist again: each channel returns to its own mode,
    // device and format, and its cue is loaded again so the output shows it.
    const std::vector<LentChannel> lent = std::move(lentChannels_);
    // A moved-from vector is only valid, not surely empty. clear() empties it, so a later call
    // gives nothing back twice.
    lentChannels_.clear();
    for (const LentChannel& entry : lent) {
        KLVChannelController* channel = channelControllerForTag(entry.tag);
        if (!channel)
            continue;
        // An unset mode counts as mode 0.
        const long mode = entry.operationMode.isValid() ? long(entry.operationMode.toLongLong()) : 0;
        if (channel->operationMode() != mode)
            channel->record().setOperationMode(mode, false);
        channel->output().restoreChoice(entry.choice);
        // The reselect runs later, so the QPointer skips a channel destroyed meanwhile. Only a
        // channel whose device is enabled reloads its cue.
        QPointer<KLVChannelController> guard(channel);
        QTimer::singleShot(0, this, [guard] {
            if (guard && guard->output().deviceEnabled())
                guard->import().reselectPlaylistItem();
        });
    }
}

void KLVAppDelegate::populateChannelsWithAvailableDVIOutputs()
{
    if (!outputs_ || outputs_->numDVIOutputs() < 1)
        return;
    // Outputs beyond the channel count have no channel to go to.
    const int n = KLVChannelLayout::channelsWithOutputs(outputs_->numDVIOutputs(), int(channels_.size()));
    // Each of the first n channels drops its device before any of them selects one, so no
    // selection happens while another of them still holds a device.
    for (int j = 0; j < n; ++j)
        channels_[size_t(j)]->output().unselectDevice();
    for (int j = 0; j < n; ++j) {
        KLVChannelController* channel = channels_[size_t(j)].get();
        channel->record().setOperationMode(0, true);
        // Channel j takes output j, by that output's name.
        channel->output().selectDeviceByName(outputs_->outputName(j));
        QPointer<KLVChannelController> guard(channel);
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->import().reselectPlaylistItem();
        });
    }
}

// The flag, the menu check mark and the windows change together.
void KLVAppDelegate::setOutputsEnabled(bool enabled)
{
    outputsEnabled_ = enabled;
    if (mainWindow_)
        mainWindow_->outputsAction->setChecked(enabled);
    if (enabled)
        enableOutputWindows();
    else
        disableOutputWindows();
}

void KLVAppDelegate::enableOutputWindows()
{
    // In quad test only the quad windows are shown or hidden; the channels' own outputs are left
    // as they are.
    if (quadTestMode_) {
        if (outputs_)
            outputs_->showQuadWindows(true);
        return;
    }
    for (auto& channel : channels_)
        channel->output().setOutputIsEnabled(true);
}

void KLVAppDelegate::disableOutputWindows()
{
    if (quadTestMode_) {
        if (outputs_)
            outputs_->showQuadWindows(false);
        return;
    }
    for (auto& channel : channels_)
        channel->output().setOutputIsEnabled(false);
}

// --- preview ---

void KLVAppDelegate::drawPreview()
{
    // While the flag is set nothing is drawn, not even the clear.
    if (doNotDrawPreview_.load())
        return;
    // The clear happens only when a GL context is current, inside the driver scope; the channels
    // draw in any case.
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        const ssGLDriverScope scope;
        QOpenGLFunctions* gl = context->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    for (const auto& channel : channels_)
        channel->transport().drawPreview();
}

uint64_t KLVAppDelegate::previewStamp()
{
    // The value combines the flag with every channel's stamp, in channel order.
    ssChangeStamp stamp;
    stamp.Add(doNotDrawPreview_.load());
    for (const auto& channel : channels_)
        stamp.Add(channel->previewStamp());
    return stamp.Value();
}

void KLVAppDelegate::wakePreviews()
{
    if (preview_)
        preview_->invalidate();
    if (outputs_)
        for (int i = 0; i < outputs_->numDVIOutputs(); ++i)
            if (KLVOutputWindow* window = outputs_->window(i))
                window->wakeRendering();
}

// --- sleep, wake, screens, quit ---

void KLVAppDelegate::machineWillSleep()
{
    // Waking only lifts the flag; the transport stays stopped.
    transport_.stop();
    doNotDrawPreview_.store(true);
}

void KLVAppDelegate::machineDidWake()
{
    doNotDrawPreview_.store(false);
}

void KLVAppDelegate::forgetRemovedScreen(QScreen* screen)
{
    if (outputs_)
        outputs_->screenRemoved(screen);
}

// Playback and drawing stop while the window lays its columns out again and the preview is set
// again. Outputs are turned off and stay off, unchecked, until the operator turns them on.
void KLVAppDelegate::machineResolutionDidChange()
{
    transport_.stop();
    doNotDrawPreview_.store(true);
    setOutputsEnabled(false);
    if (mainWindow_)
        mainWindow_->relayoutChannels(int(channels_.size()));
    initPreview();
    doNotDrawPreview_.store(false);
}

bool KLVAppDelegate::quitApplication()
{
    if (mainWindow_) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Only separate windows whose parent is the main window are hidden, before the
            // confirmation.
            if (widget == mainWindow_ || widget->parentWidget() != mainWindow_ || !widget->isWindow())
                continue;
            widget->setWindowOpacity(0.0);
            widget->hide();
        }
    }
    KLVAlert alert;
    alert.messageText = KLVLocalized::text("QM_QUIT_CONFIRMATION");
    alert.buttons = {KLVLocalized::text("QM_OK"), KLVLocalized::text("QM_CANCEL")};
    alert.style = KLVAlert::Style::Warning;
    // Button 0 is OK. Cancel returns false and does not quit.
    if (prompter().runModal(alert) != 0)
        return false;
    QCoreApplication::quit();
    return true;
}

void KLVAppDelegate::applicationWillTerminate()
{
    // Runs once, whichever signal reaches it first.
    if (terminated_)
        return;
    terminated_ = true;
    // The preview's drawing thread stops before any window is taken down: a swap into a window
    // going away on the main thread ends the program at quit.
    doNotDrawPreview_.store(true);
    if (preview_)
        preview_->stopDisplayLink();
    // The quadrants are gone with the program: the next start finds each channel's own choice.
    if (quadTestMode_)
        storeLentChoices();
    saveLocalData();
    disableOutputWindows();
    // Runs last, after every write above, including the save and the lent choices.
    platform::UserDefaults::sharedDefaults().synchronize();
}
