/*
 * Draws a Skottie document through a child process, one frame at a time, and remembers which
 * documents and sizes ran over. Start checks the kept verdicts, then Load launches the program,
 * sends the document and waits for frame 0. After that the caller alternates Ask, which sends a
 * request with the drawing_ buffer, and Pump or Await, whose packets go to Heard, which swaps the
 * finished buffer into shown_. Finish reaps the program and turns the way it ended into a verdict
 * that later sessions look up.
 */
#include "platform/canvora/SkottieSession.h"

#include "platform/canvora/TrialProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using TClock = std::chrono::steady_clock;

// What is kept of a session that ran over, by document and size.
enum class TKept {
    FirstOnly, // frame 0 was drawn within its budget: it may be drawn again, once
    Nothing,   // not even frame 0 (or the document's loading)
};

// Shared by the sessions of this process and never freed, so it stays valid for one that ends
// while the process exits.
TKeptVerdicts<TKept>& SessionVerdicts()
{
    static auto* verdicts = new TKeptVerdicts<TKept>(kSkottieTrialVerdicts);
    return *verdicts;
}

std::string SizeKey(const std::string& digest, size_t width, size_t height)
{
    return "session " + digest + " " + std::to_string(width) + "x" + std::to_string(height);
}
// "load" cannot collide with a SizeKey, whose last word starts with a digit.
std::string LoadKey(const std::string& digest)
{
    return "session " + digest + " load";
}

// The wall clock the start may take for each millisecond of processor time
// its program may use, on a machine busy with other work.
constexpr double kSessionWallPerCpu = 8.0;
// A packet longer than this is cut by recv and its rest is lost.
constexpr size_t kSessionAnswerBytes = 128;

// A sealed memfd holding text; -1 when it cannot be made.
int DocumentFile(const std::string& text)
{
    const int fd = memfd_create("canvora-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += size_t(n);
    }
    // Sealed only once filled, since F_SEAL_WRITE stops our own writes too. The file offset stays
    // at the end, and a descriptor passed to another process shares it.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// One packet from socket without blocking: its text; false when there is
// none yet (would block), with closed set when the other end has gone.
bool ReceivePacket(int socket, std::string& text, bool& closed)
{
    char block[kSessionAnswerBytes];
    ssize_t n;
    do
        n = recv(socket, block, sizeof block, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // An error other than "would block", such as a reset connection, counts as closed just like an
    // orderly end.
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (n <= 0)
        return false;
    text.assign(block, size_t(n));
    return true;
}

bool StartsWith(const std::string& text, const char* word)
{
    return text.compare(0, std::strlen(word), word) == 0;
}

} // namespace

TSkottieSession::TSkottieSession(const std::string& digest, double fps)
    : digest_(digest), fps_(fps), shown_(std::make_unique<TSharedPixels>()),
      drawing_(std::make_unique<TSharedPixels>())
{
}

// Defined here because TTrialProcess is incomplete in the header, where unique_ptr could not
// delete it.
TSkottieSession::~TSkottieSession() = default;

std::unique_ptr<TSkottieSession> TSkottieSession::Start(const std::string& text, const std::string& digest,
                                                        double fps, size_t width, size_t height)
{
    // A FirstOnly verdict does not stop the start: Ask then allows frame 0 alone.
    TKept kept = TKept::FirstOnly;
    if (text.size() > kSkottieSessionMaxDocument ||
        (SessionVerdicts().Find(LoadKey(digest), kept) && kept == TKept::Nothing) ||
        (SessionVerdicts().Find(SizeKey(digest, width, height), kept) && kept == TKept::Nothing))
        return nullptr;
    std::unique_ptr<TSkottieSession> session(new TSkottieSession(digest, fps));
    if (!session->Load(text, width, height))
        return nullptr;
    return session;
}

bool TSkottieSession::Load(const std::string& text, size_t width, size_t height)
{
    const std::string& program = SkottieTrialReport().Program();
    if (program.empty())
        return false;
    process_ = std::make_unique<TTrialProcess>();
    char rate[32];
    // A rate that is zero, negative or not a number goes out as "0"; the comparison is false for
    // NaN.
    std::snprintf(rate, sizeof rate, "%.6g", fps_ > 0.0 ? fps_ : 0.0);
    const int error = process_->Start(program, {"session", rate}, SOCK_SEQPACKET);
    if (error != 0) {
        SkottieTrialReport().Unstarted(error);
        return false;
    }
    const int document = DocumentFile(text);
    const bool sent = document >= 0 && SendWithSocket(process_->Socket(), "document", document);
    // The message holds its own reference to the file, so ours is closed whether or not it was
    // sent.
    if (document >= 0)
        close(document);
    if (!sent) {
        Finish(std::string());
        return false;
    }
    // Loading and frame 0, waited for.
    const double cpuMs = kSkottieTrialClearly * (kSkottieTrialLoadMs + SkottieTrialFrameMs(width, height));
    // At 1024 x 1024 the processor time is 2 x (100 + 100) = 400 ms, which gives 3000 + 8 x 400 =
    // 6200 ms of wall clock.
    const TClock::time_point deadline =
        TClock::now() + std::chrono::milliseconds(kSkottieTrialWallMs + long(kSessionWallPerCpu * cpuMs));
    bool loaded = false;
    while (!ended_) {
        // poll also wakes for a hangup that was not asked for, and ReceivePacket then reports it
        // as closed.
        pollfd p{process_->Socket(), POLLIN, 0};
        const int ready = poll(&p, 1, TrialMsLeft(deadline));
        // The retry works out the time left again, so signals cannot push the deadline back.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // a machine too busy to tell: refused this time only
        std::string answer;
        bool closed = false;
        if (ReceivePacket(process_->Socket(), answer, closed)) {
            if (!loaded && StartsWith(answer, "loaded ")) {
                // A count that cannot be read becomes 0 and breaks off the start without keeping a
                // verdict.
                total_ = size_t(std::strtoull(answer.c_str() + 7, nullptr, 10));
                loaded = total_ > 0 && Ask(0, width, height);
                if (!loaded)
                    break;
                continue;
            }
            Heard(answer);
            // Tested before ended_, because "over 0" ends the session yet leaves frame 0 in
            // shown_: Start then returns a session that has already ended but can be shown.
            if (shownFrame_ == 0)
                return true;
        } else if (closed)
            Finish(std::string());
    }
    if (!ended_)
        process_.reset(); // killed
    return false;
}

// Packets are drained before the close is seen, so a last "over" or "limits" reaches Finish ahead
// of the empty answer, which then does nothing.
void TSkottieSession::Pump()
{
    while (process_ && !ended_) {
        std::string answer;
        bool closed = false;
        if (ReceivePacket(process_->Socket(), answer, closed))
            Heard(answer);
        else {
            if (closed)
                Finish(std::string());
            return;
        }
    }
}

// True may also mean that only the program's end was read, so the caller still has to look at
// Ended and ShownFrame.
bool TSkottieSession::Await(int ms)
{
    if (!process_ || ended_ || asked_ < 0)
        return false;
    pollfd p{process_->Socket(), POLLIN, 0};
    int ready;
    do
        ready = poll(&p, 1, ms);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    Pump();
    return true;
}

// One request at a time, as there is a single buffer to draw into. Before "loaded" arrives total_
// is 0, so the range test turns down every frame.
bool TSkottieSession::Ask(size_t frame, size_t width, size_t height)
{
    if (!process_ || ended_ || asked_ >= 0 || frame >= total_)
        return false;
    TKept kept = TKept::FirstOnly;
    if (SessionVerdicts().Find(SizeKey(digest_, width, height), kept)) {
        // Past a kept refusal at this size only frame 0 is drawn, once.
        if (kept == TKept::Nothing || anyDrawn_) {
            // Ended without Finish: the verdict is already kept and this end teaches nothing new.
            ended_ = true;
            process_.reset();
            return false;
        }
        onlyFirst_ = true;
        frame = 0;
    }
    // Buffers are reused while the size stays the same. After a resize each of the two is remade
    // when its turn as drawing_ comes.
    if ((drawing_->Width() != width || drawing_->Height() != height) && !drawing_->Make(width, height)) {
        ended_ = true;
        process_.reset();
        return false;
    }
    const std::string request =
        "frame " + std::to_string(frame) + " " + std::to_string(width) + " " + std::to_string(height);
    if (!SendWithSocket(process_->Socket(), request, drawing_->Fd())) {
        Finish(std::string());
        return false;
    }
    // Set only after the send succeeded; from here until Heard accepts the answer, drawing_
    // belongs to the program.
    asked_ = long(frame);
    return true;
}

void TSkottieSession::Heard(const std::string& answer)
{
    const bool drawn = StartsWith(answer, "drawn "), over = StartsWith(answer, "over ");
    if ((drawn || over) && asked_ >= 0 &&
        std::strtol(answer.c_str() + (drawn ? 6 : 5), nullptr, 10) == asked_) {
        // The old shown buffer becomes the next one drawn into, so a reference taken from Shown()
        // earlier must not be used past this point.
        std::swap(shown_, drawing_);
        shownFrame_ = asked_;
        anyDrawn_ = true;
        // Cleared before Finish, which then takes the number and size from the frame just shown.
        asked_ = -1;
        if (over || onlyFirst_)
            Finish(answer);
        return;
    }
    // "limits ..." comes before the program's end; anything else is no
    // answer of ours.
    Finish(answer);
}

// The first call decides; later ones return at once. Verdicts are kept only for ends that the
// document itself caused.
void TSkottieSession::Finish(const std::string& answer)
{
    if (ended_)
        return;
    ended_ = true;
    // The frame being drawn is to blame if there is one, otherwise the last one shown.
    const long frame = asked_ >= 0 ? asked_ : shownFrame_;
    const size_t width = asked_ >= 0 ? drawing_->Width() : shown_->Width(),
                 height = asked_ >= 0 ? drawing_->Height() : shown_->Height();
    // Killed whatever it was doing: a program that answered "over" or went
    // is ending anyway, and the drawing thread waits for no more than the
    // system's tearing down of it.
    int status = 0;
    const bool ours = process_ && process_->Wait(true, status);
    process_.reset();
    if (onlyFirst_ && StartsWith(answer, "drawn "))
        return;
    // "over" is a verdict in itself; any other end needs a status that Wait vouches for.
    if (!ours && !StartsWith(answer, "over "))
        return;
    const std::string size = " at " + std::to_string(width) + " x " + std::to_string(height);
    if (StartsWith(answer, "over ")) {
        // The pixels did arrive, so the document keeps its first frame. For frame 5 at 60 fps and
        // 1024 x 1024, half the interval is 8.3 ms, the floor lifts it to 20, and the line says 20
        // ms.
        Refuse(true, width, height,
               size + ": frame " + std::to_string(frame) + " took more than " +
                   std::to_string(long(SkottieSessionFrameMs(fps_, width, height, frame == 0))) +
                   " ms of processor time");
        return;
    }
    if (StartsWith(answer, "limits ")) {
        SkottieTrialReport().LimitsUnset(answer + "\n", width, height);
        return;
    }
    // Refused before any frame count came: the size played no part, so the refusal holds for every
    // size.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkottieTrialRefused && total_ == 0) {
        SessionVerdicts().Keep(LoadKey(digest_), TKept::Nothing);
        return;
    }
    if (!WIFSIGNALED(status))
        return; // unable to run: nothing is kept
    const int signal = WTERMSIG(status);
    // SIGPROF comes from a processor-time timer, SIGXCPU and SIGKILL from the soft and hard
    // processor limits. Other signals, such as the abort after a failed allocation, are told as
    // memory.
    const bool time = signal == SIGPROF || signal == SIGXCPU || signal == SIGKILL;
    if (total_ == 0) {
        SessionVerdicts().Keep(LoadKey(digest_), TKept::Nothing);
        return;
    }
    // A first frame cut before anything was drawn keeps Nothing, and the next Start at this size
    // fails at once. anyDrawn_ also counts frames drawn at other sizes.
    Refuse(anyDrawn_ || frame > 0, width, height,
           size + ": frame " + std::to_string(frame) +
               (time ? " ran out of processor time (" +
                           std::to_string(long(SkottieSessionFrameMs(fps_, width, height, frame == 0))) +
                           " ms)"
                     : " ran out of memory (" + TrialMiB(SkottieTrialMemory(width, height)) +
                           ") and ended by signal " + std::to_string(signal)));
}

void TSkottieSession::Refuse(bool firstOnly, size_t width, size_t height, const std::string& why)
{
    const std::string key = SizeKey(digest_, width, height);
    TKept known = TKept::FirstOnly;
    // The first verdict stands: a later refusal neither replaces it nor writes a second line.
    if (SessionVerdicts().Find(key, known))
        return; // told when it was kept
    SessionVerdicts().Keep(key, firstOnly ? TKept::FirstOnly : TKept::Nothing);
    std::fputs(("canvora: refused a Skottie animation" + why + "\n").c_str(), stderr);
}
