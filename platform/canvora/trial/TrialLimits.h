// What the library's trial programs (canvora-skottie-trial,
// canvora-picture-trial) share: their signal state, their input and output
// on the socket the library starts them with, and the limits they hold
// themselves to. Header only: each program is built on its own, without the
// sanitizers.
#pragma once

#include "platform/canvora/TrialProcess.h"
#include "platform/canvora/trial/ProcessAddressSpace.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

// Unblocks every signal and gives the ones a trial's clocks and failures
// raise their default actions, whatever the caller left the program.
inline void ResetTrialSignals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGPROF, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE})
        std::signal(signal, SIG_DFL);
}

// Writes all of data on standard output; false when it cannot.
inline bool WriteTrialOutput(const void* data, size_t size)
{
    return WriteFully(STDOUT_FILENO, data, size);
}

// Gives the threads the program starts from now on stacks of stack bytes,
// and all of them one heap, so that their address space stays within the
// budget whatever the number of processors; false when it cannot.
inline bool SetTrialThreads(size_t stack)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    const bool set = pthread_attr_setstacksize(&attr, stack) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    mallopt(M_ARENA_MAX, 1);
    return set;
}

// SIGPROF (which ends the program) after ms more of processor time, all
// threads together; 0 disarms it. False when it cannot be set.
inline bool SetTrialCut(double ms)
{
    const long us = ms > 0.0 ? std::max(1L, long(std::ceil(ms * 1000.0))) : 0L;
    const itimerval prof{{0, 0}, {us / 1000000, suseconds_t(us % 1000000)}};
    return setitimer(ITIMER_PROF, &prof, nullptr) == 0;
}

// Holds the address space to total bytes in all; answers what could not be
// set, or nothing. A lasting limit sets the hard limit too; else only the
// soft one, which the program may lift again. A hard limit inherited below
// the limit is not raised: the program cannot tell then.
inline std::string LimitTrialAddressSpaceTo(uint64_t total, bool lasting = false)
{
    rlimit memory{};
    const rlim_t room = rlim_t(total);
    if (getrlimit(RLIMIT_AS, &memory) != 0)
        return "address space: getrlimit failed";
    if (memory.rlim_max < room)
        return "address space: " + TrialMiB(room) + " above the hard limit of " + TrialMiB(memory.rlim_max);
    memory.rlim_cur = room;
    if (lasting)
        memory.rlim_max = room;
    return setrlimit(RLIMIT_AS, &memory) == 0 ? std::string() : "address space: setrlimit failed";
}

// Holds the address space to budget beyond what the program holds now, as
// LimitTrialAddressSpaceTo.
inline std::string LimitTrialAddressSpace(uint64_t budget, bool lasting = true)
{
    const uint64_t space = ProcessAddressSpace();
    if (space == 0)
        return "address space: /proc/self/statm unread";
    return LimitTrialAddressSpaceTo(space + budget, lasting);
}

// SIGXCPU a second past ms more of processor time, should the trial's own
// timer fail, and with a lasting limit SIGKILL a second later; both at the
// latest at an inherited hard limit, which cannot be raised. Answers what
// could not be set, or nothing.
inline std::string SetTrialBackstop(double ms, bool lasting = true)
{
    rlimit cpu{};
    rusage usage{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0 || getrusage(RUSAGE_SELF, &usage) != 0)
        return "processor time: getrlimit failed";
    // The time used to the microsecond: user and system time each cut to
    // whole seconds could lose nearly two of them, which a program that has
    // run a while would take from its budget.
    const double usedMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    const rlim_t seconds = rlim_t(std::ceil((usedMs + ms) / 1000.0)) + 1;
    const rlim_t hard = lasting ? std::min(seconds + 1, cpu.rlim_max) : cpu.rlim_max;
    cpu = {std::min(seconds, hard), hard};
    return setrlimit(RLIMIT_CPU, &cpu) == 0 ? std::string() : "processor time: setrlimit failed";
}

// Whether text is a whole number of T from least to most, in value.
template <class T> bool ParseTrialNumber(const char* text, T& value, T least, T most)
{
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end && value >= least && value <= most;
}
