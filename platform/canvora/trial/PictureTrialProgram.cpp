// canvora-picture-trial: decodes pictures, or draws SVG documents, each
// under a budget, for the library's trials of them (PictureTrial.h).
//
//   canvora-picture-trial host
//
// It serves trials on its standard input, a sequenced-packet socket: each
// request is one packet of "jxl|avif|svg WIDTH HEIGHT FRAMES" carrying the
// stream socket of that trial. At its start it opens the libraries of every
// kind and has each decode a small picture, so that what they make once a
// process is inherited; then it keeps a pair made ahead, a watcher and the
// worker it forks, waiting for a request. Each request goes to a waiting
// pair (a new one is made when none waits). The worker runs the trial; once
// it passes, it tells its watcher, which frees the pair for another request
// (up to kTrialsAWorker trials a worker; two pairs are kept waiting). A trial
// that does not pass ends its worker, and its watcher then writes a last
// line on the trial's socket, "\nend exit N cpu MS\n" or "\nend signal N cpu
// MS\n" (the worker's processor time in milliseconds), and ends; so does a
// trial whose caller closes its end before a pass (the worker killed). The
// host ends when its standard input does, and its pairs with it. Standard
// error is not written to.
//
// A trial reads the data from its socket and touches the WIDTH × HEIGHT
// pixels of its output; then its worker limits its address space to
// PictureTrialMemory(WIDTH, HEIGHT) beyond what it holds (of which at most
// kWarmHeap of heap earlier trials freed), and its processor time to
// PictureTrialMs(WIDTH, HEIGHT, FRAMES) (SIGPROF ends it there; SIGXCPU a
// second later should the timer fail, at the latest at an inherited hard
// limit), by soft limits lifted after a pass. When it cannot, it writes
// "limits " and what it could not set on a line and exits
// kPictureTrialLimitsUnset.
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
#include "platform/canvora/TrialProcess.h"
#include "platform/canvora/trial/TrialLimits.h"
#include "platform/canvora/trial/WarmUpPictures.h"

#include <dlfcn.h>
#include <fcntl.h>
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
#include <functional>
#include <string>
#include <string_view>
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

int LimitsUnset(const std::string& what)
{
    const std::string line = "limits " + what + "\n";
    WriteTrialOutput(line.data(), line.size());
    return kPictureTrialLimitsUnset;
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

// Holds the address space to budget beyond what the worker holds now (its
// warm heap included), and its processor time to ms beyond what it used, by
// soft limits, which the worker lifts again after a pass; answers what could
// not be set, or nothing.
std::string LimitTrial(uint64_t budget, double ms)
{
    std::string unset = LimitTrialAddressSpace(budget, false);
    if (unset.empty())
        unset = SetTrialBackstop(ms, false);
    if (unset.empty() && !SetTrialCut(ms))
        unset = "processor time: setitimer failed";
    return unset;
}

// Lifts a trial's limits after its pass, and gives back the heap beyond
// kWarmHeap that it freed, so that the next trial finds at most that much
// of it.
constexpr size_t kWarmHeap = 32 << 20;
void LiftTrial()
{
    SetTrialCut(0.0);
    for (int resource : {RLIMIT_AS, RLIMIT_CPU}) {
        rlimit limit{};
        getrlimit(resource, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(resource, &limit);
    }
    if (mallinfo2().fordblks > kWarmHeap)
        malloc_trim(0);
}

// A trial, on its socket as standard input and output; passed is called
// once the picture is decoded, before the pass is written.
int Trial(const std::string& kind, int32_t width, int32_t height, int32_t frames,
          const std::function<void()>& passed)
{
    refused.store(false);
    std::string data;
    if (!ReadTrialInput(data))
        return kPictureTrialUnable;
    // The output's pixels are not the picture's to pay for.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    const std::string unset = LimitTrial(PictureTrialMemory(uint32_t(width), uint32_t(height)),
                                         PictureTrialMs(uint32_t(width), uint32_t(height), uint32_t(frames)));
    if (!unset.empty())
        return LimitsUnset(unset);
    const int status = kind == "svg" ? DrawDocument(data, width, height, pixels)
                                     : DecodePicture(data, width, height, frames, pixels);
    if (status != 0)
        return status;
    passed();
    return WriteTrialOutput("passed\n", 7) ? 0 : kPictureTrialUnable;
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
           ParseTrialNumber(words[1].c_str(), width, 1, kCanvoraMaxSide) &&
           ParseTrialNumber(words[2].c_str(), height, 1, kCanvoraMaxSide) &&
           ParseTrialNumber(words[3].c_str(), frames, 1, INT32_MAX) && CanvoraSizeAllowed(width, height);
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

// Points standard input and output at /dev/null, letting go of what they
// were (the host's streams, a trial's socket) while keeping their numbers
// taken; false when it cannot.
bool DropStandardStreams()
{
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return false;
    const bool dropped = dup2(null, STDIN_FILENO) >= 0 && dup2(null, STDOUT_FILENO) >= 0;
    if (null > STDOUT_FILENO)
        close(null);
    return dropped;
}

// The worker's word to its watcher that a trial passed.
constexpr char kPassed[] = "passed";
// A worker serves at most this many trials, all passed but the last.
constexpr int kTrialsAWorker = 64;

// The worker: waits on channel for a request and its socket, runs the trial
// on that socket, tells its watcher of a pass before the caller can see it,
// and takes the next request; a trial that does not pass ends it.
[[noreturn]] void Worker(int channel)
{
    for (int served = 0; served < kTrialsAWorker; ++served) {
        std::string text, kind;
        int socket = -1;
        int32_t width = 0, height = 0, frames = 0;
        if (Receive(channel, text, socket) <= 0)
            _exit(0);
        if (socket < 0 || !Request(text, kind, width, height, frames))
            _exit(kPictureTrialUnable);
        if (dup2(socket, STDIN_FILENO) < 0 || dup2(socket, STDOUT_FILENO) < 0)
            _exit(kPictureTrialUnable);
        close(socket);
        const int status = Trial(kind, width, height, frames, [&] {
            if (send(channel, kPassed, sizeof kPassed - 1, MSG_NOSIGNAL) < 0)
                _exit(kPictureTrialUnable);
        });
        if (status != 0 || !DropStandardStreams())
            _exit(status != 0 ? status : kPictureTrialUnable);
        LiftTrial();
    }
    _exit(0);
}

// The processor time a process has used, in milliseconds, from
// /proc/PID/stat (its 14th and 15th fields, in clock ticks, after the name
// in parentheses); 0 when it cannot be read.
long ProcessCpuMs(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const std::string_view stat(text, size_t(std::max<ssize_t>(n, 0)));
    size_t at = stat.rfind(')');
    long ticks[2] = {0, 0};
    // After the name: state (3rd field) .. stime (15th).
    for (int field = 3; field <= 15 && at != std::string_view::npos; ++field) {
        at = stat.find(' ', at + 1);
        if (field >= 14 && at != std::string_view::npos)
            std::from_chars(stat.data() + at + 1, stat.data() + stat.size(), ticks[field - 14]);
    }
    return (ticks[0] + ticks[1]) * 1000L / sysconf(_SC_CLK_TCK);
}

// The trial's end as its watcher writes it; before is the worker's
// processor time when the trial began.
void WriteEnd(int socket, int status, const rusage& usage, long before)
{
    const long ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L - before;
    const std::string line =
        WIFSIGNALED(status)
            ? "\nend signal " + std::to_string(WTERMSIG(status)) + " cpu " + std::to_string(ms) + "\n"
            : "\nend exit " + std::to_string(WEXITSTATUS(status)) + " cpu " + std::to_string(ms) + "\n";
    if (socket >= 0)
        send(socket, line.data(), line.size(), MSG_NOSIGNAL);
}

// The watcher of a worker, made with it: hands each request from the host
// (on channel) to the worker and watches the trial. A pass frees the pair
// for the next request, told to the host as kPassed on channel; a trial
// that ends the worker, or whose caller closes its end first (the worker
// then killed), ends the pair, its end written on the trial's socket. A
// pair the host lets go between trials ends once its worker has.
[[noreturn]] void Watcher(int channel)
{
    std::signal(SIGCHLD, SIG_DFL);
    int inner[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, inner) != 0)
        _exit(kPictureTrialUnable);
    const pid_t worker = fork();
    if (worker < 0)
        _exit(kPictureTrialUnable);
    if (worker == 0) {
        close(inner[0]);
        close(channel);
        Worker(inner[1]);
    }
    close(inner[1]);
    const int process = int(syscall(SYS_pidfd_open, worker, 0));
    int socket = -1;
    long before = 0;
    for (int passed = 0;;) {
        std::string text;
        if (socket < 0) {
            if (Receive(channel, text, socket) <= 0 || socket < 0)
                break;
            before = ProcessCpuMs(worker);
            if (!SendWithSocket(inner[0], text, socket))
                break;
            continue;
        }
        pollfd watched[3] = {{socket, 0, 0}, {inner[0], POLLIN, 0}, {process, POLLIN, 0}};
        if (poll(watched, process >= 0 ? 3 : 2, -1) < 0 && errno != EINTR)
            break;
        char word[16];
        if ((watched[1].revents & POLLIN) && recv(inner[0], word, sizeof word, MSG_DONTWAIT) > 0) {
            close(socket);
            socket = -1;
            // The worker's last trial: it ends by itself once the pass is
            // written.
            if (++passed == kTrialsAWorker) {
                int status = 0;
                while (waitpid(worker, &status, 0) < 0 && errno == EINTR)
                    ;
                _exit(0);
            }
            if (send(channel, kPassed, sizeof kPassed - 1, MSG_NOSIGNAL) < 0)
                break;
            continue;
        }
        if (watched[0].revents & (POLLHUP | POLLERR))
            break;
        if (watched[2].revents & POLLIN)
            break;
    }
    // A worker between trials may still be writing its last pass: it is let
    // end by itself. One in a trial is killed, and the trial's end written.
    if (socket < 0)
        close(inner[0]);
    else
        kill(worker, SIGKILL);
    int status = 0;
    rusage usage{};
    pid_t waited;
    do
        waited = wait4(worker, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    WriteEnd(socket, status, usage, before);
    _exit(0);
}

// A watcher and its worker, and the host's end of their channel.
struct TPair
{
    pid_t Watcher = -1;
    int Channel = -1;
};

TPair MakePair()
{
    TPair pair;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return pair;
    pair.Watcher = fork();
    if (pair.Watcher == 0) {
        // Only its own channel: a pair holding the host's streams, other
        // pairs' channels or a trial's socket would keep them from ending.
        constexpr int kChannel = 3;
        if (ends[1] != kChannel && dup2(ends[1], kChannel) < 0)
            _exit(kPictureTrialUnable);
        close_range(kChannel + 1, ~0u, 0);
        if (!DropStandardStreams())
            _exit(kPictureTrialUnable);
        Watcher(kChannel);
    }
    close(ends[1]);
    if (pair.Watcher < 0)
        close(ends[0]);
    else
        pair.Channel = ends[0];
    return pair;
}

// Pairs kept waiting for a request.
constexpr size_t kIdlePairs = 2;

// The host: opens every kind's library, then hands each request to a pair
// waiting for one (made ahead), keeps a pair waiting, and takes back the
// pairs whose trial passed.
class THost
{
public:
    int Serve();

private:
    void Take(const std::string& text, int socket);
    void Heard(size_t busy);

    std::vector<int> idle_, busy_;
};

void THost::Take(const std::string& text, int socket)
{
    while (!idle_.empty()) {
        const int pair = idle_.back();
        idle_.pop_back();
        if (SendWithSocket(pair, text, socket)) {
            busy_.push_back(pair);
            return;
        }
        close(pair);
    }
    const TPair made = MakePair();
    if (made.Channel >= 0 && SendWithSocket(made.Channel, text, socket))
        busy_.push_back(made.Channel);
    else if (made.Channel >= 0)
        close(made.Channel);
}

void THost::Heard(size_t busy)
{
    const int pair = busy_[busy];
    busy_.erase(busy_.begin() + long(busy));
    char word[16];
    const ssize_t n = recv(pair, word, sizeof word, MSG_DONTWAIT);
    if (n > 0 && idle_.size() < kIdlePairs)
        idle_.push_back(pair);
    else
        close(pair); // gone, or one more than is kept: it ends
}

int THost::Serve()
{
    // The watchers are reaped as they end.
    std::signal(SIGCHLD, SIG_IGN);
    for (const char* kind : {"jxl", "avif", "svg"})
        OpenKind(kind);
    for (;;) {
        if (idle_.empty()) {
            const TPair made = MakePair();
            if (made.Channel >= 0)
                idle_.push_back(made.Channel);
        }
        std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}};
        for (int pair : busy_)
            watched.push_back({pair, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return kPictureTrialUnable;
        }
        for (size_t i = watched.size(); i-- > 1;)
            if (watched[i].revents)
                Heard(i - 1);
        if (!watched[0].revents)
            continue;
        std::string text, kind;
        int socket = -1;
        const ssize_t n = Receive(STDIN_FILENO, text, socket);
        if (n <= 0)
            return n == 0 ? 0 : kPictureTrialUnable;
        int32_t width = 0, height = 0, frames = 0;
        if (socket >= 0 && Request(text, kind, width, height, frames))
            Take(text, socket);
        // The pair took its own copy.
        if (socket >= 0)
            close(socket);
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
    // A worker's heap stays warm from trial to trial up to kWarmHeap: blocks
    // below it come from the heap, not from mappings of their own, and the
    // heap keeps that much free at its top (fresh pages cost a fault each).
    mallopt(M_MMAP_THRESHOLD, int(kWarmHeap));
    mallopt(M_TRIM_THRESHOLD, int(kWarmHeap));
    // librsvg's filters would start a thread per processor.
    setenv("RAYON_NUM_THREADS", "1", 1);
    return THost().Serve();
}
