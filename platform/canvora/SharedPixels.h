// Pixels shared with a program of the library's own: a memfd of a fixed
// size, sealed so that its size can change no more (F_SEAL_SHRINK,
// F_SEAL_GROW, F_SEAL_SEAL), mapped here and handed to the program over a
// socket (SCM_RIGHTS). The program may write into the pixels but can neither
// shrink the file under this process's mapping (which would fault it) nor
// lift the seals. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class TSharedPixels
{
public:
    TSharedPixels() = default;
    TSharedPixels(const TSharedPixels&) = delete;
    TSharedPixels& operator=(const TSharedPixels&) = delete;
    ~TSharedPixels(); // unmaps and closes

    // Makes width × height pixels of 4 bytes, cleared; false (and empty)
    // when the file cannot be made, sized, sealed or mapped.
    bool Make(size_t width, size_t height);

    int Fd() const { return fd_; }
    // Copies the pixels into out (Bytes() of them), read from the file:
    // cheaper than through the mapping when the program wrote them there.
    void CopyTo(uint8_t* out) const;
    const uint32_t* Pixels() const { return pixels_; }
    size_t Width() const { return width_; }
    size_t Height() const { return height_; }
    size_t Bytes() const { return width_ * height_ * 4; }

private:
    void Free();

    int fd_ = -1;
    uint32_t* pixels_ = nullptr;
    size_t width_ = 0, height_ = 0;
};
