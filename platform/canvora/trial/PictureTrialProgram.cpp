// canvora-picture-trial: the picture sandbox (PictureTrial.h). It decodes
// pictures, and draws SVG documents, from outside the program that started
// it, each step under its own limits.
//
//   canvora-picture-trial host
//
// It serves sessions on its standard input, a sequenced-packet socket: each
// request is one packet of "codec BYTES" or "svg BYTES" carrying the stream
// socket of that session (PictureSession.h tells the conversation on it,
// trial/SandboxSession.h the worker's side). At its start it opens the
// libraries it opens lazily and has each decode a small picture, so that
// what they make once a process is inherited; then it keeps a pair made
// ahead, a watcher and the worker it forks, waiting for a request. Each
// request goes to a waiting pair (a new one is made when none waits). Once
// the process ends a session, the worker tells its watcher, which frees the
// pair for another session (up to kSessionsAWorker sessions a worker; up
// to four pairs are kept waiting, so that a pair whose pass comes after
// the process's next request is kept warm rather than let go and another
// forked in its place). A step that runs out of its limits ends its
// worker, and its watcher then writes a last line on the session's socket,
// "\nend exit N cpu MS\n" or "\nend signal N cpu MS\n" (the worker's
// processor time in the session, in milliseconds), and ends; so does a
// session whose process closes its end in the middle of a step (the worker
// killed). The host ends when its standard input does, and its pairs with
// it. Each pair holds only its own channels. Standard error is not written
// to.
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/TrialProcess.h"
#include "platform/canvora/trial/SandboxSession.h"
#include "platform/canvora/trial/TrialLimits.h"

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

// Receives one request from channel: its text and the socket it carries
// (or -1).
ssize_t Receive(int channel, std::string& text, int& socket)
{
    return ReceiveWithSocket(channel, text, socket, 128);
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

// The worker's word to its watcher that the process ended a session.
constexpr char kPassed[] = "passed";
// A worker serves at most this many sessions, all ended by the process but
// the last.
constexpr int kSessionsAWorker = 64;
// How long a watcher that sees the process close a session waits for the
// worker's word that it was between steps before it kills it.
constexpr int kSessionEndGraceMs = 250;

// Gives back the heap beyond kSandboxWarmHeap that a session freed.
void TrimHeap()
{
    if (mallinfo2().fordblks > kSandboxWarmHeap)
        malloc_trim(0);
}

// The worker: waits on channel for a request and its socket, serves the
// session on that socket, tells its watcher once the process ended it, and
// takes the next request; a session that fails its limits ends it.
[[noreturn]] void Worker(int channel)
{
    for (int served = 0; served < kSessionsAWorker; ++served) {
        std::string text, word;
        int socket = -1;
        size_t bytes = 0;
        if (Receive(channel, text, socket) <= 0)
            _exit(0);
        if (socket < 0 || !ParseSessionRequest(text, word, bytes))
            _exit(kPictureTrialUnable);
        if (dup2(socket, STDIN_FILENO) < 0 || dup2(socket, STDOUT_FILENO) < 0)
            _exit(kPictureTrialUnable);
        close(socket);
        const int status = ServeSession(word, bytes);
        if (status != 0 || !DropStandardStreams())
            _exit(status != 0 ? status : kPictureTrialUnable);
        TrimHeap();
        if (send(channel, kPassed, sizeof kPassed - 1, MSG_NOSIGNAL) < 0)
            _exit(kPictureTrialUnable);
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
    // The worker's processor time before its next trial, read while it
    // waits for one (it uses none then) rather than on the trial's way.
    long before = ProcessCpuMs(worker);
    for (int passed = 0;;) {
        std::string text;
        if (socket < 0) {
            // Between sessions a worker that has gone ends the pair, so that
            // the host hands no session to it.
            pollfd waiting[2] = {{channel, POLLIN, 0}, {process, POLLIN, 0}};
            if (poll(waiting, process >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (waiting[1].revents & POLLIN)
                break;
            if (Receive(channel, text, socket) <= 0 || socket < 0)
                break;
            // A worker gone before it took the session: the session's socket
            // closes without an end (the process tells it lost, not refused).
            if (!SendWithSocket(inner[0], text, socket)) {
                close(socket);
                socket = -1;
                break;
            }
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
            if (++passed == kSessionsAWorker) {
                int status = 0;
                while (waitpid(worker, &status, 0) < 0 && errno == EINTR)
                    ;
                _exit(0);
            }
            if (send(channel, kPassed, sizeof kPassed - 1, MSG_NOSIGNAL) < 0)
                break;
            before = ProcessCpuMs(worker);
            continue;
        }
        // A worker between steps answers the end of its session at once.
        if ((watched[0].revents & (POLLHUP | POLLERR)) && !(watched[1].revents & POLLIN)) {
            pollfd word{inner[0], POLLIN, 0};
            if (poll(&word, 1, kSessionEndGraceMs) > 0)
                continue;
            break;
        }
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

// Pairs kept waiting for a request. A process asking for picture after
// picture sends its next request before the pair of the last has passed:
// with fewer kept, a warm pair passing late was let go and a cold one
// forked (in a host holding every decoder's library) for nearly every
// other picture.
constexpr size_t kIdlePairs = 4;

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
        WarmUpKind(kind);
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
        size_t bytes = 0;
        if (socket >= 0 && ParseSessionRequest(text, kind, bytes))
            Take(text, socket);
        // The pair took its own copy.
        if (socket >= 0)
            close(socket);
    }
}

} // namespace

bool AllocationRefused()
{
    return refused.load();
}

void ForgetRefusals()
{
    refused.store(false);
}

int main(int argc, char** argv)
{
    ResetTrialSignals();
    SetPictureSandboxOff();
    if (argc != 2 || std::strcmp(argv[1], "host") != 0)
        return kPictureTrialUnable;
    if (!SetTrialThreads(kThreadStack))
        return kPictureTrialUnable;
    // A worker's heap stays warm from trial to trial up to kSandboxWarmHeap: blocks
    // below it come from the heap, not from mappings of their own, and the
    // heap keeps that much free at its top (fresh pages cost a fault each).
    mallopt(M_MMAP_THRESHOLD, int(kSandboxWarmHeap));
    mallopt(M_TRIM_THRESHOLD, int(kSandboxWarmHeap));
    // librsvg's filters would start a thread per processor.
    setenv("RAYON_NUM_THREADS", "1", 1);
    return THost().Serve();
}
