/*
 * Carries one picture or SVG document at a time through a conversation with a sandbox worker. Open
 * takes a kept channel or makes a socket pair and passes one end to the host program, then Start
 * writes the data and collects the header. After that, Ask sends one request and Answer reads its
 * reply, so a single step is outstanding at most. Replies come through ReadLine, which hands a
 * watcher's end line to Ended. The host and the kept channels are shared by the whole process,
 * each under its own lock; a session's own fields have none.
 */
#include "platform/canvora/PictureSession.h"

#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/TrialProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The wall clock a step may take for each millisecond of processor time it
// may use, on a machine busy with other work.
constexpr double kPictureWallPerCpu = 8.0;
// The longest answer line (a header line is far shorter).
constexpr size_t kLongestLine = 4096;

// Allocated once and never deleted, so a session that ends in another thread during process exit
// can still report.
TTrialReport& SandboxReport()
{
    static auto* report = new TTrialReport(kPictureTrialProgram, "pictures and SVG documents");
    return *report;
}

// The sandbox program serving this process's sessions, started with the
// first and again when it has gone; never stopped (it ends with the process,
// when its socket closes).
class TSandboxHost
{
public:
    // Hands the session's socket and request to the host; false (told once)
    // when no host can take it.
    bool Request(const std::string& text, int socket)
    {
        // Held across both starting and sending: two threads must not each start a host, nor one
        // delete the process the other is sending through.
        const std::lock_guard<std::mutex> guard(lock_);
        // The first send may find that the host has gone; the second attempt then goes to a fresh
        // one. If that fails too, the caller is told no.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!process_ && !StartHost())
                return false;
            if (SendWithSocket(process_->Socket(), text, socket))
                return true;
            delete process_; // a host that has gone: waited for
            process_ = nullptr;
        }
        return false;
    }

private:
    bool StartHost()
    {
        const std::string& program = SandboxReport().Program();
        if (program.empty())
            return false;
        process_ = new TTrialProcess;
        // SOCK_SEQPACKET keeps message boundaries, so each request needs no newline to be told
        // from the next one.
        const int error = process_->Start(program, {"host"}, SOCK_SEQPACKET);
        if (error == 0)
            return true;
        SandboxReport().Unstarted(error);
        delete process_;
        process_ = nullptr;
        return false;
    }

    std::mutex lock_;
    TTrialProcess* process_ = nullptr;
};

TSandboxHost& SandboxHost()
{
    static auto* host = new TSandboxHost;
    return *host;
}

// A socket whose session ended between steps, kept with its worker.
struct TIdleChannel
{
    // A plain descriptor with no destructor behind it: whoever holds the channel must close it or
    // pass it on.
    int Socket = -1;
    int Sessions = 0;
    std::unique_ptr<TSharedPixels> Pixels;
};

// The channels kept for the next sessions; never destroyed (sessions may
// end in other threads while the process exits).
class TIdleChannels
{
public:
    void Keep(TIdleChannel channel)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // The oldest channel is closed to make room. Take draws from the other end, so the channel
        // used last is used again first.
        if (channels_.size() >= kIdleChannels) {
            close(channels_.front().Socket);
            channels_.erase(channels_.begin());
        }
        channels_.push_back(std::move(channel));
    }
    // On true the caller owns the socket and the memory file; on false channel is left as it was.
    bool Take(TIdleChannel& channel)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (channels_.empty())
            return false;
        channel = std::move(channels_.back());
        channels_.pop_back();
        return true;
    }

private:
    std::mutex lock_;
    std::vector<TIdleChannel> channels_;
};

TIdleChannels& IdleChannels()
{
    static auto* channels = new TIdleChannels;
    return *channels;
}

// How a worker ended, from its watcher's line ("end exit N cpu MS" or "end
// signal N cpu MS").
struct TWorkerEnd
{
    bool Known = false;
    bool Signalled = false;
    int Code = 0;
    long CpuMs = 0;
};

// "end signal 9 cpu 120" gives Signalled, Code 9, CpuMs 120 and Known. A missing " cpu " or text
// after the last number leaves Known false, and the other fields then mean nothing.
TWorkerEnd ParseEnd(std::string_view line)
{
    TWorkerEnd end;
    for (const char* how : {"end exit ", "end signal "}) {
        const size_t length = std::strlen(how);
        if (line.substr(0, length) != how)
            continue;
        // Index 4 is the first letter after "end ": 'e' for exit, 's' for signal.
        end.Signalled = how[4] == 's';
        line.remove_prefix(length);
        const char* last = line.data() + line.size();
        const auto code = std::from_chars(line.data(), last, end.Code);
        if (code.ec != std::errc() ||
            std::string_view(code.ptr, size_t(last - code.ptr)).substr(0, 5) != " cpu ")
            return end;
        const auto ms = std::from_chars(code.ptr + 5, last, end.CpuMs);
        end.Known = ms.ec == std::errc() && ms.ptr == last;
    }
    return end;
}

// Writes all of data before the deadline; false when it cannot.
bool WriteAll(int socket, std::string_view data, TClock::time_point deadline)
{
    size_t written = 0;
    // Empty data succeeds without touching the socket; Start counts on this for the empty request
    // of a new channel.
    while (written < data.size()) {
        pollfd p{socket, POLLOUT, 0};
        const int ready = poll(&p, 1, TrialMsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // MSG_NOSIGNAL turns a vanished worker into an error instead of a SIGPIPE that could end
        // this process. MSG_DONTWAIT sends only what fits now, so that waiting happens in poll,
        // under the deadline.
        const ssize_t n =
            send(socket, data.data() + written, data.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            written += size_t(n);
    }
    return true;
}

} // namespace

std::string SandboxNumber(double value)
{
    // The shortest form of a double takes at most 24 characters, and std::to_chars ignores the
    // locale, so the decimal sign is always a point.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

// TPictureSession

TPictureSession::~TPictureSession()
{
    Close();
}

void TPictureSession::Close()
{
    // An unanswered step or unread bytes would be taken by the next session for its own header, so
    // only a quiet channel is kept. Clearing socket_ afterwards stops Drop from closing the
    // descriptor just given away.
    if (socket_ >= 0 && !asked_ && buffer_.empty() && sessions_ < kSessionsAChannel) {
        IdleChannels().Keep({socket_, sessions_, std::move(pixels_)});
        socket_ = -1;
    }
    Drop();
}

// May be called again on a session already ended. It releases the memory file, so pointers from
// Pixels are dead afterwards.
void TPictureSession::Drop()
{
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    sessions_ = 0;
    asked_ = false;
    buffer_.clear();
    pixels_.reset();
}

// The session owns the result, which lasts until another size is asked for or the session ends.
// When a new file cannot be made, the old one stays in place.
const TSharedPixels* TPictureSession::Pixels(uint32_t width, uint32_t height)
{
    if (pixels_ && pixels_->Width() == width && pixels_->Height() == height)
        return pixels_.get();
    auto made = std::make_unique<TSharedPixels>();
    if (!made->Make(width, height))
        return nullptr;
    pixels_ = std::move(made);
    return pixels_.get();
}

void TPictureSession::Name(const std::string& what, uint32_t width, uint32_t height)
{
    what_ = what;
    width_ = width;
    height_ = height;
}

// Kept channels are tried until one gives an answer other than Lost; with none left, a new worker
// is asked for. Any earlier session is closed first, even when the data is then turned down for
// its size.
TSessionAnswer TPictureSession::Open(const char* word, std::string_view data, std::string& header)
{
    Close();
    if (data.empty() || data.size() > kSandboxMostBytes)
        return TSessionAnswer::Failed;
    // A kept channel whose worker has gone since answers nothing: a new one
    // is asked for then.
    TIdleChannel kept;
    while (IdleChannels().Take(kept)) {
        socket_ = kept.Socket;
        sessions_ = kept.Sessions;
        pixels_ = std::move(kept.Pixels);
        // Anything to read on a kept channel is its worker's end (killed
        // while it waited): that channel is let go.
        pollfd ended{socket_, POLLIN, 0};
        if (poll(&ended, 1, 0) == 0) {
            const TSessionAnswer answer = Start(word, data, header, true);
            if (answer != TSessionAnswer::Lost)
                return answer;
        }
        Drop();
    }
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of programs started meanwhile; a stray copy of this side's
    // end would hide its closing from the worker.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        SandboxReport().Unstarted(errno);
        return TSessionAnswer::Lost;
    }
    const bool handed = SandboxHost().Request(std::string(word) + " " + std::to_string(data.size()), ends[1]);
    // Closed whether or not the hand-over worked. While this process held a copy, the worker's
    // exit would not show as the end of the stream and a read would wait out the deadline.
    close(ends[1]);
    socket_ = ends[0];
    if (!handed) {
        Drop();
        return TSessionAnswer::Lost;
    }
    return Start(word, data, header, false);
}

TSessionAnswer TPictureSession::Start(const char* word, std::string_view data, std::string& header, bool kept)
{
    ++sessions_;
    budgetMs_ = SandboxHeaderMs(data.size());
    // One deadline covers sending the data and reading the whole header. For 1 MiB of data the
    // budget is 500 + 100 = 600 ms, and the wall clock 3000 + 8 × 600 = 7800 ms.
    wallMs_ = kSandboxWallMs + long(kPictureWallPerCpu * budgetMs_);
    deadline_ = TClock::now() + std::chrono::milliseconds(wallMs_);
    // A new worker's word and size went to the host along with the socket; a kept one has to read
    // them from the stream.
    const std::string request =
        kept ? std::string(word) + " " + std::to_string(data.size()) + "\n" : std::string();
    if (!WriteAll(socket_, request, deadline_) || !WriteAll(socket_, data, deadline_)) {
        if (kept)
            return TSessionAnswer::Lost;
        // A worker that went away before reading all of it has said why.
        std::string line;
        const TSessionAnswer answer = ReadLine(line, true);
        Drop();
        return answer == TSessionAnswer::Done ? TSessionAnswer::Lost : answer;
    }
    header.clear();
    for (;;) {
        std::string line;
        // The loss of a kept worker is not told while it has yet to answer, because Open goes on
        // to another channel.
        const TSessionAnswer answer = ReadLine(line, true, !kept);
        if (answer != TSessionAnswer::Done) {
            if (!(kept && answer == TSessionAnswer::Lost))
                Drop();
            return answer;
        }
        // The worker may add its reason after "none ". The socket stays open, so Close can still
        // keep this channel for the next session.
        if (line == "none" || line.compare(0, 5, "none ") == 0) {
            if (line.size() > 5)
                SayRefusalFromSandbox(line.substr(5));
            return TSessionAnswer::Failed;
        }
        if (line == "end-header")
            return TSessionAnswer::Done;
        header += line;
        header += '\n';
        kept = false; // the worker has answered: it is there
    }
}

bool TPictureSession::Ask(const std::string& request, const TSharedPixels& pixels, double budgetMs)
{
    if (socket_ < 0 || asked_)
        return false;
    budgetMs_ = budgetMs;
    // The clock starts at the request, not at the call of Answer. A budget of 1100 ms, which
    // SandboxMs gives for a million pixels, allows 3000 + 8800 = 11800 ms.
    wallMs_ = kSandboxWallMs + long(kPictureWallPerCpu * budgetMs);
    deadline_ = TClock::now() + std::chrono::milliseconds(wallMs_);
    const std::string line = request + "\n";
    // Here the descriptor sent along is the memory file's, not a socket's. A failed send leaves
    // the stream in an unknown state, so the session ends.
    if (!SendWithSocket(socket_, line, pixels.Fd())) {
        Drop();
        return false;
    }
    asked_ = true;
    return true;
}

// Pending leaves the step outstanding, so the caller can ask again. Failed leaves the session
// usable, while a cut or refused step ends it. With nothing asked, the answer is Lost without a
// socket and Failed with one.
TSessionAnswer TPictureSession::Answer(bool wait)
{
    if (!asked_)
        return socket_ < 0 ? TSessionAnswer::Lost : TSessionAnswer::Failed;
    std::string line;
    const TSessionAnswer answer = ReadLine(line, wait);
    if (answer == TSessionAnswer::Pending)
        return answer;
    asked_ = false;
    if (answer != TSessionAnswer::Done) {
        Drop();
        return answer;
    }
    if (line == "done")
        return TSessionAnswer::Done;
    if (line != "failed")
        Drop(); // not an answer this side knows: the session cannot go on
    return TSessionAnswer::Failed;
}

// Gives one line for each Done; bytes received beyond it wait in buffer_ for the next call.
TSessionAnswer TPictureSession::ReadLine(std::string& line, bool wait, bool tell)
{
    for (;;) {
        // Empty lines (before a watcher's end line) are skipped.
        for (size_t at; (at = buffer_.find('\n')) != std::string::npos;) {
            line = buffer_.substr(0, at);
            buffer_.erase(0, at + 1);
            if (line.empty())
                continue;
            // Not an answer: it is kept for Ended, which reports it if the worker then exits with
            // kPictureTrialLimitsUnset.
            if (line.compare(0, 7, "limits ") == 0) {
                limits_ = line;
                continue;
            }
            return line.compare(0, 4, "end ") == 0 ? Ended(line) : TSessionAnswer::Done;
        }
        // Reached only when the buffer holds no complete line. With blocks of 4096 bytes, a worker
        // that never ends its line can make it grow to 8192 bytes at most.
        if (buffer_.size() > kLongestLine)
            return TSessionAnswer::Lost;
        pollfd p{socket_, POLLIN, 0};
        const int ready = poll(&p, 1, wait ? TrialMsLeft(deadline_) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return TSessionAnswer::Lost;
        // A waiting call times out only at the deadline. One that does not wait has to compare the
        // clock itself, or a caller that keeps polling would see Pending for ever.
        if (ready == 0)
            return wait || TClock::now() >= deadline_ ? Late() : TSessionAnswer::Pending;
        char block[4096];
        const ssize_t n = recv(socket_, block, sizeof block, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            if (tell)
                SayPictureRefused(what_, width_, height_,
                                  "its trial ended without a verdict (refused this time only)");
            return TSessionAnswer::Lost;
        }
        buffer_.append(block, size_t(n));
    }
}

// Only tells the user; Start and Answer drop the session afterwards, which closes the socket on
// the slow worker.
TSessionAnswer TPictureSession::Late()
{
    SayPictureRefused(what_, width_, height_,
                      "its trial took longer than " + std::to_string(wallMs_) +
                          " ms on this busy machine (refused this time only)");
    return TSessionAnswer::Late;
}

// Refused is for ends that count against the data: limits reached or a failed decoder. Lost is for
// ends that say nothing about it.
TSessionAnswer TPictureSession::Ended(const std::string& line)
{
    const TWorkerEnd end = ParseEnd(line);
    // Exit status 0 in place of an answer is no verdict either.
    if (!end.Known || (!end.Signalled && end.Code == 0)) {
        SayPictureRefused(what_, width_, height_,
                          "its trial ended without a verdict (refused this time only)");
        return TSessionAnswer::Lost;
    }
    // A width of 0 means no size has been named, so the floor alone is quoted. 1024 x 1024 gives
    // 32 MiB for the pixels plus 64, so 96 MiB.
    const std::string memory = TrialMiB(width_ ? SandboxMemory(width_, height_) : kSandboxMemoryFloor);
    const std::string time = std::to_string(long(budgetMs_)) + " ms";
    const std::string spent = ", " + std::to_string(end.CpuMs) + " ms spent";
    if (end.Signalled) {
        // Linux sends SIGXCPU at the soft processor-time limit and SIGKILL at the hard one;
        // SIGPROF comes from a processor-time timer. Other signals are put down to memory, with
        // their number added.
        if (end.Code == SIGPROF || end.Code == SIGXCPU || end.Code == SIGKILL)
            SayPictureRefused(what_, width_, height_,
                              "its trial ran out of processor time (" + time + spent + ")");
        else
            SayPictureRefused(what_, width_, height_,
                              "its trial ran out of memory (" + memory + spent + ") and ended by signal " +
                                  std::to_string(end.Code));
        return TSessionAnswer::Refused;
    }
    switch (end.Code) {
    case kPictureTrialOutOfMemory:
        SayPictureRefused(what_, width_, height_, "its trial ran out of memory (" + memory + spent + ")");
        return TSessionAnswer::Refused;
    case kPictureTrialFailed:
        SayPictureRefused(what_, width_, height_, "its decoder failed on the data");
        return TSessionAnswer::Refused;
    case kPictureTrialLimitsUnset:
        SandboxReport().LimitsUnset(limits_ + "\n", width_, height_);
        return TSessionAnswer::Lost;
    // Also takes kPictureTrialUnable and any status this side does not know.
    default:
        SayPictureRefused(what_, width_, height_, "its trial could not run (refused this time only)");
        return TSessionAnswer::Lost;
    }
}
