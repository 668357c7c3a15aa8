// TChromeControlForm: the dialog form whose content is one browser element
// showing a page of the platform (the base of the launcher's web forms). The
// page sizes the dialog and names it through a comment in its source:
//
//   <!--Quarrow            (or "<!-- Quarrow" when that is absent)
//   Width: 600            the browser element's width, 96-dpi units
//   Height: 400           its height
//   Title: Some caption   the dialog's caption
//   -->
//
// Keys are case-sensitive and read after leading blanks and tabs; a later
// line wins; a value that is not an integer is ignored; the marker's own
// line is never read. Without the comment, or without its "-->", the form
// stays as it is. A given size changes the form by the difference between
// it and the element's current size, centred on the form's current place.
//
// TQuarrowShowcaseChromeControlForm, the base of the launcher's browser
// forms, shows page titles with the product's name replaced by the
// application's localized title.
//
// Main thread only (the page source arrives as a main-thread event).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <cstdint>

class TChromeControl;

// The values of a page header comment; 0 and empty for those not given.
struct TPageHeader
{
    int32_t Width = 0;
    int32_t Height = 0;
    UnicodeString Title;
};

// Reads the header comment of a page source; False when there is none or it
// is not terminated.
bool ParsePageHeader(const UnicodeString& source, TPageHeader& header);

class TChromeControlForm : public TBorderedDialogForm
{
    QS_CLASS(TChromeControlForm, TBorderedDialogForm)
    using TBorderedDialogForm::TBorderedDialogForm;

    // Sizes and names the form from the page source's header comment, then
    // marks the form for repainting.
    virtual void ApplyPageHeader(const UnicodeString& source);
    // The form's browser element.
    virtual TChromeControl* GetChromeControl() = 0;
    // The caption's close button: True when the form handled it.
    virtual bool HandleCloseButton() { return false; }
    // With keepPosition only the size changes; otherwise the form takes the
    // size centred on its current window rectangle.
    virtual void PlaceForm(TPoint size, bool keepPosition);
    // The form's caption (plain text).
    virtual void SetPageTitle(const UnicodeString& text);

    // The close request goes to HandleCloseButton first.
    void HandleCloseRequest() override;

    // The string visitor's delivery: the source to ApplyPageHeader.
    void OnPageSource(const UnicodeString& tag, const UnicodeString& text);
};

// When enabled and the element has a main frame, asks that frame for its
// source, which later reaches the form's ApplyPageHeader on the main thread
// (not when the form or the element is gone by then).
void RequestPageHeader(TChromeControlForm* form, TChromeControl* element, bool enabled);

// The launcher's browser forms.
class TQuarrowShowcaseChromeControlForm : public TChromeControlForm
{
    QS_CLASS(TQuarrowShowcaseChromeControlForm, TChromeControlForm)
    using TChromeControlForm::TChromeControlForm;

    // Replaces, ignoring case, the product's Russian name and then
    // "Quarrow" by the application's localized title.
    void SetPageTitle(const UnicodeString& text) override;
};

// The product's name in Russian, replaced in page titles.
extern const UnicodeString kRussianProductName;
