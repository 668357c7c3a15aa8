// Ours in bench_startup_form: the drawing library loaded from the program
// folder as the launcher loads it, and one empty form with a nine-patch
// frame skin, 480 × 320, shown; the program ends once its window's first
// frame was painted.
#include "StartupMaps.h"

#include "base/core/BaseLibrary.h"
#include "base/text/Utf.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace {

constexpr int32_t kFrameSize = 48;
constexpr int32_t kFrameMargin = 12;

// An opaque panel inside a darker one-pixel edge.
TOwned<TImage> FrameImage()
{
    TOwned<TImage> image = New<TImage>(kFrameSize, kFrameSize, u"frame", 0);
    for (int32_t y = 0; y < kFrameSize; ++y)
        for (int32_t x = 0; x < kFrameSize; ++x) {
            const bool edge = x == 0 || y == 0 || x == kFrameSize - 1 || y == kFrameSize - 1;
            *image->PixelAddress(x, y) = edge ? 0xFF8090A0u : 0xFFF4F4F4u;
        }
    return image;
}

class TEmptyForm : public TForm
{
    QS_CLASS(TEmptyForm, TForm)
public:
    using TForm::TForm;
    TImage* GetFrameImage() override { return frame_.get(); }

private:
    TOwned<TImage> frame_ = FrameImage();
};

// The window's first frame was painted.
void Painted(GdkFrameClock*, gpointer)
{
    gtk_main_quit();
}

} // namespace

int main(int argc, char** argv)
{
    BaseLibraryInit(argc, argv);
    gtk_init(&argc, &argv);
    if (!LoadCanvoraLibrary(Utf8ToStr(QS_PROGRAM_DIR), true)) {
        std::fprintf(stderr, "libcanvora.so did not load from %s\n", QS_PROGRAM_DIR);
        return 1;
    }
    InitImageFormats();
    {
        TOwned<TEmptyForm> form = New<TEmptyForm>(TSkinId{}, nullptr);
        TSkinRect& margins = form->GetFormSkin().FrameImageMargins;
        margins.Rect = TRectD{kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin};
        const TPoint size{480, 320};
        form->SetWindowPlacement(nullptr, &size);
        form->ShowNormal();
        if (!form->Window) {
            std::fprintf(stderr, "the form has no window\n");
            return 1;
        }
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(form->Window));
        if (!clock) {
            std::fprintf(stderr, "the form's window has no frame clock\n");
            return 1;
        }
        g_signal_connect(clock, "after-paint", G_CALLBACK(Painted), nullptr);
        gtk_main();
        PrintMappedObjects();
    }
    UnloadCanvoraLibrary();
    BaseLibraryFinalize();
    return 0;
}
