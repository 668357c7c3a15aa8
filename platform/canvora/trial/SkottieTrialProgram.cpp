// canvora-skottie-trial: draws one Skottie document under a budget, for the
// library's trial of it (SkottieTrial.h).
//
//   canvora-skottie-trial WIDTH HEIGHT  < document
//
// At its start it unblocks every signal and gives the ones its clocks and
// failures raise their default actions, whatever the caller left it. Before
// it reads anything it limits its address space to SkottieTrialMemory
// (WIDTH, HEIGHT) beyond what it holds at start, and its processor time to
// the backstop below. When it cannot (a hard address-space limit inherited
// below that budget, say), it writes "limits " and what it could not set on
// a line and exits kSkottieTrialLimitsUnset. It then reads the document
// from standard input, loads it with rlottie and draws frame 0, then every
// further frame in turn up to rlottie's total, at WIDTH × HEIGHT, measuring
// the processor time of each step, all threads together:
// - loading within kSkottieTrialLoadMs, each frame within
//   SkottieTrialFrameMs and all frames within SkottieTrialAllFramesMs;
// - each step is cut (SIGPROF ends the program) once it or all frames
//   together reach kSkottieTrialClearly times their budget, and SIGXCPU
//   ends it a second past all of that should the timer fail (the backstop;
//   an inherited hard limit of processor time below it lowers it to that
//   limit, which would end the program there anyway).
// It writes "first" once loading and frame 0 are within their budgets,
// "drawn" and exits 0 once every frame is; a step that went past its budget
// but ended before its cut writes "over" and exits kSkottieTrialOver. A
// document rlottie refuses, or of more than kSkottieTrialMaxFrames frames,
// exits kSkottieTrialRefused; anything else (running out of memory or time
// inside rlottie) ends it by a signal. Standard error is not written to.
#include "platform/canvora/SkottieTrial.h"
#include "platform/canvora/trial/ProcessAddressSpace.h"

#include <rlottie_capi.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// rlottie's rasterizer starts a thread per processor: a small stack each,
// and one heap for all, keep their address space within the budget.
constexpr size_t kThreadStack = 256 << 10;
// The refusal of a bad call or of a conversation cut: the document is not
// to blame.
constexpr int kUnable = 2;

void ResetSignals()
{
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int signal : {SIGPROF, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE})
        std::signal(signal, SIG_DFL);
}

bool Say(const char* line)
{
    const size_t n = std::strlen(line);
    return write(STDOUT_FILENO, line, n) == ssize_t(n);
}

std::string MiB(uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// Holds the address space to budget beyond what the program holds now;
// answers what could not be set, or nothing.
std::string LimitMemory(uint64_t budget)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kThreadStack) != 0 ||
        pthread_setattr_default_np(&attr) != 0)
        return "thread stacks";
    pthread_attr_destroy(&attr);
    mallopt(M_ARENA_MAX, 1);
    const uint64_t space = ProcessAddressSpace();
    if (space == 0)
        return "address space: /proc/self/statm unread";
    // A hard limit inherited below the budget would refuse documents
    // within it: the trial cannot tell.
    rlimit memory{};
    const rlim_t room = rlim_t(space + budget);
    if (getrlimit(RLIMIT_AS, &memory) != 0)
        return "address space: getrlimit failed";
    if (memory.rlim_max < room)
        return "address space: " + MiB(room) + " above the hard limit of " + MiB(memory.rlim_max);
    memory = {room, room};
    return setrlimit(RLIMIT_AS, &memory) == 0 ? std::string() : "address space: setrlimit failed";
}

// The processor time of the process, all threads, in milliseconds.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

// SIGPROF after ms more of processor time; never for 0.
bool Cut(double ms)
{
    const long us = ms > 0.0 ? std::max(1L, long(std::ceil(ms * 1000.0))) : 0L;
    const itimerval prof{{0, 0}, {us / 1000000, suseconds_t(us % 1000000)}};
    return setitimer(ITIMER_PROF, &prof, nullptr) == 0;
}

// SIGXCPU a second past every cut together, should the timer fail, and
// SIGKILL a second later; both at the latest at an inherited hard limit,
// which cannot be raised (RLIM_INFINITY is the largest value). Answers
// what could not be set, or nothing.
std::string Backstop(double ms)
{
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0)
        return "processor time: getrlimit failed";
    const rlim_t seconds = rlim_t(std::ceil(ms / 1000.0)) + 1;
    const rlim_t hard = std::min(seconds + 1, cpu.rlim_max);
    cpu = {std::min(seconds, hard), hard};
    return setrlimit(RLIMIT_CPU, &cpu) == 0 ? std::string() : "processor time: setrlimit failed";
}

// Tells the library what could not be set: the trial is left undecided.
int LimitsUnset(const std::string& what)
{
    Say(("limits " + what + "\n").c_str());
    return kSkottieTrialLimitsUnset;
}

bool ReadAll(std::string& text)
{
    char block[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            text.append(block, size_t(n));
    }
}

bool Side(const char* text, size_t& side)
{
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, side);
    return error == std::errc() && at == end && side >= 1 && side <= kSkottieTrialMaxSide;
}

} // namespace

int main(int argc, char** argv)
{
    ResetSignals();
    size_t width = 0, height = 0;
    if (argc != 3 || !Side(argv[1], width) || !Side(argv[2], height))
        return kUnable;
    const double frameMs = SkottieTrialFrameMs(width, height), allMs = SkottieTrialAllFramesMs(width, height);
    std::string unset = LimitMemory(SkottieTrialMemory(width, height));
    if (unset.empty())
        unset = Backstop(kSkottieTrialClearly * (kSkottieTrialLoadMs + frameMs + allMs));
    if (!unset.empty())
        return LimitsUnset(unset);
    std::string text;
    if (!ReadAll(text))
        return kUnable;
    // The frame's pixels, touched before any clock runs: the document is
    // not to blame for them.
    std::vector<uint32_t> pixels(width * height);
    // Loading.
    double start = CpuMs();
    if (!Cut(kSkottieTrialClearly * kSkottieTrialLoadMs))
        return kUnable;
    Lottie_Animation* animation = lottie_animation_from_data(text.c_str(), "", "");
    if (!animation)
        return kSkottieTrialRefused;
    if (CpuMs() - start > kSkottieTrialLoadMs)
        return Say("over\n") ? kSkottieTrialOver : kUnable;
    const size_t total = lottie_animation_get_totalframe(animation);
    if (total > kSkottieTrialMaxFrames)
        return kSkottieTrialRefused;
    // Frame 0 and every further one in turn, as the library draws them.
    double spent = 0.0;
    for (size_t frame = 0; frame < std::max<size_t>(total, 1); ++frame) {
        start = CpuMs();
        if (!Cut(std::min(kSkottieTrialClearly * frameMs, kSkottieTrialClearly * allMs - spent)))
            return kUnable;
        lottie_animation_render(animation, frame, pixels.data(), width, height, width * 4);
        const double cost = CpuMs() - start;
        spent += cost;
        if (cost > frameMs || spent > allMs)
            return Say("over\n") ? kSkottieTrialOver : kUnable;
        if (frame == 0 && !Say("first\n"))
            return kUnable;
    }
    Cut(0.0);
    lottie_animation_destroy(animation);
    return Say("drawn\n") ? 0 : kUnable;
}
