#include "platform/canvora/SkottieTrial.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

extern char** environ;

namespace {

enum class TVerdict {
    Drawn,
    Refused,
    Unknown, // the wall clock cut the trial
};

std::string Folder(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// The trial program beside this code's file, else beside the running
// program; empty when neither has one.
const std::string& TrialProgram()
{
    static const std::string path = [] {
        std::string here;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&SkottieTrialPasses), &info) && info.dli_fname)
            here = Folder(info.dli_fname);
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        const std::string program = n > 0 ? Folder(std::string(exe, size_t(n))) : std::string();
        for (const std::string& folder : {here, program})
            if (!folder.empty() && access((folder + kSkottieTrialProgram).c_str(), X_OK) == 0)
                return folder + kSkottieTrialProgram;
        std::fprintf(stderr, "canvora: Skottie animations are refused: no %s in %s or %s\n",
                     kSkottieTrialProgram, here.c_str(), program.c_str());
        return std::string();
    }();
    return path;
}

int MsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<long long>(0, left.count()));
}

// Writes the document and reads the answer through the parent's end of the
// socket until the trial closes it or the deadline passes.
TVerdict Converse(int socket, const char* data, size_t size, std::chrono::steady_clock::time_point deadline)
{
    std::string answer;
    bool writing = true;
    for (;;) {
        pollfd p{socket, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = poll(&p, 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return TVerdict::Unknown;
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n = send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                data += n, size -= size_t(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                size = 0; // the trial has gone; its end is read below
            if (size == 0) {
                shutdown(socket, SHUT_WR);
                writing = false;
            }
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char block[64];
            const ssize_t n = recv(socket, block, sizeof block, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return answer == "drawn\n" ? TVerdict::Drawn : TVerdict::Refused;
            if (n > 0 && answer.size() < 64)
                answer.append(block, size_t(n));
        }
    }
}

TVerdict RunTrial(const char* data, size_t size, size_t width, size_t height)
{
    const std::string& program = TrialProgram();
    if (program.empty())
        return TVerdict::Refused;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return TVerdict::Refused;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string w = std::to_string(width), h = std::to_string(height);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(w.c_str()),
                          const_cast<char*>(h.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return TVerdict::Refused;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSkottieTrialWallMs);
    TVerdict verdict = Converse(ends[0], static_cast<const char*>(data), size, deadline);
    close(ends[0]);
    if (verdict == TVerdict::Unknown)
        kill(pid, SIGKILL);
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A program that ignores its children's ends has none to wait for: the
    // answer alone then tells.
    if (verdict == TVerdict::Drawn && waited == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        verdict = TVerdict::Refused;
    return verdict;
}

std::string Key(const void* data, size_t size, size_t width, size_t height)
{
    std::unique_ptr<gchar, decltype(&g_free)> digest(
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, static_cast<const guchar*>(data), size), g_free);
    return std::string(digest.get()) + " " + std::to_string(width) + "x" + std::to_string(height);
}

std::mutex verdictsLock;
std::map<std::string, bool> verdicts;

} // namespace

bool SkottieTrialPasses(const void* data, size_t size, size_t width, size_t height)
{
    const std::string key = Key(data, size, width, height);
    {
        const std::lock_guard<std::mutex> guard(verdictsLock);
        const auto known = verdicts.find(key);
        if (known != verdicts.end())
            return known->second;
    }
    const TVerdict verdict = RunTrial(static_cast<const char*>(data), size, width, height);
    if (verdict == TVerdict::Unknown)
        return false;
    const std::lock_guard<std::mutex> guard(verdictsLock);
    if (verdicts.size() >= kSkottieTrialVerdicts)
        verdicts.clear();
    verdicts.emplace(key, verdict == TVerdict::Drawn);
    return verdict == TVerdict::Drawn;
}
