/*
 * Decides which picture bytes must go to the sandbox, and words and routes the refusals.
 * PictureSandboxed spares only data inside the program's own image, found by walking its loaded
 * segments. SayPictureRefused writes to standard error, but after SetPictureSandboxOff it stores
 * the text for TakePictureRefusal instead. That switch is one-way, and is atomic because any
 * thread may read it.
 */
#include "platform/canvora/PictureTrial.h"

#include "interfaces/canvora/CanvoraTypes.h"

#include <link.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> sandboxOff{false};

// The sandbox's own refusals, for its answer (its standard error goes
// nowhere).
std::mutex refusalLock;
// Holds only the latest refusal; a newer one overwrites one not yet taken.
std::string lastRefusal;

// The main program's loaded image: the first object dl_iterate_phdr names.
struct TOwnSearch
{
    // To is one past the last byte.
    uintptr_t From, To;
    bool Own = false;
};

int LookInMainProgram(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<TOwnSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        // Writable segments do not count, since what lies there may have been put there at run
        // time.
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W))
            continue;
        const uintptr_t start = info->dlpi_addr + header.p_vaddr, end = start + header.p_memsz;
        // The whole range must fit in one segment; data that merely overlaps it is not the
        // program's own.
        if (search->From >= start && search->To <= end)
            search->Own = true;
    }
    return 1; // the main program comes first: nothing further is looked at
}

} // namespace

bool PictureSandboxed(const void* data, size_t size)
{
    return !sandboxOff.load() && !IsProgramsOwnData(data, size);
}

std::string PictureFormatName(int32_t encodedFormat)
{
    switch (encodedFormat) {
    case kCanvoraCodecBmp:
        return "a BMP picture";
    case kCanvoraCodecGif:
        return "a GIF picture";
    case kCanvoraCodecIco:
        return "an ICO picture";
    case kCanvoraCodecJpeg:
        return "a JPEG picture";
    case kCanvoraCodecPng:
        return "a PNG picture";
    case kCanvoraCodecWbmp:
        return "a WBMP picture";
    case kCanvoraCodecWebp:
        return "a WebP picture";
    case kCanvoraCodecAvif:
        return "an AVIF picture";
    case kCanvoraCodecJxl:
        return "a JPEG XL picture";
    default:
        return "a picture";
    }
}

void SayPictureRefused(const std::string& what, uint32_t width, uint32_t height, const std::string& why)
{
    const std::string said =
        what + " of " + std::to_string(width) + " x " + std::to_string(height) + ": " + why;
    if (sandboxOff.load()) {
        const std::lock_guard<std::mutex> guard(refusalLock);
        lastRefusal = said;
        return;
    }
    const std::string line = "canvora: refused " + said + "\n";
    std::fputs(line.c_str(), stderr);
}

bool IsProgramsOwnData(const void* data, size_t size)
{
    const auto from = reinterpret_cast<uintptr_t>(data);
    // Null, empty or wrapping ranges are never the program's own, so PictureSandboxed sends them
    // to the sandbox.
    if (!data || size == 0 || from + size < from)
        return false;
    TOwnSearch search{from, from + size};
    dl_iterate_phdr(LookInMainProgram, &search);
    return search.Own;
}

std::string TakePictureRefusal()
{
    const std::lock_guard<std::mutex> guard(refusalLock);
    return std::exchange(lastRefusal, std::string());
}

void SayRefusalFromSandbox(const std::string& said)
{
    // Only a short line of printable text, whatever a worker sends.
    std::string line = "canvora: refused ";
    for (char c : said.substr(0, 400))
        line += c >= ' ' && c <= '~' ? c : '?';
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void SetPictureSandboxOff()
{
    sandboxOff.store(true);
}
