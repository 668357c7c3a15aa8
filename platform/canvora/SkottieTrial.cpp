#include "platform/canvora/SkottieTrial.h"

#include "platform/canvora/TrialProcess.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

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
    TTrialProcess process_;
    std::string answer_;
    TClock::time_point firstDeadline_, deadline_;
};

bool TTrialRun::Start()
{
    const std::string& program = SkottieTrialReport().Program();
    if (program.empty())
        return false;
    const int error = process_.Start(program, {std::to_string(width_), std::to_string(height_)});
    if (error != 0)
        SkottieTrialReport().Unstarted(error);
    return error == 0;
}

bool TTrialRun::Converse(bool untilFirst)
{
    constexpr size_t kAnswerBytes = 64;
    return process_.Converse(*text_, written_, answer_, kAnswerBytes, untilFirst ? firstDeadline_ : deadline_,
                             [&](const std::string&) { return untilFirst && SaidFirst(); });
}

TSkottieVerdict TTrialRun::Finish(bool timedOut)
{
    if (process_.Pid() < 0)
        return TSkottieVerdict::Unknown;
    int status = 0;
    const bool ours = process_.Wait(timedOut, status);
    if (timedOut)
        return TSkottieVerdict::Unknown;
    const bool drawn = answer_.find("drawn\n") != std::string::npos;
    // A program that ignores its children's ends has none to wait for: the
    // answer alone then tells, and only "drawn" is taken.
    if (!ours)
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
        SkottieTrialReport().LimitsUnset(answer_, width_, height_);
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
TKeptVerdicts<TSkottieVerdict>& SkottieVerdicts()
{
    static auto* verdicts = new TKeptVerdicts<TSkottieVerdict>(kSkottieTrialVerdicts);
    return *verdicts;
}

void Keep(const std::string& key, TSkottieVerdict verdict)
{
    if (verdict == TSkottieVerdict::Drawn || verdict == TSkottieVerdict::Refused)
        SkottieVerdicts().Keep(key, verdict);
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

TTrialReport& SkottieTrialReport()
{
    static auto* report = new TTrialReport(kSkottieTrialProgram, "Skottie animations");
    return *report;
}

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
    TSkottieVerdict known = TSkottieVerdict::Pending;
    if (SkottieVerdicts().Find(key, known)) {
        trial->SetVerdict(known);
        return trial;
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
