// The trial of a Skottie document before rlottie meets it in this process.
// rlottie's cost grows with what it dashes, fills and strokes in ways no
// count of the document foresees, and running out of memory inside it ends
// the process; so a document within the limits of SkottieLimits.h is
// further drawn by a program of the library's own, canvora-skottie-trial
// (trial/SkottieTrialProgram.cpp): started with the document on a socket as
// its standard input, under an address-space limit of kSkottieTrialMemory
// beyond what it holds at start and kSkottieTrialCpuMs of processor time, it
// loads the document and draws its in, middle and out frames at the size
// asked for. The document passes when the program ends normally having
// drawn them.
//
// The program is looked for beside the file that holds this code (the
// library, or a program the code is linked into), then beside the running
// program; when it is missing every document is refused, with one line on
// standard error naming where it was looked for.
//
// Verdicts are kept per document (its SHA-256) and size, up to
// kSkottieTrialVerdicts of them, so that the program's own animations cost
// the trial once. A trial that the wall clock cut (kSkottieTrialWallMs, a
// machine too busy to tell) refuses the document without keeping the
// verdict. Any thread; trials of several threads run side by side.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kSkottieTrialMemory = 64ull << 20;
constexpr int kSkottieTrialCpuMs = 100;
constexpr int kSkottieTrialWallMs = 3000;
constexpr size_t kSkottieTrialVerdicts = 256;
// The largest side a trial draws, as a rendered frame's.
constexpr size_t kSkottieTrialMaxSide = 4096;
// The trial program's file name.
constexpr const char kSkottieTrialProgram[] = "canvora-skottie-trial";

// Whether the document (data, size bytes) drew within the budget at
// width × height (each 1 to kSkottieTrialMaxSide).
bool SkottieTrialPasses(const void* data, size_t size, size_t width, size_t height);
