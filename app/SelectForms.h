// The server (shard) and character selection dialogs that a cloud start
// opens when the game needs a choice. Each shows a waiting state while the
// game asks the platform for its list, is filled when the login controller
// hands the answer over, and on a choice hides, lets the game continue its
// start and then closes (result Ok) and releases itself. A choice that is
// obvious (one entry, or the game page's remembered one) is applied without
// showing the list. The window's close button abandons the start.
//
// At most one dialog of each kind exists: Execute does nothing while one is
// open, and the answers reach the open dialog only when it is for the same
// game (by game id). A dialog that was released but not yet freed counts as
// gone. The dialogs' skin is class-wide: siSimpleForm until the start-up
// sets siSimpleFormLinux.
//
// Links in the dialogs (the error text, the maintenance message) open
// through the launcher's URL policy (TMainApplication::OpenUrlChecked); the
// game's title and address placed into the maintenance markup are escaped,
// and only http and https addresses become links.
//
// Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "services/PersInfo.h"
#include "services/WebServiceAnswers.h"
#include "texts/I18N.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <cstdint>
#include <functional>
#include <vector>

class TBaseGame;
class TBackPanel;
class THtmlLabel;
class TLabel;
class TPanel;
class TScrollBar;
class TWaitingPanel;

// Statistics events: the server list shown, the character list shown.
inline constexpr int32_t kStatShardSelectShown = 1305;
inline constexpr int32_t kStatPersSelectShown = 1303;

// The recommended-server badge's skin for a user-interface language
// (siShardRecommendedENPanel for a language without its own).
TSkinId RecommendedBadgeSkin(TI18NLanguage language);

// What the two dialogs share: the game, the waiting state, the rows and
// the error state.
class TAbstractSelectForm : public TDialogForm
{
    QS_CLASS(TAbstractSelectForm, TDialogForm)

    // The skin of the dialogs made from now on.
    static inline TSkinId FormSkinId = siSimpleForm;

    explicit TAbstractSelectForm(TForm* owner);

    // ---- fields (elements are the form's; the tree frees them) ----
    // The game the dialog is for (not owned).
    TBaseGame* Game = nullptr;
    TLabel* WaitInfo = nullptr;
    THtmlLabel* ErrorText = nullptr;
    // The error state's button (element "CloseButton"); the caption's close
    // button is TBaseDialogForm::CloseButton.
    TButton* ErrorCloseButton = nullptr;
    TWaitingPanel* Waiting = nullptr;
    std::vector<TButton*> Rows;

    // ---- virtual operations ----
    // Closes the dialog as the window's close request does.
    virtual void CloseForm();
    // Frees the rows.
    virtual void ClearItems() = 0;
    // Carries the choice out.
    virtual void ApplySelection(TObject* sender) = 0;

    // Escape closes; in the taskbar.
    uint32_t GetWindowFlags() override { return wfTaskbar | wfEscapeCloses; }

    // The waiting state for the game: the label WaitInfo under the centre
    // and the spinner Waiting over it.
    void ShowWaiting(TBaseGame* game);

protected:
    // The room of the scroll bar right of the rows (design units).
    static constexpr int32_t kScrollBarRoom = 14;
    // Design units in the pixels of the element's form (nearest even).
    static int32_t Px(TVisualElement* element, double units);

    // Frees WaitInfo and Waiting.
    void FreeWaiting();
    // Frees ErrorText and ErrorCloseButton.
    void FreeErrorState();
    void ShowModalUnlessModal();
    // A separator "Delim" (opaque grey, disabled, mouse-transparent) in the
    // parent, as wide as the row and one unit high, its bottom at the row's
    // top.
    TBackPanel* AddSeparator(TVisualElement* parent, const TRect& row);
    // A vertical scroll bar (siScrollbar) beside the panel, attached to it.
    TScrollBar* AttachScrollBar(TPanel* panel);
    // Closes the open dialog of the serial with result Ok, when it is still
    // there (whatever the game did meanwhile).
    static void CloseIfStillOpen(TAbstractSelectForm* open, uint64_t serial);
    // Hides the dialog and hands the start to the game ((Game->*begin)(start)).
    // Nothing of the dialog is touched afterwards, since the game may
    // release or free it: it is closed (Ok) only when `open` still answers
    // this dialog.
    void HandOverStart(void (TBaseGame::*begin)(bool), bool start, TAbstractSelectForm* (*open)());
    // The dialog still waits for the answer of its game's list request: it
    // is open, no choice was carried out and its game has the id.
    bool AwaitsResultFor(const TGameId& gameId) const;
    // Runs init on this new dialog, which is the open one of its kind
    // (`open`), and shows it modal unless the dialog of that serial is no
    // longer open by then (the request may have been answered and the
    // dialog applied at once). A failed init releases the dialog.
    void InitAndShow(const std::function<void()>& init, TAbstractSelectForm* (*open)());

    // Distinguishes dialogs that one address held in turn.
    uint64_t Serial = 0;
    // Set once a choice was carried out: the dialog acts no more.
    bool Applied = false;
};

class TShardSelectForm : public TAbstractSelectForm
{
    QS_CLASS(TShardSelectForm, TAbstractSelectForm)

    // One server row, a toggle button with its own copy of the record; a
    // left press selects and applies.
    class TShardInfoItem : public TButton
    {
        QS_CLASS(TShardInfoItem, TButton)

        // The row is the panel's child; the labels, gauge and badge its own.
        TShardInfoItem(TVisualElement* parent, const TShardInfo& shard);
        // The title, the load gauge with anyLoad (120 units shorter with a
        // recommended server), the badge for a recommended server.
        void Fill(bool recommendedExists, bool anyLoad);
        void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;

        TShardInfo Shard;
    };

    // The open dialog, nil when there is none.
    static inline TShardSelectForm* Instance = nullptr;

    // The dialog for the game, owned by the main window, initialized and
    // shown modal (not blocking). Nothing while a server dialog is open.
    static void Execute(TBaseGame* game, uint8_t startFlag);
    // The answer of a server-list request of any game: the open dialog of
    // that game is filled with the game's last server list, or shows the
    // error state.
    static void HandleShardsResult(bool success, const TGameId& gameId, const TShardInfoDynArray& shards);

    explicit TShardSelectForm(TForm* owner);
    ~TShardSelectForm() override;

    // Client size 482 x 200 centred on the owner, caption text 61 and the
    // scrolled list panel.
    void Build() override;
    void ClearItems() override;
    // With a selected server: hidden, the game's LoginAndPlay, then closed
    // with Ok and released. Nothing without one.
    void ApplySelection(TObject* sender) override;

    // Region, the "Initialized for game=" line, the waiting state with text
    // 62, the server-list request.
    void Init(TBaseGame* game, uint8_t startFlag);
    // One row per selectable server; see SelectForms.cpp.
    void FillShards(const TShardInfoDynArray& shards);
    // The failed request: text 59 and the Close button.
    void ShowError();
    // The game stores the row's server; the row is set down, the others up.
    void SelectItem(TShardInfoItem* item);
    // The rows' click.
    void ItemClicked(TObject* sender);

    TPanel* ListPanel = nullptr;
    std::vector<TBackPanel*> Delims;
    UnicodeString TerritoryId;
    uint8_t StartFlag = 0;

private:
    void ReleaseForm(TObject*) { Release(); }
    void CloseFormClicked(TObject*) { CloseForm(); }
    // The text 60 markup: the title and the news (else home) address, both
    // escaped; only an http or https address becomes a link.
    UnicodeString MaintenanceMarkup();
};

class TPersSelectForm : public TAbstractSelectForm
{
    QS_CLASS(TPersSelectForm, TAbstractSelectForm)

    // One character row, a toggle button with its own copy of the record.
    class TPersInfoItem : public TButton
    {
        QS_CLASS(TPersInfoItem, TButton)

        TPersInfoItem(TVisualElement* parent, const TPersInfo& pers);
        // The title label inside the row's bounds, inset 10 and 4 pixels.
        void Fill();
        // A left double click selects the row's character and applies it.
        void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;

        TPersInfo Pers;
    };

    static inline TPersSelectForm* Instance = nullptr;

    static void Execute(TBaseGame* game, uint8_t startFlag, const TAutoAuthData& authData);
    // The answer of a character-list request: the open dialog of that game
    // is filled.
    static void HandlePersListResult(int32_t code, const TGameId& gameId, const UnicodeString& title,
                                     const TPersInfoDynArray& list);

    explicit TPersSelectForm(TForm* owner);
    ~TPersSelectForm() override;

    // Client size 500 x 500 centred on the owner, caption text 64.
    void Build() override;
    void ClearItems() override;
    // With a selected character: hidden, the game's cloud start, then
    // closed with Ok and released.
    void ApplySelection(TObject* sender) override;

    void Init(TBaseGame* game, uint8_t startFlag, const TAutoAuthData& authData);
    // See PersSelectForm.cpp.
    void FillPersons(int32_t code, const TPersInfoDynArray& list);
    // The count, or an id or title at the same place, differs from the list
    // known when the dialog opened.
    bool ListChanged(const TPersInfoDynArray& list) const;
    // The rows' click: the row's character is selected and applied.
    void OnItemClick(TObject* sender);

    TAutoAuthData AuthData;
    TPersInfoDynArray KnownList;
    TPanel* ListPanel = nullptr;
    uint8_t StartFlag = 0;

private:
    // Hide, the cloud start, then close; the game's selection must be set.
    void StartSelected();
};

// Fills the game's UI hooks OpenShardSelectForm, OpenPersSelectForm,
// ShardsResult and PersListResult with the dialogs' class operations;
// RemoveSelectFormHooks empties the slots these filled.
void InstallSelectFormHooks();
void RemoveSelectFormHooks();
