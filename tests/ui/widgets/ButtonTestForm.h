// Buttons on a real form of the test application: a 300 x 200 client-only
// form whose window sits at (100, 50), mouse and key input fed through the
// form's GTK handlers as synthesized GDK events, a stepped process clock,
// images registered by value text in the test skin library and DejaVu Sans
// registered from memory as "DejaVu Sans".
#pragma once

#include "base/time/ProcessClock.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/GdkEventOwned.h"
#include "tests/ui/framework/SteppedClock.h"
#include "tests/ui/gfx/FontTestSupport.h"
#include "ui/framework/forms/FormHitTest.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qs_test {

class TClientForm : public TForm
{
    QS_CLASS(TClientForm, TForm)
    using TForm::TForm;
    int32_t GetHitCode(const TPoint&) override { return hcClient; }
};

// Records the senders of the clicks it receives.
struct TClickRecorder
{
    void Clicked(TObject* sender) { Senders.push_back(sender); }
    TNotifyEvent Handler() { return TNotifyEvent(this, &TClickRecorder::Clicked); }
    size_t Count() const { return Senders.size(); }
    std::vector<TObject*> Senders;
};

class ButtonFormFixture : public FormFixture
{
protected:
    static constexpr TPoint kWindowAt{100, 50};

    void SetUp() override
    {
        FormFixture::SetUp();
        ASSERT_TRUE(EnsureImageLibrary());
        SteppedClockMs() = 1000;
        SetProcessClockSource(&SteppedClockSource);
        UpdateProcessClock();
        form_ = MakeForm<TClientForm>(nullptr, u"ButtonForm");
        form_->ShowNormal();
        form_->WindowMoved(kWindowAt, TPoint{kWindowAt.X + 300, kWindowAt.Y + 200});
    }

    void TearDown() override
    {
        FormFixture::TearDown();
        fonts_.reset();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
    }

    TButton* AddButton(const TRect& bounds, TVisualElement* parent = nullptr)
    {
        TButton* button = New<TButton>(parent ? parent : form_).release();
        button->SetBounds(bounds);
        return button;
    }

    static TButtonSkin* SkinOf(TButton* button) { return button->ButtonSkin(); }

    TFormTestSkinLibrary& Library() { return *static_cast<TFormTestSkinLibrary*>(SkinLibrary); }

    // An image of one colour registered under the text.
    TImage* AddImage(const std::string& text, int32_t width, int32_t height, TBGRAColor colour)
    {
        TOwned<TImage> image = New<TImage>(width, height, Utf8ToStr(text), 0);
        image->Fill(colour);
        TImage* result = image.get();
        Library().Images[text] = std::move(image);
        return result;
    }

    // Installs a fonts library with DejaVu Sans as "DejaVu Sans".
    void UseEmbeddedFont()
    {
        ASSERT_FALSE(FontFileBytes(kDejaVuSansPath).empty()) << "fonts-dejavu-core is not installed";
        fonts_.emplace();
        const std::string& regular = FontFileBytes(kDejaVuSansPath);
        ASSERT_TRUE((*fonts_)->AddCustomFont(u"DejaVu Sans", TFontStyle{}, regular.data(), regular.size()));
    }
    TDrawingFont* FontByText(const UnicodeString& text) { return (*fonts_)->GetFontByText(text); }

    // Input in form coordinates.
    void Move(int32_t x, int32_t y)
    {
        TGdkEventOwned e(gdk_event_new(GDK_MOTION_NOTIFY));
        e->motion.x_root = x + kWindowAt.X;
        e->motion.y_root = y + kWindowAt.Y;
        form_->HandleMotion(&e->motion);
    }
    void Button(bool press, int32_t x, int32_t y, guint button)
    {
        TGdkEventOwned e(gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE));
        e->button.button = button;
        e->button.x_root = x + kWindowAt.X;
        e->button.y_root = y + kWindowAt.Y;
        e->button.time = 77;
        form_->HandleButton(&e->button, press);
    }
    void Press(int32_t x, int32_t y, guint button = 1) { Button(true, x, y, button); }
    void Release(int32_t x, int32_t y, guint button = 1) { Button(false, x, y, button); }
    // Pointer to the point, press, pointer to the release point, release.
    void ClickFromTo(TPoint from, TPoint to)
    {
        Move(from.X, from.Y);
        Press(from.X, from.Y);
        Move(to.X, to.Y);
        Release(to.X, to.Y);
    }
    void Key(guint keyval, const char* text = "")
    {
        TGdkEventOwned e(gdk_event_new(GDK_KEY_PRESS));
        e->key.keyval = keyval;
        e->key.string = g_strdup(text);
        e->key.length = static_cast<gint>(std::strlen(text));
        form_->HandleKey(&e->key, true);
    }

    // The clock moves to the time (ms after the start) and the application
    // ticks.
    void TickAt(int64_t ms)
    {
        SteppedClockMs() = 1000 + ms;
        app_->Tick(true);
    }

    TClientForm* form_ = nullptr;
    std::optional<TScopedFontsLibrary> fonts_;
};

} // namespace qs_test
