// canvora-skottie-trial: draws one Skottie document under a budget, for the
// library's trial of it (SkottieTrial.h).
//
//   canvora-skottie-trial WIDTH HEIGHT  < document
//
// Before it reads anything it limits its address space to
// kSkottieTrialMemory beyond what it holds at start. It then reads the
// document from standard input and, from there, has kSkottieTrialCpuMs of
// processor time, all threads together (SIGPROF ends it then; SIGXCPU at a
// second should that fail), to load it with rlottie and draw the in,
// middle and out frames at WIDTH × HEIGHT. It
// writes "drawn" and exits 0 when all of that is done; anything else
// (running out of memory or time inside rlottie, a document rlottie refuses)
// ends it otherwise. Standard error is not written to.
#include "platform/canvora/SkottieTrial.h"

#include <rlottie_capi.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// rlottie's rasterizer starts a thread per processor: a small stack each,
// and one heap for all, keep their address space within the budget.
constexpr size_t kThreadStack = 256 << 10;
// The refusal of a bad call, apart from the trial's failures.
constexpr int kUsage = 2;
constexpr int kRefused = 1;

// The address space the process holds now, in bytes.
uint64_t AddressSpace()
{
    char text[64] = {};
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    uint64_t pages = 0;
    std::from_chars(text, text + (n > 0 ? n : 0), pages);
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

bool LimitMemory()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kThreadStack) != 0 ||
        pthread_setattr_default_np(&attr) != 0)
        return false;
    pthread_attr_destroy(&attr);
    mallopt(M_ARENA_MAX, 1);
    const uint64_t space = AddressSpace();
    const rlimit memory{rlim_t(space + kSkottieTrialMemory), rlim_t(space + kSkottieTrialMemory)};
    return space > 0 && setrlimit(RLIMIT_AS, &memory) == 0;
}

bool StartClock()
{
    const rlimit cpu{1, 2};
    const itimerval prof{{0, 0}, {0, suseconds_t(kSkottieTrialCpuMs * 1000)}};
    return setrlimit(RLIMIT_CPU, &cpu) == 0 && setitimer(ITIMER_PROF, &prof, nullptr) == 0;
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
    size_t width = 0, height = 0;
    if (argc != 3 || !Side(argv[1], width) || !Side(argv[2], height))
        return kUsage;
    std::string text;
    if (!LimitMemory() || !ReadAll(text) || !StartClock())
        return kRefused;
    Lottie_Animation* animation = lottie_animation_from_data(text.c_str(), "", "");
    if (!animation)
        return kRefused;
    const size_t total = lottie_animation_get_totalframe(animation);
    std::vector<uint32_t> pixels(width * height);
    for (const size_t frame : {size_t(0), total / 2, total > 0 ? total - 1 : 0})
        lottie_animation_render(animation, frame, pixels.data(), width, height, width * 4);
    lottie_animation_destroy(animation);
    static const char kDrawn[] = "drawn\n";
    return write(STDOUT_FILENO, kDrawn, sizeof kDrawn - 1) == ssize_t(sizeof kDrawn - 1) ? 0 : kRefused;
}
