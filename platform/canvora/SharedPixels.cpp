/*
 * Makes, maps and releases the memory file behind the pixels; Free returns the object to its empty
 * state, both before a new Make and after a failed one.
 */
#include "platform/canvora/SharedPixels.h"

#include "platform/canvora/TrialProcess.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

TSharedPixels::~TSharedPixels()
{
    Free();
}

void TSharedPixels::Free()
{
    // Bytes() depends on the sides, so they are zeroed only after unmapping.
    if (pixels_)
        munmap(pixels_, Bytes());
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    pixels_ = nullptr;
    width_ = height_ = 0;
}

bool TSharedPixels::Make(size_t width, size_t height)
{
    Free();
    const size_t bytes = width * height * 4;
    if (bytes == 0)
        return false;
    fd_ = memfd_create("canvora-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0)
        return false;
    // The size is set before the seals, which would forbid it afterwards.
    if (ftruncate(fd_, off_t(bytes)) != 0 ||
        fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        Free();
        return false;
    }
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        Free();
        return false;
    }
    pixels_ = static_cast<uint32_t*>(map);
    width_ = width, height_ = height;
    return true;
}

// The caller's buffer must hold Bytes(); the mapping serves when ReadFully fails.
void TSharedPixels::CopyTo(uint8_t* out) const
{
    // Read from the file: cheaper than faulting the mapping's pages in.
    if (!ReadFully(fd_, out, Bytes(), 0))
        std::memcpy(out, pixels_, Bytes());
}
