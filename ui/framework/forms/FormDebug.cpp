// The forms' debug aids: the Ctrl+Alt hotkeys that cycle the overlay mode
// and step the DPI, the copy of the hovered element's description and the
// ruler labels.
#include "ui/framework/forms/Form.h"

#include "base/text/FloatText.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/ElementDebug.h"
#include "ui/framework/forms/FormScaling.h"

#include <array>

namespace {

constexpr std::array<int32_t, 6> kDebugScaleSteps{96, 120, 144, 192, 288, 384};
constexpr int64_t kDebugHotkeyRepeatMs = 250;
constexpr int32_t kDebugOverlayModes = 5;

// The index of the DPI among the scale steps, -1 when it is none of them.
int32_t ScaleStepIndex(int32_t dpi)
{
    for (size_t i = 0; i < kDebugScaleSteps.size(); ++i)
        if (kDebugScaleSteps[i] == dpi)
            return static_cast<int32_t>(i);
    return -1;
}

bool CtrlHeld()
{
    return Application && (Application->GetShiftState() & ssCtrl) != 0;
}

} // namespace

bool TForm::IsKeyRepeatAllowed()
{
    // Zero stands for no hotkey handled yet, so the first press passes. After a press at 1000 ms,
    // one at 1200 is refused and one at 1250 is accepted.
    const int64_t last = Application ? Application->LastDebugHotkeyTime : 0;
    return last == 0 || ProcessClockMs() - last >= kDebugHotkeyRepeatMs;
}

void TForm::StepDebugScale(int32_t dpi)
{
    // The destructor clears the flag even when ApplyDPI throws.
    struct TResetDebugScale
    {
        TForm* Form;
        ~TResetDebugScale() { Form->InDebugScale = false; }
    } reset{this};
    // While this is set, GetMonitorDPI returns early, so the monitor's DPI can't replace the
    // chosen step.
    InDebugScale = true;
    ApplyDPI(dpi, false);
}

bool TForm::HandleDebugHotkey(TKeyCommand command)
{
    // The shift state must equal Ctrl+Alt exactly; Shift held as well makes the command fall
    // through to normal handling.
    if (!Application || !Application->DebugMode || Dpi <= 0 ||
        Application->GetShiftState() != (ssCtrl | ssAlt))
        return false;
    if (!IsKeyRepeatAllowed())
        return false;
    // A DPI outside the table gives -1, and then neither page key changes the scale. At 96 the
    // index is 0: Page Up goes to 120, Page Down stays.
    const int32_t step = ScaleStepIndex(Dpi);
    const int32_t last = static_cast<int32_t>(kDebugScaleSteps.size()) - 1;
    switch (command) {
    case kcHome:
        Application->DebugOverlayMode = (Application->DebugOverlayMode + 1) % kDebugOverlayModes;
        Invalidate();
        break;
    case kcPageUp:
        if (step >= 0 && step < last)
            StepDebugScale(kDebugScaleSteps[step + 1]);
        break;
    case kcPageDown:
        if (step > 0)
            StepDebugScale(kDebugScaleSteps[step - 1]);
        break;
    default:
        // Other commands leave before the time stamp, so they don't delay the next hotkey.
        return false;
    }
    Application->LastDebugHotkeyTime = ProcessClockMs();
    return true;
}

void TForm::CopyDebugElementInfo()
{
    if (!Application || !Application->DebugMode || Application->DebugOverlayMode == 0 || !HoveredElement)
        return;
    const TShiftState shift = Application->GetShiftState();
    if ((shift & (ssShift | ssAlt | ssCtrl)) == 0)
        return;
    UnicodeString text;
    // The held keys choose the parts: all three together give "Name: Class 12" for an element with
    // skin id 12.
    if (shift & ssCtrl)
        text = HoveredElement->Name;
    if (shift & ssAlt)
        text += u": " + Utf8ToStr(HoveredElement->ClassName()) + u" ";
    if (shift & ssShift)
        text += IntToStr(static_cast<int32_t>(HoveredElement->SkinId));
    DebugClipboardSetText(text);
}

UnicodeString TForm::FormatDebugLength(int32_t pixels, TVisualElement* topOwner)
{
    const bool design = CtrlHeld() && Dpi > 0;
    // With Ctrl held the length is shown in design units: at twice the design DPI, 60 pixels read
    // as 30.
    const double length = design ? static_cast<double>(pixels) * kDesignDpi / Dpi : pixels;
    UnicodeString text = FloatToStr(length);
    // A null or non-form owner yields null here, and the text stays a single number.
    auto* form = dynamic_cast<TForm*>(topOwner);
    if (!form)
        return text;
    TFormSkin& values = form->GetFormSkin();
    // The caption must be in the same unit as the length. A length of 200 with a caption of 30
    // prints "200/170".
    const double caption = design ? values.CaptionHeight.Value : form->GetScaledSize(values.CaptionHeight);
    if (caption > 0)
        text += u"/" + FloatToStr(length - caption);
    return text;
}
