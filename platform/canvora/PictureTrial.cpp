#include "platform/canvora/PictureTrial.h"

#include "platform/canvora/SkottieTrial.h"
#include "platform/canvora/TrialProcess.h"

#include <link.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

using TPictureClock = std::chrono::steady_clock;

std::atomic<bool> picturesTrialsOff{false};

// The wall clock a trial may take for each millisecond of processor time
// it may use, on a machine busy with other work.
constexpr double kPictureWallPerCpu = 8.0;

using TVerdict = TPictureVerdict;

// Writes the line once a process (told is that line's flag).
void SayPictureLineOnce(std::atomic<bool>& told, const std::string& line)
{
    if (!told.exchange(true))
        std::fputs(line.c_str(), stderr);
}

const std::string& PictureTrialProgramPath()
{
    static const std::string path = [] {
        std::string here, there;
        std::string program = FindTrialProgram(kPictureTrialProgram, here, there);
        if (program.empty())
            std::fprintf(stderr,
                         "canvora: JPEG XL and AVIF pictures and SVG documents are refused: no %s in %s or %s\n",
                         kPictureTrialProgram, here.c_str(), there.c_str());
        return program;
    }();
    return path;
}

std::string PictureMiB(uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// The refusal's line: the format, the size and what ran out.
void SayRefused(TPictureKind kind, uint32_t width, uint32_t height, const std::string& why)
{
    const std::string line = std::string("canvora: refused ") + (kind == TPictureKind::Svg ? "an " : "a ") +
                             PictureKindName(kind) + (kind == TPictureKind::Svg ? " document" : " picture") +
                             " of " + std::to_string(width) + " x " + std::to_string(height) + ": " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

std::string PictureKey(TPictureKind kind, const std::string& digest, uint32_t width, uint32_t height)
{
    return std::string(PictureKindWord(kind)) + " " + digest + " " + std::to_string(width) + "x" +
           std::to_string(height);
}

// The kept verdicts; never destroyed, as trials may still run in other
// threads while the process exits.
std::mutex& PictureVerdictsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::string, TVerdict>& PictureVerdicts()
{
    static auto* verdicts = new std::map<std::string, TVerdict>;
    return *verdicts;
}

bool KeptPictureVerdict(const std::string& key, TVerdict& verdict)
{
    const std::lock_guard<std::mutex> guard(PictureVerdictsLock());
    const auto known = PictureVerdicts().find(key);
    if (known == PictureVerdicts().end())
        return false;
    verdict = known->second;
    return true;
}

void KeepPictureVerdict(const std::string& key, TVerdict verdict)
{
    if (verdict == TVerdict::Unknown)
        return;
    const std::lock_guard<std::mutex> guard(PictureVerdictsLock());
    if (PictureVerdicts().size() >= kPictureTrialVerdicts)
        PictureVerdicts().clear();
    PictureVerdicts()[key] = verdict;
}

// One run of the trial program over a picture.
class TPictureTrialRun
{
public:
    TPictureTrialRun(TPictureKind kind, uint32_t width, uint32_t height, uint32_t frames)
        : kind_(kind), width_(width), height_(height), frames_(frames)
    {
    }

    // Runs the program over data; the verdict, with the first frame's
    // pixels in firstFrame when it passed and sent them.
    TVerdict Run(std::string_view data, std::string* firstFrame);

private:
    TVerdict Judge(bool ours, int status, const std::string& answer);

    TPictureKind kind_;
    uint32_t width_, height_, frames_;
};

TVerdict TPictureTrialRun::Run(std::string_view data, std::string* firstFrame)
{
    const std::string& program = PictureTrialProgramPath();
    if (program.empty())
        return TVerdict::Unknown;
    TTrialProcess process;
    const int error = process.Start(program, {PictureKindWord(kind_), std::to_string(width_),
                                              std::to_string(height_), std::to_string(frames_)});
    if (error != 0) {
        static std::atomic<bool> told{false};
        char text[256] = "";
        SayPictureLineOnce(told, std::string("canvora: JPEG XL and AVIF pictures and SVG documents are refused: their "
                                  "trial could not start (") +
                          strerror_r(error, text, sizeof text) + ")\n");
        return TVerdict::Unknown;
    }
    const double budgetMs = PictureTrialMs(width_, height_, frames_);
    const TPictureClock::time_point deadline =
        TPictureClock::now() + std::chrono::milliseconds(kPictureTrialWallMs + long(kPictureWallPerCpu * budgetMs));
    // The answer: for a picture, its first frame's pixels, then the verdict's
    // line.
    const size_t pixels = kind_ == TPictureKind::Svg ? 0 : size_t(width_) * height_ * 4;
    std::string answer;
    size_t written = 0;
    const bool finished = process.Converse(data, written, answer, pixels + 256, deadline);
    int status = 0;
    const bool ours = process.Wait(!finished, status);
    if (!finished) {
        SayRefused(kind_, width_, height_,
                   "its trial took longer than " +
                       std::to_string(kPictureTrialWallMs + long(kPictureWallPerCpu * budgetMs)) +
                       " ms on this busy machine (refused this time only)");
        return TVerdict::Unknown;
    }
    const TVerdict verdict = Judge(ours, status, answer);
    if (verdict == TVerdict::Passed && firstFrame && pixels && answer.size() >= pixels) {
        answer.resize(pixels);
        *firstFrame = std::move(answer);
    }
    return verdict;
}

TVerdict TPictureTrialRun::Judge(bool ours, int status, const std::string& answer)
{
    const size_t pixels = kind_ == TPictureKind::Svg ? 0 : size_t(width_) * height_ * 4;
    const bool passed = answer.size() == pixels + 7 && answer.compare(pixels, 7, "passed\n") == 0;
    // A program that ignores its children's ends has none to wait for: the
    // answer alone then tells, and only a pass is taken.
    if (!ours || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        if (!passed)
            SayRefused(kind_, width_, height_, "its trial ended without a verdict (refused this time only)");
        return passed ? TVerdict::Passed : TVerdict::Unknown;
    }
    const std::string memory = PictureMiB(PictureTrialMemory(width_, height_));
    const std::string time = std::to_string(long(PictureTrialMs(width_, height_, frames_))) + " ms";
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGPROF || signal == SIGXCPU || signal == SIGKILL)
            SayRefused(kind_, width_, height_, "its trial ran out of processor time (" + time + ")");
        else
            SayRefused(kind_, width_, height_,
                       "its trial ran out of memory (" + memory + ") and ended by signal " +
                           std::to_string(signal));
        return TVerdict::Refused;
    }
    switch (WEXITSTATUS(status)) {
    case kPictureTrialOutOfMemory:
        SayRefused(kind_, width_, height_, "its trial ran out of memory (" + memory + ")");
        return TVerdict::Refused;
    case kPictureTrialFailed:
        SayRefused(kind_, width_, height_, "its decoder failed on the data");
        return TVerdict::Refused;
    case kPictureTrialLimitsUnset: {
        static std::atomic<bool> told{false};
        const size_t at = answer.rfind("limits ");
        const std::string what = at == std::string::npos ? "it did not say what" : answer.substr(at + 7);
        SayPictureLineOnce(told, "canvora: JPEG XL and AVIF pictures and SVG documents are refused at " +
                          std::to_string(width_) + " x " + std::to_string(height_) +
                          ": their trial cannot set its limits (" + what.substr(0, what.find('\n')) + ")\n");
        return TVerdict::Unknown;
    }
    default:
        SayRefused(kind_, width_, height_, "its trial could not run (refused this time only)");
        return TVerdict::Unknown;
    }
}

// The main program's loaded image: the first object dl_iterate_phdr names.
struct TOwnSearch
{
    uintptr_t From, To;
    bool Own = false;
};

int LookInMainProgram(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<TOwnSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W))
            continue;
        const uintptr_t start = info->dlpi_addr + header.p_vaddr, end = start + header.p_memsz;
        if (search->From >= start && search->To <= end)
            search->Own = true;
    }
    return 1; // the main program comes first: nothing further is looked at
}

} // namespace

const char* PictureKindName(TPictureKind kind)
{
    switch (kind) {
    case TPictureKind::Jxl:
        return "JPEG XL";
    case TPictureKind::Avif:
        return "AVIF";
    default:
        return "SVG";
    }
}

const char* PictureKindWord(TPictureKind kind)
{
    switch (kind) {
    case TPictureKind::Jxl:
        return "jxl";
    case TPictureKind::Avif:
        return "avif";
    default:
        return "svg";
    }
}

bool IsProgramsOwnData(const void* data, size_t size)
{
    const auto from = reinterpret_cast<uintptr_t>(data);
    if (!data || size == 0 || from + size < from)
        return false;
    TOwnSearch search{from, from + size};
    dl_iterate_phdr(LookInMainProgram, &search);
    return search.Own;
}

void SetPictureTrialsOff()
{
    picturesTrialsOff.store(true);
}

TPictureVerdict TryPicture(TPictureKind kind, const void* data, size_t size, uint32_t width, uint32_t height,
                           uint32_t frames, std::string* firstFrame)
{
    if (picturesTrialsOff.load() || IsProgramsOwnData(data, size))
        return TVerdict::Passed;
    const std::string key = PictureKey(kind, SkottieDigest(data, size), width, height);
    TVerdict verdict = TVerdict::Unknown;
    if (KeptPictureVerdict(key, verdict))
        return verdict;
    verdict = TPictureTrialRun(kind, width, height, frames)
                  .Run(std::string_view(static_cast<const char*>(data), size), firstFrame);
    KeepPictureVerdict(key, verdict);
    return verdict;
}
