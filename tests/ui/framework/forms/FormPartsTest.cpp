// The window-free parts of a form: border ring, states, size limits,
// centring and the blit surface.
#include "ui/framework/forms/FormBlit.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/framework/forms/FormStates.h"
#include "ui/framework/forms/FrameBorder.h"
#include "ui/gfx/images/Images.h"

#include <cairo.h>
#include <gtest/gtest.h>

// Clearing lowers the alpha of opaque ring pixels from FF to 01 as a mark. Drawing then gives
// marked pixels their FF back and puts the border on those that are opaque again, so a border is
// never blended over an old one. The pixel with alpha 80 is left alone by both calls.
TEST(FrameBorderTest, UnpaintedRingPixelsKeepTheirColourAndRepaintedOnesGetTheBorder)
{
    TOwned<TImage> buffer = New<TImage>(4, 4, u"buffer", 0);
    buffer->Fill(0xFF102030);
    *buffer->PixelAddress(1, 0) = 0x80102030; // half transparent: not marked
    ClearFrameBorderRing(buffer.get());
    EXPECT_EQ(buffer->GetPixel(0, 0), 0x01102030u);
    EXPECT_EQ(buffer->GetPixel(1, 0), 0x80102030u);
    EXPECT_EQ(buffer->GetPixel(0, 2), 0x01102030u);
    EXPECT_EQ(buffer->GetPixel(3, 2), 0x01102030u);
    EXPECT_EQ(buffer->GetPixel(1, 1), 0xFF102030u); // inside the ring

    // This pass repaints the top-left pixel only.
    *buffer->PixelAddress(0, 0) = 0xFF000000;
    DrawFrameBorderRing(buffer.get(), 0xFFFFFFFF);
    EXPECT_EQ(buffer->GetPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(buffer->GetPixel(3, 3), 0xFF102030u);
    EXPECT_EQ(buffer->GetPixel(0, 2), 0xFF102030u);
    EXPECT_EQ(buffer->GetPixel(1, 0), 0x80102030u);
    EXPECT_EQ(buffer->GetPixel(1, 1), 0xFF102030u);
}

TEST(FrameBorderTest, ThinAndEmptyBuffers)
{
    // Two rows: no side pixels between them, every pixel is on the ring once.
    TOwned<TImage> twoRows = New<TImage>(3, 2, u"rows", 0);
    twoRows->Fill(0xFF000000);
    // One blend of half-transparent white over black gives 81 per channel. A corner handled both
    // as part of a row and as part of a side would come out lighter.
    DrawFrameBorderRing(twoRows.get(), 0x80FFFFFF);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(twoRows->GetPixel(x, y), 0xFF818181u) << x << "," << y; // blended once, not twice

    // In a single column each pixel is on the left and the right side at once, and must still end
    // up with the plain mark.
    TOwned<TImage> column = New<TImage>(1, 3, u"column", 0);
    column->Fill(0xFF000000);
    ClearFrameBorderRing(column.get());
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(column->GetPixel(0, y), 0x01000000u) << y;

    // With no pixels at all, both calls must return without touching the buffer.
    TOwned<TImage> empty = New<TImage>(0, 0, u"empty", 0);
    ClearFrameBorderRing(empty.get());
    DrawFrameBorderRing(empty.get(), 0xFFFFFFFF);
    EXPECT_EQ(empty->Width(), 0);
}

// A child starts in the hidden state of its owner's family, so a visible owner never yields a
// visible child. The exception is fsShadowSelfDraw, which counts as a shadow state but gives its
// children the ordinary fsHidden.
TEST(FormStatesTest, ShadowFamilies)
{
    struct TCase
    {
        TFormState Owner;
        TFormState Child;
        bool OwnerShadow;
    };
    const TCase cases[] = {
        {fsHidden, fsHidden, false},
        {fsVisible, fsHidden, false},
        {fsExpanded, fsHidden, false},
        {fsShadowActHidden, fsShadowActHidden, true},
        {fsShadowActVisible, fsShadowActHidden, true},
        {fsShadowSelfDraw, fsHidden, true},
        {fsShadowIcoHidden, fsShadowIcoHidden, true},
        {fsShadowIcoVisible, fsShadowIcoHidden, true},
        {fsShadowIcoGameSpecificHidden, fsShadowIcoGameSpecificHidden, true},
        {fsShadowIcoGameSpecificVisible, fsShadowIcoGameSpecificHidden, true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(InitialChildFormState(c.Owner), c.Child) << c.Owner;
        EXPECT_EQ(IsShadowFormState(c.Owner), c.OwnerShadow) << c.Owner;
    }
    EXPECT_FALSE(IsPaintedFormState(fsHidden));
    EXPECT_FALSE(IsPaintedFormState(fsShadowActHidden));
    // Hidden does not always mean unpainted: the hidden icon shadow is painted, the hidden
    // fsShadowActHidden is not.
    EXPECT_TRUE(IsPaintedFormState(fsShadowIcoHidden));
    EXPECT_TRUE(IsPaintedFormState(fsMinimized));
}

TEST(FormGeometryTest, LimitsClampingAndResizability)
{
    // The minimum comes first, then the maximum. A maximum width of 100 lies below the minimum of
    // 300 and becomes 300, while the height of 0 is kept although the minimum is 200.
    const TFormSizeLimits limits = MakeFormSizeLimits(TPoint{300, 200}, TPoint{100, 0});
    EXPECT_EQ(limits.MaxWidth, 300); // raised to the minimum
    EXPECT_EQ(limits.MaxHeight, 0);  // no limit stays no limit

    struct TCase
    {
        TFormSizeLimits Limits;
        TPoint Size, Clamped;
        bool Resizable;
    };
    // A zero maximum leaves that side free up to kMaxFormSide, so 900x8000 becomes 300x8000. That
    // cap wins even over a larger minimum, as 9000 shows. A form is fixed only when both sides
    // have a nonzero minimum equal to the maximum.
    const TCase cases[] = {
        {{300, 200, 300, 0}, {10, 10}, {300, 200}, true},
        {{300, 200, 300, 0}, {900, 8000}, {300, 8000}, true},
        {{0, 0, 0, 0}, {-5, 7}, {-5, 7}, true},
        // Past what a back buffer holds: each side is cut to 8192.
        {{300, 200, 300, 0}, {900, 9000}, {300, kMaxFormSide}, true},
        {{9000, 0, 0, 0}, {1, 1}, {kMaxFormSide, 1}, true},
        {{100, 50, 100, 50}, {1, 1000}, {100, 50}, false},
        {{100, 0, 100, 0}, {1, 1}, {100, 1}, true}, // a zero minimum height keeps it resizable
        {{100, 50, 100, 60}, {1, 1}, {100, 50}, true},
    };
    for (const TCase& c : cases) {
        // ClampFormSize changes its argument in place, so it works on a copy of the constant row.
        TPoint size = c.Size;
        ClampFormSize(size, c.Limits);
        EXPECT_EQ(size, c.Clamped) << c.Size.X << "x" << c.Size.Y;
        EXPECT_EQ(IsResizableLimits(c.Limits), c.Resizable) << c.Limits.MinWidth << "/" << c.Limits.MaxHeight;
    }
}

TEST(FormGeometryTest, GeometryHints)
{
    // Without limits the maximum becomes kMaxFormSide, and the 640x480 passed in appears in none
    // of the hints.
    const TFormGeometryHints open = MakeFormGeometryHints(TFormSizeLimits{}, true, TPoint{640, 480});
    EXPECT_EQ(open.Minimum, (TPoint{0, 0}));
    EXPECT_EQ(open.Maximum, (TPoint{kMaxFormSide, kMaxFormSide}));
    EXPECT_EQ(open.Base, (TPoint{0, 0}));

    // For a resizable form the base follows the minimum, and only the side with a zero maximum
    // gets kMaxFormSide.
    const TFormGeometryHints limited =
        MakeFormGeometryHints(TFormSizeLimits{200, 100, 800, 0}, true, TPoint{});
    EXPECT_EQ(limited.Minimum, (TPoint{200, 100}));
    EXPECT_EQ(limited.Maximum, (TPoint{800, kMaxFormSide}));
    EXPECT_EQ(limited.Base, (TPoint{200, 100}));

    // Minimum and maximum coincide here, which leaves the window no other size than 200x100.
    const TFormGeometryHints fixed =
        MakeFormGeometryHints(TFormSizeLimits{200, 100, 200, 100}, false, TPoint{200, 100});
    EXPECT_EQ(fixed.Minimum, (TPoint{200, 100}));
    EXPECT_EQ(fixed.Maximum, (TPoint{200, 100}));
    EXPECT_EQ(fixed.Base, (TPoint{200, 100}));
}

TEST(FormGeometryTest, CenterPositions)
{
    const TRect parent{100, 200, 501, 401}; // centre (300, 300)
    // Halves are rounded down: 101 / 2 is 50 and 51 / 2 is 25, so 300 - 50 and 300 - 25 give the
    // same position as for 100x50.
    EXPECT_EQ(CenterPosition(TPoint{101, 51}, parent, cmParent, parent.Top), (TPoint{250, 275}));
    EXPECT_EQ(CenterPosition(TPoint{100, 50}, parent, cmMonitor, parent.Top), (TPoint{250, 275}));
    // Mode 2: the bottom edge on the parent's top edge.
    EXPECT_EQ(CenterPosition(TPoint{100, 50}, parent, cmAbove, parent.Top), (TPoint{250, 150}));
}

TEST(FormBlitTest, PaintsTheBufferAndReusesTheSurfaceWhileSizeAndPixelsStay)
{
    TOwned<TImage> buffer = New<TImage>(4, 3, u"buffer", 0);
    // Cairo's ARGB32 holds premultiplied colour, so no channel here exceeds the alpha of 80.
    buffer->Fill(0x80402010);
    TFormBlitCache cache;
    cairo_surface_t* first = cache.SurfaceFor(buffer.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(first), 4);
    EXPECT_EQ(cairo_image_surface_get_stride(first), 16);
    // The same pointer comes back while the buffer is unchanged.
    EXPECT_EQ(cache.SurfaceFor(buffer.get()), first);

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    cache.Paint(cr, buffer.get()); // SOURCE: the white below does not show through
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(target);
    // ARGB32 pixels are native-endian 32-bit words, so reading them as uint32_t allows a direct
    // comparison with the buffer's value on any byte order.
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
    EXPECT_EQ(row[0], 0x80402010u);
    cairo_destroy(cr);
    cairo_surface_destroy(target);

    TOwned<TImage> other = New<TImage>(4, 3, u"other", 0);
    EXPECT_NE(cache.SurfaceFor(other.get()), nullptr);
    // The image object is the same but its size is new, so the cache must not hand out the old
    // 4-pixel-wide surface.
    buffer->SetSize(8, 3);
    cairo_surface_t* resized = cache.SurfaceFor(buffer.get());
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(resized), 8);
    // An empty buffer has no surface, so callers of SurfaceFor must expect null.
    buffer->SetSize(0, 0);
    EXPECT_EQ(cache.SurfaceFor(buffer.get()), nullptr);
}
