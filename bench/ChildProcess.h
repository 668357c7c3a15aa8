// Runs a benchmark's child program to its end and measures it: wall time,
// processor time, peak resident size and minor page faults, so that whole
// programs compare. Header-only:
// every benchmark is a program of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct TChildRun
{
    double Seconds = 0;
    double PeakMiB = 0;
    // User and system time.
    double CpuSeconds = 0;
    int64_t MinorFaults = 0;
};

// A rusage time in seconds.
inline double TimevalSeconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// GNU time, which gives a child its own peak size: a program started by
// posix_spawn counts the peak of the parent's memory at the exec as its
// own, a program forked from the small time process does not.
inline constexpr const char* kGnuTime = "/usr/bin/time";

// Runs `argv` (the program looked up on PATH) with the environment `env`
// (this program's own when null), its stdout into `stdoutPath` (created or
// emptied) unless that is empty. The peak size is the program's own where
// GNU time is installed, else at least this program's peak. Throws when the
// program cannot start or does not exit with 0.
inline TChildRun RunChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath = {},
                                 char* const* env = nullptr)
{
    char peakPath[] = "/tmp/qs-bench-peak-XXXXXX";
    const int peakFd = access(kGnuTime, X_OK) == 0 ? mkstemp(peakPath) : -1;
    std::vector<std::string> command;
    if (peakFd >= 0) {
        close(peakFd);
        command = {kGnuTime, "-q", "-f", "%M", "-o", peakPath};
    }
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const std::string& a : command)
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
    if (rc != 0) {
        if (peakFd >= 0)
            unlink(peakPath);
        throw std::runtime_error("cannot run " + argv[0]);
    }
    int status = 0;
    struct rusage usage
    {
    };
    const bool exited =
        wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto end = std::chrono::steady_clock::now();
    // Processor time and faults include the waited-for program's.
    TChildRun run{std::chrono::duration<double>(end - begin).count(), double(usage.ru_maxrss) / 1024.0,
                  TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime), int64_t(usage.ru_minflt)};
    if (peakFd >= 0) {
        double peakKiB = 0;
        if (std::ifstream(peakPath) >> peakKiB)
            run.PeakMiB = peakKiB / 1024.0;
        unlink(peakPath);
    }
    if (!exited)
        throw std::runtime_error(argv[0] + " failed");
    return run;
}

// The work of a benchmark's child program, measured from inside: made when
// the work starts, Report prints "work <wall s> <processor s> <minor
// faults> <peak resident MiB above the start>" on stdout when it ends.
class TChildWorkSpan
{
public:
    TChildWorkSpan() : begin_(std::chrono::steady_clock::now()), startKiB_(StatusKiB("VmRSS:"))
    {
        getrusage(RUSAGE_SELF, &start_);
    }
    void Report() const
    {
        struct rusage now
        {
        };
        getrusage(RUSAGE_SELF, &now);
        const double cpu = TimevalSeconds(now.ru_utime) + TimevalSeconds(now.ru_stime) -
                           TimevalSeconds(start_.ru_utime) - TimevalSeconds(start_.ru_stime);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
        std::printf("work %.6f %.6f %lld %.3f\n", wall, cpu,
                    static_cast<long long>(now.ru_minflt - start_.ru_minflt),
                    double(StatusKiB("VmHWM:") - startKiB_) / 1024.0);
        std::fflush(stdout);
    }

private:
    // A "kB" line of /proc/self/status; 0 when missing.
    static int64_t StatusKiB(const std::string& name)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, name.size(), name) == 0)
                return std::stoll(line.substr(name.size()));
        return 0;
    }

    std::chrono::steady_clock::time_point begin_;
    int64_t startKiB_;
    struct rusage start_
    {
    };
};

// Runs this benchmark program again with `args` (its child mode, which
// reports a TChildWorkSpan) and answers the whole process's figures; `work`
// gets the span's (PeakMiB: the growth above the span's start). Throws as
// RunChildProcess does, or when the child reported no span.
inline TChildRun RunSelfAsChild(const std::vector<std::string>& args, TChildRun& work)
{
    char path[] = "/tmp/qs-bench-child-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("no temporary file");
    close(fd);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        unlink(path);
        throw std::runtime_error("no path of this program");
    }
    std::vector<std::string> argv = {std::string(self, static_cast<size_t>(length))};
    argv.insert(argv.end(), args.begin(), args.end());
    TChildRun whole;
    try {
        whole = RunChildProcess(argv, path);
    } catch (...) {
        unlink(path);
        throw;
    }
    std::ifstream out(path);
    std::string word;
    long long faults = 0;
    const bool reported =
        out >> word >> work.Seconds >> work.CpuSeconds >> faults >> work.PeakMiB && word == "work";
    work.MinorFaults = faults;
    unlink(path);
    if (!reported)
        throw std::runtime_error("the child reported no work");
    return whole;
}
