#include "platform/canvora/SkottieTrial.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

std::string Folder(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Whether path names a regular file we may run; a path that exists but is
// not one is told on standard error.
bool RegularProgram(const std::string& path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0)
        return true;
    std::fprintf(stderr, "canvora: %s is not a regular executable file\n", path.c_str());
    return false;
}

// The trial program beside this code's file, else beside the running
// program; empty when neither has one.
const std::string& TrialProgram()
{
    static const std::string path = [] {
        std::string here;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&StartSkottieTrial), &info) && info.dli_fname)
            here = Folder(info.dli_fname);
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        const std::string program = n > 0 ? Folder(std::string(exe, size_t(n))) : std::string();
        for (const std::string& folder : {here, program})
            if (!folder.empty() && RegularProgram(folder + kSkottieTrialProgram))
                return folder + kSkottieTrialProgram;
        std::fprintf(stderr, "canvora: Skottie animations are refused: no %s in %s or %s\n",
                     kSkottieTrialProgram, here.c_str(), program.c_str());
        return std::string();
    }();
    return path;
}

// Writes the line on standard error unless told says it was written.
void SayOnce(std::atomic<bool>& told, const std::string& line)
{
    if (!told.exchange(true))
        std::fputs(line.c_str(), stderr);
}

// Says, once a process, that a trial could not set its limits: every trial
// of that size, and likely of any, is refused while that lasts. answer is
// what the program wrote ("limits " and what it could not set).
void ReportLimitsUnset(const std::string& answer, size_t width, size_t height)
{
    static std::atomic<bool> told{false};
    if (told.load())
        return;
    const size_t at = answer.find("limits ");
    const size_t end = at == std::string::npos ? at : answer.find('\n', at);
    const std::string what =
        end == std::string::npos ? "it did not say what" : answer.substr(at + 7, end - at - 7);
    SayOnce(told, "canvora: Skottie animations are refused at " + std::to_string(width) + " x " +
                      std::to_string(height) + ": their trial cannot set its limits (" + what + ")\n");
}

// Says, once a process, that a trial program could not be started (error
// is the errno value): the animation is refused.
void ReportUnstarted(int error)
{
    static std::atomic<bool> told{false};
    char text[256] = "";
    SayOnce(told, std::string("canvora: Skottie animations are refused: their trial could not start (") +
                      strerror_r(error, text, sizeof text) + ")\n");
}

int MsLeft(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    return int(std::max<long long>(0, left.count()));
}

// The wall clock a trial may take for each millisecond of processor time
// it may use, on a machine busy with other work.
constexpr double kWallPerCpu = 8.0;

// Runs of the trial program until the first frame, when the ones before
// went past a budget by little.
constexpr int kFirstAttempts = 2;

// One run of the trial program: the parent's end of its socket, the part
// of the document not yet written and what it answered so far.
class TTrialRun
{
public:
    TTrialRun(std::shared_ptr<const std::string> text, size_t width, size_t height)
        : text_(std::move(text)), width_(width), height_(height)
    {
        const double first =
            kSkottieTrialClearly * (kSkottieTrialLoadMs + SkottieTrialFrameMs(width, height));
        const double all = first + kSkottieTrialClearly * SkottieTrialAllFramesMs(width, height);
        const TClock::time_point now = TClock::now();
        firstDeadline_ = now + std::chrono::milliseconds(kSkottieTrialWallMs + long(kWallPerCpu * first));
        deadline_ = now + std::chrono::milliseconds(kSkottieTrialWallMs + long(kWallPerCpu * all));
    }
    TTrialRun(const TTrialRun&) = delete;
    TTrialRun& operator=(const TTrialRun&) = delete;
    ~TTrialRun()
    {
        if (socket_ >= 0)
            close(socket_);
    }

    bool Start();
    // Converses until the answer holds "first" (with untilFirst) or the
    // program closes its end; false when the deadline passed first.
    bool Converse(bool untilFirst);
    bool SaidFirst() const { return answer_.find("first\n") != std::string::npos; }
    // Waits for the program's end and tells the verdict; timedOut when the
    // deadline cut the conversation.
    TSkottieVerdict Finish(bool timedOut);

private:
    std::shared_ptr<const std::string> text_;
    size_t width_, height_;
    size_t written_ = 0;
    int socket_ = -1;
    pid_t pid_ = -1;
    std::string answer_;
    TClock::time_point firstDeadline_, deadline_;
};

bool TTrialRun::Start()
{
    const std::string& program = TrialProgram();
    int ends[2];
    if (program.empty())
        return false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ReportUnstarted(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own signal state: the caller's thread may block or ignore the
    // signals that its clocks raise.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string w = std::to_string(width_), h = std::to_string(height_);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(w.c_str()),
                          const_cast<char*>(h.c_str()), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    socket_ = ends[0];
    if (spawned != 0) {
        pid_ = -1;
        ReportUnstarted(spawned);
    }
    return spawned == 0;
}

bool TTrialRun::Converse(bool untilFirst)
{
    bool writing = written_ < text_->size();
    for (;;) {
        if (untilFirst && SaidFirst())
            return true;
        pollfd p{socket_, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = poll(&p, 1, MsLeft(untilFirst ? firstDeadline_ : deadline_));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n = send(socket_, text_->data() + written_, text_->size() - written_,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written_ += size_t(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                written_ = text_->size(); // the trial has gone; its end is read below
            if (written_ == text_->size()) {
                shutdown(socket_, SHUT_WR);
                writing = false;
            }
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char block[64];
            const ssize_t n = recv(socket_, block, sizeof block, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
            if (n > 0 && answer_.size() < 64)
                answer_.append(block, size_t(n));
        }
    }
}

TSkottieVerdict TTrialRun::Finish(bool timedOut)
{
    if (pid_ < 0)
        return TSkottieVerdict::Unknown;
    if (timedOut)
        kill(pid_, SIGKILL);
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid_, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (timedOut)
        return TSkottieVerdict::Unknown;
    const bool drawn = answer_.find("drawn\n") != std::string::npos;
    // A program that ignores its children's ends has none to wait for: the
    // answer alone then tells, and only "drawn" is taken.
    if (waited != pid_)
        return drawn ? TSkottieVerdict::Drawn : TSkottieVerdict::Unknown;
    if (WIFSIGNALED(status))
        return TSkottieVerdict::Refused;
    if (!WIFEXITED(status))
        return TSkottieVerdict::Unknown;
    switch (WEXITSTATUS(status)) {
    case 0:
        return drawn ? TSkottieVerdict::Drawn : TSkottieVerdict::Unknown;
    case kSkottieTrialRefused:
        return TSkottieVerdict::Refused;
    case kSkottieTrialLimitsUnset:
        ReportLimitsUnset(answer_, width_, height_);
        return TSkottieVerdict::Unknown;
    default: // over its budget by less than clearly, or unable to run
        return TSkottieVerdict::Unknown;
    }
}

std::string Key(const std::string& digest, size_t width, size_t height)
{
    return digest + " " + std::to_string(width) + "x" + std::to_string(height);
}

// The kept verdicts; never destroyed, since trials may still end in their
// threads while the process exits.
std::mutex& VerdictsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::string, TSkottieVerdict>& Verdicts()
{
    static auto* verdicts = new std::map<std::string, TSkottieVerdict>;
    return *verdicts;
}

void Keep(const std::string& key, TSkottieVerdict verdict)
{
    if (verdict != TSkottieVerdict::Drawn && verdict != TSkottieVerdict::Refused)
        return;
    const std::lock_guard<std::mutex> guard(VerdictsLock());
    if (Verdicts().size() >= kSkottieTrialVerdicts)
        Verdicts().clear();
    Verdicts()[key] = verdict;
}

// The rest of a run, in a thread of its own.
void FinishInBackground(std::shared_ptr<TTrialRun> run, std::shared_ptr<TSkottieTrial> trial, std::string key)
{
    std::thread([run = std::move(run), trial = std::move(trial), key = std::move(key)] {
        const bool timedOut = !run->Converse(false);
        const TSkottieVerdict verdict = run->Finish(timedOut);
        Keep(key, verdict);
        trial->SetVerdict(verdict);
    }).detach();
}

} // namespace

TSkottieVerdict TSkottieTrial::Wait() const
{
    std::unique_lock<std::mutex> guard(lock_);
    known_.wait(guard, [this] { return verdict_.load() != TSkottieVerdict::Pending; });
    return verdict_.load();
}

void TSkottieTrial::SetVerdict(TSkottieVerdict verdict)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (verdict == TSkottieVerdict::Drawn)
            firstDrawn_.store(true);
        verdict_.store(verdict);
    }
    known_.notify_all();
}

std::string SkottieDigest(const void* data, size_t size)
{
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, static_cast<const guchar*>(data), size);
    std::string text(digest);
    g_free(digest);
    return text;
}

std::shared_ptr<TSkottieTrial> StartSkottieTrial(const std::shared_ptr<const std::string>& text,
                                                 const std::string& digest, size_t width, size_t height,
                                                 bool waitForFirst)
{
    auto trial = std::make_shared<TSkottieTrial>(width, height);
    const std::string key = Key(digest, width, height);
    {
        const std::lock_guard<std::mutex> guard(VerdictsLock());
        const auto known = Verdicts().find(key);
        if (known != Verdicts().end()) {
            trial->SetVerdict(known->second);
            return trial;
        }
    }
    // The first frame is waited for again once when a trial went past its
    // budget by little: a moment's work beside it should not refuse it.
    std::shared_ptr<TTrialRun> run;
    for (int attempt = 1;; ++attempt) {
        run = std::make_shared<TTrialRun>(text, width, height);
        if (!run->Start()) {
            run->Finish(false);
            trial->SetVerdict(TSkottieVerdict::Unknown);
            return trial;
        }
        if (!waitForFirst)
            break;
        const bool timedOut = !run->Converse(true);
        if (!timedOut && run->SaidFirst()) {
            trial->SetFirstDrawn();
            break;
        }
        const TSkottieVerdict verdict = run->Finish(timedOut);
        if (verdict == TSkottieVerdict::Unknown && !timedOut && attempt < kFirstAttempts)
            continue;
        Keep(key, verdict);
        trial->SetVerdict(verdict);
        return trial;
    }
    FinishInBackground(std::move(run), trial, key);
    return trial;
}
