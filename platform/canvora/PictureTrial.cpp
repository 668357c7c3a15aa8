#include "platform/canvora/PictureTrial.h"

#include "platform/canvora/SkottieTrial.h"
#include "platform/canvora/TrialProcess.h"

#include <link.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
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

TTrialReport& PictureReport()
{
    static auto* report =
        new TTrialReport(kPictureTrialProgram, "JPEG XL and AVIF pictures and SVG documents");
    return *report;
}

std::string PictureKey(TPictureKind kind, const std::string& digest, uint32_t width, uint32_t height)
{
    return std::string(PictureKindWord(kind)) + " " + digest + " " + std::to_string(width) + "x" +
           std::to_string(height);
}

// The kept verdicts; never destroyed, as trials may still run in other
// threads while the process exits.
TKeptVerdicts<TVerdict>& PictureVerdicts()
{
    static auto* verdicts = new TKeptVerdicts<TVerdict>(kPictureTrialVerdicts);
    return *verdicts;
}

// The trial program serving this process's trials, started with the first
// and again when it has gone; never stopped (it ends with the process,
// when its socket closes).
class TPictureTrialHost
{
public:
    // Hands the trial's socket and request to the host; false (told once)
    // when no host can take it.
    bool Request(const std::string& text, int socket)
    {
        const std::lock_guard<std::mutex> guard(lock_);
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
        const std::string& program = PictureReport().Program();
        if (program.empty())
            return false;
        process_ = new TTrialProcess;
        const int error = process_->Start(program, {"host"}, SOCK_SEQPACKET);
        if (error == 0)
            return true;
        PictureReport().Unstarted(error);
        delete process_;
        process_ = nullptr;
        return false;
    }

    std::mutex lock_;
    TTrialProcess* process_ = nullptr;
};

TPictureTrialHost& PictureTrialHost()
{
    static auto* host = new TPictureTrialHost;
    return *host;
}

// How a trial ended, from the watcher's last line ("\nend exit N cpu MS"
// or "\nend signal N cpu MS"), which it cuts from the answer.
struct TTrialEnd
{
    bool Known = false;
    bool Signalled = false;
    int Code = 0;
    long CpuMs = 0;
};

TTrialEnd CutEnd(std::string& answer)
{
    TTrialEnd end;
    const size_t at = answer.rfind("\nend ");
    if (at == std::string::npos || answer.back() != '\n')
        return end;
    std::string_view line(answer.data() + at + 5, answer.size() - at - 6);
    for (const char* how : {"exit ", "signal "})
        if (line.substr(0, std::strlen(how)) == how) {
            end.Signalled = how[0] == 's';
            line.remove_prefix(std::strlen(how));
            const char* last = line.data() + line.size();
            const auto code = std::from_chars(line.data(), last, end.Code);
            if (code.ec != std::errc() ||
                std::string_view(code.ptr, size_t(last - code.ptr)).substr(0, 5) != " cpu ")
                return end;
            const auto ms = std::from_chars(code.ptr + 5, last, end.CpuMs);
            end.Known = ms.ec == std::errc() && ms.ptr == last;
        }
    if (end.Known)
        answer.resize(at);
    return end;
}

// One trial of a picture.
class TPictureTrialRun
{
public:
    TPictureTrialRun(TPictureKind kind, uint32_t width, uint32_t height, uint32_t frames)
        : kind_(kind), width_(width), height_(height), frames_(frames)
    {
    }

    // Runs the trial over data; the verdict, with the first frame's pixels
    // in firstFrame when it passed and sent them.
    TVerdict Run(std::string_view data, std::string* firstFrame);

private:
    // The bytes of the first frame's pixels that come before the verdict.
    size_t Pixels() const { return kind_ == TPictureKind::Svg ? 0 : size_t(width_) * height_ * 4; }
    bool Passed(const std::string& answer) const
    {
        return answer.size() == Pixels() + 7 && answer.compare(Pixels(), 7, "passed\n") == 0;
    }
    TVerdict Judge(const TTrialEnd& end, const std::string& answer);

    TPictureKind kind_;
    uint32_t width_, height_, frames_;
};

TVerdict TPictureTrialRun::Run(std::string_view data, std::string* firstFrame)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        PictureReport().Unstarted(errno);
        return TVerdict::Unknown;
    }
    const std::string request = std::string(PictureKindWord(kind_)) + " " + std::to_string(width_) + " " +
                                std::to_string(height_) + " " + std::to_string(frames_);
    const bool handed = PictureTrialHost().Request(request, ends[1]);
    close(ends[1]);
    if (!handed) {
        close(ends[0]);
        return TVerdict::Unknown;
    }
    const double budgetMs = PictureTrialMs(width_, height_, frames_);
    const long wallMs = kPictureTrialWallMs + long(kPictureWallPerCpu * budgetMs);
    // The answer: for a picture, its first frame's pixels, then the verdict's
    // line and the watcher's.
    const size_t pixels = Pixels();
    std::string answer;
    size_t written = 0;
    // A pass is taken as soon as it is written, without waiting for the
    // trial's end.
    const bool finished = ConverseOverSocket(ends[0], data, written, answer, pixels + 256,
                                             TPictureClock::now() + std::chrono::milliseconds(wallMs),
                                             [this](const std::string& text) { return Passed(text); });
    close(ends[0]); // the watcher kills a trial still running
    if (!finished) {
        SayPictureRefused(kind_, width_, height_,
                          "its trial took longer than " + std::to_string(wallMs) +
                              " ms on this busy machine (refused this time only)");
        return TVerdict::Unknown;
    }
    // A pass has no end line to look for (an answer of a picture's pixels).
    const TVerdict verdict = Passed(answer) ? TVerdict::Passed : Judge(CutEnd(answer), answer);
    if (verdict == TVerdict::Passed && firstFrame && pixels && answer.size() >= pixels) {
        answer.resize(pixels);
        *firstFrame = std::move(answer);
    }
    return verdict;
}

TVerdict TPictureTrialRun::Judge(const TTrialEnd& end, const std::string& answer)
{
    const bool passed = Passed(answer);
    if (!end.Known || (!end.Signalled && end.Code == 0)) {
        if (!passed)
            SayPictureRefused(kind_, width_, height_,
                              "its trial ended without a verdict (refused this time only)");
        return passed ? TVerdict::Passed : TVerdict::Unknown;
    }
    const std::string memory = TrialMiB(PictureTrialMemory(width_, height_));
    const std::string time = std::to_string(long(PictureTrialMs(width_, height_, frames_))) + " ms";
    const std::string spent = ", " + std::to_string(end.CpuMs) + " ms spent";
    if (end.Signalled) {
        if (end.Code == SIGPROF || end.Code == SIGXCPU || end.Code == SIGKILL)
            SayPictureRefused(kind_, width_, height_,
                              "its trial ran out of processor time (" + time + spent + ")");
        else
            SayPictureRefused(kind_, width_, height_,
                              "its trial ran out of memory (" + memory + spent + ") and ended by signal " +
                                  std::to_string(end.Code));
        return TVerdict::Refused;
    }
    switch (end.Code) {
    case kPictureTrialOutOfMemory:
        SayPictureRefused(kind_, width_, height_, "its trial ran out of memory (" + memory + spent + ")");
        return TVerdict::Refused;
    case kPictureTrialFailed:
        SayPictureRefused(kind_, width_, height_, "its decoder failed on the data");
        return TVerdict::Refused;
    case kPictureTrialLimitsUnset:
        PictureReport().LimitsUnset(answer, width_, height_);
        return TVerdict::Unknown;
    default:
        SayPictureRefused(kind_, width_, height_, "its trial could not run (refused this time only)");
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

void SayPictureRefused(TPictureKind kind, uint32_t width, uint32_t height, const std::string& why)
{
    const std::string line = std::string("canvora: refused ") + (kind == TPictureKind::Jxl ? "a " : "an ") +
                             PictureKindName(kind) + (kind == TPictureKind::Svg ? " document" : " picture") +
                             " of " + std::to_string(width) + " x " + std::to_string(height) + ": " + why +
                             "\n";
    std::fputs(line.c_str(), stderr);
}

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

bool TakeTrialFrame(std::string& frame, int32_t index, uint8_t* out, size_t bytes)
{
    if (index != 0 || frame.size() != bytes)
        return false;
    std::memcpy(out, frame.data(), bytes);
    std::string().swap(frame);
    return true;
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
    if (PictureVerdicts().Find(key, verdict))
        return verdict;
    verdict = TPictureTrialRun(kind, width, height, frames)
                  .Run(std::string_view(static_cast<const char*>(data), size), firstFrame);
    if (verdict != TVerdict::Unknown)
        PictureVerdicts().Keep(key, verdict);
    return verdict;
}
