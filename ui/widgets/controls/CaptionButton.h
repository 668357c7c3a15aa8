// TCaptionButton: a close, maximize, restore or minimize button in a dialog
// form's caption. It is a plain skinned button that is always drawn
// mirrored in a right-to-left form.
#pragma once

#include "ui/widgets/controls/Button.h"

class TCaptionButton : public TButton
{
    QS_CLASS(TCaptionButton, TButton)

    using TButton::TButton;

    bool IsMirrored() override { return true; }
};
