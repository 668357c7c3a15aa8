// The box blur of a rectangle of an image, in place: every pixel of the
// rectangle takes the mean colour of the non-transparent pixels of the image
// within radius R of it in both directions (a (2R + 1)² square cut to the
// image, so pixels beyond the rectangle but inside the image count too, and
// nothing outside the image is read). Each colour byte is the integer
// quotient of its sum by the count; alpha is never changed. A pixel with no
// non-transparent pixel in its square keeps its colour, so a fully
// transparent area stays as it is.
//
// The work is separable: each row of the square's span is summed once with a
// horizontal sliding window, the row sums are kept in a ring of 2R + 1 rows
// (cut to the image's height) and a running 32-bit total per column adds the
// row entering the square and removes the one leaving it. The cost grows
// with the rectangle's area (and its border of R), not with R². Row sums are
// 32-bit as well, so no radius overflows them. The quotients are taken by
// multiplying with exact reciprocals while a square holds at most 4096
// pixels (R up to 31), by division beyond.
//
// The rectangle is in the image's memory coordinates (clip and mirroring are
// not used); it is cut to the image, and an empty one does nothing. A
// negative radius counts as 0 (no change); a radius beyond the image's larger
// side counts as that side (the square covers the whole image either way).
//
// TBoxBlur keeps its scratch memory between calls; any thread, one call at a
// time per object.
#pragma once

#include "base/core/GeometryUtil.h"
#include "ui/gfx/canvas/PixelOps.h"

#include <cstdint>
#include <vector>

class TImage;

class TBoxBlur
{
public:
    void Blur(TImage* image, const TRect& rect, int32_t radius);

private:
    struct TSums
    {
        uint32_t B;
        uint32_t G;
        uint32_t R;
        uint32_t Count;
    };

    // The sliding-window sums of image row y into ring slot y mod the ring's
    // size.
    void RowPass(int32_t y);
    void AddSlot(int32_t y);
    void SubtractSlot(int32_t y);
    // Row y of the rectangle from the column totals.
    void WriteRow(int32_t y);
    TSums* Slot(int32_t y) { return ring_.data() + static_cast<size_t>(y % ringRows_) * width_; }
    // The reciprocals of the counts a square can hold, when their products
    // give exact quotients (at most 4096 pixels: R up to 31); else none.
    void MakeReciprocals();

    TImage* image_ = nullptr;
    int32_t radius_ = 0;
    int32_t left_ = 0;
    int32_t width_ = 0;
    // The columns a row pass reads (the rectangle's widened by R, cut).
    int32_t firstColumn_ = 0;
    int32_t lastColumn_ = 0;
    int32_t ringRows_ = 0;
    std::vector<TSums> ring_;
    std::vector<TSums> totals_;
    // ceil(2^32 / n) at index n.
    std::vector<uint64_t> reciprocals_;
};

// One blur with a scratch of its own.
void BoxBlurRect(TImage* image, const TRect& rect, int32_t radius);
