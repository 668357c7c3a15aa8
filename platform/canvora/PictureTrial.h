// The trial of a picture before this process decodes or draws it. The cost
// of decoding a JPEG XL or AVIF picture, and of drawing an SVG document,
// follows from what the decoder makes of the data (layers kept as
// references, a decoder per tile, reference pictures at the sample depth,
// filters and masks at the drawing's size), not from anything its header
// says, and running out of memory inside those libraries ends the process.
// So such a picture is first decoded (every frame, in turn) or drawn (at the
// size asked) by a worker of canvora-picture-trial
// (trial/PictureTrialProgram.cpp), a program of the library's own started
// with a process's first such picture (TrialProcess.h), which is handed the
// picture's own socket for its data and answer; under an address-space
// limit of PictureTrialMemory beyond what the worker holds once the
// decoders' libraries are open and the output's pixels are touched (of which
// at most 32 MiB of heap its earlier trials freed), and a processor-time
// budget of PictureTrialMs; both grow with the output.
//
// Verdicts:
// - passed: every frame decoded (the document drawn) within both; a still
//   picture's pixels come back with the verdict (TryPicture's
//   firstFrame), so that the process need not decode it again;
// - refused: the trial ran out of memory or processor time, ended by a
//   signal, or the decoder failed on the data. One line on standard error
//   names the format, the size and what ran out:
//   "canvora: refused a JPEG XL picture of 4096 x 4096: its trial ran out of memory (576 MiB)";
// - unknown: the wall clock cut the trial (a machine too busy to tell: 8
//   times its processor budget and kPictureTrialWallMs more), it could not
//   set its limits (told once a process), or the program is missing or
//   could not be started (told once a process): the picture is refused this
//   time, and the next trial of it starts afresh.
// Passed and refused verdicts are kept by the data's SHA-256, the kind and
// the size, up to kPictureTrialVerdicts of them, so that a picture costs its
// trial once a process.
//
// Pictures whose bytes lie in the running program's own read-only image
// (the resources compiled into it, shipped with it) pass without a trial.
// The trial program itself decodes with trials off (SetPictureTrialsOff).
// Any thread; the caller's thread waits for the verdict; trials run side by
// side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TPictureKind {
    Jxl,
    Avif,
    Svg,
};

// The budgets of an output of width × height pixels and frames frames: eight
// times its pixels' bytes and kPictureTrialMemoryFloor of address space (an
// ordinary lossy JPEG XL picture with alpha takes libjxl 0.7 about ten times
// them, less the floor); kPictureTrialBaseMs and kPictureTrialMsPerMegapixel for each
// million pixels of every frame of processor time (that picture takes about
// 350 ms a million pixels), at most kPictureTrialMostMs.
constexpr uint64_t kPictureTrialMemoryPerPixelByte = 8;
constexpr uint64_t kPictureTrialMemoryFloor = 64ull << 20;
constexpr double kPictureTrialBaseMs = 500.0;
constexpr double kPictureTrialMsPerMegapixel = 600.0;
constexpr double kPictureTrialMostMs = 20000.0;
constexpr int kPictureTrialWallMs = 3000;
constexpr size_t kPictureTrialVerdicts = 256;
constexpr const char kPictureTrialProgram[] = "canvora-picture-trial";
// The trial program's exit statuses besides 0 (a signal ends it otherwise).
constexpr int kPictureTrialFailed = 1;      // the decoder failed on the data
constexpr int kPictureTrialUnable = 2;      // a bad call or a cut conversation
constexpr int kPictureTrialOutOfMemory = 3; // an allocation was refused
constexpr int kPictureTrialLimitsUnset = 4; // "limits " and what was not set, on a line

inline uint64_t PictureTrialMemory(uint32_t width, uint32_t height)
{
    return uint64_t(width) * height * 4 * kPictureTrialMemoryPerPixelByte + kPictureTrialMemoryFloor;
}
inline double PictureTrialMs(uint32_t width, uint32_t height, uint32_t frames)
{
    const double ms =
        kPictureTrialBaseMs + kPictureTrialMsPerMegapixel * double(width) * height * frames / 1.0e6;
    return ms < kPictureTrialMostMs ? ms : kPictureTrialMostMs;
}

// The name of a kind in the refusal's line ("JPEG XL", "AVIF", "SVG").
const char* PictureKindName(TPictureKind kind);
// The trial program's word for a kind ("jxl", "avif", "svg").
const char* PictureKindWord(TPictureKind kind);

enum class TPictureVerdict {
    Passed,
    Refused,
    Unknown,
};

// The verdict of the picture's trial (data of size bytes, its output width ×
// height of frames frames); blocks until it is known. When it passes
// and firstFrame is given, firstFrame holds the first frame's B, G, R, A
// pixels as the trial decoded them (width × height × 4 bytes), or stays
// empty when the verdict was kept from before or the picture is the
// program's own.
TPictureVerdict TryPicture(TPictureKind kind, const void* data, size_t size, uint32_t width, uint32_t height,
                           uint32_t frames, std::string* firstFrame = nullptr);

// Writes the first frame's pixels a trial decoded (frame, as TryPicture
// gave them) into out, once: true when frame held them and index is 0 and
// bytes their length; frame is then let go.
bool TakeTrialFrame(std::string& frame, int32_t index, uint8_t* out, size_t bytes);

// Writes the refusal's line of a picture ("canvora: refused a JPEG XL
// picture of W x H: " and why).
void SayPictureRefused(TPictureKind kind, uint32_t width, uint32_t height, const std::string& why);

// Whether data lies in the running program's own read-only image.
bool IsProgramsOwnData(const void* data, size_t size);

// Turns trials off for this process: the trial program's own decoding.
void SetPictureTrialsOff();
