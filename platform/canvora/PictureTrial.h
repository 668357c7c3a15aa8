// The picture sandbox: every picture and SVG document whose bytes do not lie
// in the running program's own image is decoded or drawn only by a worker of
// canvora-picture-trial (trial/PictureTrialProgram.cpp), a program of the
// library's own started with a process's first such picture
// (TrialProcess.h); this process never runs an image decoder or librsvg on
// outside data. The cost of decoding follows from what a decoder makes of
// the data (layers kept as references, a decoder per tile, reference
// pictures at the sample depth, Huffman groups, filters and masks at the
// drawing's size), not from anything a header says, and running out of
// memory inside those libraries ends the process that runs them.
//
// A session (PictureSession.h) hands the data to a worker, which answers
// the header (a codec's size, frames, their durations and alpha; a
// document's container size) and then each frame or drawing asked for, into
// a sealed memory file this process made and maps (a worker can neither
// shrink it under the process nor see any other of its memory). A worker
// keeps its decoder between the frames of an animation. Each step runs
// under an address-space limit of SandboxMemory beyond what the worker held
// when the session began (its data, its heap kept warm, at most 32 MiB, from
// sessions before) and a processor-time budget of SandboxMs for the pixels
// of that frame or drawing; the header under SandboxHeaderMemory and
// SandboxHeaderMs. A step that runs out of either ends the worker, and its
// session:
//   "canvora: refused a JPEG XL picture of 4096 x 4096: its trial ran out of memory (576 MiB, 12 ms spent)";
// a session whose step the wall clock cut (8 times its processor budget and
// kSandboxWallMs more: a machine too busy to tell) is ended too, "(refused
// this time only)". A still picture or document refused by its limits is
// kept refused by the data's SHA-256 (and the drawing's size), up to
// kSandboxVerdicts of them, so that it costs its trial once a process.
//
// Pictures whose bytes lie in the running program's own read-only image
// (the resources compiled into it) are decoded in the process as they ship.
// The sandbox program itself decodes with the sandbox off
// (SetPictureSandboxOff). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The budgets of an output of width × height pixels: eight times its
// pixels' bytes and kSandboxMemoryFloor of address space (an ordinary lossy
// JPEG XL picture with alpha takes libjxl 0.7 about ten times them, less the
// floor); kSandboxBaseMs and kSandboxMsPerMegapixel for each million pixels
// of processor time (that picture takes about 350 ms a million pixels), at
// most kSandboxMostMs.
constexpr uint64_t kSandboxMemoryPerPixelByte = 8;
constexpr uint64_t kSandboxMemoryFloor = 64ull << 20;
constexpr double kSandboxBaseMs = 500.0;
constexpr double kSandboxMsPerMegapixel = 600.0;
constexpr double kSandboxMostMs = 20000.0;
// The header's budgets: the floor and the base, and besides twice the data's
// bytes and kSandboxHeaderMsPerMiB of it.
constexpr double kSandboxHeaderMsPerMiB = 100.0;
constexpr int kSandboxWallMs = 3000;
constexpr size_t kSandboxVerdicts = 256;
// The most bytes a picture or document handed to the sandbox may have.
constexpr uint64_t kSandboxMostBytes = 256ull << 20;
constexpr const char kPictureTrialProgram[] = "canvora-picture-trial";
// The sandbox program's exit statuses besides 0 (a signal ends it otherwise).
constexpr int kPictureTrialFailed = 1;      // the decoder failed on the data
constexpr int kPictureTrialUnable = 2;      // a bad call or a cut conversation
constexpr int kPictureTrialOutOfMemory = 3; // an allocation was refused
constexpr int kPictureTrialLimitsUnset = 4; // "limits " and what was not set, on a line

inline uint64_t SandboxMemory(uint32_t width, uint32_t height)
{
    return uint64_t(width) * height * 4 * kSandboxMemoryPerPixelByte + kSandboxMemoryFloor;
}
inline double SandboxMs(uint32_t width, uint32_t height)
{
    const double ms = kSandboxBaseMs + kSandboxMsPerMegapixel * double(width) * height / 1.0e6;
    return ms < kSandboxMostMs ? ms : kSandboxMostMs;
}
inline uint64_t SandboxHeaderMemory(uint64_t bytes)
{
    return kSandboxMemoryFloor + 2 * bytes;
}
inline double SandboxHeaderMs(uint64_t bytes)
{
    return kSandboxBaseMs + kSandboxHeaderMsPerMiB * double(bytes) / double(1 << 20);
}

// Whether data goes to the sandbox: it does not lie in the program's own
// image and the sandbox is on.
bool PictureSandboxed(const void* data, size_t size);

// The name of a codec's format with its article ("a JPEG XL picture", "an
// AVIF picture"), from CanvoraCodecInfo's EncodedFormat; "a picture" for an
// unknown one.
std::string PictureFormatName(int32_t encodedFormat);

// Writes the refusal's line ("canvora: refused " what " of W x H: " why);
// in the sandbox, keeps it for TakePictureRefusal instead.
void SayPictureRefused(const std::string& what, uint32_t width, uint32_t height, const std::string& why);

// The refusal the sandbox said last, without "canvora: refused " (empty
// when none), and forgets it.
std::string TakePictureRefusal();
// Writes a refusal a worker answered ("canvora: refused " and its text,
// printable characters only).
void SayRefusalFromSandbox(const std::string& said);

// Whether data lies in the running program's own read-only image.
bool IsProgramsOwnData(const void* data, size_t size);

// Turns the sandbox off for this process: the sandbox program's own
// decoding.
void SetPictureSandboxOff();
