// canvora-skottie-trial: draws the frames of one Skottie document, each
// under its budget, for the library's drawing of a document from outside
// the program (SkottieSession.h).
//
//   canvora-skottie-trial session FPS   (its socket as standard input and output)
//
// It first closes every descriptor but the standard ones, unblocks every
// signal and gives the ones its clocks and failures raise their default
// actions, whatever the caller left it. Its threads get small stacks and
// one heap, so that their address space stays within the budget.
//
// It converses as SkottieSession.h says: it loads the document handed to it
// under kSkottieTrialLoadMs (and kSkottieTrialMemory of address space beyond
// what it held at its start), then draws each frame asked for into the
// memfd that came with the request, under that frame's budget of processor
// time, all threads together (SkottieSessionFrameMs, FPS the document's
// frame rate; cut at kSkottieTrialClearly times it by SIGPROF, and SIGXCPU
// a second later as the backstop, at the latest at an inherited hard limit)
// and an address space of SkottieTrialMemory of its size beyond its start
// besides the pixels (soft limits, set afresh for each step). When it
// cannot set them (a hard address-space limit inherited below the budget,
// say), it answers "limits " and what it could not set, and exits
// kSkottieTrialLimitsUnset. A document rlottie refuses, or whose loading
// took past its budget, or of more than kSkottieTrialMaxFrames frames,
// exits kSkottieTrialRefused; a frame drawn past its budget but before its
// cut answers "over" and exits kSkottieTrialOver; anything else (running
// out of memory or time inside rlottie) ends it by a signal. It ends when
// its socket closes (with the process that started it, or the animation),
// or exits kUnable when a request is not of its form. Standard error is not
// written to.
#include "platform/canvora/SkottieSession.h"
#include "platform/canvora/SkottieTrial.h"
#include "platform/canvora/trial/TrialLimits.h"

#include <rlottie_capi.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// The processor time of the process, all threads, in milliseconds.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

// Tells the library what could not be set: the document is refused this
// time only.
int LimitsUnset(const std::string& what)
{
    Say(("limits " + what + "\n").c_str());
    return kSkottieTrialLimitsUnset;
}

bool Side(const char* text, size_t& side)
{
    return ParseTrialNumber<size_t>(text, side, 1, kSkottieTrialMaxSide);
}

// A packet from the socket (standard input) and the descriptor it carries
// (or -1); its length, 0 at the socket's end, negative on an error.
ssize_t ReceiveRequest(std::string& text, int& fd)
{
    return ReceiveWithSocket(STDIN_FILENO, text, fd, 128);
}

bool Answer(const std::string& text)
{
    ssize_t n;
    do
        n = send(STDOUT_FILENO, text.data(), text.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(text.size());
}

// The limits of one step: address space and processor time; what could
// not be set, or nothing.
std::string LimitStep(uint64_t start, uint64_t room, double budgetMs)
{
    std::string unset = LimitTrialAddressSpaceTo(start + room);
    if (unset.empty())
        unset = SetTrialBackstop(kSkottieTrialClearly * budgetMs, false);
    if (unset.empty() && !SetTrialCut(kSkottieTrialClearly * budgetMs))
        unset = "processor time: setitimer failed";
    return unset;
}

// Reads the document handed over as a memfd.
bool ReadDocument(int fd, std::string& text)
{
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || info.st_size <= 0 || size_t(info.st_size) > kSkottieSessionMaxDocument)
        return false;
    text.resize(size_t(info.st_size));
    return ReadFully(fd, text.data(), text.size(), 0);
}

// Parses "frame F W H".
bool FrameRequest(const std::string& text, size_t& frame, size_t& width, size_t& height)
{
    char words[4][32] = {};
    size_t word = 0, at = 0;
    for (char c : text) {
        if (c == ' ') {
            if (++word == 4)
                return false;
            at = 0;
        } else if (at + 1 < sizeof words[0])
            words[word][at++] = c;
        else
            return false;
    }
    return word == 3 && std::strcmp(words[0], "frame") == 0 &&
           ParseTrialNumber<size_t>(words[1], frame, 0, kSkottieTrialMaxFrames) && Side(words[2], width) &&
           Side(words[3], height);
}

// Draws one frame into the memfd fd, which must hold width × height
// pixels; the answer's word, or an exit status.
int DrawFrame(Lottie_Animation* animation, uint64_t start, double fps, size_t frame, size_t width,
              size_t height, int fd, bool first)
{
    struct stat info
    {
    };
    const size_t bytes = width * height * 4;
    if (fstat(fd, &info) != 0 || size_t(info.st_size) != bytes)
        return kUnable;
    const double budget = SkottieSessionFrameMs(fps, width, height, first);
    // The pixels' room, on top of the frame's own.
    std::string unset = LimitTrialAddressSpaceTo(start + SkottieTrialMemory(width, height) + bytes);
    if (!unset.empty())
        return LimitsUnset(unset);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return kUnable;
    // Touched before any clock runs: the document is not to blame for them.
    std::memset(map, 0, bytes);
    unset = LimitStep(start, SkottieTrialMemory(width, height) + bytes, budget);
    if (!unset.empty())
        return LimitsUnset(unset);
    const double before = CpuMs();
    lottie_animation_render(animation, frame, static_cast<uint32_t*>(map), width, height, width * 4);
    const double cost = CpuMs() - before;
    SetTrialCut(0.0);
    munmap(map, bytes);
    if (cost > budget)
        return Answer("over " + std::to_string(frame)) ? kSkottieTrialOver : kUnable;
    return Answer("drawn " + std::to_string(frame)) ? 0 : kUnable;
}

// A session, on the socket as standard input and output.
int Session(double fps)
{
    if (!SetTrialThreads(kThreadStack))
        return LimitsUnset("thread stacks");
    const uint64_t start = ProcessAddressSpace();
    if (start == 0)
        return LimitsUnset("address space: /proc/self/statm unread");
    std::string text;
    int fd = -1;
    if (ReceiveRequest(text, fd) <= 0 || text != "document" || fd < 0)
        return kUnable;
    std::string document;
    const bool read = ReadDocument(fd, document);
    close(fd);
    if (!read)
        return kUnable;
    const std::string unset = LimitStep(start, kSkottieTrialMemory, kSkottieTrialLoadMs);
    if (!unset.empty())
        return LimitsUnset(unset);
    double before = CpuMs();
    Lottie_Animation* animation = lottie_animation_from_data(document.c_str(), "", "");
    SetTrialCut(0.0);
    if (!animation)
        return kSkottieTrialRefused;
    const size_t total = lottie_animation_get_totalframe(animation);
    if (CpuMs() - before > kSkottieTrialLoadMs || total > kSkottieTrialMaxFrames)
        return kSkottieTrialRefused;
    if (!Answer("loaded " + std::to_string(std::max<size_t>(total, 1))))
        return kUnable;
    for (bool first = true;; first = false) {
        size_t frame = 0, width = 0, height = 0;
        const ssize_t n = ReceiveRequest(text, fd);
        if (n == 0)
            return 0; // the process has let it go, or ended
        if (n < 0 || fd < 0 || !FrameRequest(text, frame, width, height)) {
            if (fd >= 0)
                close(fd);
            return kUnable;
        }
        const int status = DrawFrame(animation, start, fps, frame, width, height, fd, first);
        close(fd);
        if (status != 0)
            return status;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Only the socket and the standard streams: nothing of the process
    // that started it.
    close_range(STDERR_FILENO + 1, ~0u, 0);
    ResetTrialSignals();
    if (argc == 3 && std::strcmp(argv[1], "session") == 0) {
        double fps = 0.0;
        const char* end = argv[2] + std::strlen(argv[2]);
        const auto [at, error] = std::from_chars(argv[2], end, fps);
        if (error != std::errc() || at != end || !std::isfinite(fps) || fps < 0.0)
            return kUnable;
        return Session(fps);
    }
    return kUnable;
}
