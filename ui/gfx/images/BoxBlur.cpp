/*
 * Averages colours over a sliding square and writes them back into the same image. Blur first
 * fills the column totals with the rows around the top output row; each further row then drops the
 * row that left, adds the one that entered and is written. This order keeps the blur in place: a
 * source row is summed into the ring before its pixels are overwritten.
 */
#include "ui/gfx/images/BoxBlur.h"

#include "ui/gfx/images/Images.h"

#include <algorithm>

namespace {

// The largest count whose reciprocal gives exact quotients of sums up to
// 255 times the count: 255 n² must stay within 2^32.
constexpr uint32_t kMaxReciprocalCount = 4096;

// All ones for a pixel that is not transparent, else 0.
inline uint32_t OpaqueMask(TBGRAColor c)
{
    return 0u - static_cast<uint32_t>((c >> 24) != 0);
}

} // namespace

void TBoxBlur::Blur(TImage* image, const TRect& rect, int32_t radius)
{
    TRect r;
    if (!image || !IntersectRect(r, rect, image->Bounds()) || radius <= 0)
        return;
    image_ = image;
    // Without the clamp a huge radius would overflow the 32-bit sums below.
    radius_ = std::min(radius, std::max(image->Width(), image->Height()));
    left_ = r.Left;
    width_ = r.Right - r.Left;
    firstColumn_ = std::max(r.Left - radius_, 0);
    lastColumn_ = std::min(image->Width() - 1, r.Right - 1 + radius_);
    ringRows_ = std::min(2 * radius_ + 1, image->Height());
    ring_.resize(static_cast<size_t>(ringRows_) * width_);
    // Totals restart at zero on each call, while the ring may keep old sums because RowPass fills
    // a slot before AddSlot reads it.
    totals_.assign(static_cast<size_t>(width_), TSums{0, 0, 0, 0});
    MakeReciprocals();

    const int32_t lastRow = image->Height() - 1;
    for (int32_t y = std::max(r.Top - radius_, 0); y <= std::min(r.Top + radius_, lastRow); ++y) {
        RowPass(y);
        AddSlot(y);
    }
    WriteRow(r.Top);
    // Rows y − R − 1 and y + R lie 2R + 1 apart and share a ring slot, so the old sums must be
    // subtracted before RowPass overwrites them. With R = 2 and y = 3, rows 0 and 5 both use slot
    // 0.
    for (int32_t y = r.Top + 1; y < r.Bottom; ++y) {
        // The row leaving the square was added when it is a row of the image.
        if (y - radius_ - 1 >= 0)
            SubtractSlot(y - radius_ - 1);
        if (y + radius_ <= lastRow) {
            RowPass(y + radius_);
            AddSlot(y + radius_);
        }
        WriteRow(y);
    }
    image_ = nullptr;
}

void TBoxBlur::MakeReciprocals()
{
    const int64_t side = 2 * static_cast<int64_t>(radius_) + 1;
    const uint64_t maxCount = static_cast<uint64_t>(side * side);
    // An empty table sends WriteRow to plain division: R = 31 needs 63² = 3969 counts and gets a
    // table, R = 32 needs 4225 and gets none.
    if (maxCount > kMaxReciprocalCount) {
        reciprocals_.clear();
        return;
    }
    // The contents depend only on the size, so repeated blurs with one radius reuse the table.
    if (reciprocals_.size() == maxCount + 1)
        return;
    reciprocals_.resize(maxCount + 1);
    reciprocals_[0] = 0;
    // Rounding up matters: for n = 3 the entry is 1431655766, and a sum of 765 gives 255, where
    // the entry rounded down would give 254.
    for (uint64_t n = 1; n <= maxCount; ++n)
        reciprocals_[n] = ((uint64_t{1} << 32) + n - 1) / n;
}

void TBoxBlur::RowPass(int32_t y)
{
    const TBGRAColor* row = image_->RowAddress(y);
    TSums* out = Slot(y);
    TSums s{0, 0, 0, 0};
    const auto add = [&s](TBGRAColor c) {
        const uint32_t m = OpaqueMask(c);
        s.B += c & 0xFF & m;
        s.G += (c >> 8) & 0xFF & m;
        s.R += (c >> 16) & 0xFF & m;
        s.Count += m & 1;
    };
    const auto subtract = [&s](TBGRAColor c) {
        const uint32_t m = OpaqueMask(c);
        s.B -= c & 0xFF & m;
        s.G -= (c >> 8) & 0xFF & m;
        s.R -= (c >> 16) & 0xFF & m;
        s.Count -= m & 1;
    };
    // The window of the first column without its right end.
    const int32_t primed = std::min(left_ + radius_ - 1, lastColumn_);
    for (int32_t x = firstColumn_; x <= primed; ++x)
        add(row[x]);
    for (int32_t i = 0; i < width_; ++i) {
        const int32_t column = left_ + i;
        // With left_ = 10 and R = 2, away from the image's edges, priming covers columns 8 to 11;
        // the first step adds 12, the next adds 13 and removes 8.
        if (column + radius_ <= lastColumn_)
            add(row[column + radius_]);
        if (column - radius_ - 1 >= firstColumn_)
            subtract(row[column - radius_ - 1]);
        out[i] = s;
    }
}

void TBoxBlur::AddSlot(int32_t y)
{
    const TSums* slot = Slot(y);
    for (int32_t i = 0; i < width_; ++i) {
        TSums& t = totals_[static_cast<size_t>(i)];
        t.B += slot[i].B;
        t.G += slot[i].G;
        t.R += slot[i].R;
        t.Count += slot[i].Count;
    }
}

void TBoxBlur::SubtractSlot(int32_t y)
{
    // The slot must still hold exactly what AddSlot added for this row, or the unsigned totals
    // would drift or wrap.
    const TSums* slot = Slot(y);
    for (int32_t i = 0; i < width_; ++i) {
        TSums& t = totals_[static_cast<size_t>(i)];
        t.B -= slot[i].B;
        t.G -= slot[i].G;
        t.R -= slot[i].R;
        t.Count -= slot[i].Count;
    }
}

void TBoxBlur::WriteRow(int32_t y)
{
    TBGRAColor* row = image_->RowAddress(y) + left_;
    if (reciprocals_.empty()) {
        for (int32_t i = 0; i < width_; ++i) {
            const TSums& t = totals_[static_cast<size_t>(i)];
            if (t.Count != 0)
                row[i] = MakeColor(t.B / t.Count, t.G / t.Count, t.R / t.Count, ColorAlpha(row[i]));
        }
        return;
    }
    const uint64_t* reciprocal = reciprocals_.data();
    for (int32_t i = 0; i < width_; ++i) {
        const TSums& t = totals_[static_cast<size_t>(i)];
        if (t.Count == 0)
            continue;
        const uint64_t m = reciprocal[t.Count];
        row[i] = MakeColor(static_cast<uint32_t>(t.B * m >> 32), static_cast<uint32_t>(t.G * m >> 32),
                           static_cast<uint32_t>(t.R * m >> 32), ColorAlpha(row[i]));
    }
}

void BoxBlurRect(TImage* image, const TRect& rect, int32_t radius)
{
    TBoxBlur blur;
    blur.Blur(image, rect, radius);
}
