/*
 * Shows a popup with a search edit and a list of games, asks the catalogue service for matches
 * through an HTTP cache, and opens the chosen game as the popup is destroyed. Typing restarts a
 * timer whose tick calls Refresh; FillList then either requests a search for changed text or
 * builds rows from the last answer. A reply fills answerGames_ and calls Refresh again, and with
 * the text unchanged the rows appear. Choosing a row only records the game and releases the form;
 * BeforeDestruction navigates to it.
 */
#include "app/SearchForm.h"

#include "app/AppUtil.h"
#include "app/MainForm.h"
#include "app/MainHttpServiceUtil.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "net/cache/HttpFileCache.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "services/WebServiceUtil.h"
#include "texts/I18N.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ListBox.h"
#include "ui/widgets/text/Label.h"

#include <algorithm>
#include <map>

namespace {

// Not an owner. Build sets it as its last step and BeforeDestruction clears it.
TGamesSearchForm* openSearchForm = nullptr;

// Design units of the popup.
constexpr double kFormWidth = 700;
// Only the starting height; Resize fits the form to its content from the first Refresh on.
constexpr double kFormHeight = 250;
constexpr double kInsetX = 50;
constexpr double kInsetY = 30;
constexpr double kEditHeight = 40;
constexpr double kStatusHeight = 40;
constexpr double kSlaveButtonInset = 5;
constexpr double kSlaveButtonWidth = 20;
// Row pictures: size and corner radius (design units).
constexpr double kPictureWidth = 193;
constexpr double kPictureHeight = 116;
constexpr double kPictureRadius = 5;
constexpr double kRowTextGap = 15;
// DrawImageMode's mode that multiplies the target's alpha by the source's.
constexpr int32_t kAlphaMultiplyMode = 7;
// The sampling mode of a scaled row picture.
constexpr int32_t kPictureSampling = 3;
// The platform's country of the launcher's catalogue.
constexpr const char* kCountryHeader = "X-QW-Country: 188";

int32_t Px(TForm* form, double units)
{
    return form->ScaleValue(rmNearestEven, units);
}

// A game id member: a number is a plain id, a text goes through
// StrToGameId.
TGameId ReadGameId(const TJSONObject* object, std::string_view name)
{
    // A missing object, a missing member and a value that is neither integer nor text all end in
    // ZeroGameId.
    const TJSONbase* value = object ? object->FindMember(name) : nullptr;
    if (const auto* number = dynamic_cast<const TJSONInteger*>(value))
        return TGameId{static_cast<int32_t>(number->Value), 0};
    if (dynamic_cast<const TJSONstring*>(value))
        return StrToGameId(object->GetString(name, UnicodeString()));
    return ZeroGameId;
}

// Tries three places in turn and stops at the first with a non-zero Id. When none has one, the
// result's Id is 0 and ReadAnswer skips the entry.
TGameId AnswerGameId(const TJSONObject* object)
{
    TGameId id = ReadGameId(object, "qw_id");
    if (id.Id == 0)
        id = ReadGameId(object, "qwId");
    if (id.Id == 0)
        id = ReadGameId(JSONGetObject(object, "extra"), "qw_id");
    return id;
}

} // namespace

// A strict ordering, as std::sort requires: higher priority first, then the smaller game key, so
// that equal priorities still give a fixed order. Both entries and their games must be non-null.
bool CompareGamePriority(const TGamePriority* a, const TGamePriority* b)
{
    if (a->Priority != b->Priority)
        return a->Priority > b->Priority;
    const TGameId x = a->Game->GetGameKey();
    const TGameId y = b->Game->GetGameKey();
    if (x.Id != y.Id)
        return x.Id < y.Id;
    return x.TypeId < y.TypeId;
}

// ---------------------------------------------------------------- TGamesSearchEdit

void TGamesSearchEdit::AfterConstruction()
{
    TFilterEdit::AfterConstruction();
    // Made after the base class's own construction step, which is why SetBounds and
    // GetTextAreaRect test whether the button exists.
    SearchButton = New<TButton>(this, siSearchSlaveButton).release();
    SearchButton->SetName(u"SearchButton");
}

void TGamesSearchEdit::SetBounds(const TRect& rect)
{
    TFilterEdit::SetBounds(rect);
    if (!SearchButton || !OwnerForm)
        return;
    // Inside an edit 40 units high the button is 40 - 2 * 5 = 30 units high and 20 wide.
    const int32_t inset = Px(OwnerForm, kSlaveButtonInset);
    const int32_t left = Bounds.Left + inset;
    SearchButton->SetBounds(
        TRect{left, Bounds.Top + inset, left + Px(OwnerForm, kSlaveButtonWidth), Bounds.Bottom - inset});
}

// Lets the user move through the results while the focus stays in the edit. With the list hidden,
// these keys go to the edit like the others.
bool TGamesSearchEdit::KeyDown(TKeyCommand command)
{
    const bool toList = command == kcUp || command == kcDown || command == kcPageUp || command == kcPageDown;
    if (toList && List && List->Visible)
        return List->KeyDown(command);
    return TFilterEdit::KeyDown(command);
}

TTextDrawFormat TGamesSearchEdit::GetPlaceholderFormat()
{
    TEditSkin* skin = EditSkin();
    if (!skin)
        return TFilterEdit::GetPlaceholderFormat();
    // Without the focus an edit draws its hint in the format it draws its
    // text in (or the skin's own for the hint).
    return skin->PlaceholderFormat != 0 ? skin->PlaceholderFormat : skin->TextFormat;
}

TRect TGamesSearchEdit::GetTextAreaRect()
{
    TRect r = TFilterEdit::GetTextAreaRect();
    // Moves the text 20 + 5 = 25 units to the right to make room for the button. A hidden or
    // zero-width button takes no room.
    if (SearchButton && SearchButton->Visible && SearchButton->GetWidth() > 0 && OwnerForm)
        r.Left += SearchButton->GetWidth() + Px(OwnerForm, kSlaveButtonInset);
    return r;
}

// ---------------------------------------------------------------- TGamesSearchForm

TGamesSearchForm::TGamesSearchForm(TSkinId skinId, TForm* owner, int32_t screenTop)
    : TPopupForm(skinId, nullptr), centreOn_(owner), screenTop_(screenTop)
{
}

void TGamesSearchForm::Build()
{
    const TPoint size = FormSizeForClient(kFormWidth, kFormHeight);
    TPoint position{0, screenTop_};
    // An owner at 100 that is 1000 pixels wide puts a 700-pixel form at 100 + 300 / 2 = 250.
    // Without an owner or parent the form goes to X = 0.
    if (TForm* centre = centreOn_ ? centreOn_ : ParentForm)
        position.X = centre->Left + (centre->GetWidth() - size.X) / 2;
    SetWindowPlacement(&position, &size);

    const TRect client = GetBoundsRect();
    const int32_t left = client.Left + Px(this, kInsetX);
    const int32_t right = client.Right - Px(this, kInsetX);
    const int32_t top = client.Top + Px(this, kInsetY);
    edit_ = New<TGamesSearchEdit>(this, siEdit).release();
    edit_->SetName(u"Edit");
    edit_->Placeholder = GetI18NString(iSearch);
    edit_->SetBounds(TRect{left, top, right, top + Px(this, kEditHeight)});
    // The status label and the list share this top edge, because Refresh shows only one of them at
    // a time. The list starts with no height and gets one when there are rows.
    const int32_t below = edit_->Bounds.Bottom;
    statusLabel_ = New<TLabel>(this, siMessageTextCentered).release();
    statusLabel_->SetName(u"StatusLabel");
    statusLabel_->SetBounds(TRect{left, below, right, below + Px(this, kStatusHeight)});
    list_ = New<TFoundListBox>(this, siFoundGamesListBox).release();
    list_->SetName(u"List");
    list_->SetBounds(TRect{left, below, right, below});
    list_->OnDrawItem = TDrawItemEvent(this, &TGamesSearchForm::DrawRow);
    edit_->List = list_;

    const TRect work = GetMonitorArea(TPoint{position.X + size.X / 2, screenTop_}, 1, 0);
    // What is left below the form's top after the frame, both vertical insets and the edit. At
    // 100% scale without a frame, a work area ending at 1080 and a top of 200 leave 1080 - 200 -
    // 60 - 40 = 780 pixels. An owner 620 pixels high then lowers the limit to 600.
    const int32_t fitsScreen = work.Bottom - screenTop_ - (size.Y - RectHeight(client)) -
                               Px(this, 2 * kInsetY) - RectHeight(edit_->Bounds);
    TForm* owner = centreOn_ ? centreOn_ : ParentForm;
    const int32_t fitsOwner = owner ? owner->GetHeight() - Px(this, 20) : fitsScreen;
    maxListHeight_ = std::max(0, std::min(fitsScreen, fitsOwner));

    TPopupForm::Build();
    // Fits the form to its content before ShowNormal. The edit's and list's handlers are connected
    // only afterwards, when the widgets are laid out.
    Refresh();

    edit_->OnChange = TNotifyEvent(this, &TGamesSearchForm::OnEditChange);
    edit_->OnEnter = TNotifyEvent(this, &TGamesSearchForm::OnEditEnter);
    list_->OnSelect = TNotifyEvent(this, &TGamesSearchForm::OpenSelected);

    SetFocusedElement(edit_);
    ShowNormal();
    Activate();
    if (TMainApplication* application = MainApplication())
        if (THttpFileCache* cache = application->GameSearchCache()) {
            cache->AddNotifier(TCacheFileDescEvent(this, &TGamesSearchForm::OnSearchReply));
            // Records that the notifier was really added, so that BeforeDestruction removes it
            // only in that case.
            listening_ = true;
        }
    if (TMainApplication* application = MainApplication()) {
        pictureCache_ = application->BigImageCache();
        if (pictureCache_)
            pictureCache_->AddNotifier(TCacheFileDescEvent(this, &TGamesSearchForm::OnPictureChanged));
    }
    openSearchForm = this;
}

void TGamesSearchForm::BeforeDestruction()
{
    // The timer and both cache notifiers go first, since each would otherwise call back into a
    // form that is being destroyed.
    FreeRefreshTimer();
    TMainApplication* application = MainApplication();
    if (listening_ && application && application->GameSearchCache())
        application->GameSearchCache()->RemoveNotifier(
            TCacheFileDescEvent(this, &TGamesSearchForm::OnSearchReply));
    listening_ = false;
    if (pictureCache_)
        pictureCache_->RemoveNotifier(TCacheFileDescEvent(this, &TGamesSearchForm::OnPictureChanged));
    pictureCache_ = nullptr;
    // The length as of the last Refresh; characters typed after it, while the timer was still
    // running, are not counted.
    const uint64_t length = typedText_.size();
    if (chosenGame_) {
        if (application)
            application->SendStatEvent(kStatSearchGameChosen, chosenGame_->GetGameKey(), length, 0, 0, 0, 0,
                                       {});
        if (TMainForm* main = MainWindow())
            main->TryNavigateGame(chosenGame_);
    } else if (application)
        application->SendStatEvent(kStatSearchClosed, ZeroGameId, length, 0, 0, 0, 0, {});
    answerGames_.clear();
    // A closed form can still await destruction while ShowGamesSearchForm makes a new one. The
    // variable then names the new form and must be left alone.
    if (openSearchForm == this)
        openSearchForm = nullptr;
    TPopupForm::BeforeDestruction();
}

void TGamesSearchForm::Refresh()
{
    // Kept for the statistics event in BeforeDestruction, and for the length test below.
    typedText_ = edit_->GetText();
    FillList();
    const int32_t count = list_->GetCount();
    int32_t content = RectHeight(edit_->Bounds);
    if (count > 0) {
        statusLabel_->SetVisible(false);
        // With rows of 120 pixels and a limit of 600, three rows take 360 pixels, while ten would
        // need 1200 and are cut to 600. The scroll bar is updated after the new bounds are set, as
        // it depends on them.
        const int32_t height = std::min(list_->GetItemHeight() * count, maxListHeight_);
        const int32_t top = edit_->Bounds.Bottom;
        list_->SetBounds(TRect{list_->Bounds.Left, top, list_->Bounds.Right, top + height});
        list_->UpdateScrollBar();
        list_->SetVisible(true);
        content += height;
    } else {
        list_->SetVisible(false);
        TI18N text = iNoGamesFound;
        // The order matters: text that is too short is reported first, then a search still under
        // way. A running timer counts as under way too, because FillList starts one while game
        // descriptions are pending. Only then is the result really empty.
        if (static_cast<int32_t>(typedText_.size()) < kGameSearchMinLength)
            text = iEnterSearchSymbols;
        else if (requestPending_ || refreshTimer_)
            text = iSearchInProgress;
        statusLabel_->SetText(GetI18NString(text));
        statusLabel_->SetVisible(true);
        content += RectHeight(statusLabel_->Bounds);
    }
    Resize(content);
}

void TGamesSearchForm::Resize(int32_t contentHeight)
{
    const TRect client = GetBoundsRect();
    // The part of the height outside the client area, added back below because the window is sized
    // as a whole. An edit and a status label of 40 units each give 80 + 60 = 140 units plus this
    // frame.
    const int32_t frame = GetHeight() - RectHeight(client);
    const TPoint size{GetWidth(), contentHeight + Px(this, 2 * kInsetY) + frame};
    if (size.Y != GetHeight())
        SetWindowPlacement(nullptr, &size);
}

void TGamesSearchForm::FillList()
{
    requestPending_ = false;
    list_->Items->Clear();
    // Nothing is selected until the user points at a row or moves to it.
    list_->ItemIndex = -1;
    const UnicodeString text = edit_->GetText();
    // New text drops the old answer, so that its games are never listed under the new query, and
    // leaves the list empty until the reply calls Refresh. Text below the minimum length sends no
    // request.
    if (text != lastQuery_) {
        lastQuery_ = text;
        answerGames_.clear();
        if (static_cast<int32_t>(text.size()) >= kGameSearchMinLength)
            RequestSearch(text);
        return;
    }
    const int32_t n = static_cast<int32_t>(answerGames_.size());
    bool ready = true;
    std::map<TGame*, int32_t> priorities;
    for (int32_t i = 0; i < n; ++i) {
        TGame* game = answerGames_[i];
        if (game->IsDescriptionPending()) {
            // The game is left out of this pass. The timer started at the end of the method brings
            // another pass, which reads the same answer without a new request.
            ready = false;
            continue;
        }
        if (!game->IsCloudPlayable() || !game->IsOfferedForKind(2))
            continue;
        int32_t& priority = priorities[game];
        // Keeps the order of the answer: with n = 20 the first entry gets 10020 and the last
        // 10001. For a game listed twice, the maximum keeps its earlier place.
        priority = std::max(priority, n + 10000 - i);
    }
    std::vector<TOwned<TGamePriority>> ranked;
    for (const auto& [game, priority] : priorities)
        ranked.push_back(New<TGamePriority>(game, priority));
    // The map is ordered by pointer, so the answer's order has to be restored here.
    std::sort(ranked.begin(), ranked.end(),
              [](const TOwned<TGamePriority>& a, const TOwned<TGamePriority>& b) {
                  return CompareGamePriority(a.get(), b.get());
              });
    // The row carries the game pointer itself; DrawRow and OpenSelected cast it back.
    for (const TOwned<TGamePriority>& entry : ranked)
        list_->Items->AddObject(entry->Game->GetTitle(), entry->Game);
    if (!ready)
        OnEditChange(this);
}

void TGamesSearchForm::RequestSearch(const UnicodeString& text)
{
    TMainApplication* application = MainApplication();
    THttpFileCache* cache = application ? application->GameSearchCache() : nullptr;
    if (!cache || !GlobalConfig)
        return;
    UnicodeString url =
        RewritePlatformUrl(u"https://" + GlobalConfig->TolvaConfig()->GetApiHost() + u"/catalog/v1/search");
    url = AppendUrlParam(url, u"page", u"1");
    url = AppendUrlParam(url, u"pageSize", u"20");
    url = SetUrlParam(url, u"in_quarrow", u"1", true);
    // The typed text is encoded first, so that a character such as & in it does not begin another
    // parameter.
    url = AppendUrlParam(url, u"q", UrlEncodeForm(text, false));
    // Stored before the request is made, because OnSearchReply accepts only a reply whose address
    // equals this one.
    searchUrl_ = url;

    THttpFileCacheRequest request;
    InitHttpFileCacheRequest(request);
    request.Url = url;
    request.RefreshPeriod = kGameSearchRefreshPeriod;
    TLoginServices* login = application->LoginServices();
    TTolvaAuthStateData* auth = login ? login->AuthState() : nullptr;
    if (auth && auth->State == tasAuthorized) {
        login->Client()->AddAuthHeaders(request.Headers, false, false);
        request.Headers.push_back(kCountryHeader);
        request.LocalTag = login->Uid();
    }
    request.Headers.push_back("User-Agent: " + GlobalConfig->GetDownloaderUserAgent(0));
    cache->Request(request);
    // While this is set, Refresh reports a search in progress instead of an empty result.
    requestPending_ = request.Queued;
}

// Does not look at which picture changed; a visible list is simply repainted, and DrawRow asks
// each game for its picture again.
void TGamesSearchForm::OnPictureChanged(TCacheFileDesc*)
{
    if (list_ && list_->GetVisible())
        list_->Invalidate();
}

void TGamesSearchForm::OnSearchReply(TCacheFileDesc* item)
{
    // The cache reports other entries too, such as a late reply to an earlier query, and those
    // must not replace the current answer.
    if (!item || item->Url != searchUrl_)
        return;
    requestPending_ = false;
    answerGames_.clear();
    try {
        ReadAnswer(item);
    } catch (...) {
        // ReadAnswer may have added some games before it threw; a partial answer is not shown.
        answerGames_.clear();
        LogException(GlobalLogger.load(), std::current_exception(), u"TGamesSearchForm.OnSearchReply");
    }
    // Also runs after a failure, so that the status text moves on from the search in progress. If
    // the user has typed more since the request, FillList sees the changed text here and searches
    // again without waiting for the timer.
    Refresh();
}

void TGamesSearchForm::ReadAnswer(TCacheFileDesc* item)
{
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    if (item->ErrorCode != 0 || !item->LoadToStream(stream.get()))
        return;
    // Loading leaves the position behind the data, and the parser reads from the current position.
    stream->SetPosition(0);
    TOwned<TJSONObject> root = JSONLoadFromStream(stream.get());
    TJSONObject* games = JSONGetObject(root.get(), "games");
    if (!games)
        games = JSONGetObject(root.get(), "items");
    TGamesController* controller = GamesController();
    if (!games || !controller)
        return;
    for (int32_t i = 0; i < games->GetCount(); ++i) {
        const TGameId id = AnswerGameId(dynamic_cast<TJSONObject*>(games->GetItem(i)));
        if (id.Id == 0)
            continue;
        // Games the controller does not know are dropped. The others keep the order of the answer,
        // which FillList turns into priorities.
        if (TGame* game = controller->GetGame(id))
            answerGames_.push_back(game);
    }
}

// Each change replaces the running timer, so a refresh comes only once the typing has paused for
// the whole delay. FillList also calls this to look again at pending descriptions.
void TGamesSearchForm::OnEditChange(TObject*)
{
    FreeRefreshTimer();
    refreshTimer_ = New<TTimer>(kGameSearchRefreshDelay);
    refreshTimer_->SetOnTimer(TTimerEvent(this, &TGamesSearchForm::OnRefreshTimer));
    refreshTimer_->SetEnabled(true);
}

void TGamesSearchForm::OnRefreshTimer(TTimer*)
{
    // Must come before Refresh, which takes an existing timer for a search in progress. FillList
    // may also start a new timer in that call, and freeing afterwards would destroy it.
    FreeRefreshTimer();
    Refresh();
}

void TGamesSearchForm::FreeRefreshTimer()
{
    if (!refreshTimer_)
        return;
    // Also from the timer's own tick: nothing of the timer is touched after
    // its OnTimer returned, and the source goes with the object.
    refreshTimer_.reset();
}

void TGamesSearchForm::OnEditEnter(TObject* sender)
{
    // With no results on show, Enter does nothing and the form stays open.
    if (list_->Visible)
        OpenSelected(sender);
}

void TGamesSearchForm::OpenSelected(TObject*)
{
    // The index is -1 until the user picks a row. A single result is then taken as the choice,
    // provided the edit is not empty; with three rows and none picked, the form closes without a
    // game.
    const int32_t index = list_->ItemIndex;
    if (index >= 0 && index < list_->GetCount())
        chosenGame_ = static_cast<TGame*>(list_->Items->GetObject(index));
    else if (list_->GetCount() == 1 && !edit_->GetText().empty())
        chosenGame_ = static_cast<TGame*>(list_->Items->GetObject(0));
    Release();
}

// ---- rows ----

TImage* TGamesSearchForm::RoundedPicture(TGame* game, int32_t width, int32_t height)
{
    TImage* picture = game->GetImage(gpkLogo, gpkNone);
    if (!picture || picture->Width() <= 0 || picture->Height() <= 0)
        return nullptr;
    // The mask is kept between rows and rebuilt only when the picture size changes. The buffer is
    // made along with it, so both have the same size.
    if (!pictureMask_ || pictureMask_->Width() != width || pictureMask_->Height() != height) {
        pictureMask_ = New<TImage>(width, height, UnicodeString(), 0);
        pictureMask_->Fill(0);
        TCanvas canvas(pictureMask_.get());
        canvas.FillRoundRect(0xFFFFFFFF, 0, 0, static_cast<float>(width), static_cast<float>(height),
                             static_cast<float>(Px(this, kPictureRadius)), 0);
        pictureBuffer_ = New<TImage>(width, height, UnicodeString(), 0);
    }
    // The buffer is shared by all rows, so the previous row's picture is wiped first. For the same
    // reason the returned image holds this game's picture only until the next call, and DrawRow
    // draws it at once.
    pictureBuffer_->Fill(0);
    pictureBuffer_->DrawImageScaled(picture, picture->Bounds(), pictureBuffer_->Bounds(), kPictureSampling,
                                    false);
    // The mask is opaque inside the rounded rectangle and has alpha 0 in the corners, so the
    // multiplication cuts the corners away.
    pictureBuffer_->DrawImageMode(TPoint{0, 0}, pictureMask_.get(), kAlphaMultiplyMode);
    return pictureBuffer_.get();
}

bool TGamesSearchForm::DrawRow(TObject*, int32_t index, const TRect& rect)
{
    TImage* buffer = list_->Host() ? list_->Host()->GetBuffer() : nullptr;
    TListboxSkin* skin = list_->ListboxSkin();
    auto* game = static_cast<TGame*>(list_->Items->GetObject(index));
    if (!buffer || !skin || !game)
        return true;
    const int32_t width = Px(this, kPictureWidth);
    const int32_t height = Px(this, kPictureHeight);
    // A row 126 pixels high and a picture 116 high give an offset of 5. In a lower row the picture
    // starts at the row's top instead of above it.
    const int32_t top = rect.Top + std::max(0, (RectHeight(rect) - height) / 2);
    // Without a picture the row still leaves its column empty, since the text's left edge does not
    // depend on it.
    if (TImage* picture = RoundedPicture(game, width, height))
        buffer->DrawImageOp(TPoint{rect.Left, top}, picture, &BlendPixel);
    TDrawingFont* font = GetScaledFont(skin->ItemFont);
    if (!font)
        return true;
    // Catalogue texts are drawn as plain text.
    TRect text{rect.Left + width + Px(this, kRowTextGap), top, rect.Right, top + height};
    const UnicodeString title = list_->Items->Get(index);
    const TTextDrawFormat wrapped = TextDrawBit(tdfAlignTop) | TextDrawBit(tdfAlignLeft);
    // The title may wrap, so its real height is measured to place the genres 4 units below it.
    const TRect titleRect = font->GetTextRect(text, title, wrapped);
    font->DrawText(buffer, text, list_->GetItemTextColor(index), title, wrapped);
    text.Top = titleRect.Bottom + Px(this, 4);
    if (auto* showcase = dynamic_cast<TShowcaseGame*>(game))
        font->DrawText(buffer, text, list_->GetItemTextColor(index), showcase->GetGenresText(),
                       wrapped | TextDrawBit(tdfEndEllipsis));
    return true;
}

// ---------------------------------------------------------------- entry points

TGamesSearchForm* GamesSearchForm()
{
    // Null until a form has finished Build and again after its destruction. It can be a form that
    // is already closed, so a caller that needs a live one has to test Closed.
    return openSearchForm;
}

TGamesSearchForm* ShowGamesSearchForm(TForm* owner, int32_t screenTop)
{
    // An open form is brought forward as it is, and the owner and top passed in are ignored. A
    // closed one is not revived; a new form is made instead.
    if (openSearchForm && !openSearchForm->Closed) {
        openSearchForm->ShowNormal();
        openSearchForm->Activate();
        return openSearchForm;
    }
    // The form builds itself as it is made.
    return New<TGamesSearchForm>(siPopupForm1, owner, screenTop).release();
}
