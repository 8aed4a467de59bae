/*
 * Starts a private Xvfb server and points DISPLAY at it for the object's lifetime; the destructor
 * puts DISPLAY back and ends the server. The server reports its display number through a pipe
 * (-displayfd), which the constructor reads before switching DISPLAY. Any failure leaves DISPLAY
 * untouched and started() false.
 */
#include "tests/e2e/support/PrivateDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {
constexpr int kReadyMs = 20000;

// The display number the server writes once it accepts connections ("" if it never does).
std::string readDisplayNumber(int fd)
{
    std::string number;
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    // Each byte may take up to kReadyMs; end of file, a timeout or a read error before the newline
    // yields an empty string.
    while (poll(&p, 1, kReadyMs) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        number += c;
    return c == '\n' ? number : std::string();
}
} // namespace

PrivateDisplay::PrivateDisplay()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The write end goes to the server as descriptor 3, where -displayfd finds it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 3 loses O_CLOEXEC, so the server inherits only that end of the
    // pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "Xvfb";
    char fd[] = "-displayfd";
    char three[] = "3";
    char screen[] = "-screen";
    char zero[] = "0";
    char size[] = "1920x1080x24";
    char noTcp[] = "-nolisten";
    char tcp[] = "tcp";
    char* argv[] = {program, fd, three, screen, zero, size, noTcp, tcp, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets the read see end of file if the server exits without
    // writing.
    close(fds[1]);
    const std::string number = spawned == 0 ? readDisplayNumber(fds[0]) : std::string();
    close(fds[0]);
    if (number.empty()) {
        if (spawned == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return;
    }
    pid_ = pid;
    if (const char* display = std::getenv("DISPLAY")) {
        hadPrevious_ = true;
        previous_ = display;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay()
{
    if (pid_ <= 0)
        return;
    if (hadPrevious_)
        setenv("DISPLAY", previous_.c_str(), 1);
    else
        unsetenv("DISPLAY");
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

} // namespace e2e
