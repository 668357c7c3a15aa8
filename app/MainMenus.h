// The main window's settings panel (TSettingsPanel): the update-line choice
// (basic, beta, and alpha only in debug mode or when already chosen), the
// clearing of the temporary files and the version line. A changed line or a
// confirmed clearing offers or asks a self-restart.
//
// The account and debug popups and the tariff panel are operations of the
// main window (MainForm.h); their work is in MainMenus.cpp.
//
// Main thread only.
#pragma once

#include "ui/widgets/panels/Panel.h"

#include <cstdint>

class TButton;
class TComboBox;
class TForm;

// Statistics: the game search opened from the main window.
inline constexpr int32_t kStatSearchOpened = 310;

class TSettingsPanel : public TPanel
{
    QS_CLASS(TSettingsPanel, TPanel)
    using TPanel::TPanel;

    // The header, the dialog panel with the line combo box and the clearing
    // button, and the version button under it: centred on the panel, 604
    // units wide or, in a narrower panel, its width less 24 units on
    // either side.
    void Build();
    // The combo box's lines and choice, the version button's caption.
    void UpdateTexts();
    // The line of the combo box's choice (its items follow the lines).
    void OnLineChanged(TObject* sender);
    // Asks (yes/no) and restarts with "-clearcache".
    void OnClearCacheClick(TObject* sender);
    // The about box.
    void OnVersionClick(TObject* sender);

    TComboBox* QWLineComboBox = nullptr;
    TButton* ClearCacheButton = nullptr;
    TButton* VersionButton = nullptr;

private:
    // The restart question's answer: 2 (yes) restarts.
    static void RestartOnYes(const UnicodeString& params, int32_t modalResult);
};
