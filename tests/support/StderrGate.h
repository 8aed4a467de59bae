#pragma once
// A standard error that cannot be written to, as a journal or terminal that stopped reading:
// while the gate lives, descriptor 2 is a pipe filled to the brim, so a write to it blocks until
// the gate opens. open() lets the writes through and gives back what was written after the
// filler. The log's stderr sink then blocks on its next line, like a stalled journal.

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace testsupport {

class StderrGate {
public:
    StderrGate()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        read_ = fds[0];
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(512, '.');
        for (;;) {
            const ssize_t n = ::write(fds[1], chunk.data(), chunk.size());
            if (n <= 0)
                break;
            filler_ += std::size_t(n);
        }
        ::fcntl(fds[1], F_SETFL, 0);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
    }
    ~StderrGate() { open({}); }
    StderrGate(const StderrGate&) = delete;
    StderrGate& operator=(const StderrGate&) = delete;

    bool closed() const { return saved_ >= 0 && filler_ > 0; }

    // Reads the pipe while `whileOpen` runs (a flush of the log, say), then gives standard error
    // back and returns what was written behind the filler.
    std::string open(const std::function<void()>& whileOpen)
    {
        if (saved_ < 0)
            return {};
        std::string text;
        std::thread reader([this, &text] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;)
                text.append(buffer, std::size_t(n));
        });
        if (whileOpen)
            whileOpen();
        ::dup2(saved_, STDERR_FILENO); // the pipe's last writer goes: the reader ends
        ::close(saved_);
        saved_ = -1;
        reader.join();
        ::close(read_);
        return text.size() > filler_ ? text.substr(filler_) : std::string();
    }

private:
    int read_ = -1;
    int saved_ = -1;
    std::size_t filler_ = 0;
};

} // namespace testsupport
