/*
 * Prepares a self-contained home directory for an end-to-end test and runs the program against it.
 * The constructor writes the device XML, a serialized playlist document, a settings file and a
 * virtual card config under `home_`. It then builds an environment that points HOME and the XDG
 * folders at that directory and names the card plugin and frame log prefix. `start()` launches the
 * program with the document as its argument, writing its output to a log, and records `pid_`.
 * `running()`, `terminate()`, `kill9()` and the `/proc` inspection helpers all treat a `pid_` of
 * zero or less as "no child". `runAnother()` launches a separate instance with the same
 * environment and waits for it.
 */
#include "tests/e2e/support/KalvantoProcess.h"

#include "app/document/KLVDocumentClasses.h"
#include "app/document/KLVPlaylist.h"
#include "platform/decklink/virtual/FrameLog.h"
#include "shell/KLVDataFile.h"
#include "tests/support/Instrumented.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// Wraps already formatted device fragments in the root element; an empty list gives an empty
// `<devices>` element.
QString devicesXml(const QStringList& devices)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<devices>\n");
    for (const QString& d : devices)
        xml += d;
    return xml + QStringLiteral("</devices>\n");
}

// Emits only the opening device tag, so callers must append the closing tag. `serial` is static
// and keeps counting across every call in the process, zero-padded to 12 digits, so the third call
// yields an ID ending in `000000000003`.
QString deviceOpening(const QString& label, int channel)
{
    // The ID only needs to be unique within the file.
    static int serial = 0;
    return QStringLiteral("  <device deviceLabel=\"%1\" deviceID=\"00000000-0000-0000-0000-%2\" reconnect=\"1\" "
                          "klvChannel=\"%3\">\n")
        .arg(label)
        .arg(++serial, 12, 10, QChar(u'0'))
        .arg(channel);
}

} // namespace

// Uses the loopback interface; an empty `parserAttributes` falls back to `behavior="4"`. The
// two-argument `arg` fills %1 (used for both the opening and closing parser tag) and %2 in one
// pass, then `.arg(port)` fills the remaining %3.
QString tcpDevice(const QString& label, int channel, const QString& parserClass, uint16_t port,
                  const QString& parserAttributes)
{
    return deviceOpening(label, channel)
        + QStringLiteral("    <%1 %2>\n      <QMTCPNetworkHardwareCommunicator interface=\"lo\" port=\"%3\" mode=\"2\"/>\n"
                         "    </%1>\n  </device>\n")
              .arg(parserClass, parserAttributes.isEmpty() ? QStringLiteral("behavior=\"4\"") : parserAttributes)
              .arg(port);
}

// The path goes into the same single `arg` call as the parser name and attributes, so `%N` text
// inside any of them is not substituted again.
QString serialDevice(const QString& label, int channel, const QString& parserClass, const QString& path,
                     const QString& parserAttributes)
{
    return deviceOpening(label, channel)
        + QStringLiteral("    <%1 %2>\n      <QMSerialHardwareCommunicator interface=\"%3\" speed=\"38400\" "
                         "dataBits=\"8\" parity=\"2\" stopBits=\"1\"/>\n    </%1>\n  </device>\n")
              .arg(parserClass, parserAttributes.isEmpty() ? QStringLiteral("behavior=\"4\"") : parserAttributes,
                   path);
}

// Each of %2–%4 appears twice and `arg` replaces every occurrence of the lowest placeholder. With
// frameDuration 1 over timeScale fps, `fps` = 25 gives 1/25 s per frame.
QString cardJson(const QString& name, int width, int height, int fps)
{
    return QStringLiteral("{\"name\": \"%1\", \"modes\": [{\"name\": \"Test %2x%3p%4\", \"width\": %2, "
                          "\"height\": %3, \"frameDuration\": 1, \"timeScale\": %4}]}")
        .arg(name)
        .arg(width)
        .arg(height)
        .arg(fps);
}

// If KLV_BINARY_DIR is unset this yields the absolute path `/bin/Kalvanto`.
QString KalvantoProcess::builtProgram()
{
    return QString::fromLocal8Bit(qgetenv("KLV_BINARY_DIR")) + QStringLiteral("/bin/Kalvanto");
}

KalvantoProcess::KalvantoProcess(const Scene& setup)
    : program_(setup.program.isEmpty() ? builtProgram() : setup.program), fileSizeLimit_(setup.fileSizeLimit)
{
    const QString root = home_.path();
    home_.writeFile(QStringLiteral(".local/share/Quenmark/Kalvanto/commModuleDevices.xml"),
                    devicesXml(setup.devices).toUtf8());

    // Document classes are registered before any playlist object is created or serialized.
    KLVDocumentClasses::registerClasses();
    // Creates at least one output even when the scene defines no channels.
    auto playlist = KLVPlaylist::createForNumberOfOutputs(int(std::max<size_t>(setup.channels.size(), 1)));
    for (size_t c = 0; c < setup.channels.size(); ++c) {
        KLVChannel::NodeList items;
        for (const Cue& cue : setup.channels[c]) {
            auto node = KLVPlaylistNode::create();
            node->setPlnName(cue.name);
            node->setPlnSourcePath(cue.path);
            node->setFps(cue.fps);
            // A positive duration also sets the out point to that duration. A non-negative
            // `outPoint` below overrides it, and negative in or out points leave the node's
            // defaults.
            if (cue.duration > 0) {
                node->setDuration(cue.duration);
                node->setOutPoint(cue.duration);
            }
            node->setPlaybackBehavior(cue.playbackBehavior);
            if (cue.inPoint >= 0)
                node->setInPoint(cue.inPoint);
            if (cue.outPoint >= 0)
                node->setOutPoint(cue.outPoint);
            items.push_back(node);
        }
        // Channel numbers are 1-based, so `channels[0]` becomes channel 1.
        const auto channel = playlist->channelForChannelNumber(int64_t(c + 1), true);
        channel->setPlaylistItems(items);
        // `linkedTo` and `smartDirectories` may be shorter than `channels`. Missing entries, links
        // ≤ 0 and empty directories leave the channel unchanged.
        if (c < setup.linkedTo.size() && setup.linkedTo[c] > 0)
            channel->setLinkedChannelNumber(setup.linkedTo[c]);
        if (c < setup.smartDirectories.size() && !setup.smartDirectories[c].isEmpty()) {
            // A smart directory switches the channel to type 1 before the directory is set.
            channel->setType(1);
            channel->setSmartDirectory(setup.smartDirectories[c]);
        }
    }
    document_ = home_.filePath(QStringLiteral("Shows/show.klv3"));
    QDir().mkpath(QFileInfo(document_).absolutePath());
    KLVDataFile::serialize(*playlist, document_);

    // Each default is appended verbatim under the `[General]` group, so callers pass complete
    // `key=value` lines.
    QString defaults = QStringLiteral("[General]\n");
    for (const QString& line : setup.defaults)
        defaults += line + QLatin1Char('\n');
    home_.writeFile(QStringLiteral(".config/Quenmark/Kalvanto.conf"), defaults.toUtf8());

    // `cardsJson` is placed inside the array as is, so several cards must already be
    // comma-separated. The returned path is what the plugin config variable receives.
    const QString cards = home_.writeFile(QStringLiteral("cards.json"),
                                          (QStringLiteral("{\"cards\": [") + setup.cardsJson + QStringLiteral("]}"))
                                              .toUtf8());
    logPrefix_ = home_.filePath(QStringLiteral("frames"));
    outputPath_ = home_.filePath(QStringLiteral("output.log"));

    // `rfind(prefix, 0)` returns 0 only when the entry starts with the prefix, so a non-zero
    // result for every prefix keeps the entry. Every variable this constructor sets later is
    // filtered out, including all `XDG_` and all `KLV_DECKLINK` variables.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QT_QPA_PLATFORM=", 0)
            && entry.rfind("KLV_DECKLINK", 0))
            environment_.push_back(entry);
    }
    const std::string r = root.toStdString();
    environment_.push_back("HOME=" + r);
    environment_.push_back("XDG_CONFIG_HOME=" + r + "/.config");
    environment_.push_back("XDG_DATA_HOME=" + r + "/.local/share");
    environment_.push_back("XDG_CACHE_HOME=" + r + "/.cache");
    environment_.push_back("XDG_RUNTIME_DIR=" + r);
    environment_.push_back("QT_QPA_PLATFORM=xcb");
    environment_.push_back("KLV_DISABLE_PRIVILEGED_HELPER=1");
    // Real-time threads only when the caller asks for them (KLV_NO_RT=0, copied above).
    if (!std::getenv("KLV_NO_RT"))
        environment_.push_back("KLV_NO_RT=1");
    environment_.push_back("KLV_LOG_SINK=stderr");
    // An explicit `cardPlugin` replaces the virtual plugin from the build directory.
    const QString plugin = setup.cardPlugin.isEmpty()
        ? qEnvironmentVariable("KLV_BINARY_DIR") + QStringLiteral("/lib/klv-decklink-virtual.so")
        : setup.cardPlugin;
    environment_.push_back("KLV_DECKLINK_PLUGIN=" + plugin.toStdString());
    environment_.push_back("KLV_DECKLINK_VIRTUAL_CONFIG=" + cards.toStdString());
    environment_.push_back(std::string(platform::decklink::kFrameLogEnvironmentVariable) + "="
                           + logPrefix_.toStdString());
    // Extra entries come last and are not deduplicated against the ones above.
    for (const QString& e : setup.extraEnvironment)
        environment_.push_back(e.toStdString());
}

// Kills and reaps a child that is still recorded, so no process outlives the fixture.
KalvantoProcess::~KalvantoProcess()
{
    if (pid_ > 0)
        kill9();
}

// An empty string means the end-to-end tests can run here.
QString KalvantoProcess::unavailableReason()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return QStringLiteral("needs an X display");
    if (!QFileInfo(builtProgram()).isExecutable())
        return QStringLiteral("Kalvanto is not built");
    return {};
}

bool KalvantoProcess::start()
{
    // `envp` and `argv` point into `environment_` and the local strings, which must stay unchanged
    // until `posix_spawn` returns.
    std::vector<char*> envp;
    for (std::string& e : environment_)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = program_.toStdString();
    std::string document = document_.toStdString();
    char* argv[] = {program.data(), document.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputPath_.toStdString();
    // Output is truncated on each start. The open has to come before the `dup2` so that stderr (2)
    // shares the new stdout file.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child inherits the limit, and SIGXFSZ ignored: a write past the limit fails with EFBIG
    // instead of killing the program.
    rlimit before {};
    struct sigaction ignore {}, handler {};
    ignore.sa_handler = SIG_IGN;
    // `posix_spawn` has no resource-limit action, so the limit and the ignored SIGXFSZ disposition
    // are applied to this process around the spawn and restored right after. A limit of zero or
    // less skips this entirely.
    if (fileSizeLimit_ > 0) {
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = rlim_t(fileSizeLimit_);
        ::sigaction(SIGXFSZ, &ignore, &handler);
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    if (fileSizeLimit_ > 0) {
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::sigaction(SIGXFSZ, &handler, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    // On failure `pid_` is reset so that other methods see no child.
    if (rc != 0)
        pid_ = -1;
    return rc == 0;
}

// Works on a copy of the environment because this method is const. It returns the exit code, 128
// plus the signal number (SIGSEGV 11 gives 139), or -1 on spawn failure or timeout. Output is read
// even after a timeout kill.
int KalvantoProcess::runAnother(const QStringList& arguments, QByteArray* output, std::chrono::seconds limit) const
{
    std::vector<std::string> environment = environment_;
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = program_.toStdString();
    std::vector<std::string> words{program};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = home_.filePath(QStringLiteral("another-output.log")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int result = -1;
    // Polls every 20 ms instead of blocking, so a hung instance is killed and reaped once the
    // limit passes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (output) {
        QFile file(QString::fromStdString(out));
        *output = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return result;
}

// Reaps without blocking; once reaped, `pid_` is cleared. Any `waitpid` result other than the pid
// reports the child as running.
bool KalvantoProcess::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Returns -1 both when there is no child and when SIGTERM did not end it within `limit`; in the
// second case the child is killed with SIGKILL.
int KalvantoProcess::terminate(std::chrono::seconds limit)
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill9();
    return -1;
}

// The blocking `waitpid` reaps the child so it does not remain a zombie.
void KalvantoProcess::kill9()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Matches the prefix passed in the frame log variable, giving for example `<home>/frames.0` for
// card 0.
QString KalvantoProcess::frameLogPath(int card) const
{
    return logPrefix_ + QLatin1Char('.') + QString::number(card);
}

QByteArray KalvantoProcess::output() const
{
    QFile file(outputPath_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the children of the main thread (task id equals pid) and keeps those whose command name
// matches. Entries that fail to parse, such as a trailing empty one, are skipped.
std::vector<pid_t> KalvantoProcess::helperChildren() const
{
    std::vector<pid_t> found;
    if (pid_ <= 0)
        return found;
    const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(pid_);
    QFile file(children);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& id : file.readAll().split(' ')) {
        bool ok = false;
        const pid_t child = pid_t(id.trimmed().toInt(&ok));
        if (!ok)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Clipwright")
            found.push_back(child);
    }
    return found;
}

// Looks through the child's inotify descriptors for a watch on the folder's inode. The trailing
// space stops inode `1a` from matching `1ab`. Only the inode number is compared, not the device.
bool KalvantoProcess::watchesFolder(const QString& path) const
{
    struct stat folder {};
    if (pid_ <= 0 || ::stat(QFile::encodeName(path).constData(), &folder) != 0)
        return false;
    const QByteArray inode = "ino:" + QByteArray::number(qulonglong(folder.st_ino), 16) + ' ';
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid_));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        // `readlink` does not terminate its result, so the zeroed buffer and the length cap of 63
        // keep `strcmp` within bounds.
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (n <= 0 || std::strcmp(target, "anon_inode:inotify") != 0)
            continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid_).arg(fd));
        if (info.open(QIODevice::ReadOnly) && info.readAll().contains(inode))
            return true;
    }
    return false;
}

// The limit is multiplied by `kSlowdown`. `ready` is checked before each deadline test, so it can
// succeed on the first call without sleeping.
bool waitFor(const std::function<bool()>& ready, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs) * testsupport::kSlowdown;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace e2e
