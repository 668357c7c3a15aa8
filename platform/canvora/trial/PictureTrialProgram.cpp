// canvora-picture-trial: decodes pictures, or draws SVG documents, each
// under a budget, for the library's trials of them (PictureTrial.h).
//
//   canvora-picture-trial host
//
// It serves trials on its standard input, a sequenced-packet socket: each
// request is one packet of "jxl|avif|svg WIDTH HEIGHT FRAMES" carrying the
// stream socket of that trial. It opens the library of the kind (once; the
// trials inherit it), and forks a watcher, which forks the trial and waits
// for its end, killing it should the caller close its end first; then the
// watcher writes a last line on the trial's socket, "\nend exit N cpu MS\n"
// or "\nend signal N cpu MS\n" (the trial's processor time in
// milliseconds). It ends when its standard input does. Standard error is
// not written to.
//
// A trial reads the data from its socket and touches the WIDTH × HEIGHT
// pixels of its output; then it limits its address space to
// PictureTrialMemory(WIDTH, HEIGHT) beyond what it holds, and its processor
// time to PictureTrialMs(WIDTH, HEIGHT, FRAMES) (SIGPROF ends it there;
// SIGXCPU a second later should the timer fail, at the latest at an
// inherited hard limit). When it cannot, it writes "limits " and what it
// could not set on a line and exits kPictureTrialLimitsUnset.
//
// A picture is decoded by the library's own codec, every frame in turn; the
// codec must be of the kind and of WIDTH × HEIGHT and FRAMES frames. Its
// first frame's pixels are written as soon as they are decoded. An SVG
// document is drawn by the library's own code scaled to WIDTH × HEIGHT.
// Once all is done within the limits it writes "passed" on a line and exits
// 0. An allocation refused on the way (by the address-space limit) exits
// kPictureTrialOutOfMemory, whatever the decoder made of it; a decoder that
// failed otherwise exits kPictureTrialFailed; running out of memory where a
// library cannot fail ends it by a signal.
#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/SvgDocument.h"
#include "platform/canvora/trial/ProcessAddressSpace.h"

#include <dlfcn.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// glibc's own allocator, under the names it keeps for a program that puts
// its own in front.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* address, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// Whether an allocation was refused since the limits were set.
std::atomic<bool> refused{false};

void* Counted(void* address, bool asked)
{
    if (!address && asked)
        refused.store(true, std::memory_order_relaxed);
    return address;
}

} // namespace

// The allocator's entries, each telling a refusal.
extern "C" {
void* malloc(size_t size) noexcept
{
    return Counted(__libc_malloc(size), size != 0);
}
void* calloc(size_t count, size_t size) noexcept
{
    return Counted(__libc_calloc(count, size), count != 0 && size != 0);
}
void* realloc(void* address, size_t size) noexcept
{
    return Counted(__libc_realloc(address, size), size != 0);
}
void* memalign(size_t alignment, size_t size) noexcept
{
    return Counted(__libc_memalign(alignment, size), size != 0);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return Counted(__libc_memalign(alignment, size), size != 0);
}
int posix_memalign(void** address, size_t alignment, size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    *address = Counted(__libc_memalign(alignment, size), size != 0);
    return *address || size == 0 ? 0 : ENOMEM;
}
}

namespace {

// Threads' stacks kept small, one heap for all threads.
constexpr size_t kThreadStack = 256 << 10;

void ResetSignals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGPROF, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE})
        std::signal(signal, SIG_DFL);
}

bool WriteAll(const void* data, size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(std::string& data)
{
    char block[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            data.append(block, size_t(n));
    }
}

template <class T> bool Number(const char* text, T& value, T least, T most)
{
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end && value >= least && value <= most;
}

std::string MiB(uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

int LimitsUnset(const std::string& what)
{
    const std::string line = "limits " + what + "\n";
    WriteAll(line.data(), line.size());
    return kPictureTrialLimitsUnset;
}

// Holds the address space to budget beyond what the program holds now;
// answers what could not be set, or nothing.
std::string LimitMemory(uint64_t budget)
{
    const uint64_t space = ProcessAddressSpace();
    if (space == 0)
        return "address space: /proc/self/statm unread";
    rlimit memory{};
    const rlim_t room = rlim_t(space + budget);
    if (getrlimit(RLIMIT_AS, &memory) != 0)
        return "address space: getrlimit failed";
    if (memory.rlim_max < room)
        return "address space: " + MiB(room) + " above the hard limit of " + MiB(memory.rlim_max);
    memory = {room, room};
    return setrlimit(RLIMIT_AS, &memory) == 0 ? std::string() : "address space: setrlimit failed";
}

// SIGPROF after ms of processor time; SIGXCPU a second later, SIGKILL a
// second after that, at the latest at an inherited hard limit.
std::string LimitTime(double ms)
{
    const long us = std::max(1L, long(std::ceil(ms * 1000.0)));
    const itimerval prof{{0, 0}, {us / 1000000, suseconds_t(us % 1000000)}};
    if (setitimer(ITIMER_PROF, &prof, nullptr) != 0)
        return "processor time: setitimer failed";
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0)
        return "processor time: getrlimit failed";
    const rlim_t seconds = rlim_t(std::ceil(ms / 1000.0)) + 1;
    const rlim_t hard = std::min(seconds + 1, cpu.rlim_max);
    cpu = {std::min(seconds, hard), hard};
    return setrlimit(RLIMIT_CPU, &cpu) == 0 ? std::string() : "processor time: setrlimit failed";
}

// The exit status of a decoder's failure.
int Failed()
{
    return refused.load() ? kPictureTrialOutOfMemory : kPictureTrialFailed;
}

int DecodePicture(const std::string& data, int32_t width, int32_t height, int32_t frames,
                  std::vector<uint8_t>& pixels)
{
    TCodecPtr codec = CreateCodec(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (!codec)
        return Failed();
    if (codec->Width != width || codec->Height != height || codec->FrameCount != frames)
        return kPictureTrialUnable;
    for (int32_t frame = 0; frame < frames; ++frame) {
        if (!codec->DecodeFrame(frame, pixels.data()))
            return Failed();
        if (frame == 0 && !WriteAll(pixels.data(), pixels.size()))
            return kPictureTrialUnable;
    }
    return refused.load() ? kPictureTrialOutOfMemory : 0;
}

int DrawDocument(const std::string& data, int32_t width, int32_t height, std::vector<uint8_t>& pixels)
{
    CanvoraSVGDOM* dom = CreateSvgDocument(data.data(), data.size());
    if (!dom)
        return Failed();
    const CanvoraSize size = dom->ContainerSize;
    if (size.Width > 0 && size.Height > 0) {
        CanvoraCanvas canvas(CanvoraPixmap{pixels.data(), width, height, kCanvoraFormatBGRA});
        cairo_matrix_init_scale(&canvas.State.Matrix, width / double(size.Width),
                                height / double(size.Height));
        RenderSvgDocument(*dom, canvas);
    }
    delete dom;
    return refused.load() ? kPictureTrialOutOfMemory : 0;
}

const char* LibraryOf(const std::string& kind)
{
    return kind == "jxl" ? CANVORA_JXL_LIBRARY : kind == "avif" ? CANVORA_AVIF_LIBRARY : CANVORA_RSVG_LIBRARY;
}

// A trial, on its socket as standard input and output.
int Trial(const std::string& kind, int32_t width, int32_t height, int32_t frames)
{
    std::string data;
    if (!ReadAll(data))
        return kPictureTrialUnable;
    // The output's pixels are not the picture's to pay for.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    std::string unset = LimitMemory(PictureTrialMemory(uint32_t(width), uint32_t(height)));
    if (unset.empty())
        unset = LimitTime(PictureTrialMs(uint32_t(width), uint32_t(height), uint32_t(frames)));
    if (!unset.empty())
        return LimitsUnset(unset);
    const int status = kind == "svg" ? DrawDocument(data, width, height, pixels)
                                     : DecodePicture(data, width, height, frames, pixels);
    if (status != 0)
        return status;
    return WriteAll("passed\n", 7) ? 0 : kPictureTrialUnable;
}

// Waits for the trial's end, killing it when the caller closes its end of
// the socket first, and writes the last line.
int Watch(pid_t trial, int socket)
{
    const int process = int(syscall(SYS_pidfd_open, trial, 0));
    int status = 0;
    rusage usage{};
    for (;;) {
        pollfd watched[2] = {{socket, 0, 0}, {process, POLLIN, 0}};
        if (process >= 0 && poll(watched, 2, -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents & (POLLHUP | POLLERR))
            kill(trial, SIGKILL);
        if (process < 0 || (watched[1].revents & POLLIN) || (watched[0].revents & (POLLHUP | POLLERR))) {
            pid_t waited;
            do
                waited = wait4(trial, &status, 0, &usage);
            while (waited < 0 && errno == EINTR);
            if (waited != trial)
                return kPictureTrialUnable;
            break;
        }
    }
    const long ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
    const std::string line =
        WIFSIGNALED(status)
            ? "\nend signal " + std::to_string(WTERMSIG(status)) + " cpu " + std::to_string(ms) + "\n"
            : "\nend exit " + std::to_string(WEXITSTATUS(status)) + " cpu " + std::to_string(ms) + "\n";
    WriteAll(line.data(), line.size());
    return 0;
}

// The watcher of one trial, in a process of its own.
int Watcher(const std::string& kind, int32_t width, int32_t height, int32_t frames, int socket)
{
    std::signal(SIGCHLD, SIG_DFL);
    const pid_t trial = fork();
    if (trial < 0)
        return kPictureTrialUnable;
    if (trial == 0) {
        if (dup2(socket, STDIN_FILENO) < 0 || dup2(socket, STDOUT_FILENO) < 0)
            _exit(kPictureTrialUnable);
        close(socket);
        _exit(Trial(kind, width, height, frames));
    }
    if (dup2(socket, STDOUT_FILENO) < 0)
        return kPictureTrialUnable;
    return Watch(trial, socket);
}

// Receives one request: its text and the socket it carries (or -1).
ssize_t Receive(std::string& text, int& socket)
{
    char block[128];
    iovec io{block, sizeof block};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = recvmsg(STDIN_FILENO, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    socket = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&socket, CMSG_DATA(c), sizeof socket);
    text.assign(block, size_t(std::max<ssize_t>(n, 0)));
    return n;
}

// Parses "kind width height frames".
bool Request(const std::string& text, std::string& kind, int32_t& width, int32_t& height, int32_t& frames)
{
    std::vector<std::string> words(1);
    for (char c : text)
        if (c == ' ')
            words.emplace_back();
        else
            words.back() += c;
    if (words.size() != 4)
        return false;
    kind = words[0];
    return (kind == "jxl" || kind == "avif" || kind == "svg") &&
           Number(words[1].c_str(), width, 1, kCanvoraMaxSide) &&
           Number(words[2].c_str(), height, 1, kCanvoraMaxSide) &&
           Number(words[3].c_str(), frames, 1, INT32_MAX) && CanvoraSizeAllowed(width, height);
}

int Serve()
{
    // The watchers are reaped as they end.
    std::signal(SIGCHLD, SIG_IGN);
    for (;;) {
        std::string text, kind;
        int socket = -1;
        const ssize_t n = Receive(text, socket);
        if (n <= 0)
            return n == 0 ? 0 : kPictureTrialUnable;
        int32_t width = 0, height = 0, frames = 0;
        if (socket >= 0 && Request(text, kind, width, height, frames) &&
            dlopen(LibraryOf(kind), RTLD_NOW | RTLD_LOCAL) && fork() == 0) {
            close(STDIN_FILENO);
            _exit(Watcher(kind, width, height, frames, socket));
        }
        if (socket >= 0)
            close(socket);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ResetSignals();
    SetPictureTrialsOff();
    if (argc != 2 || std::strcmp(argv[1], "host") != 0)
        return kPictureTrialUnable;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kThreadStack) != 0 ||
        pthread_setattr_default_np(&attr) != 0)
        return kPictureTrialUnable;
    pthread_attr_destroy(&attr);
    mallopt(M_ARENA_MAX, 1);
    // librsvg's filters would start a thread per processor.
    setenv("RAYON_NUM_THREADS", "1", 1);
    return Serve();
}
