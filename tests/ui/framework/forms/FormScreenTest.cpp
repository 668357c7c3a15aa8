// A shown form on a private screen: what the window shows is the back
// buffer blitted through the ARGB visual; without a compositing manager
// (Xvfb has none) the window is shaped by the buffer's alpha.
#include "base/time/ProcessClock.h"
#include "tests/ui/framework/FormTestEnvironment.h"
#include "tests/ui/framework/PrivateDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

namespace {

// The root window's colour at a screen point (red, green, blue).
uint32_t ScreenRgb(int32_t x, int32_t y)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pixbuf)
        return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// The desktop's colour: the root window's background, which shows wherever
// no window covers it.
constexpr uint32_t kRootRgb = 0x20C040;
constexpr uint32_t kFormRgb = 0x3366CC;

void PaintRoot(uint32_t rgb)
{
    Display* display = XDisplay();
    // The 24-bit TrueColor root visual takes 0xRRGGBB as its pixel value.
    XSetWindowBackground(display, DefaultRootWindow(display), rgb);
    XClearWindow(display, DefaultRootWindow(display));
    XSync(display, False);
}

// A form whose back buffer has transparent squares of kCorner pixels at its
// four corners, the rest the skin's background.
constexpr int32_t kCorner = 12;

class TCornerForm : public TForm
{
    QS_CLASS(TCornerForm, TForm)
    using TForm::TForm;

    void Draw() override
    {
        TForm::Draw();
        TImage* buffer = GetBuffer();
        const int32_t width = buffer->Width();
        const int32_t height = buffer->Height();
        for (int32_t y = 0; y < kCorner; ++y)
            for (int32_t x = 0; x < kCorner; ++x) {
                *buffer->PixelAddress(x, y) = kColorTransparent;
                *buffer->PixelAddress(width - 1 - x, y) = kColorTransparent;
                *buffer->PixelAddress(x, height - 1 - y) = kColorTransparent;
                *buffer->PixelAddress(width - 1 - x, height - 1 - y) = kColorTransparent;
            }
    }
};

// The X server's view of the window's shape of one kind (ShapeBounding or
// ShapeInput): the rectangles, or none when the window is not shaped.
struct TServerShape
{
    bool Shaped = false;
    std::vector<XRectangle> Rects;

    bool Contains(int32_t x, int32_t y) const
    {
        for (const XRectangle& r : Rects)
            if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
                return true;
        return false;
    }
};

TServerShape ReadShape(TForm* form, int kind)
{
    Display* display = XDisplay();
    const Window window = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(form->Window)));
    TServerShape shape;
    Bool boundingShaped = False, clipShaped = False;
    int xb = 0, yb = 0, xc = 0, yc = 0;
    unsigned int wb = 0, hb = 0, wc = 0, hc = 0;
    XShapeQueryExtents(display, window, &boundingShaped, &xb, &yb, &wb, &hb, &clipShaped, &xc, &yc, &wc, &hc);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, kind, &count, &ordering);
    shape.Rects.assign(rects, rects + count);
    if (rects)
        XFree(rects);
    // An unshaped window answers its own rectangle; the input shape has no
    // flag of its own, so it counts as shaped when it leaves (0, 0) out.
    shape.Shaped = kind == ShapeBounding ? boundingShaped != False : !shape.Contains(0, 0);
    return shape;
}

// Shows the form at (100, 120) in the size and waits until the screen shows
// its colour at its centre.
bool ShowAt(TForm* form, TPoint size)
{
    const TPoint position{100, 120};
    form->SetWindowPlacement(&position, &size);
    form->ShowNormal();
    form->UpdateWindow();
    return qs_test::WaitUntil(
        [&] {
            GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
            return window && gdk_window_is_viewable(window) &&
                   ScreenRgb(form->Left + size.X / 2, form->Top + size.Y / 2) == kFormRgb;
        },
        [form] {
            qs_test::IterateMainContext();
            form->UpdateWindow();
        });
}

// The screen's colours at the form's four corner pixels, one pixel inside
// the transparent squares' inner edges, and at its centre.
struct TCornerView
{
    std::vector<uint32_t> Corners;
    std::vector<uint32_t> InsideEdges;
};

TCornerView ViewCorners(TForm* form)
{
    const int32_t l = form->Left;
    const int32_t t = form->Top;
    const int32_t r = l + form->GetWidth() - 1;
    const int32_t b = t + form->GetHeight() - 1;
    return TCornerView{{ScreenRgb(l, t), ScreenRgb(r, t), ScreenRgb(l, b), ScreenRgb(r, b)},
                       {ScreenRgb(l + kCorner, t), ScreenRgb(r - kCorner, t), ScreenRgb(l, b - kCorner),
                        ScreenRgb(r, b - kCorner)}};
}

bool CornersShowDesktop(TForm* form)
{
    const TCornerView view = ViewCorners(form);
    return view.Corners == std::vector<uint32_t>(4, kRootRgb) &&
           view.InsideEdges == std::vector<uint32_t>(4, kFormRgb);
}

bool WaitForCornersShowingDesktop(TForm* form)
{
    return qs_test::WaitUntil([form] { return CornersShowDesktop(form); },
                              [form] {
                                  qs_test::IterateMainContext();
                                  form->UpdateWindow();
                              });
}

void ExpectShapeOfCornerForm(TForm* form, int kind)
{
    SCOPED_TRACE(kind == ShapeBounding ? "bounding shape" : "input shape");
    const TServerShape shape = ReadShape(form, kind);
    const int32_t w = form->GetWidth();
    const int32_t h = form->GetHeight();
    EXPECT_TRUE(shape.Shaped);
    for (const TPoint p : {TPoint{0, 0}, TPoint{w - 1, 0}, TPoint{0, h - 1}, TPoint{w - 1, h - 1},
                           TPoint{kCorner - 1, kCorner - 1}})
        EXPECT_FALSE(shape.Contains(p.X, p.Y)) << p.X << "," << p.Y;
    for (const TPoint p : {TPoint{kCorner, 0}, TPoint{0, kCorner}, TPoint{w / 2, h / 2},
                           TPoint{w - 1, h - 1 - kCorner}, TPoint{w - 1 - kCorner, h - 1}})
        EXPECT_TRUE(shape.Contains(p.X, p.Y)) << p.X << "," << p.Y;
}

// A form that animates and whose every paint outlasts the application's
// tick: it paints kSlowPaintMs, then asks for the next paint at once.
constexpr int kSlowPaintMs = 40;

class TSlowForm : public TForm
{
    QS_CLASS(TSlowForm, TForm)
    using TForm::TForm;

    void Draw() override
    {
        Buffer->Fill(0xFF000000 | Rgb);
        g_usleep(kSlowPaintMs * 1000);
        SetNeedsFullPaint();
    }

public:
    uint32_t Rgb = kFormRgb;
};

// What the screen checks share: the shared form skin in kFormRgb, an
// application, and the desktop in kRootRgb.
class TScreenFormEnvironment
{
public:
    TScreenFormEnvironment()
    {
        environment_.Start(qs_test::TFormTestEnvironment::TLogging::Keep);
        environment_.Skin->BackgroundColor = 0xFF000000 | kFormRgb;
        CreateApplication<qs_test::TFormTestApplication>();
        PaintRoot(kRootRgb);
    }
    void Stop() { environment_.Stop(); }

private:
    qs_test::TFormTestEnvironment environment_;
};

} // namespace

TEST(PrivateDisplayChild, TransparentCornersShowTheDesktopWithoutACompositor)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    TScreenFormEnvironment screen;
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
    {
        TForm* form = New<TCornerForm>(qs_test::kSharedFormSkin, nullptr).release();
        ASSERT_TRUE(ShowAt(form, TPoint{200, 150}));
        EXPECT_TRUE(WaitForCornersShowingDesktop(form)) << std::hex << ViewCorners(form).Corners[0];
        ExpectShapeOfCornerForm(form, ShapeBounding);
        ExpectShapeOfCornerForm(form, ShapeInput);

        // A resize makes the shape anew for the new size.
        const TPoint larger{320, 240};
        form->SetWindowPlacement(nullptr, &larger);
        EXPECT_TRUE(WaitForCornersShowingDesktop(form) && form->GetWidth() == 320)
            << form->GetWidth() << " " << std::hex << ViewCorners(form).Corners[3];
        ExpectShapeOfCornerForm(form, ShapeBounding);

        // Once a compositing manager owns the screen's selection the shape
        // goes (the manager blends the transparent pixels); when it leaves,
        // the shape comes back.
        Display* manager = XOpenDisplay(nullptr);
        ASSERT_NE(manager, nullptr);
        const Window owner = XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(manager, XInternAtom(manager, "_NET_WM_CM_S0", False), owner, CurrentTime);
        XSync(manager, False);
        EXPECT_TRUE(qs_test::WaitUntil(
            [form] {
                return gdk_screen_is_composited(gdk_screen_get_default()) &&
                       !ReadShape(form, ShapeBounding).Shaped && ReadShape(form, ShapeInput).Contains(0, 0);
            },
            qs_test::IterateMainContext));
        XCloseDisplay(manager);
        EXPECT_TRUE(qs_test::WaitUntil(
            [form] {
                return !gdk_screen_is_composited(gdk_screen_get_default()) && CornersShowDesktop(form);
            },
            qs_test::IterateMainContext));
        ExpectShapeOfCornerForm(form, ShapeBounding);
        ExpectShapeOfCornerForm(form, ShapeInput);
    }
    screen.Stop();
    NotePassed();
}

TEST(PrivateDisplayChild, ShownOpaqueFormShowsItsBackgroundColourUnshaped)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    TScreenFormEnvironment screen;
    {
        TForm* form = New<TForm>(qs_test::kSharedFormSkin, nullptr).release();
        EXPECT_TRUE(ShowAt(form, TPoint{200, 150}))
            << std::hex << ScreenRgb(form->Left + 100, form->Top + 75);
        // Its buffer is opaque to the edge: no shape, the corners are the form's.
        EXPECT_FALSE(ReadShape(form, ShapeBounding).Shaped);
        EXPECT_FALSE(ReadShape(form, ShapeInput).Shaped);
        EXPECT_FALSE(form->WindowShape().Shaped());
        EXPECT_EQ(ViewCorners(form).Corners, std::vector<uint32_t>(4, kFormRgb));
    }
    screen.Stop();
    NotePassed();
}

TEST(PrivateDisplayChild, AFormWhosePaintsOutlastTheTickStillReachesTheScreen)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    TScreenFormEnvironment screen;
    {
        auto* form = New<TSlowForm>(qs_test::kSharedFormSkin, nullptr).release();
        const TPoint position{100, 120}, size{200, 150};
        form->SetWindowPlacement(&position, &size);
        form->ShowNormal();
        // Only the main loop runs, as in the program: its tick paints the
        // form again and again, and the window shows each new picture all
        // the same.
        for (const uint32_t rgb : {kFormRgb, 0xC03020u, 0x2040A0u}) {
            form->Rgb = rgb;
            ASSERT_TRUE(qs_test::WaitUntil([&] { return ScreenRgb(form->Left + 100, form->Top + 75) == rgb; },
                                           qs_test::IterateMainContext))
                << std::hex << rgb << " " << ScreenRgb(form->Left + 100, form->Top + 75);
        }
    }
    screen.Stop();
    NotePassed();
}
