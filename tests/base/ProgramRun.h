// A helper program run to its end with its standard output captured, for
// the tests and benchmarks that start probe programs of their own. Header
// only (benchmarks include it without the test support library); blocks the
// calling thread until the program ends.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct TProgramRun
{
    // It started and exited with status 0.
    bool Finished = false;
    std::string Output;
    // The program's resource use (ru_maxrss: its peak resident memory, KiB).
    rusage Usage{};
};

// Runs program (a path; its name is also its argv[0]) with the arguments in
// the current environment.
inline TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    TProgramRun run;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.Output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    run.Finished =
        started && wait4(pid, &status, 0, &run.Usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}
