// Runs a test program as the child subreaper of everything it starts, so
// that the helper processes WebKit leaves behind come back to us: they are
// given a generous time to end by themselves, then killed, and the run
// fails when any had to be killed.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Our children now (helpers re-parented to us included).
std::string Children()
{
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
    std::string list;
    std::getline(in, list);
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl");
        return 2;
    }
    const pid_t test = fork();
    if (test == 0) {
        execv(argv[1], argv + 1);
        std::perror("execv");
        _exit(127);
    }
    int status = 0;
    while (waitpid(test, &status, 0) < 0 && errno == EINTR) {
    }
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Helpers end when their connection to the test closes; a minute is far
    // more than they need.
    for (int i = 0; i < 600; ++i) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (Children().empty())
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string left = Children();
    std::fprintf(stderr, "helper processes survived the test: %s\n", left.c_str());
    size_t start = 0;
    while (start < left.size()) {
        const size_t end = left.find(' ', start);
        const std::string pid =
            left.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!pid.empty())
            kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return result == 0 ? 1 : result;
}
