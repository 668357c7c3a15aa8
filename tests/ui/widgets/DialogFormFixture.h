// Dialog forms of the real skin library ("FileChoose", a dialog form skin
// whose caption row starts on the left) on a 96-dpi application with one
// 1280 x 1024 monitor (work area 1280 x 1000). A dialog is made hidden with a
// 400 x 300 window at (100, 50); tests change its skin's values in place
// (the skin library is made anew for each test) and rebuild the row.
#pragma once

#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/widgets/controls/CaptionButton.h"
#include "ui/widgets/dialogs/BaseDialogForm.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <gtest/gtest.h>

namespace qs_test {

class DialogFormFixture : public SkinnedFormFixture
{
protected:
    static constexpr int32_t kDialogWidth = 400;
    static constexpr int32_t kDialogHeight = 300;

    void TearDown() override
    {
        SetDialogSettingsIni(nullptr);
        SkinnedFormFixture::TearDown();
    }

    template <class T> T* MakeDialog(int32_t width = kDialogWidth, int32_t height = kDialogHeight)
    {
        T* dialog = New<T>(siFileChoose, nullptr).release();
        dialog->WindowMoved(TPoint{100, 50}, TPoint{100 + width, 50 + height});
        dialog->ApplyDPI(96, false);
        EXPECT_EQ(dialog->Dpi, 96);
        return dialog;
    }

    static TDialogFormSkin* SkinOf(TBaseDialogForm* dialog) { return dialog->DialogSkin(); }

    // A size value of the skin in design units.
    static void SetSize(TSkinSize& size, double value)
    {
        size.Value = value;
        size.CachedDpi = -1;
    }

    // Resizes the window, keeping its position.
    static void Resize(TForm* form, int32_t width, int32_t height)
    {
        form->WindowMoved(TPoint{form->Left, form->Top}, TPoint{form->Left + width, form->Top + height});
    }

    static TRect BoundsOf(TVisualElement* element) { return element->Bounds; }
};

// A dialog asking for the caption buttons and their style given to it.
class TButtonsDialog : public TDialogForm
{
    QS_CLASS(TButtonsDialog, TDialogForm)
    using TDialogForm::TDialogForm;

    uint32_t Buttons = cbClose;
    uint32_t Style = cbClose;
    uint32_t GetCaptionButtons() override { return Buttons; }
    uint32_t GetCaptionButtonStyle() override { return Style; }
};

} // namespace qs_test
