/*
 * Turns chosen files and folders into cues in a channel's playlist, measures each through the
 * delegate's media helper, and fetches thumbnails and slates. It also runs the smart-folder mode
 * and cues a row when the operator selects it. nodesForPaths makes the nodes and sends one
 * metadata request per node, counted in outstandingMetadataRequests_; when the last one returns,
 * the table reloads and cues the helper marked invalid are removed with an alert. Deferred work
 * goes through later() or a queued invokeMethod, guarded by a QPointer so nothing runs after this
 * object is destroyed. Linked controllers in operation mode 0 get stub rows so their rows stay
 * aligned with this channel.
 */
#include "ui/logic/channel/KLVChannelImport.h"

#include "app/defaults/KLVDefaultsKeys.h"
#include "app/document/KLVChannel.h"
#include "app/document/KLVPlaylistNode.h"
#include "app/imagecache/KLVImageManager.h"
#include "app/moviecontroller/KLVMovieController.h"
#include "app/ports/KLVFilePicker.h"
#include "app/ports/KLVPrompter.h"
#include "app/ports/KLVTimerSource.h"
#include "app/smartfolder/KLVSmartFolder.h"
#include "app/util/KLVUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "resources/strings/KLVLocalized.h"
#include "ui/logic/channel/KLVChannelController.h"
#include "ui/logic/channel/KLVChannelControllerDelegate.h"
#include "ui/logic/channel/KLVChannelOutput.h"
#include "ui/logic/channel/KLVChannelTableEdits.h"
#include "ui/logic/channel/KLVChannelTransport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUndoStack>

#include <algorithm>

namespace {

bool onMainThread()
{
    // Returns false when no application object exists, so callers then take their queued path.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString lastPathComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only '/' counts as a separator: "a/b/clip.mov" gives "clip.mov", and a path with no slash
    // comes back whole.
    return slash < 0 ? path : path.mid(slash + 1);
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 is kept, so ".hidden" stays whole; "clip.v2.mov" gives "clip.v2" because
    // only the last dot is cut.
    return dot <= 0 ? name : name.left(dot);
}

bool isDictionary(const QVariant& v)
{
    // Either map type counts as a metadata answer; any other reply is treated as a failed request
    // and retried.
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

QImage imageAt(const QString& path)
{
    return QImage(path);
}

std::vector<long> rowRange(long first, size_t count)
{
    std::vector<long> rows;
    // rowRange(3, 2) gives {3, 4}; a count of 0 gives an empty list.
    for (size_t i = 0; i < count; ++i)
        rows.push_back(first + long(i));
    return rows;
}

} // namespace

KLVChannelImport::KLVChannelImport(KLVChannelController& channel) : channel_(channel)
{
    // channelShown runs on every playlist change and returns early while the smart folder already
    // belongs to the shown channel.
    connect(&channel_, &KLVChannelController::playlistChanged, this, &KLVChannelImport::channelShown);
}

KLVChannelImport::~KLVChannelImport() = default;

void KLVChannelImport::later(int ms, std::function<void()> fn)
{
    const long id = nextTimer_++;
    // The timer is kept in timers_ under an increasing id so it lives until it fires.
    timers_[id] = channel_.delegate().timers().schedule(ms, false, [this, id, fn = std::move(fn)]() mutable {
        KLVChannelImport* self = this;
        const long key = id;
        auto task = std::move(fn);
        // Erasing the timer destroys the closure that is running. That is why fn, this and id are
        // copied into locals first: task() then runs from storage that is still alive.
        self->timers_.erase(key); // the timer (and this closure) goes; task is ours now
        task();
    });
}

void KLVChannelImport::playbackSlaves(const std::function<void(KLVChannelController&)>& fn) const
{
    // Only linked controllers whose operation mode is 0 are handed to fn; all others are skipped.
    for (KLVChannelController* slave : channel_.linkedControllers())
        if (slave->operationMode() == 0)
            fn(*slave);
}

void KLVChannelImport::channelShown()
{
    const std::shared_ptr<KLVChannel> channel = channel_.channel();
    // The same channel keeps its folder, its connection and its cues, so nothing is measured
    // twice.
    if (smartFolder_ && smartFolder_->channel() == channel)
        return;
    // The old folder is dropped before the null check, so clearing the channel leaves no folder
    // behind.
    smartFolder_.reset();
    if (!channel)
        return;
    smartFolder_ = std::make_unique<KLVSmartFolder>(channel);
    smartFolder_->nodesForPaths = [this](const QStringList& paths) { return nodesForPaths(paths); };
    connect(smartFolder_.get(), &KLVSmartFolder::dataUpdated, this, &KLVChannelImport::smartPlaylistDataChanged);
    smartToggleOn_ = channel->isSmart();
    emit smartToggleChanged(smartToggleOn_);
    // The cues the document came with; asked about once the channel is set up and the media
    // helper can be asked (cues imported since have their own requests).
    NodeList unmeasured;
    for (const NodePtr& node : channel->playlistItems())
        if (!node->hasLength())
            unmeasured.push_back(node);
    if (unmeasured.empty())
        return;
    QPointer<KLVChannelImport> self(this);
    // Queued so measuring starts in a later turn, once the channel is set up. The captured channel
    // is compared with the current one, so nothing runs if another channel was shown meanwhile.
    QMetaObject::invokeMethod(this, [self, channel, unmeasured] {
        if (self && self->channel_.channel() == channel)
            self->measureCuesWithoutLength(unmeasured);
    }, Qt::QueuedConnection);
}

void KLVChannelImport::measureCuesWithoutLength(const NodeList& nodes)
{
    const std::shared_ptr<KLVChannel> channel = channel_.channel();
    if (!channel)
        return;
    // A snapshot of the playlist, used to skip nodes that have been removed since they were
    // listed.
    const NodeList items = channel->playlistItems();
    for (const NodePtr& node : nodes) {
        // Stubs, cues without a source and missing files have nothing to measure; a pipe, device
        // or socket is never opened.
        if (node->hasLength() || node->plnSourcePath().value_or(QString()).isEmpty()
            || std::find(items.begin(), items.end(), node) == items.end() || !node->sourceFileProblem().isEmpty()
            || !measuringAgain_.insert(node).second)
            continue;
        // A node already in measuringAgain_ fails the insert and is skipped, so it is never asked
        // for twice. Its membership also keeps metadataReplied from rejecting it as invalid.
        ++outstandingMetadataRequests_;
        requestMetadataForNode(node, 0);
    }
}

// --- import ---

void KLVChannelImport::addPlaylistItem()
{
    auto& defaults = platform::UserDefaults::sharedDefaults();
    // The last media directory is stored under this key so the next open panel starts there.
    const QString key = QString::fromLatin1(KLVDefaultsKeys::kLastMediaDirectory);
    KLVOpenPanelOptions options;
    options.canChooseFiles = true;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = true;
    options.fileExtensions = KLVUtilities::movieFileTypes();
    // Each extension is also added in upper case, so "mov" adds "MOV" as well.
    for (const QString& type : KLVUtilities::movieFileTypes())
        options.fileExtensions.append(type.toUpper());
    options.directory = defaults.stringForKey(key);
    const QStringList chosen = channel_.delegate().filePicker().runOpenPanel(options);
    if (chosen.isEmpty())
        return;

    QStringList files;
    QStringList folders;
    for (const QString& path : chosen) {
        if (QFileInfo(path).isDir())
            folders.append(path);
        else
            files.append(path);
    }
    // Folders are expanded recursively after the loose files, so files picked directly come first.
    for (const QString& folder : folders)
        files.append(KLVUtilities::recursiveFileListForDirectory(folder));
    const QFileInfo first(chosen.first());
    // Only the first chosen item is remembered: for a folder the directory above it, for a file
    // the directory that holds it.
    defaults.setObject(first.isDir() ? QFileInfo(first.absoluteFilePath()).absolutePath() : first.absolutePath(), key);

    QVariantList items;
    for (const QString& f : files)
        items.append(f);
    // The collected paths pass through validFilesFromImport before any cue is made.
    importFilesWithPaths(KLVUtilities::validFilesFromImport(items));
}

void KLVChannelImport::importFilesWithPaths(const QStringList& paths)
{
    // Appends at the end: the insert row is the current item count, and existing rows are not
    // replaced.
    importFilesWithPaths(paths, channel_.table().playlistItemCount(), false);
}

void KLVChannelImport::importFilesWithPaths(const QStringList& chosen, long insertAtRow, bool replace)
{
    // Pipes, devices and sockets never become cues: opening one can wait for ever. The user is
    // told which were left out and why.
    QStringList paths;
    QStringList refused;
    for (const QString& path : chosen) {
        auto probe = KLVPlaylistNode::create();
        probe->setPlnSourcePath(path);
        const QString problem = probe->sourceFileProblem();
        // A path whose file no longer exists is kept even when it has a problem, so it becomes a
        // cue marked missing rather than a refusal.
        if (problem.isEmpty() || !QFileInfo::exists(path))
            paths.append(path);
        else
            refused.append(problem);
    }
    if (!refused.isEmpty()) {
        QPointer<KLVChannelImport> self(this);
        // The alert is deferred with later(0), so its modal run does not hold up the import that
        // continues below.
        later(0, [self, refused] {
            if (!self)
                return;
            KLVAlert alert;
            alert.messageText = KLVLocalized::text("QM_FILE_IMPORT_FAILED");
            alert.informativeText = refused.join(QLatin1Char('\n'));
            alert.buttons = {KLVLocalized::text("QM_OK")};
            self->channel_.delegate().prompter().runModal(alert);
        });
    }
    showProgress();
    const NodeList nodes = nodesForPaths(paths);
    // Rows are contiguous from insertAtRow: inserting 3 nodes at row 2 uses rows 2, 3 and 4.
    const std::vector<long> rows = rowRange(insertAtRow, nodes.size());
    if (!nodes.empty()) {
        QUndoStack* stack = channel_.delegate().undoManager();
        if (stack)
            stack->beginMacro(klvNodeActionName("Insert Node%1", nodes.size()));
        if (replace) {
            // Replacing gives the slaves no stubs; only the insert branch pads them.
            channel_.table().replaceNodesAtIndexes(rows, nodes);
        } else {
            channel_.table().insertNodes(nodes, rows);
            // Linked playlists keep their row alignment.
            playbackSlaves([&](KLVChannelController& slave) {
                // Each slave gets the same number of stubs at the same rows, so row n in this
                // channel still lines up with row n in every slave.
                slave.table().insertNodes(slave.table().stubsArrayWithCount(long(nodes.size())), rows);
            });
        }
        if (stack)
            stack->endMacro();
    }
    // Local data is saved and progress hidden even when no node was inserted.
    channel_.delegate().saveLocalData();
    hideProgress();
}

KLVChannelImport::NodeList KLVChannelImport::makeNodesForPaths(const QStringList& paths)
{
    NodeList nodes;
    nodes.reserve(size_t(paths.size()));
    for (const QString& path : paths) {
        auto node = KLVPlaylistNode::create();
        node->setPlnSourcePath(path);
        node->setPlnName(withoutExtension(lastPathComponent(path)));
        // The duration starts at -1; setMeasuredLength in metadataReplied fills it in once the
        // helper answers.
        node->setDuration(-1.0);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

KLVChannelImport::NodeList KLVChannelImport::nodesForPaths(const QStringList& paths)
{
    NodeList nodes = makeNodesForPaths(paths);
    QPointer<KLVChannelImport> self(this);
    // Each request is counted before it is sent, so a fast reply cannot bring the counter to zero
    // while the batch is still being sent.
    auto ask = [self, nodes] {
        if (!self)
            return;
        for (const NodePtr& node : nodes) {
            ++self->outstandingMetadataRequests_;
            self->requestMetadataForNode(node, 0);
        }
    };
    // The counts and the media helper belong to the main thread.
    if (onMainThread())
        ask();
    else
        QMetaObject::invokeMethod(this, ask, Qt::QueuedConnection);
    // The nodes are returned at once, before any reply, and the caller inserts them while
    // measuring runs.
    return nodes;
}

// --- media helper ---

void KLVChannelImport::requestMetadataForNode(const NodePtr& node, unsigned attempt)
{
    QPointer<KLVChannelImport> self(this);
    // Off the main thread the call re-posts itself with the same attempt number.
    if (!onMainThread()) {
        QMetaObject::invokeMethod(this, [self, node, attempt] {
            if (self)
                self->requestMetadataForNode(node, attempt);
        }, Qt::QueuedConnection);
        return;
    }
    // Stubs and missing files still go to the helper. Only an existing file that is not playable
    // is counted as returned without a request.
    if (!node->isStub() && QFileInfo::exists(node->plnSourcePath().value_or(QString()))
        && !node->sourceIsPlayableFile()) {
        // A pipe, device or socket (a smart folder may hold one): the helper is not asked to open
        // it; the cue shows why it cannot play.
        metadataRequestReturned();
        return;
    }
    // The error is ignored: only the shape of the response decides between success and retry.
    channel_.delegate().requestMetadataForNode(node, [self, node, attempt](const platform::Error&, const QVariant& r) {
        if (self)
            self->metadataReplied(node, attempt, r);
    });
}

void KLVChannelImport::metadataReplied(const NodePtr& node, unsigned attempt, const QVariant& response)
{
    // Any dictionary reply ends the request, even one whose format is invalid.
    if (isDictionary(response)) {
        const KLVMediaMetadata metadata = KLVMediaMetadata::fromResponse(response);
        node->setSizeString(metadata.size);
        node->setFormatString(metadata.format);
        node->setMeasuredLength(metadata.duration, metadata.fps);
        // A cue measured again keeps its place whatever the answer: it was imported before.
        if (!metadata.validFormat && !measuringAgain_.contains(node))
            invalidNodes_.push_back(node);
        measuringAgain_.erase(node);
        metadataRequestReturned();
        // Saved after each measured cue, not once per run.
        channel_.delegate().saveLocalData();
        return;
    }
    // Retries reuse the same count and do not decrement it, so the run stays open. With attempts
    // starting at 0, a node is asked at most kMetadataLastAttempt + 1 times, kMetadataRetryMs
    // apart.
    if (attempt < kMetadataLastAttempt) {
        QPointer<KLVChannelImport> self(this);
        later(kMetadataRetryMs, [self, node, attempt] {
            if (self)
                self->requestMetadataForNode(node, attempt + 1);
        });
        return;
    }
    // Given up: the cue stays with an unknown duration, and the run still completes.
    measuringAgain_.erase(node);
    metadataRequestReturned();
}

void KLVChannelImport::metadataRequestReturned()
{
    // The run ends when the counter reaches 0; a value below zero is clamped back to 0 so the next
    // run starts from zero.
    if (--outstandingMetadataRequests_ > 0)
        return;
    outstandingMetadataRequests_ = 0;
    channel_.table().reloadTablePreservingSelectionIfPossible();
    if (!invalidNodes_.empty())
        handleNodesWithBadCodec(std::exchange(invalidNodes_, {}));
}

QString KLVChannelImport::unreadableFilesText(const NodeList& nodes)
{
    if (nodes.empty())
        return {};
    // The helper marks a file invalid when the decoder cannot open it at all (it decodes every
    // codec it can open), so the file is damaged or no movie; a codec list would mislead.
    const QString name = lastPathComponent(nodes.back()->plnSourcePath().value_or(QString()));
    // The name shown is that of the last node. Three nodes give the third file's name with 2
    // others.
    const long others = long(nodes.size()) - 1;
    if (others == 0)
        return KLVLocalized::text("QM_FILE_UNREADABLE", {name});
    if (others == 1)
        return KLVLocalized::text("QM_FILE_AND_ONE_OTHER_UNREADABLE", {name});
    return KLVLocalized::text("QM_FILE_AND_OTHERS_UNREADABLE", {name, QString::number(others)});
}

void KLVChannelImport::handleNodesWithBadCodec(const NodeList& nodes)
{
    QPointer<KLVChannelImport> self(this);
    later(0, [self, nodes] {
        if (!self)
            return;
        // Not undoable, and slaves keep their rows: undo entries find their cues by identity.
        self->channel_.table().model().removeNodes(nodes);
        self->channel_.table().reloadTablePreservingSelectionIfPossible();
        KLVAlert alert;
        alert.messageText = KLVLocalized::text("QM_FILE_IMPORT_FAILED");
        alert.informativeText = unreadableFilesText(nodes);
        alert.buttons = {KLVLocalized::text("QM_OK")};
        self->channel_.delegate().prompter().runModal(alert);
    });
}

void KLVChannelImport::createThumbnailsForNodes(const NodeList& nodes)
{
    QPointer<KLVChannelImport> self(this);
    for (const NodePtr& node : nodes) {
        // Null entries and stubs get no thumbnail.
        if (!node || node->isStub())
            continue;
        QString path;
        // A cached thumbnail is used without a request, and only its own row is reloaded.
        if (KLVImageManager::thumbnailImageExistsForPlaylistNode(*node, &path)) {
            node->setThumbnail(imageAt(path));
            channel_.table().reloadRows({channel_.table().model().rowOf(node)}, KLVPlaylistTableModel::ThumbnailColumn);
            continue;
        }
        // The loading mark is set before the request and cleared in its callback.
        node->setThumbnailIsLoading(true);
        if (channel_.delegate().shouldSurpressFilePathThumbnailGenerator(node->plnSourcePath().value_or(QString()))) {
            // Being recorded: a black picture, and no request while the file grows. The loading
            // mark stays so the table does not ask again.
            QImage black(120, 80, QImage::Format_RGB32);
            black.fill(Qt::black);
            node->setThumbnail(black);
            continue;
        }
        // One count per request sent; thumbnailRequestReturnedForIndexes takes it back off.
        ++outstandingThumbnailRequests_;
        channel_.delegate().requestThumbForNode(node, [self, node](const platform::Error& error, const QVariant&) {
            if (!self)
                return;
            QString cached;
            // On error, or when no cached image appears, the thumbnail is left as it was, but the
            // row is still reloaded.
            if (error.isNull() && KLVImageManager::thumbnailImageExistsForPlaylistNode(*node, &cached))
                node->setThumbnail(imageAt(cached));
            const long row = self->channel_.table().model().rowOf(node);
            // A node no longer in the model has row -1, which leads to a reload of the whole
            // table.
            self->thumbnailRequestReturnedForIndexes(row >= 0 ? std::optional(std::vector<long>{row}) : std::nullopt);
            node->setThumbnailIsLoading(false);
        });
    }
}

void KLVChannelImport::thumbnailRequestReturnedForIndexes(const std::optional<std::vector<long>>& rows)
{
    --outstandingThumbnailRequests_;
    if (rows)
        channel_.table().reloadRows(*rows, KLVPlaylistTableModel::ThumbnailColumn);
    else
        channel_.table().reloadTablePreservingSelectionIfPossible();
    // Progress is hidden once every thumbnail request is back; a count below zero is reset to 0.
    if (outstandingThumbnailRequests_ <= 0) {
        outstandingThumbnailRequests_ = 0;
        hideProgress();
    }
}

void KLVChannelImport::createSlatesForNodes(const NodeList& nodes, std::function<void()> completion)
{
    QPointer<KLVChannelImport> self(this);
    for (const NodePtr& node : nodes) {
        if (!node || node->isStub())
            continue;
        QString path;
        if (KLVImageManager::slateImageExistsForPlaylistNode(*node, &path)) {
            node->setSlate(imageAt(path));
            continue;
        }
        // Cached slates are set directly and never counted.
        ++outstandingSlateRequests_;
        channel_.delegate().requestSlateForNode(node, [self, node, completion](const platform::Error& error,
                                                                             const QVariant&) {
            if (!self)
                return;
            QString cached;
            if (error.isNull() && KLVImageManager::slateImageExistsForPlaylistNode(*node, &cached))
                node->setSlate(imageAt(cached));
            // completion runs once for each slate request that returns, each time deferred. It
            // never runs for cached slates, so it may not run at all.
            if (completion)
                self->later(0, completion);
            self->slateRequestReturned();
        });
    }
}

void KLVChannelImport::slateRequestReturned()
{
    // The table reloads once, when the last slate request returns.
    if (--outstandingSlateRequests_ > 0)
        return;
    outstandingSlateRequests_ = 0;
    channel_.table().reloadTablePreservingSelectionIfPossible();
}

// --- smart folder ---

void KLVChannelImport::selectSmartFolder()
{
    KLVOpenPanelOptions options;
    options.title = KLVLocalized::text("QM_SELECT_DIRECTORY_TITLE");
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    const QStringList chosen = channel_.delegate().filePicker().runOpenPanel(options);
    const std::shared_ptr<KLVChannel> channel = channel_.channel();
    // A cancelled panel or a missing channel leaves everything unchanged.
    if (chosen.isEmpty() || !channel)
        return;
    // The directory is stored even while the toggle is off; monitoring starts only when it is on.
    channel->setSmartDirectory(chosen.first());
    if (smartToggleOn_) {
        showProgress();
        // The same type value toggleSmartPlaylist sets when turning the mode on. Progress is
        // hidden in smartPlaylistDataChanged.
        channel->setType(1);
        if (smartFolder_) {
            smartFolder_->setupDirectoryMonitoring();
            smartFolder_->runSmartFolderDirectoryListComparison();
        }
    }
}

void KLVChannelImport::toggleSmartPlaylist(bool on)
{
    const std::shared_ptr<KLVChannel> channel = channel_.channel();
    // Without a channel or folder the call is ignored, and the toggle state is neither changed nor
    // emitted.
    if (!channel || !smartFolder_)
        return;
    smartToggleOn_ = on;
    if (on) {
        channel->setType(1);
        const auto dir = channel->smartDirectory();
        // With no directory the panel is shown. If the operator cancels it, the type and toggle
        // stay on.
        if (dir && !dir->isEmpty()) {
            showProgress();
            smartFolder_->setupDirectoryMonitoring();
            smartFolder_->runSmartFolderDirectoryListComparison();
        } else {
            selectSmartFolder();
        }
    } else {
        if (smartFolder_->isMonitoring()) {
            // Images for the current items are removed only when monitoring was running.
            KLVImageManager::removeImagesForNodes(channel->playlistItems());
            smartFolder_->tearDownDirectoryMonitoring();
        }
        // Also when no folder was ever chosen: the switch turns the mode off in every case.
        channel->setType(0);
        channel_.table().reloadTable();
        const long count = channel_.table().playlistItemCount();
        // Slaves are padded with stubs up to this channel's item count.
        playbackSlaves([&](KLVChannelController& slave) { slave.table().addStubItemsToPlaylist(count); });
    }
    emit smartToggleChanged(smartToggleOn_);
}

void KLVChannelImport::smartPlaylistDataChanged()
{
    QPointer<KLVChannelImport> self(this);
    // Deferred to a later turn; the progress shown when the mode was turned on is hidden at the
    // end.
    later(0, [self] {
        if (!self)
            return;
        KLVChannelController& c = self->channel_;
        // The cues were replaced: recorded edits would reach cues that are gone.
        c.table().clearUndo();
        c.table().reloadTablePreservingSelectionIfPossible();
        const NodeList nodes = c.channel() ? c.channel()->playlistItems() : NodeList{};
        // Thumbnails and slates are requested for every item, since all cues may be new; the
        // slates need no completion.
        self->createThumbnailsForNodes(nodes);
        self->createSlatesForNodes(nodes, {});
        const long count = c.table().playlistItemCount();
        self->playbackSlaves([&](KLVChannelController& slave) { slave.table().addStubItemsToPlaylist(count); });
        c.delegate().saveLocalData();
        self->hideProgress();
    });
}

// --- progress ---

void KLVChannelImport::showProgress()
{
    progressShown_ = true;
    emit progressChanged(true);
}

void KLVChannelImport::hideProgress()
{
    progressShown_ = false;
    emit progressChanged(false);
}

// --- selection ---

long KLVChannelImport::selectedIndex() const
{
    return channel_.table().selectedRow();
}

void KLVChannelImport::selectPlaylistItemAtIndex(long index)
{
    // Rows out of range, including -1 when nothing is selected, are ignored.
    if (index < 0 || index >= channel_.table().playlistItemCount())
        return;
    channel_.table().selectRows({index});
    doTableViewActionAllowingSlateScreen(true);
}

void KLVChannelImport::reselectPlaylistItem()
{
    selectPlaylistItemAtIndex(channel_.table().selectedRow());
    // The flag is cleared even when the reselect was ignored.
    shouldReselectPlaylistItem_ = false;
}

KLVChannelImport::NodePtr KLVChannelImport::nodeWithName(const QString& name) const
{
    // The first node with a matching name wins; nullptr when none matches.
    for (const NodePtr& node : channel_.table().model().nodes())
        if (node->plnName() == name)
            return node;
    return nullptr;
}

void KLVChannelImport::doTableViewActionAllowingSlateScreen(bool allowSlate)
{
    KLVChannelTableEdits& table = channel_.table();
    const long row = table.selectedRow();
    const std::vector<long> selected = table.selectedRows();
    // Cueing a row pauses the chain below a master, but not below a member whose own master
    // plays: the row it airs with it stays on air in step (staysInStepWith), another follows it.
    const KLVChannelController* master = channel_.linkedController();
    if (channel_.isMaster() && channel_.isPlaying() && !(master && master->isPlaying()))
        channel_.pauseMaster(nullptr);
    const NodePtr node = table.model().nodeAt(row);
    // With no node at the row nothing is loaded, although a master may already have been paused.
    if (!node)
        return;
    auto deselectMissing = [&] {
        std::vector<long> missing;
        for (long r : selected)
            if (const NodePtr n = table.model().nodeAt(r); n->isStub() || !n->sourceIsPlayableFile())
                missing.push_back(r);
        table.deselectRows(missing);
    };
    if (node->isStub()) {
        deselectMissing();
        // A stub stops the movie, and it is loaded to the output device only when the device is
        // enabled.
        channel_.movie().stop();
        if (channel_.output().deviceEnabled())
            channel_.transport().loadNode(node, allowSlate);
    } else if (node->sourceIsPlayableFile()) {
        deselectMissing();
        if (channel_.output().deviceEnabled())
            channel_.transport().loadNode(node, allowSlate);
        // Each slave cues the same row, with cueing-with-master set only for the length of that
        // call.
        playbackSlaves([&](KLVChannelController& slave) {
            slave.transport().setCueingWithMaster(true);
            slave.import().selectPlaylistItemAtIndex(row);
            slave.transport().setCueingWithMaster(false);
        });
    } else {
        // An unplayable row loads nothing: the table is reloaded and the row selected again.
        table.reloadTable();
        table.selectRows({row});
    }
}
