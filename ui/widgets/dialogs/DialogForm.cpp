/*
 * Adds the icon, the stored settings, the enabling of caption buttons and the resize handles to
 * the base dialog. UpdateMaximizeButtons also computes the handle sizes that GetHitCode reads, so
 * it has to run before hit tests count on them; building the button row does this. GetHitCode
 * picks a window edge first and lets CornerHitCode decide near the corners from the frame image's
 * alpha. The setting hooks go to one ini file shared by all dialog forms.
 */
#include "ui/widgets/dialogs/DialogForm.h"

#include "base/formats/IniFiles.h"
#include "ui/framework/forms/FormHitTest.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/framework/skins/CustomSkinLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/controls/CaptionButton.h"

namespace {

TUnicodeIniFile* DialogSettingsIni = nullptr;

// The window icon of every dialog.
const char16_t* const kDialogIconName = u"Logo.png";

} // namespace

void SetDialogSettingsIni(TUnicodeIniFile* ini)
{
    DialogSettingsIni = ini;
}

TUnicodeIniFile* GetDialogSettingsIni()
{
    return DialogSettingsIni;
}

bool IsMacOsPlatform()
{
    return false;
}

void TDialogForm::Build()
{
    SetIcon(SkinLibrary->GetIcon(kDialogIconName));
    TBaseDialogForm::Build();
}

uint32_t TDialogForm::GetCaptionButtons()
{
    // The in-window caption style of this platform: close only unless a
    // descendant asks for more.
    return cbClose;
}

// The base decides which buttons are visible, this override which are enabled. A button named by
// GetCaptionButtons but not by GetCaptionButtonStyle is therefore there but disabled.
void TDialogForm::UpdateMaximizeButtons()
{
    ResizeCornerSize = ScaleValue(rmNearestEven, kResizeCornerDesignSize);
    ResizeEdgeSize = ScaleValue(rmNearestEven, kResizeEdgeDesignSize);
    TBaseDialogForm::UpdateMaximizeButtons();
    const uint32_t style = GetCaptionButtonStyle();
    if (CloseButton)
        CloseButton->SetEnabled((style & cbClose) != 0);
    for (TCaptionButton* button : {MaximizeButton, RestoreButton})
        if (button)
            button->SetEnabled((style & cbMaximize) != 0);
    if (MinimizeButton)
        MinimizeButton->SetEnabled((style & cbMinimize) != 0);
}

int32_t TDialogForm::CornerHitCode(TImage* frame, int32_t fx, int32_t fy, int32_t dx, int32_t dy,
                                   int32_t cornerCode)
{
    auto transparent = [frame](int32_t x, int32_t y) {
        // Points outside the image count as transparent, so the search below also ends at the
        // image's border.
        if (x < 0 || y < 0 || x >= frame->Width() || y >= frame->Height())
            return true;
        return ColorAlpha(frame->GetPixel(x, y)) <= kResizeCornerAlphaLimit;
    };
    if (transparent(fx, fy))
        return hcNowhere;
    // An opaque pixel belongs to the handle if a transparent one lies within this distance,
    // straight outwards along either axis. An edge size of 4 gives 12 / 2 = 6 pixels; an edge size
    // of 5 gives 15 / 2, cut to 7.
    const int32_t reach = (3 * ResizeEdgeSize) / 2;
    for (int32_t i = 1; i <= reach; ++i) {
        if (transparent(fx + dx * i, fy) || transparent(fx, fy + dy * i))
            return cornerCode;
    }
    return hcNowhere;
}

int32_t TDialogForm::GetHitCode(const TPoint& point)
{
    int32_t code = TBaseDialogForm::GetHitCode(point);
    const int32_t W = GetWidth();
    const int32_t H = GetHeight();
    const int32_t x = point.X;
    const int32_t y = point.Y;
    // Only a resizable form that is not expanded has handles; otherwise, and for points outside
    // the window, the inherited code stands.
    if (!IsResizable() || FormState == fsExpanded || x < 0 || x >= W || y < 0 || y >= H)
        return code;
    const int32_t e = ResizeEdgeSize;
    const int32_t c = ResizeCornerSize;
    if (x < e)
        code = hcLeft;
    else if (x >= W - e)
        code = hcRight;
    // Tested after left and right, so top or bottom wins where the strips cross; without a frame
    // image that is the final answer.
    if (y < e)
        code = hcTop;
    else if (y >= H - e)
        code = hcBottom;
    TImage* frame = GetFrameImage();
    if (frame == nullptr)
        return code;
    const int32_t fw = frame->Width();
    const int32_t fh = frame->Height();
    if (x < c && y < c)
        return CornerHitCode(frame, x, y, -1, -1, hcTopLeft);
    // The frame image can differ in size from the window, so the point is carried over by its
    // distance from the nearest window edge. With H = 300, a frame 60 high and y = 295, the frame
    // row is 60 - 5 = 55.
    if (x < c && y >= H - c)
        return CornerHitCode(frame, x, fh - (H - y), -1, 1, hcBottomLeft);
    if (x >= W - c && y < c)
        return CornerHitCode(frame, fw - (W - x), y, 1, -1, hcTopRight);
    if (x >= W - c && y >= H - c)
        return CornerHitCode(frame, fw - (W - x), fh - (H - y), 1, 1, hcBottomRight);
    return code;
}

int32_t TDialogForm::ReadFormSetting(const UnicodeString& section, const UnicodeString& key, int32_t def)
{
    // The pointer is read on each call, so a settings file installed after the form was created is
    // used from then on.
    return DialogSettingsIni ? DialogSettingsIni->ReadInteger(section, key, def) : def;
}

void TDialogForm::WriteFormSetting(const UnicodeString& section, const UnicodeString& key, int32_t value)
{
    if (DialogSettingsIni)
        DialogSettingsIni->WriteInteger(section, key, value);
}
