/*
 * Keeps a thread-local engine name that nested scopes set and restore, and posts each formatted
 * line to the platform log under that name.
 */
#include "engine/base/ssMessage.h"

#include "platform/log/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace {
thread_local const char* tCurrentName = nullptr;
} // namespace

ssMessageScope::ssMessageScope(const char* name) : previous_(tCurrentName)
{
    // An empty name is stored as null, so lines fall back to ssMessageNoName.
    tCurrentName = name && *name ? name : nullptr;
}

ssMessageScope::~ssMessageScope()
{
    tCurrentName = previous_;
}

const char* ssMessageScope::Current()
{
    return tCurrentName;
}

void ssMessage(unsigned /*level*/, const char* format, ...)
{
    // Formatted on the stack: vsnprintf cuts the text at ssMessageMaxLength.
    char text[ssMessageMaxLength + 1];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    // vsnprintf returns the full length it wanted: a 1500-character text gives n = 1500, and
    // length is capped at 1023. A format error (n < 0) posts an empty line.
    const size_t length = n > ssMessageMaxLength ? ssMessageMaxLength : static_cast<size_t>(n);
    const char* name = tCurrentName;
    platform::postLog(ssMessageSubsystem, name ? name : ssMessageNoName, platform::LogLevel::Default,
                  std::string_view(text, length));
}
