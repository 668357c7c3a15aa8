// Differential fuzz target of the Skottie checks: what the library accepts
// (its limits, then its session's drawing of every frame in the library's
// program) must draw every frame within a trial frame's budget under a
// 512 MiB address-space limit, and never abort.
//
// An input is a document: its first byte picks how the rest reads, as JSON
// itself (one input in eight) or as the choices of a small generator of
// documents (layers, shapes, strokes with dash patterns, repeaters,
// precompositions, keyframes with eased and held values, numbers from
// small to far too large), so that most inputs are documents rlottie reads,
// most of them refused by the limits (cheaply) and some passing them.
//
// A document the library accepts, and whose session drew every frame, is
// drawn in a child under the limit, every frame in turn at its own size
// through the library's drawing, and the costliest frame's processor time
// is told. The child is a drawing process forked once (and again after it
// died), or under the address sanitizer (which cannot run under such a
// limit) the limits probe (CANVORA_SKOTTIE_FRAMES_PROBE, a program built
// without the sanitizers), once per document. The target traps when the
// child does not end its drawing normally or a frame took more than a trial
// frame's clear refusal (kSkottieTrialClearly times SkottieTrialFrameMs), and tells
// on standard error of a frame over its budget by less (a busy machine's
// noise).
//
// Built with the replay driver over fuzz/skottie-seeds by ctest; with clang
// and libFuzzer, link it with canvora_core's sources and -fsanitize=fuzzer
// (the trial program beside it).
#include "platform/canvora/SkottieAnimation.h"
#include "platform/canvora/SkottieTrial.h"
#include "platform/canvora/trial/ProcessAddressSpace.h"

#include "platform/canvora/CanvoraCanvas.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

#ifndef CANVORA_SKOTTIE_FRAMES_PROBE
#define CANVORA_SKOTTIE_FRAMES_PROBE ""
#endif

constexpr unsigned kLimitMiB = 512;

// The choices of the generator, read from the input; zeros once it ends.
class TChoices
{
public:
    TChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned Next(unsigned below)
    {
        const unsigned byte = at_ < size_ ? data_[at_++] : 0;
        return below ? byte % below : 0;
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

// Ordinary numbers, and those of hostile documents; easing handles' y
// inside [0, 1] and far outside.
const char* const kNumbers[] = {"0",  "0.5", "1",   "2",  "4",   "10",  "32",
                                "50", "100", "3.7", "60", "0.1", "250", "500"};
const char* const kHostileNumbers[] = {"0.01", "0.005", "0.02",    "400", "1000",
                                       "1e5",  "1e6",   "1000001", "-1",  "-100"};
const char* const kEasings[] = {"0", "1", "0.5", "1.2"};
const char* const kHostileEasings[] = {"-5", "30", "100", "-1000"};

class TGenerator
{
public:
    explicit TGenerator(TChoices& choices) : c_(choices) {}

    std::string Document()
    {
        // Most documents are hostile throughout and refused by the limits;
        // one in sixteen is mostly ordinary, and passes them more often.
        hostility_ = c_.Next(16) == 15 ? 32 : 2;
        const unsigned side = 1 + c_.Next(64), frames = 1 + c_.Next(8);
        frames_ = frames;
        std::string assets;
        const unsigned compositions = c_.Next(3);
        for (unsigned i = 0; i < compositions; ++i)
            assets += (i ? "," : "") +
                      ("{\"id\":\"c" + std::to_string(i) + "\",\"layers\":[" + Layers(i + 1) + "]}");
        return "{\"v\":\"5.5.2\",\"fr\":30,\"ip\":0,\"op\":" + std::to_string(frames) +
               ",\"w\":" + std::to_string(side) + ",\"h\":" + std::to_string(1 + c_.Next(64)) +
               ",\"assets\":[" + assets + "],\"layers\":[" + Layers(0) + "]}";
    }

private:
    TChoices& c_;
    unsigned frames_ = 1;
    unsigned hostility_ = 2; // one number in this many is hostile

    bool Hostile() { return c_.Next(hostility_) == 0; }
    std::string Number()
    {
        return Hostile() ? kHostileNumbers[c_.Next(std::size(kHostileNumbers))]
                         : kNumbers[c_.Next(std::size(kNumbers))];
    }
    std::string Values(unsigned count)
    {
        std::string out = "[";
        for (unsigned i = 0; i < count; ++i)
            out += (i ? "," : "") + Number();
        return out + "]";
    }
    std::string Handle()
    {
        const char* y = Hostile() ? kHostileEasings[c_.Next(std::size(kHostileEasings))]
                                  : kEasings[c_.Next(std::size(kEasings))];
        return std::string("{\"x\":[0.5],\"y\":[") + y + "]}";
    }
    // A property of count numbers: still, or keyframes eased or held.
    std::string Property(unsigned count)
    {
        const auto value = [&] { return count == 1 ? "[" + Number() + "]" : Values(count); };
        switch (c_.Next(4)) {
        case 0:
        case 1:
            return "{\"a\":0,\"k\":" + (count == 1 ? Number() : Values(count)) + "}";
        case 2:
            return "{\"a\":1,\"k\":[{\"t\":0,\"s\":" + value() + ",\"e\":" + value() + ",\"o\":" + Handle() +
                   ",\"i\":" + Handle() + "},{\"t\":" + std::to_string(frames_) + "}]}";
        default:
            return "{\"a\":1,\"k\":[{\"t\":0,\"s\":" + value() +
                   ",\"h\":1},{\"t\":" + std::to_string(c_.Next(frames_ + 1)) + ",\"s\":" + value() +
                   ",\"h\":1}]}";
        }
    }
    std::string Transform()
    {
        return "{\"ty\":\"tr\",\"p\":" + Property(2) + ",\"a\":" + Property(2) + ",\"s\":" + Property(2) +
               ",\"r\":" + Property(1) +
               ",\"o\":{\"a\":0,\"k\":100},\"so\":{\"a\":0,\"k\":100},\"eo\":{\"a\":0,"
               "\"k\":100}}";
    }
    std::string Shape(int depth)
    {
        switch (c_.Next(depth < 2 ? 9 : 8)) {
        case 0:
            return "{\"ty\":\"el\",\"d\":1,\"s\":" + Property(2) + ",\"p\":" + Property(2) + "}";
        case 1:
            return "{\"ty\":\"rc\",\"d\":1,\"s\":" + Property(2) + ",\"p\":" + Property(2) +
                   ",\"r\":" + Property(1) + "}";
        case 2:
            return "{\"ty\":\"sr\",\"sy\":" + std::to_string(1 + c_.Next(2)) + ",\"pt\":" + Property(1) +
                   ",\"p\":" + Property(2) + ",\"or\":" + Property(1) + ",\"ir\":" + Property(1) +
                   ",\"os\":{\"a\":0,\"k\":0},\"is\":{\"a\":0,\"k\":0},\"r\":" + Property(1) + "}";
        case 3: {
            const unsigned n = 1 + c_.Next(6);
            std::string v, t;
            for (unsigned i = 0; i < n; ++i) {
                v += (i ? "," : "") + Values(2);
                t += i ? ",[0,0]" : "[0,0]";
            }
            return "{\"ty\":\"sh\",\"ks\":{\"a\":0,\"k\":{\"i\":[" + t + "],\"o\":[" + t + "],\"v\":[" + v +
                   "],\"c\":true}}}";
        }
        case 4:
            return "{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},\"o\":{\"a\":0,\"k\":100}}";
        case 5:
        case 6: {
            std::string dash;
            if (c_.Next(2))
                dash = ",\"d\":[{\"n\":\"d\",\"v\":" + Property(1) + "},{\"n\":\"g\",\"v\":" + Property(1) +
                       "},{\"n\":\"o\",\"v\":" + Property(1) + "}]";
            return "{\"ty\":\"st\",\"c\":{\"a\":0,\"k\":[0,0,1,1]},\"o\":{\"a\":0,\"k\":100},\"w\":" +
                   Property(1) + ",\"lc\":" + std::to_string(1 + c_.Next(3)) +
                   ",\"lj\":" + std::to_string(1 + c_.Next(3)) + ",\"ml\":4" + dash + "}";
        }
        case 7:
            return "{\"ty\":\"rp\",\"c\":" + Property(1) + ",\"o\":" + Property(1) +
                   ",\"m\":1,\"tr\":" + Transform() + "}";
        default:
            return "{\"ty\":\"gr\",\"it\":[" + Shapes(depth + 1) + "," + Transform() + "]}";
        }
    }
    std::string Shapes(int depth)
    {
        std::string out = Shape(depth);
        for (unsigned n = c_.Next(5); n > 0; --n)
            out += "," + Shape(depth);
        return out;
    }
    // The layers of composition `level` (0 the main one): shape layers, and
    // uses of the compositions after it.
    std::string Layers(unsigned level)
    {
        std::string out;
        const unsigned count = 1 + c_.Next(4);
        for (unsigned i = 0; i < count; ++i) {
            const unsigned ip = c_.Next(frames_), op = ip + 1 + c_.Next(frames_);
            const std::string common =
                "\"ind\":" + std::to_string(i + 1) +
                ",\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":" + Property(1) + ",\"p\":" + Property(3) +
                ",\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":" + Property(3) + "},\"ip\":" + std::to_string(ip) +
                ",\"op\":" + std::to_string(op) + ",\"st\":0,\"sr\":1,\"bm\":0";
            out += i ? "," : "";
            if (level < 3 && c_.Next(4) == 0)
                out += "{\"ty\":0,\"refId\":\"c" + std::to_string(level + c_.Next(2)) +
                       "\",\"w\":64,\"h\":64," + common + "}";
            else
                out += "{\"ty\":4," + common + ",\"shapes\":[" + Shapes(0) + "]}";
        }
        return out;
    }
};

// Whole blocks through a pipe; the fuzzing engine's own signals (its
// clock of each input) interrupt calls that are then repeated.
bool WriteAll(int fd, const void* data, size_t size)
{
    for (size_t at = 0; at < size;) {
        const ssize_t n = write(fd, static_cast<const char*>(data) + at, size - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size)
{
    for (size_t at = 0; at < size;) {
        const ssize_t n = read(fd, static_cast<char*>(data) + at, size - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

pid_t WaitFor(pid_t pid, int& status)
{
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited;
}

// The limits probe's verdict on the document: its line, and whether it
// ended normally.
bool DrawEveryFrame(const std::string& document, std::string& line)
{
    const char* probe = CANVORA_SKOTTIE_FRAMES_PROBE;
    // The document on the probe's standard input, which it reads whole
    // before anything else.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return true;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return true;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string limit = std::to_string(kLimitMiB);
    char* const argv[] = {const_cast<char*>(probe), const_cast<char*>(limit.c_str()),
                          const_cast<char*>("skottie-frames-here"), const_cast<char*>("/dev/stdin"), nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, probe, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (started)
        WriteAll(in[1], document.data(), document.size());
    close(in[1]);
    char block[256];
    for (ssize_t n; (n = read(out[0], block, sizeof block)) != 0;) {
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            line.append(block, size_t(n));
    }
    close(out[0]);
    int status = 0;
    return !started || (WaitFor(pid, status) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

// Draws, in the drawing child, every frame of a document its parent
// accepted (its trial drew every frame at width × height): made as the
// library makes it once its trials passed, drawn in turn at its own size
// through the library's drawing. Answers the line the probe would print
// (but its last two numbers).
std::string DrawAccepted(const std::string& document, size_t width, size_t height)
{
    CanvoraSkottieAnimation* animation = CreateTriedSkottieAnimation(document.data(), document.size());
    if (!animation)
        return "nil\n";
    std::vector<uint32_t> pixels(width * height);
    double costliest = 0.0;
    int frames = 0;
    for (double frame = animation->InPoint; frame <= animation->OutPoint; frame += 1.0, ++frames) {
        SeekSkottieFrame(*animation, frame);
        const double start = ProcessCpuMs();
        CanvoraCanvas canvas(
            CanvoraPixmap{pixels.data(), int32_t(width), int32_t(height), kCanvoraFormatBGRA});
        RenderSkottieAnimation(*animation, canvas, CanvoraRect{0, 0, float(width), float(height)});
        costliest = std::max(costliest, ProcessCpuMs() - start);
    }
    delete animation;
    char text[96];
    std::snprintf(text, sizeof text, "made %zu %zu drawn %d %.1f\n", width, height, frames, costliest);
    return text;
}

// The drawing child: forked once, before this process has started any
// thread of rlottie's, and again after it died; it lives under the limit
// beyond what this process holds, and draws the documents it is sent.
class TDrawingChild
{
public:
    // False when the child died drawing the document.
    bool Draw(const std::string& document, size_t width, size_t height, std::string& line)
    {
        if (pid_ < 0 && !Start())
            return true;
        const uint64_t header[3] = {document.size(), width, height};
        uint32_t length = 0;
        char text[96] = {};
        if (WriteAll(request_, header, sizeof header) &&
            WriteAll(request_, document.data(), document.size()) && ReadAll(reply_, &length, sizeof length) &&
            length < sizeof text && ReadAll(reply_, text, length)) {
            line.assign(text, length);
            return true;
        }
        close(request_), close(reply_);
        int status = 0;
        WaitFor(pid_, status);
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
    int request_ = -1, reply_ = -1;

    bool Start()
    {
        int down[2], up[2];
        if (pipe2(down, O_CLOEXEC) != 0)
            return false;
        if (pipe2(up, O_CLOEXEC) != 0) {
            close(down[0]), close(down[1]);
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]), close(up[0]);
            Serve(down[0], up[1]);
        }
        close(down[0]), close(up[1]);
        if (pid_ < 0) {
            close(down[1]), close(up[0]);
            return false;
        }
        request_ = down[1], reply_ = up[0];
        return true;
    }

    [[noreturn]] static void Serve(int requests, int replies)
    {
        // One heap for rlottie's threads, as in the trial program: the
        // address space each thread's own would reserve is no document's.
        mallopt(M_ARENA_MAX, 1);
        const rlim_t room = (rlim_t(kLimitMiB) << 20) + ProcessAddressSpace();
        const rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        for (;;) {
            uint64_t header[3];
            if (!ReadAll(requests, header, sizeof header) || header[0] > kSkottieMaxDocumentBytes)
                _exit(0);
            std::string document(header[0], '\0');
            if (!ReadAll(requests, document.data(), document.size()))
                _exit(0);
            const std::string line = DrawAccepted(document, header[1], header[2]);
            const uint32_t length = uint32_t(line.size());
            if (!WriteAll(replies, &length, sizeof length) || !WriteAll(replies, line.data(), line.size()))
                _exit(0);
        }
    }
};

TDrawingChild& DrawingChild()
{
    static auto* child = new TDrawingChild;
    return *child;
}

// How long the target waits for one answer of a session: far beyond any
// frame's budget.
constexpr int kAnswerPatienceMs = 20000;

void Check(const std::string& document)
{
    CanvoraSkottieAnimation* animation = CreateSkottieAnimation(document.data(), document.size());
    if (!animation)
        return;
    // Accepted: within the limits, and every frame drawn in turn by its
    // session within the frame's budget at the document's own size.
    bool drawn = animation->Session != nullptr;
    const size_t width = drawn ? animation->Session->Shown().Width() : 0,
                 height = drawn ? animation->Session->Shown().Height() : 0;
    for (double frame = animation->InPoint; drawn && frame <= animation->OutPoint; frame += 1.0) {
        SeekSkottieFrame(*animation, frame);
        while (drawn && !SkottieFrameReady(*animation, frame))
            drawn = !SkottieAnimationEnded(*animation) && AwaitSkottieFrame(*animation, kAnswerPatienceMs);
    }
    std::string line;
    const bool ended = !drawn || (kAddressSanitizer ? DrawEveryFrame(document, line)
                                                    : DrawingChild().Draw(document, width, height, line));
    delete animation;
    if (!drawn)
        return;
    if (!ended) {
        std::fprintf(stderr, "skottie fuzz: the drawing child did not end normally: %s\n%s\n", line.c_str(),
                     document.c_str());
        __builtin_trap();
    }
    // "made W H drawn N MS CPU PEAK": the costliest frame is the fifth word.
    double costliest = 0.0;
    size_t at = 0;
    for (int word = 0; word < 5 && at != std::string::npos; ++word)
        at = line.find(' ', at + 1);
    if (line.compare(0, 5, "made ") == 0 && line.find(" drawn ") != std::string::npos &&
        at != std::string::npos)
        costliest = std::strtod(line.c_str() + at, nullptr);
    const double budget = SkottieTrialFrameMs(width, height);
    if (costliest > kSkottieTrialClearly * budget) {
        std::fprintf(stderr, "skottie fuzz: a frame took %.1f ms of %.1f: %s\n%s\n", costliest, budget,
                     line.c_str(), document.c_str());
        __builtin_trap();
    }
    if (costliest > budget)
        std::fprintf(stderr, "skottie fuzz: a frame over its budget by less than clearly: %s\n",
                     line.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 8 == 0) {
        Check(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    TChoices choices(data + 1, size - 1);
    Check(TGenerator(choices).Document());
    return 0;
}
