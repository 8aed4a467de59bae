#pragma once
// An X server of the test's own for a program driven through its window. Clicks and keys go to
// the program's window either way, but on a display shared with other tests' programs another
// window may take the activation: the program's open editor then closes and the next key lands
// in the table. Started before the program (it takes DISPLAY from the environment); without an
// X server to start, the display the test was given stays.
#include <sys/types.h>

#include <string>

namespace e2e {

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace e2e
