// The trial of a Skottie document before rlottie meets it in this process.
// rlottie's cost grows with what it dashes, fills and strokes in ways no
// count of the document foresees, and running out of memory inside it ends
// the process; so a document within the limits of SkottieLimits.h is
// further drawn by a program of the library's own, canvora-skottie-trial
// (trial/SkottieTrialProgram.cpp): started with the document on a socket as
// its standard input, with its own signal state (no signal blocked, the
// default action for every one), under an address-space limit and budgets
// of processor time that grow with the pixels of the frame, it loads the
// document and draws frame 0 and then every further frame in turn at the
// size asked for, each frame within its budget and all of them within
// theirs. It inherits the caller's hard limits: one of processor time caps
// its backstop, one of address space below its budget leaves it unable to
// set its limits.
//
// StartSkottieTrial waits, in the caller's thread, until the program has
// loaded the document and drawn frame 0 (or, when asked, for nothing), and
// leaves the rest of the trial to a thread of its own, whose verdict the
// answer holds once it comes:
// - drawn: every frame within its budgets;
// - refused: the program went clearly past a budget (cut at
//   kSkottieTrialClearly times it) or ended by another signal (running out
//   of memory aborts it), or the document has more frames than the budget
//   of all frames allows, or rlottie refused it;
// - unknown: the program went past a budget by less than that, the wall
//   clock cut it (a machine too busy to tell: 8 times its processor
//   budget and kSkottieTrialWallMs more), it could not set its limits
//   (told once a process on standard error, with what it could not set and
//   the size), or it could not be started. An
//   unknown verdict refuses the document for that trial only; one before
//   the first frame, but for the wall clock's, starts the program once more
//   at once.
//
// The program is looked for beside the file that holds this code (the
// library, or a program the code is linked into), then beside the running
// program, and taken only when it is a regular file we may run; when it is
// missing every document is refused, with one line on standard error naming
// where it was looked for (and one for a path that is not such a file).
//
// Drawn and refused verdicts are kept per document (its SHA-256) and size,
// up to kSkottieTrialVerdicts of them, so that a document costs the trial
// once; an unknown one is not, and the next trial of it starts afresh. Any
// thread; trials run side by side.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The budgets of a frame up to kSkottieTrialBasePixels; larger frames have
// them in proportion to their pixels. Loading has its own, whatever the size.
constexpr double kSkottieTrialBasePixels = 1024.0 * 1024.0;
constexpr uint64_t kSkottieTrialMemory = 64ull << 20;
constexpr double kSkottieTrialLoadMs = 100.0;
constexpr double kSkottieTrialFrameMs = 100.0;
constexpr double kSkottieTrialAllFramesMs = 4000.0;
// A document has at most this many frames: four milliseconds each on
// average at the base size, where an unchanged frame costs about one.
constexpr size_t kSkottieTrialMaxFrames = 1000;
// A trial is cut at this many times its budget: only then is its refusal
// kept.
constexpr double kSkottieTrialClearly = 2.0;
constexpr int kSkottieTrialWallMs = 3000;
constexpr size_t kSkottieTrialVerdicts = 256;
// The largest side a trial draws, as a rendered frame's.
constexpr size_t kSkottieTrialMaxSide = 4096;
// The trial program's file name and its exit statuses besides 0.
constexpr const char kSkottieTrialProgram[] = "canvora-skottie-trial";
constexpr int kSkottieTrialRefused = 1;
constexpr int kSkottieTrialOver = 3;
constexpr int kSkottieTrialLimitsUnset = 4;

// The budgets at width × height.
inline double SkottieTrialScale(size_t width, size_t height)
{
    const double pixels = double(width) * double(height);
    return pixels > kSkottieTrialBasePixels ? pixels / kSkottieTrialBasePixels : 1.0;
}
inline uint64_t SkottieTrialMemory(size_t width, size_t height)
{
    return uint64_t(double(kSkottieTrialMemory) * SkottieTrialScale(width, height));
}
inline double SkottieTrialFrameMs(size_t width, size_t height)
{
    return kSkottieTrialFrameMs * SkottieTrialScale(width, height);
}
inline double SkottieTrialAllFramesMs(size_t width, size_t height)
{
    return kSkottieTrialAllFramesMs * SkottieTrialScale(width, height);
}

enum class TSkottieVerdict {
    Pending,
    Drawn,
    Refused,
    Unknown,
};

// One trial of a document at one size.
class TSkottieTrial
{
public:
    TSkottieTrial(size_t width, size_t height) : Width(width), Height(height) {}

    const size_t Width, Height;

    // Whether the program loaded the document and drew frame 0 within their
    // budgets (also true once the verdict is drawn).
    bool FirstDrawn() const { return firstDrawn_.load(); }
    TSkottieVerdict Verdict() const { return verdict_.load(); }
    // Blocks until the verdict is known, and answers it.
    TSkottieVerdict Wait() const;

    // For the trial's own thread.
    void SetFirstDrawn() { firstDrawn_.store(true); }
    void SetVerdict(TSkottieVerdict verdict);

private:
    std::atomic<bool> firstDrawn_{false};
    std::atomic<TSkottieVerdict> verdict_{TSkottieVerdict::Pending};
    mutable std::mutex lock_;
    mutable std::condition_variable known_;
};

class TTrialReport;
// The lines Skottie trials and sessions write on standard error, each once
// a process (TrialProcess.h), and the program's path. Any thread.
TTrialReport& SkottieTrialReport();

// The SHA-256 of a document, as the verdicts are kept by.
std::string SkottieDigest(const void* data, size_t size);

// Starts the trial of the document (text, whose digest is given) at width ×
// height (each 1 to kSkottieTrialMaxSide). With waitForFirst it returns once
// the first frame is drawn or the trial is over, else at once; a kept
// verdict answers without a trial.
std::shared_ptr<TSkottieTrial> StartSkottieTrial(const std::shared_ptr<const std::string>& text,
                                                 const std::string& digest, size_t width, size_t height,
                                                 bool waitForFirst);
