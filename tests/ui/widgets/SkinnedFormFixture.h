// A form of an application that runs the real skin library (named skins,
// embedded images), fed with synthesized GDK events through the form's own
// handlers, on the button tests' stepped clock. The form is in a shadow state, so the pointer
// position the controls read is the application's shadow pointer and no
// pointer grab reaches the display.
#pragma once

#include "base/time/ProcessClock.h"
#include "tests/ui/framework/FormTestEnvironment.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "tests/ui/widgets/ButtonTestForm.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace qs_test {

// The rows of the generated drop-down list skin are this tall.
inline constexpr int32_t kDropDownRowHeight = 30;

class TSkinnedTestApplication : public TApplication
{
    QS_CLASS(TSkinnedTestApplication, TApplication)

    TSkinLibraryClass GetSkinLibraryClass() override
    {
        return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
    }
    UnicodeString GetProductName() override { return u"SkinnedTests"; }
    // Forms may change their DPI (the display's DPI is known).
    bool UsesScreenResolution() override { return true; }
};

class SkinnedFormFixture : public ::testing::Test
{
protected:
    // The form's window on the screen and its size.
    static constexpr int32_t kWindowLeft = 100;
    static constexpr int32_t kWindowTop = 50;
    static constexpr int32_t kFormWidth = 400;
    static constexpr int32_t kFormHeight = 300;

    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        if (FontsLibrary == nullptr)
            CreateFontsLibrary();
        SteppedClockMs() = 0;
        SetProcessClockSource(&SteppedClockSource);
        UpdateProcessClock();
        environment_.Start(TFormTestEnvironment::TLogging::Keep);
        app_ = CreateTestApplication();
        form_ = New<TForm>(kDefaultSkinId, nullptr).release();
        form_->SetFormState(fsShadowActVisible);
        form_->WindowMoved(TPoint{kWindowLeft, kWindowTop},
                           TPoint{kWindowLeft + kFormWidth, kWindowTop + kFormHeight});
        // The tests' pixel values are those of 96 dpi.
        form_->ApplyDPI(96, false);
        ASSERT_EQ(form_->Dpi, 96);
    }

    void TearDown() override
    {
        environment_.Stop();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
    }

    // The application of the form; a fixture may make a subclass.
    virtual TSkinnedTestApplication* CreateTestApplication()
    {
        return CreateApplication<TSkinnedTestApplication>();
    }

    // Steps the clock to ms from the start and runs a forced tick.
    void TickAt(int64_t ms)
    {
        SteppedClockMs() = ms;
        UpdateProcessClock();
        app_->Tick(true);
    }

    // Where the controls find the pointer (form coordinates).
    void PointerAt(TPoint p) { app_->ShadowPointerPosition = form_->FormToScreen(p); }

    // Events at form points; the pointer follows them.
    void Move(TPoint p, bool leftHeld = false)
    {
        PointerAt(p);
        TGdkEventOwned e(gdk_event_new(GDK_MOTION_NOTIFY));
        e->motion.x_root = p.X + form_->Left;
        e->motion.y_root = p.Y + form_->Top;
        e->motion.state = leftHeld ? GDK_BUTTON1_MASK : 0;
        form_->HandleMotion(&e->motion);
    }
    void Button(TPoint p, bool press, guint button = 1)
    {
        PointerAt(p);
        TGdkEventOwned e(gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE));
        e->button.button = button;
        e->button.x_root = p.X + form_->Left;
        e->button.y_root = p.Y + form_->Top;
        form_->HandleButton(&e->button, press);
    }
    void Press(TPoint p)
    {
        Move(p);
        Button(p, true);
    }
    void Release(TPoint p) { Button(p, false); }
    void Click(TPoint p)
    {
        Press(p);
        Release(p);
    }
    // One notch in a direction.
    void Wheel(TPoint p, GdkScrollDirection direction)
    {
        TGdkEventOwned e(gdk_event_new(GDK_SCROLL));
        e->scroll.direction = direction;
        e->scroll.x_root = p.X + form_->Left;
        e->scroll.y_root = p.Y + form_->Top;
        form_->HandleScroll(&e->scroll);
    }

    TFormTestEnvironment environment_;
    TSkinnedTestApplication* app_ = nullptr;
    TForm* form_ = nullptr;
};

} // namespace qs_test
