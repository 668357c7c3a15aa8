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
// /dev/null as its standard error, and a signal state of its own (no signal
// blocked, the default action for every one), since the caller's thread may
// block or ignore the signals that its clocks raise. Any thread.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folder of file, with its final slash; empty when it has none.
std::string TrialFolderOf(const std::string& file);

// The program's path, or empty when neither folder has it; the two folders
// looked in are then set in here and there.
std::string FindTrialProgram(const char* name, std::string& here, std::string& there);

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

// Milliseconds from now until deadline, at least 0.
int TrialMsLeft(std::chrono::steady_clock::time_point deadline);
