// TGameControlPanel: the launcher's game panel, the concrete game panel that
// the main window places 970 x 90 units over the top of its browser. It
// makes its elements once (Rebuild) and, on every 45 ms tick while it shows,
// decides from its game what they show (OnUpdateTimer, the state routine):
// the launcher plays games only in the cloud, so the action button shows
// nothing or the disabled "Play" with the platform note, the cloud button
// is offered by the game and the configuration, and the version line, title
// and choice row are laid out around them (the row fitted left of what the
// right-hand side shows: FitChoiceRow, GetChoicesRight).
//
// Main thread only.
#pragma once

#include "app/BaseGameControlPanel.h"

class TGameControlPanel : public TBaseGameControlPanel
{
    QS_CLASS(TGameControlPanel, TBaseGameControlPanel)
    using TBaseGameControlPanel::TBaseGameControlPanel;

    // Sizes of the button places (96-dpi units).
    static constexpr double kActionWidth = 180;
    static constexpr double kActionHeight = 36;
    static constexpr double kCloudWideWidth = 200;
    static constexpr double kCloudNarrowWidth = 160;

    // Flags (Compact and KeepTitleSkin off, NoTitleFit on), the elements
    // (made afresh when they exist), then Subscribe.
    void Rebuild();
    // The caption label (name + "Lbl") and the toggle button (name) of one
    // choice pair, both hidden.
    void AddLabel(const UnicodeString& name, TLabel*& label, TButton*& button);
    // True when the version text fits left of every visible side element
    // (action, cloud, coming-soon button, market label).
    bool GetFreeWidth();
    // An unreleased partner game: the wishlist action, enabled unless the
    // launch date is ahead; marked shows "Already on Wishlist".
    void InitWishlistState(TGamePanelStateInfo& state, bool marked);
    // An unreleased game: no action caption, the coming-soon button with
    // the launch date as hint, no progress total.
    void InitProgressState(TGamePanelStateInfo& state);

    // ---- Overrides ----
    // The inherited handling; the main window's blur follows the panel.
    void VisibleChanged() override;
    TTolvaAuthStateData* GetLoginState() override;
    bool IsCloudAllowed() override;
    bool IsCloudButtonOff() override { return false; }
    bool IsReservedFlag() override { return false; }
    int32_t GetReservedValue() override { return 0; }
    void ActionButtonClick(TObject* /*sender*/) override {}
    void ActionMenuClick(TObject* /*sender*/) override {}
    void ComingSoonClick(TObject* /*sender*/) override {}
    void ReservedHook() override {}
    TBaseGame* FindGame(const TGameId& id) override;
    TChromeControl* GetPageBrowser() override;
    double GetChoicesLeft() override;
    // Where the room of the choice row ends (96-dpi units): kPairGap before
    // the leftmost shown element of the right-hand side (buttons, state,
    // progress, size, platform and market labels) whose height meets the
    // row's, else kButtonRightMargin inside the panel's right edge.
    double GetChoicesRight();

    // The state routine; nothing without a game.
    void OnUpdateTimer() override;

    // The game state the routine last showed (-1 before the first run).
    int32_t LastShownState() const { return lastShownState_; }

private:
    // The decision part of the routine: what the game's state asks for.
    void DecideState(TGamePanelStateInfo& state);
    // The common part: availability, places, captions and labels.
    void ApplyState(TGamePanelStateInfo& state, int32_t gameState);
    void PlaceButtons(const TGamePanelStateInfo& state, bool cloudVisible);
    void UpdateVersionLine();
    void LayoutTitleBlock();
    UnicodeString BuildProgressText(const TGamePanelStateInfo& state, int32_t gameState);
    bool AnyChoiceVisible();
    // Places an element relative to the panel's rectangle (96-dpi units).
    void Place(TVisualElement* element, double left, double top, double right, double bottom);

    TBaseGameControlPanel* Base() { return this; }

    int32_t lastShownState_ = -1;
    // The built distance from the panel's top to the version line.
    double versionTopOffset_ = 0;
    double versionLeftOffset_ = 0;
    UnicodeString versionText_;
};
