// canvora-picture-trial: decodes pictures, or draws SVG documents, each
// under a budget, for the library's trials of them (PictureTrial.h).
//
//   canvora-picture-trial host
//
// It serves trials on its standard input, a sequenced-packet socket: each
// request is one packet of "jxl|avif|svg WIDTH HEIGHT FRAMES" carrying the
// stream socket of that trial. At its start it opens the libraries of every
// kind and has each decode a small picture (so that the trials inherit what
// they make once), then forks a watcher, which forks a trial; both wait for
// a request. The host hands each request to that pair and forks the next
// one while the trial runs. The watcher waits for its trial's end, killing
// it should the caller close its end first; then it writes a last line on
// the trial's socket, "\nend exit N cpu MS\n" or "\nend signal N cpu MS\n"
// (the trial's processor time in milliseconds). The host ends when its
// standard input does, and the pair made ahead with it. Standard error is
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
#include "platform/canvora/trial/TrialLimits.h"
#include "platform/canvora/trial/WarmUpPictures.h"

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

template <class T> bool Number(const char* text, T& value, T least, T most)
{
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end && value >= least && value <= most;
}

int LimitsUnset(const std::string& what)
{
    const std::string line = "limits " + what + "\n";
    WriteTrialOutput(line.data(), line.size());
    return kPictureTrialLimitsUnset;
}

// SIGPROF after ms of processor time; SIGXCPU a second later, SIGKILL a
// second after that, at the latest at an inherited hard limit.
std::string LimitTime(double ms)
{
    return SetTrialCut(ms) ? SetTrialBackstop(ms) : "processor time: setitimer failed";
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
        if (frame == 0 && !WriteTrialOutput(pixels.data(), pixels.size()))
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
    if (!ReadTrialInput(data))
        return kPictureTrialUnable;
    // The output's pixels are not the picture's to pay for.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    std::string unset = LimitTrialAddressSpace(PictureTrialMemory(uint32_t(width), uint32_t(height)));
    if (unset.empty())
        unset = LimitTime(PictureTrialMs(uint32_t(width), uint32_t(height), uint32_t(frames)));
    if (!unset.empty())
        return LimitsUnset(unset);
    const int status = kind == "svg" ? DrawDocument(data, width, height, pixels)
                                     : DecodePicture(data, width, height, frames, pixels);
    if (status != 0)
        return status;
    return WriteTrialOutput("passed\n", 7) ? 0 : kPictureTrialUnable;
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
    WriteTrialOutput(line.data(), line.size());
    return 0;
}

// Receives one request from channel: its text and the socket it carries
// (or -1).
ssize_t Receive(int channel, std::string& text, int& socket)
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
        n = recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    socket = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&socket, CMSG_DATA(c), sizeof socket);
    text.assign(block, size_t(std::max<ssize_t>(n, 0)));
    return n;
}

// Sends one request on channel: its text and the socket it carries.
bool Send(int channel, const std::string& text, int socket)
{
    iovec io{const_cast<char*>(text.data()), text.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &socket, sizeof socket);
    ssize_t n;
    do
        n = sendmsg(channel, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(text.size());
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

// Opens the library of the kind and has it decode or draw a small picture
// of the program's own, so that what a library makes once a process (its
// tables, its processor's features) is made here and every trial inherits
// it; false when the library cannot be opened.
bool OpenKind(const std::string& kind)
{
    if (!dlopen(LibraryOf(kind), RTLD_NOW | RTLD_LOCAL))
        return false;
    std::vector<uint8_t> pixels(16 * 16 * 4);
    if (kind == "svg") {
        static constexpr char kDocument[] = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                            "<circle cx='8' cy='8' r='6' fill='red'/></svg>";
        DrawDocument(std::string(kDocument), 16, 16, pixels);
    } else {
        const bool avif = kind == "avif";
        const uint8_t* data = avif ? kWarmUpAvif : kWarmUpJxl;
        const size_t size = avif ? sizeof kWarmUpAvif : sizeof kWarmUpJxl;
        const TCodecPtr codec = CreateCodec(data, size);
        if (codec && size_t(codec->Width) * size_t(codec->Height) <= 16 * 16)
            codec->DecodeFrame(0, pixels.data());
    }
    return true;
}

// A trial made ahead: it waits on channel for its request and socket, then
// runs the trial on that socket.
[[noreturn]] void TrialAhead(int channel)
{
    std::string text, kind;
    int socket = -1;
    int32_t width = 0, height = 0, frames = 0;
    if (Receive(channel, text, socket) <= 0 || socket < 0 || !Request(text, kind, width, height, frames))
        _exit(kPictureTrialUnable);
    // The socket may have come as standard input, which this process closed.
    for (int standard : {STDIN_FILENO, STDOUT_FILENO})
        if (socket != standard && dup2(socket, standard) < 0)
            _exit(kPictureTrialUnable);
    if (socket > STDOUT_FILENO)
        close(socket);
    close(channel);
    _exit(Trial(kind, width, height, frames));
}

// The watcher made ahead with its trial: it waits on channel for the
// request and its socket, hands both to its trial, and watches it.
[[noreturn]] void WatcherAhead(int channel)
{
    std::signal(SIGCHLD, SIG_DFL);
    int inner[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, inner) != 0)
        _exit(kPictureTrialUnable);
    const pid_t trial = fork();
    if (trial < 0)
        _exit(kPictureTrialUnable);
    if (trial == 0) {
        close(inner[0]);
        close(channel);
        TrialAhead(inner[1]);
    }
    close(inner[1]);
    std::string text;
    int socket = -1;
    if (Receive(channel, text, socket) <= 0 || socket < 0 || !Send(inner[0], text, socket) ||
        dup2(socket, STDOUT_FILENO) < 0) {
        kill(trial, SIGKILL);
        _exit(kPictureTrialUnable);
    }
    close(inner[0]);
    close(channel);
    _exit(Watch(trial, socket));
}

// A watcher and its trial made ahead of their request.
struct TAhead
{
    pid_t Watcher = -1;
    int Channel = -1;
};

TAhead MakeAhead()
{
    TAhead ahead;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return ahead;
    ahead.Watcher = fork();
    if (ahead.Watcher == 0) {
        close(ends[0]);
        close(STDIN_FILENO);
        WatcherAhead(ends[1]);
    }
    close(ends[1]);
    if (ahead.Watcher < 0) {
        close(ends[0]);
        return ahead;
    }
    ahead.Channel = ends[0];
    return ahead;
}

// Opens every kind's library, then hands each request to the watcher and
// trial made ahead of it and makes the next pair while that trial runs.
int Serve()
{
    // The watchers are reaped as they end.
    std::signal(SIGCHLD, SIG_IGN);
    for (const char* kind : {"jxl", "avif", "svg"})
        OpenKind(kind);
    TAhead ahead = MakeAhead();
    for (;;) {
        std::string text, kind;
        int socket = -1;
        const ssize_t n = Receive(STDIN_FILENO, text, socket);
        if (n <= 0)
            return n == 0 ? 0 : kPictureTrialUnable;
        int32_t width = 0, height = 0, frames = 0;
        const bool asked = socket >= 0 && Request(text, kind, width, height, frames);
        if (asked && (ahead.Channel < 0 || !Send(ahead.Channel, text, socket))) {
            // The pair made ahead is gone: one made now takes it.
            if (ahead.Channel >= 0)
                close(ahead.Channel);
            ahead = MakeAhead();
            if (ahead.Channel >= 0)
                Send(ahead.Channel, text, socket);
        }
        // The trial's socket is closed before the next pair is made, which
        // would hold it open.
        if (socket >= 0)
            close(socket);
        if (asked) {
            if (ahead.Channel >= 0)
                close(ahead.Channel);
            ahead = MakeAhead();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    ResetTrialSignals();
    SetPictureTrialsOff();
    if (argc != 2 || std::strcmp(argv[1], "host") != 0)
        return kPictureTrialUnable;
    if (!SetTrialThreads(kThreadStack))
        return kPictureTrialUnable;
    // librsvg's filters would start a thread per processor.
    setenv("RAYON_NUM_THREADS", "1", 1);
    return Serve();
}
