// The game search popup of the main window (module SearchForm):
// TGamesSearchForm, its query box TGamesSearchEdit and the ranking record
// TGamePriority.
//
// The popup (skin siPopupForm1, 700 units wide, centred on its owner, its
// top at the screen point the opener gives) holds an edit, a status label
// and a list of found games. 300 ms after the last change of the edit it
// refreshes: a new text of 3 characters or more asks the "GameSearch" cache
// for "https://" + api host + "/catalog/v1/search" (through the rewrite
// rules) with "page=1&pageSize=20&in_quarrow=1&q=<text, UTF-8,
// percent-coded>", refreshed every 600 s; while the user is logged in
// (state 4) the request carries the login client's headers, the line
// "X-QW-Country: 188" and the user id as the cache item's LocalTag; it
// always carries the "User-Agent: " line. A text seen last time, or one
// shorter than 3 characters, sends nothing. The answer's array "games"
// (else "items") gives game ids from "qw_id", else "qwId", else
// "extra"."qw_id"; the games controller makes the games (GetGame). Only
// cloud-playable games with their description in are listed, in answer
// order (duplicates once); while a description is pending the list is
// refreshed again after 300 ms. The status label says
// iEnterSearchSymbols (fewer than 3 characters), iSearchInProgress (a
// request or the timer pending) or iNoGamesFound; a failed or unreadable
// answer lists nothing.
//
// Enter in the edit (while the list shows) or a row's activation takes the
// selected game, else the only listed game when the edit is not empty, and
// releases the popup. Its destruction sends statistics event 1021 for the
// chosen game, or 1020 without one, tag 1 the length of the text of the last
// refresh; a chosen game is then shown by the main window
// (TMainForm::TryNavigateGame).
//
// A row draws its game's logo once the image cache has decoded it (off the
// main thread); until then the row has no picture, and the popup listens to
// the cache so that a picture arriving repaints the list.
//
// At most one popup exists (GamesSearchForm); ShowGamesSearchForm is the
// main window's entry. Main thread only.
#pragma once

#include "base/core/CoreTypes.h"
#include "ui/widgets/controls/PopupFormButton.h"
#include "ui/widgets/text/FilterEdit.h"

#include <cstdint>
#include <vector>

class TCacheFileDesc;
class TFoundListBox;
class TGame;
class TGamesSearchFormTestApi;
class TLabel;
class TNotifiedFileCache;
class TTimer;

// The catalogue request's refresh period (s) and the delay of a refresh
// after the last change (ms).
inline constexpr int64_t kGameSearchRefreshPeriod = 600;
inline constexpr uint32_t kGameSearchRefreshDelay = 300;
// The shortest query that is sent.
inline constexpr int32_t kGameSearchMinLength = 3;
// Statistics: a game chosen from the search, the search closed without one.
inline constexpr int32_t kStatSearchGameChosen = 1021;
inline constexpr int32_t kStatSearchClosed = 1020;

// A found game with its rank.
class TGamePriority : public TObject
{
    QS_CLASS(TGamePriority, TObject)

    TGamePriority(TGame* game, int32_t priority) : Game(game), Priority(priority) {}

    TGame* Game;
    int32_t Priority;
};

// List order: the higher priority first, equal priorities by the lower
// game id.
bool CompareGamePriority(const TGamePriority* a, const TGamePriority* b);

// The query box: a filter edit with a search button inside its left side.
class TGamesSearchEdit : public TFilterEdit
{
    QS_CLASS(TGamesSearchEdit, TFilterEdit)

    using TFilterEdit::TFilterEdit;

    // The list that Up, Down, PageUp and PageDown go to while it is visible.
    TFoundListBox* List = nullptr;
    // A child (skin siSearchSlaveButton); nil before AfterConstruction.
    TButton* SearchButton = nullptr;

    void AfterConstruction() override;
    // The button 5 units inside the left, top and bottom sides, 20 units
    // wide.
    void SetBounds(const TRect& rect) override;
    bool KeyDown(TKeyCommand command) override;
    // Starts right of the visible button (its width plus 5 units).
    TRect GetTextAreaRect() override;
    // The hint stands where the typed text will start, beside the caret,
    // also while the edit has the focus (an edit's hint moves to the right
    // end then).
    TTextDrawFormat GetPlaceholderFormat() override;
};

class TGamesSearchForm : public TPopupForm
{
    QS_CLASS(TGamesSearchForm, TPopupForm)
    friend class TGamesSearchFormTestApi;

    // The popup's place: centred on owner, its top at screenTop (screen
    // pixels). The popup belongs to the application's main form.
    TGamesSearchForm(TSkinId skinId, TForm* owner, int32_t screenTop);

    // Lays out the edit, label and list, shows and activates the popup,
    // listens to the "GameSearch" and "Big.Img" caches and becomes
    // GamesSearchForm.
    void Build() override;
    // Statistics and navigation (see the top of the file).
    void BeforeDestruction() override;

    // Rebuilds the list and the status text and resizes the popup.
    void Refresh();
    // (Re)arms the 300 ms refresh.
    void OnEditChange(TObject* sender);
    // The "GameSearch" cache's listener.
    void OnSearchReply(TCacheFileDesc* item);
    // The "Big.Img" cache's listener: a decoded picture repaints the list.
    void OnPictureChanged(TCacheFileDesc* item);
    // Takes the chosen game and releases the popup.
    void OpenSelected(TObject* sender);

    TGamesSearchEdit* Edit() const { return edit_; }
    TFoundListBox* List() const { return list_; }
    TLabel* StatusLabel() const { return statusLabel_; }
    TGame* ChosenGame() const { return chosenGame_; }
    const UnicodeString& SearchUrl() const { return searchUrl_; }
    bool RequestPending() const { return requestPending_; }
    bool RefreshArmed() const { return refreshTimer_ != nullptr; }

private:
    void FillList();
    // Queues the catalogue request of the text.
    void RequestSearch(const UnicodeString& text);
    // The games of the answer's file into answerGames_.
    void ReadAnswer(TCacheFileDesc* item);
    void OnRefreshTimer(TTimer* sender);
    // The edit's Enter: OpenSelected while the list shows.
    void OnEditEnter(TObject* sender);
    void FreeRefreshTimer();
    void Resize(int32_t contentHeight);
    // One owner-drawn row: picture, title, genres.
    bool DrawRow(TObject* sender, int32_t index, const TRect& rect);
    TImage* RoundedPicture(TGame* game, int32_t width, int32_t height);

    // The window the popup is centred on (the main window).
    TForm* centreOn_;
    int32_t screenTop_;
    bool requestPending_ = false;
    UnicodeString lastQuery_;
    UnicodeString searchUrl_;
    TOwned<TTimer> refreshTimer_;
    int32_t maxListHeight_ = 0;
    TGamesSearchEdit* edit_ = nullptr;
    TFoundListBox* list_ = nullptr;
    TLabel* statusLabel_ = nullptr;
    TGame* chosenGame_ = nullptr;
    UnicodeString typedText_;
    std::vector<TGame*> answerGames_;
    bool listening_ = false;
    // The "Big.Img" cache listened to.
    TNotifiedFileCache* pictureCache_ = nullptr;
    // The rounded-rectangle mask of the row pictures, rebuilt on a new size;
    // the last scaled picture per row is drawn into pictureBuffer_.
    TOwned<TImage> pictureMask_;
    TOwned<TImage> pictureBuffer_;
};

// The open search popup; nil when none.
TGamesSearchForm* GamesSearchForm();

// The main window's entry: the open popup is brought forward and answered;
// otherwise a new one is made for the owner below the screen row screenTop,
// built and answered.
TGamesSearchForm* ShowGamesSearchForm(TForm* owner, int32_t screenTop);
