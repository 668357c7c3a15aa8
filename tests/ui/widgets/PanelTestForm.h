// Panels and splitters in a shown test form: a 400 x 400 form whose window
// sits at (100, 50) on the fixture's monitor, fed with synthesized GDK events
// through the form's own handlers.
#pragma once

#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace qs_test {

struct TPanelGdkEventFree
{
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using TPanelGdkEventPtr = std::unique_ptr<GdkEvent, TPanelGdkEventFree>;

// "left,top,right,bottom".
inline std::string RectText(const TRect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// Fills its bounds in the form's buffer with its colour.
class TFill : public TTestElement
{
    QS_CLASS(TFill, TTestElement)
    using TTestElement::TTestElement;

    void Draw() override
    {
        if (Colour && Host())
            Host()->GetBuffer()->GetCanvas()->FillRect(Bounds, Colour, true);
    }
};

class PanelFormFixture : public FormFixture
{
protected:
    static constexpr int32_t kWindowLeft = 100;
    static constexpr int32_t kWindowTop = 50;

    void SetUp() override
    {
        FormFixture::SetUp();
        form_ = MakeForm();
        form_->ShowNormal();
        form_->WindowMoved(TPoint{kWindowLeft, kWindowTop}, TPoint{kWindowLeft + 400, kWindowTop + 400});
        form_->UpdateWindow();
    }

    // Form points to the screen coordinates the events carry.
    void Move(TPoint p)
    {
        TPanelGdkEventPtr e(gdk_event_new(GDK_MOTION_NOTIFY));
        e->motion.x_root = p.X + kWindowLeft;
        e->motion.y_root = p.Y + kWindowTop;
        form_->HandleMotion(&e->motion);
    }
    // GDK sends a double press after the second single one.
    void Button(TPoint p, bool press, guint button = 1, GdkEventType type = GDK_BUTTON_PRESS)
    {
        TPanelGdkEventPtr e(gdk_event_new(press ? type : GDK_BUTTON_RELEASE));
        e->button.button = button;
        e->button.x_root = p.X + kWindowLeft;
        e->button.y_root = p.Y + kWindowTop;
        form_->HandleButton(&e->button, press);
    }
    void Click(TPoint p)
    {
        Move(p);
        Button(p, true);
        Button(p, false);
    }
    // One notch down (positive) or up.
    void Wheel(TPoint p, int notches)
    {
        for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
            TPanelGdkEventPtr e(gdk_event_new(GDK_SCROLL));
            e->scroll.direction = notches < 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
            e->scroll.x_root = p.X + kWindowLeft;
            e->scroll.y_root = p.Y + kWindowTop;
            form_->HandleScroll(&e->scroll);
        }
    }

    TFormTestSkinLibrary* Library() { return dynamic_cast<TFormTestSkinLibrary*>(SkinLibrary); }

    // A w x h image of one colour that the skin library answers for the text.
    void AddImage(const char* text, int32_t w, int32_t h, TBGRAColor colour)
    {
        TOwned<TImage> image = New<TImage>(w, h, u"test", 0);
        image->Fill(colour);
        Library()->Images[text] = std::move(image);
    }

    TForm* form_ = nullptr;
};

} // namespace qs_test
