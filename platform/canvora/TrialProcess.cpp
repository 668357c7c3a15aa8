/*
 * Finds a helper program, starts it on one end of a socket pair, and carries bytes and descriptors
 * to and from it. A path found by TTrialReport goes to TTrialProcess::Start, which leaves the
 * parent's end in socket_ and the child in pid_; Converse then exchanges data over that end, and
 * Wait or the destructor reaps the child. The packet functions and ReadFully or WriteFully keep no
 * state and work on whatever descriptor they are given. Calls cut short by a signal are generally
 * repeated, with waits in a conversation measured against a fixed deadline so that repeats do not
 * lengthen it.
 */
#include "platform/canvora/TrialProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

// An answer of more than this many bytes is a long one.
constexpr size_t kLongAnswer = 64 << 10;

// Whether path names a regular file we may run; a path that exists but is
// not one is told on standard error.
bool RegularProgram(const std::string& path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file passes. A path that cannot be
    // examined fails silently, because the search may still find the program in its other folder.
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0)
        return true;
    std::fprintf(stderr, "canvora: %s is not a regular executable file\n", path.c_str());
    return false;
}

} // namespace

std::string TrialFolderOf(const std::string& file)
{
    // "/usr/lib/x.so" gives "/usr/lib/", "/x" gives "/", and "x" gives an empty string.
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string FindTrialProgram(const char* name, std::string& here, std::string& there)
{
    // The address of this very function makes dladdr name the library or program that contains it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FindTrialProgram), &info) && info.dli_fname)
        here = TrialFolderOf(info.dli_fname);
    char exe[4096];
    // readlink adds no terminating zero, so the string is built from the n bytes it reports.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    there = n > 0 ? TrialFolderOf(std::string(exe, size_t(n))) : std::string();
    // The first match wins. An empty folder is skipped, since the bare name would otherwise be
    // looked up in the current directory.
    for (const std::string& folder : {here, there})
        if (!folder.empty() && RegularProgram(folder + name))
            return folder + name;
    return std::string();
}

const std::string& TTrialReport::Program()
{
    // An empty result is kept too: a program installed later is not noticed by this object. path_
    // is written only inside call_once, so the returned reference can be read from any thread
    // without a lock.
    std::call_once(found_, [this] {
        std::string here, there;
        path_ = FindTrialProgram(program_, here, there);
        if (path_.empty())
            std::fprintf(stderr, "canvora: %s are refused: no %s in %s or %s\n", refused_, program_,
                         here.c_str(), there.c_str());
    });
    return path_;
}

void TTrialReport::SayOnce(std::atomic<bool>& told, const std::string& line)
{
    // exchange lets exactly one of several racing threads see false and write the line.
    if (!told.exchange(true))
        std::fputs(line.c_str(), stderr);
}

void TTrialReport::Unstarted(int error)
{
    char text[256] = "";
    SayOnce(toldUnstarted_, std::string("canvora: ") + refused_ +
                                " are refused: their trial could not start (" +
                                strerror_r(error, text, sizeof text) + ")\n");
}

void TTrialReport::LimitsUnset(const std::string& answer, size_t width, size_t height)
{
    // This only spares building the text once the line has been told; SayOnce still settles races.
    if (toldLimits_.load())
        return;
    // For "limits memory\n", at is 0 and end is 13, so the 6 characters from position 7, "memory",
    // are quoted. Without the word or its closing newline, end is npos and the fallback text is
    // used.
    const size_t at = answer.find("limits ");
    const size_t end = at == std::string::npos ? at : answer.find('\n', at);
    const std::string what =
        end == std::string::npos ? "it did not say what" : answer.substr(at + 7, end - at - 7);
    SayOnce(toldLimits_, std::string("canvora: ") + refused_ + " are refused at " + std::to_string(width) +
                             " x " + std::to_string(height) + ": their trial cannot set its limits (" + what +
                             ")\n");
}

TTrialProcess::~TTrialProcess()
{
    int status = 0;
    if (pid_ > 0)
        Wait(true, status);
    if (socket_ >= 0)
        close(socket_);
}

int TTrialProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         int socketType)
{
    int ends[2];
    if (socketpair(AF_UNIX, socketType | SOCK_CLOEXEC, 0, ends) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing of the caller's but the socket: descriptors it left without
    // close-on-exec stay out of the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Ignored signals stay ignored across exec, so clearing the mask alone would not give the
    // program default actions.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the child's end, or it would never see the end of the
    // stream when the program exits.
    close(ends[1]);
    socket_ = ends[0];
    // After a failed spawn pid_ stays -1, so there is nothing to wait for, while the destructor
    // still closes socket_.
    pid_ = spawned == 0 ? pid : -1;
    return spawned;
}

bool TTrialProcess::Wait(bool kill, int& status)
{
    if (pid_ <= 0)
        return false;
    if (kill)
        ::kill(pid_, SIGKILL);
    pid_t waited;
    do
        waited = waitpid(pid_, &status, 0);
    while (waited < 0 && errno == EINTR);
    const bool ours = waited == pid_;
    // Forgotten whatever waitpid answered, so that a later Wait or the destructor cannot signal a
    // process number that has since been reused.
    pid_ = -1;
    return ours;
}

bool TTrialProcess::Converse(std::string_view data, size_t& written, std::string& answer, size_t cap,
                             std::chrono::steady_clock::time_point deadline,
                             const std::function<bool(const std::string&)>& enough)
{
    return ConverseOverSocket(socket_, data, written, answer, cap, deadline, enough);
}

bool ConverseOverSocket(int fd, std::string_view data, size_t& written, std::string& answer, size_t cap,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<bool(const std::string&)>& enough)
{
    // With nothing left to send, our side is shut at once, so that the peer sees the end of its
    // input.
    bool writing = written < data.size();
    if (!writing)
        shutdown(fd, SHUT_WR);
    std::vector<char> block(64 << 10);
    for (;;) {
        // Tested before waiting, so an answer that is already complete succeeds even when the
        // deadline has passed.
        if (enough && enough(answer))
            return true;
        // POLLOUT is asked for only while data remains; a writable socket would otherwise wake
        // poll at once, round after round. Sending and receiving share the loop so that two full
        // buffers cannot leave both sides waiting on each other.
        pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = poll(&p, 1, TrialMsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n =
                send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += size_t(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                written = data.size(); // the program has gone; its end is read below
            if (written == data.size()) {
                shutdown(fd, SHUT_WR);
                writing = false;
            }
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            // A hang-up or error also leads here: bytes still queued are read first, and the end
            // or a lasting error then finishes the conversation with true.
            const ssize_t n = recv(fd, block.data(), block.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
            // Room for all of a long answer once it is clearly coming.
            if (n > 0 && answer.capacity() < cap && answer.size() + size_t(n) > kLongAnswer)
                answer.reserve(cap);
            // Bytes past cap are read but dropped, so the peer can go on writing. With cap 100 and
            // 90 bytes held, a block of 30 adds 10.
            if (n > 0 && answer.size() < cap)
                answer.append(block.data(), std::min(size_t(n), cap - answer.size()));
        }
    }
}

bool SendWithSocket(int channel, std::string_view text, int socket)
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
    // CMSG_LEN is the header and the descriptor without the trailing padding that CMSG_SPACE
    // reserves; the receiver compares against the same length.
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &socket, sizeof socket);
    ssize_t n;
    do
        n = sendmsg(channel, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(text.size());
}

ssize_t ReceiveWithSocket(int channel, std::string& text, int& socket, size_t most)
{
    std::vector<char> block(most);
    iovec io{block.data(), block.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    // MSG_CMSG_CLOEXEC marks the arriving descriptor close-on-exec from the start, so a program
    // started by another thread cannot inherit it. The caller owns that descriptor and closes it.
    do
        n = recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    socket = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&socket, CMSG_DATA(c), sizeof socket);
    // A failed receive, with n at -1, leaves text empty.
    text.assign(block.data(), size_t(std::max<ssize_t>(n, 0)));
    return n;
}

namespace {

// Moves size bytes with step (a read or write of at most the bytes asked,
// at the offset given), retrying where a signal cut it.
template <class TStep> bool MoveFully(size_t size, off_t offset, TStep step)
{
    // A negative offset is passed on as -1, meaning the descriptor's own position. Otherwise the
    // place advances with what was moved: at offset 100, after a first step of 4 bytes, the next
    // is asked for 104. A size of 0 succeeds without a call.
    for (size_t done = 0; done < size;) {
        const ssize_t n = step(done, offset < 0 ? off_t(-1) : off_t(offset + off_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool ReadFully(int fd, void* data, size_t size, off_t offset)
{
    auto* at = static_cast<char*>(data);
    return MoveFully(size, offset, [&](size_t done, off_t where) {
        return where < 0 ? read(fd, at + done, size - done) : pread(fd, at + done, size - done, where);
    });
}

bool WriteFully(int fd, const void* data, size_t size, off_t offset)
{
    const auto* at = static_cast<const char*>(data);
    return MoveFully(size, offset, [&](size_t done, off_t where) {
        return where < 0 ? write(fd, at + done, size - done) : pwrite(fd, at + done, size - done, where);
    });
}

int TrialMsLeft(std::chrono::steady_clock::time_point deadline)
{
    // Rounded down to whole milliseconds: with 0.7 ms left the answer is 0, and poll then checks
    // without waiting.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<long long>(0, left.count()));
}
