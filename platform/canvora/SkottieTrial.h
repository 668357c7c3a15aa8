// What the drawing of Skottie documents in a program of the library's own
// (canvora-skottie-trial, trial/SkottieTrialProgram.cpp; SkottieSession.h)
// rests on: its budgets, its exit statuses, the lines it costs on standard
// error and the digest refusals are kept by. rlottie's cost grows with what
// it dashes, fills and strokes in ways no count of the document foresees,
// and running out of memory inside it ends the process; so a document from
// outside the program, within the limits of SkottieLimits.h, is drawn by
// that program only, with its own signal state (no signal blocked, the
// default action for every one), under an address-space limit and budgets
// of processor time that grow with the pixels of the frame. It inherits the
// caller's hard limits: one of processor time caps its backstop, one of
// address space below its budget leaves it unable to set its limits (told
// once a process on standard error, with what it could not set and the
// size).
//
// The program is looked for beside the file that holds this code (the
// library, or a program the code is linked into), then beside the running
// program, and taken only when it is a regular file we may run; when it is
// missing every such document is refused, with one line on standard error
// naming where it was looked for (and one for a path that is not such a
// file). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The budgets of a frame up to kSkottieTrialBasePixels; larger frames have
// them in proportion to their pixels. Loading has its own, whatever the size.
constexpr double kSkottieTrialBasePixels = 1024.0 * 1024.0;
constexpr uint64_t kSkottieTrialMemory = 64ull << 20;
constexpr double kSkottieTrialLoadMs = 100.0;
constexpr double kSkottieTrialFrameMs = 100.0;
// A document has at most this many frames.
constexpr size_t kSkottieTrialMaxFrames = 1000;
// A step is cut at this many times its budget.
constexpr double kSkottieTrialClearly = 2.0;
// The wall clock the start of a drawing may take besides 8 times its
// budgets of processor time, on a machine busy with other work.
constexpr int kSkottieTrialWallMs = 3000;
// Refusals kept, by document and size.
constexpr size_t kSkottieTrialVerdicts = 256;
// The largest side drawn, as a rendered frame's.
constexpr size_t kSkottieTrialMaxSide = 4096;
// The program's file name and its exit statuses besides 0.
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

class TTrialReport;
// The lines the program's drawing writes on standard error, each once a
// process (TrialProcess.h), and the program's path. Any thread.
TTrialReport& SkottieTrialReport();

// The SHA-256 of a document, as refusals are kept by.
std::string SkottieDigest(const void* data, size_t size);
