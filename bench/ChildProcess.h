// Runs a benchmark's child program to its end and measures it: wall time
// and peak resident size, so that whole programs compare. Header-only:
// every benchmark is a program of its own.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

struct TChildRun
{
    double Seconds = 0;
    double PeakMiB = 0;
};

// Runs `argv` (the program looked up on PATH) with the environment `env`
// (this program's own when null), its stdout into `stdoutPath` (created or
// emptied) unless that is empty. Throws when the program cannot start or
// does not exit with 0.
inline TChildRun RunChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath = {},
                                 char* const* env = nullptr)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env ? env : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot run " + argv[0]);
    int status = 0;
    struct rusage usage
    {
    };
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - begin).count(), double(usage.ru_maxrss) / 1024.0};
}
