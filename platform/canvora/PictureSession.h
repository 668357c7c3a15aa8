// A session with a worker of the picture sandbox (PictureTrial.h): the
// worker is handed the data on a stream socket of the session's own, then
// answers one request at a time, each answer one line:
//
//   process                               worker
//   (to the program: "codec N" or "svg N", with the socket)
//   N bytes of data                    -> "header ..." lines, or "none"
//   "frame I" + memory file            -> "done" or "failed"
//   "scaled W H FORMAT KIND WIDEN B C"
//     + memory file                    -> "done" or "failed" (frame 0 scaled)
//   "draw W H XX YX XY YY X0 Y0 CW CH"
//     + memory file                    -> "done" or "failed"
//
// A worker that runs out of its limits ends, and its watcher writes "end
// exit N cpu MS" or "end signal N cpu MS" instead of the answer; closing the
// session's socket ends the session (a worker in the middle of a step is
// killed). A session that ends between steps keeps its socket, its worker
// and its last memory file for the next session (up to kIdleChannels of
// them, each for up to kSessionsAChannel sessions), which starts with a line
// "codec N" or "svg N" on it and the data: a catalogue's pictures cost no
// new worker, hand-over or memory file each. Pixels come back in a TSharedPixels, a sealed memory file of
// exactly width × height × 4 bytes the process made and maps read-only.
//
// One thread at a time per session; sessions side by side on any threads.
#pragma once

#include "platform/canvora/SharedPixels.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A number as a request carries it: its shortest text that reads back the
// same (std::to_chars).
std::string SandboxNumber(double value);

constexpr size_t kIdleChannels = 4;
constexpr int kSessionsAChannel = 64;

// What a step answered.
enum class TSessionAnswer {
    Done,    // the line asked for ("done", or the header)
    Failed,  // "failed" or "none": the decoder refused the data
    Refused, // the worker ran out of its limits (told on standard error)
    Late,    // the wall clock cut the step (told; refused this time only)
    Lost,    // no worker could be had, or the conversation was cut
    Pending, // not yet answered (a step not waited for)
};

class TPictureSession
{
public:
    TPictureSession() = default;
    TPictureSession(const TPictureSession&) = delete;
    TPictureSession& operator=(const TPictureSession&) = delete;
    ~TPictureSession(); // ends the session

    // Sets what the refusal lines name ("a WebP picture") and its size.
    void Name(const std::string& what, uint32_t width, uint32_t height);

    // Hands data to a worker as a session of word ("codec" or "svg") and
    // reads its header, all of it up to a line "end-header", into header:
    // Done, Failed ("none": the data is refused), or what cut it.
    TSessionAnswer Open(const char* word, std::string_view data, std::string& header);

    // Sends a request line with the memory file; its answer is read by
    // Answer. False when the session has ended.
    bool Ask(const std::string& request, const TSharedPixels& pixels, double budgetMs);
    // The answer of the step asked last: waits for it until the wall clock
    // of its budget passes when wait, else answers Pending while it has not
    // come.
    TSessionAnswer Answer(bool wait);

    bool Open() const { return socket_ >= 0; }
    bool Asked() const { return asked_; }
    // A memory file of width × height pixels for a step: the session's last
    // one when it has that size; nil when none can be made.
    const TSharedPixels* Pixels(uint32_t width, uint32_t height);
    // Ends the session: its socket kept for the next one when it is between
    // steps, else closed (a worker in a step is killed).
    void Close();
    // Ends the session and closes its socket.
    void Drop();

private:
    TSessionAnswer Start(const char* word, std::string_view data, std::string& header, bool kept);
    // tell: say on standard error that the worker went away.
    TSessionAnswer ReadLine(std::string& line, bool wait, bool tell = true);
    TSessionAnswer Ended(const std::string& line);
    TSessionAnswer Late();

    int socket_ = -1;
    int sessions_ = 0; // sessions its socket has served
    std::unique_ptr<TSharedPixels> pixels_;
    std::string buffer_, limits_;
    bool asked_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    long wallMs_ = 0;
    double budgetMs_ = 0;
    std::string what_ = "a picture";
    uint32_t width_ = 0, height_ = 0;
};
