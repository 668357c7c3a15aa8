// TFilterEdit: a single-line edit for search and filter lines, with a clear
// button inside its right edge that shows only while the edit holds text.
// A click on the button or the Escape key empties the edit and fires
// OnClear.
#pragma once

#include "ui/widgets/controls/Button.h"
#include "ui/widgets/text/Edit.h"

class TFilterEditSkin;

class TFilterEdit : public TEdit
{
    QS_CLASS(TFilterEdit, TEdit)

    using TEdit::TEdit;

    TNotifyEvent OnClear;
    // A child of the edit, freed with it; nil when the edit's skin is not a
    // filter edit skin (there is then no button skin nor margins to read).
    TButton* ClearButton = nullptr;

    // Creates the hidden clear button.
    void AfterConstruction() override;
    // Places the button as a square inside the right edge.
    void SetBounds(const TRect& rect) override;
    // Escape (after the form has seen it) empties the edit, also an empty
    // one, and fires OnClear.
    bool KeyDown(TKeyCommand command) override;
    // Narrowed by the button's width, shown or not.
    TRect GetTextAreaRect() override;
    // Shows the button while there is text.
    void DoChange(bool userChange) override;

    void ClearButtonClick(TObject* sender);
    TFilterEditSkin* FilterEditSkin();
};
