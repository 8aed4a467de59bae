#pragma once
// A test process that dies of a fatal signal prints its stack to stderr first, so a crash seen once
// in a suite run can still be placed afterwards: each frame reads "binary(+0xOFFSET)", and
// `addr2line -Cfie <binary> 0xOFFSET` names the line. Sanitizer builds print their own reports.

#include "platform/sanitizer/LeakCheck.h"

#include <csignal>
#include <execinfo.h>
#include <initializer_list>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define KLV_SANITIZER_STACKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KLV_SANITIZER_STACKS 1
#endif
#endif
#ifdef KLV_LEAK_CHECK
#define KLV_SANITIZER_STACKS 1
#endif

inline void klvPrintStackOnCrash()
{
#ifndef KLV_SANITIZER_STACKS
    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warmUp[2];
    backtrace(warmUp, 2);
    struct sigaction action {};
    action.sa_handler = [](int signal) {
        static constexpr char kHeading[] = "\n*** fatal signal, stack of the thread that took it:\n";
        [[maybe_unused]] auto written = write(STDERR_FILENO, kHeading, sizeof kHeading - 1);
        void* frames[96];
        backtrace_symbols_fd(frames, backtrace(frames, 96), STDERR_FILENO);
        raise(signal); // the default action is back (SA_RESETHAND): the process dies as it would have
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signal, &action, nullptr);
#endif
}
