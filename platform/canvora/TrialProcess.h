// What the library's trial programs share (canvora-skottie-trial for Skottie
// documents, canvora-picture-trial for pictures and SVG documents): finding
// the program and starting it with the data on a socket.
//
// A trial program is looked for beside the file that holds this code (the
// library, or a program the code is linked into), then beside the running
// program, and taken only when it is a regular file we may run; a path that
// exists but is not such a file is told on standard error, once a program.
//
// A started program has the socket as its standard input and output,
// /dev/null as its standard error, no other descriptor of the caller's, and a signal state of its own (no
// signal blocked, the default action for every one), since the caller's thread may block or ignore the
// signals that its clocks raise. Any thread.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The folder of file, with its final slash; empty when it has none.
std::string TrialFolderOf(const std::string& file);

// The program's path, or empty when neither folder has it; the two folders
// looked in are then set in here and there.
std::string FindTrialProgram(const char* name, std::string& here, std::string& there);

// The lines a kind of trial writes on standard error, each once a process;
// refused names what such trials hold ("Skottie animations"). Any thread.
class TTrialReport
{
public:
    TTrialReport(const char* program, const char* refused) : program_(program), refused_(refused) {}

    // The trial program's path, looked for once; empty when it is missing
    // ("canvora: <refused> are refused: no <program> in <here> or <there>").
    const std::string& Program();
    // The program could not be started (error: the errno value).
    void Unstarted(int error);
    // A trial of width × height could not set its limits; answer is what
    // it wrote ("limits " and what it could not set, on a line).
    void LimitsUnset(const std::string& answer, size_t width, size_t height);

private:
    void SayOnce(std::atomic<bool>& told, const std::string& line);

    const char* program_;
    const char* refused_;
    std::once_flag found_;
    std::string path_;
    std::atomic<bool> toldUnstarted_{false}, toldLimits_{false};
};

// Verdicts of trials kept by key, at most most of them (all are dropped when
// a new one finds the table full). Any thread.
template <class TVerdict> class TKeptVerdicts
{
public:
    explicit TKeptVerdicts(size_t most) : most_(most) {}

    bool Empty()
    {
        const std::lock_guard<std::mutex> guard(lock_);
        return verdicts_.empty();
    }
    bool Find(const std::string& key, TVerdict& verdict)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        const auto known = verdicts_.find(key);
        if (known == verdicts_.end())
            return false;
        verdict = known->second;
        return true;
    }
    void Keep(const std::string& key, TVerdict verdict)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (verdicts_.size() >= most_)
            verdicts_.clear();
        verdicts_[key] = verdict;
    }

private:
    const size_t most_;
    std::mutex lock_;
    std::map<std::string, TVerdict> verdicts_;
};

inline std::string TrialMiB(uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// A trial program's run: the parent's end of its socket and its process.
class TTrialProcess
{
public:
    TTrialProcess() = default;
    TTrialProcess(const TTrialProcess&) = delete;
    TTrialProcess& operator=(const TTrialProcess&) = delete;
    ~TTrialProcess(); // kills and waits for a program still running

    // Starts program with its arguments (after the program's own path) on a
    // socket of that type (SOCK_STREAM or SOCK_SEQPACKET); 0, or the errno
    // value that kept it from starting.
    int Start(const std::string& program, const std::vector<std::string>& arguments,
              int socketType = SOCK_STREAM);

    // ConverseOverSocket over the program's socket.
    bool Converse(std::string_view data, size_t& written, std::string& answer, size_t cap,
                  std::chrono::steady_clock::time_point deadline,
                  const std::function<bool(const std::string&)>& enough = nullptr);

    int Socket() const { return socket_; }
    pid_t Pid() const { return pid_; }
    // Waits for the program's end (after SIGKILL with kill); false when it
    // was not ours to wait for (a caller that ignores its children's ends),
    // else status holds waitpid's status.
    bool Wait(bool kill, int& status);

private:
    int socket_ = -1;
    pid_t pid_ = -1;
};

// Writes data over a stream socket (from written on; written counts what
// was sent) and reads the answer, keeping up to cap bytes of it, until the
// other end closes or, with enough, enough(answer) holds (true), or the
// deadline passes first (false). Our end of the data is shut once all of it
// is written; a peer that went away before reading all of it leaves the rest
// unwritten.
bool ConverseOverSocket(int socket, std::string_view data, size_t& written, std::string& answer, size_t cap,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<bool(const std::string&)>& enough = nullptr);

// Sends one packet of text on a sequenced-packet socket with socket (a
// descriptor) beside it; false when it could not be sent whole.
bool SendWithSocket(int channel, std::string_view text, int socket);

// Receives one packet of up to most bytes (on a stream socket, what is
// there) into text, and the socket it carries into socket (-1 when none);
// recvmsg's answer.
ssize_t ReceiveWithSocket(int channel, std::string& text, int& socket, size_t most);

// Whether line is word followed by exactly count numbers, each after one
// space (std::from_chars), read into values.
template <class T>
bool ParseNumbersAfter(std::string_view line, std::string_view word, T* values, size_t count)
{
    if (line.substr(0, word.size()) != word)
        return false;
    const char* at = line.data() + word.size();
    const char* end = line.data() + line.size();
    for (size_t i = 0; i < count; ++i) {
        if (at == end || *at != ' ')
            return false;
        const auto [next, error] = std::from_chars(at + 1, end, values[i]);
        if (error != std::errc())
            return false;
        at = next;
    }
    return at == end;
}

// Reads exactly size bytes of fd into data, or writes them from data: from
// the file's position, or at offset (pread, pwrite) when it is 0 or more;
// false when fewer could be moved (an end or an error).
bool ReadFully(int fd, void* data, size_t size, off_t offset = -1);
bool WriteFully(int fd, const void* data, size_t size, off_t offset = -1);

// Milliseconds from now until deadline, at least 0.
int TrialMsLeft(std::chrono::steady_clock::time_point deadline);
