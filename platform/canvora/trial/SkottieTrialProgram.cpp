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
#include "platform/canvora/trial/TrialLimits.h"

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

bool Say(const char* line)
{
    return WriteTrialOutput(line, std::strlen(line));
}

// Holds the address space to budget beyond what the program holds now,
// its threads' stacks small and one heap for all; answers what could not be
// set, or nothing.
std::string LimitMemory(uint64_t budget)
{
    return SetTrialThreads(kThreadStack) ? LimitTrialAddressSpace(budget) : "thread stacks";
}

// The processor time of the process, all threads, in milliseconds.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

// Tells the library what could not be set: the trial is left undecided.
int LimitsUnset(const std::string& what)
{
    Say(("limits " + what + "\n").c_str());
    return kSkottieTrialLimitsUnset;
}

bool Side(const char* text, size_t& side)
{
    return ParseTrialNumber<size_t>(text, side, 1, kSkottieTrialMaxSide);
}

} // namespace

int main(int argc, char** argv)
{
    ResetTrialSignals();
    size_t width = 0, height = 0;
    if (argc != 3 || !Side(argv[1], width) || !Side(argv[2], height))
        return kUnable;
    const double frameMs = SkottieTrialFrameMs(width, height), allMs = SkottieTrialAllFramesMs(width, height);
    std::string unset = LimitMemory(SkottieTrialMemory(width, height));
    if (unset.empty())
        unset = SetTrialBackstop(kSkottieTrialClearly * (kSkottieTrialLoadMs + frameMs + allMs));
    if (!unset.empty())
        return LimitsUnset(unset);
    std::string text;
    if (!ReadTrialInput(text))
        return kUnable;
    // The frame's pixels, touched before any clock runs: the document is
    // not to blame for them.
    std::vector<uint32_t> pixels(width * height);
    // Loading.
    double start = CpuMs();
    if (!SetTrialCut(kSkottieTrialClearly * kSkottieTrialLoadMs))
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
        if (!SetTrialCut(std::min(kSkottieTrialClearly * frameMs, kSkottieTrialClearly * allMs - spent)))
            return kUnable;
        lottie_animation_render(animation, frame, pixels.data(), width, height, width * 4);
        const double cost = CpuMs() - start;
        spent += cost;
        if (cost > frameMs || spent > allMs)
            return Say("over\n") ? kSkottieTrialOver : kUnable;
        if (frame == 0 && !Say("first\n"))
            return kUnable;
    }
    SetTrialCut(0.0);
    lottie_animation_destroy(animation);
    return Say("drawn\n") ? 0 : kUnable;
}
