// The web forms over a main window of the application, on the browser-library
// stand-in beside the test program (its page registry and event log; its own
// UI thread), with the statistics the test build records and the process
// clock stepped by the test: the game registration form, the consent form
// with its logout, the project terms form with the game login it continues,
// their single instances and lock forms, the page header and the hooks.
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "StandInHooks.h"

#include "app/ChromeUtil.h"
#include "app/MainChromeControl.h"
#include "app/MainRoutine.h"
#include "app/SelectForms.h"
#include "app/WebForms.h"
#include "base/containers/GameId.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClient.h"
#include "browser/CEFWrappers.h"
#include "games/GameAttributeTables.h"
#include "games/GameUiHooks.h"
#include "games/UpdateUtil.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "tests/app/OpenedUrls.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/CaptionButton.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// "game id: tag1 tag2 tag3" of every recorded event with the id.
std::vector<std::string> StatEvents(int32_t id)
{
    // The result keeps the order of recording. An id prints its second number first, so the
    // fixture's TGameId{7, 0} reads "0.7", and an event without a game reads "0.0".
    std::vector<std::string> found;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == id)
            found.push_back(StrToUtf8(GameIdToStr(e.GameId)) + ": " + std::to_string(e.Tags[0]) + " " +
                            std::to_string(e.Tags[1]) + " " + std::to_string(e.Tags[2]));
    return found;
}

// Counts the expiries of the 45 ms pool.
class TPoolTicks : public TObject
{
    QS_CLASS(TPoolTicks, TObject)

    void Tick(TTimerPool*) { ++Count; }
    int Count = 0;
};

// Gives each test a running application with a shown main window, a signed-in user with Uid 1234,
// one game (0.7) and a registered consent page. The event log and the recorded statistics are
// emptied last, so a test sees only what it causes itself. Browser results arrive later than the
// calls that ask for them, so tests wait with RunUntil or PageLoaded before they look.
class WebFormsTest : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }

    void SetUp() override
    {
        AppFixture::SetUp();
        // The hooks are called through the loaded library, so this has to succeed before anything
        // else uses them; dlerror tells why a load failed.
        ASSERT_TRUE(ResetStandIn()) << ::dlerror();
        // From here on, addresses the application opens go to RecordOpen, and tests read them from
        // OpenedUrls. The previous handler is kept for TearDown.
        previousUriHandler_ = SetUriHandler(&RecordOpen);
        OpenedUrls().clear();
        StartApplication();
        ASSERT_TRUE(InitChrome());
        // The start-up step of the dialogs' skins.
        savedUpdateSkin_ = UpdateFormSkinId;
        savedUpdateCaption_ = UpdateFormCaption;
        // This changes global skin settings, so the update form's values are saved before it;
        // TearDown puts them back and resets the web and select forms' skins to siSimpleForm.
        SetFormSkins();
        // The owning handle is given up here: the form is freed with the application's other
        // forms, so main_ must not be deleted or used after StopApplication.
        main_ = New<TDialogForm>(siMainFormLinux, nullptr).release();
        main_->SetName(u"MainWindow");
        const TPoint position{40, 30};
        const TPoint size{1100, 760};
        main_->SetWindowPlacement(&position, &size);
        // At 96 dpi sizes are not scaled, so a test can compare them with plain numbers such as
        // the 620 x 380 of a page header.
        main_->ApplyDPI(96, false);
        app_->SetMainForm(main_);
        main_->ShowNormal();
        // The tables are set up before a game is loaded and freed in TearDown only after the games
        // are gone.
        InitGameAttributeTables();
        games_ = std::make_unique<TGameOwner>();
        game_ = games_->Add(TGameId{7, 0});
        // The attribute text is escaped like XML: "&amp;x=1" is loaded as "&x=1", as the expected
        // registration URL shows.
        Load(game_, R"(Title="Stone Age" RegisterWebFormUrl="https://reg.test/form?lang=en&amp;x=1")");
        TTolvaUserInfo* user = app_->LoginServices()->UserInfo();
        user->Uid = u"1234";
        // Tests recognise a logout by the change from this state to tasNone.
        app_->LoginServices()->AuthState()->SetState(tasAuthorized, 0, 0, 0);
        // The address contains the API host of the configuration, so the page can be added only
        // once the application has started.
        AddPage(ConsentUrl(), "<p>consent</p>");
        // Drops what the start itself logged; PageLoaded and CountInLog search the whole log and
        // would count it.
        Hook<void (*)()>("cefstub_clear_event_log")();
        AppTestRecord().StatEvents.clear();
    }
    void TearDown() override
    {
        // The application goes first because its forms may still refer to a game, as the terms
        // form does to continue a login. A test may already have stopped it, so this can be the
        // second call.
        StopApplication();
        games_.reset();
        FreeGameAttributeTables();
        Hook<void (*)()>("cefstub_clear_pages")();
        SetUriHandler(previousUriHandler_);
        WebFormSkinId = siSimpleForm;
        TAbstractSelectForm::FormSkinId = siSimpleForm;
        UpdateFormSkinId = savedUpdateSkin_;
        UpdateFormCaption = savedUpdateCaption_;
        AppFixture::TearDown();
    }

    void Pump() { PumpForms(app_); }
    // Each round runs one pass of all loops, so closed forms may be freed while this waits.
    // Pointers to them must not be used afterwards.
    bool RunUntil(const std::function<bool()>& condition)
    {
        return WaitUntil(condition, [this] { Pump(); });
    }
    // Two expiries of the 45 ms pool: every subscriber saw the clock.
    void RunPoolTicks()
    {
        // Within one expiry the form's handler may come after this counter, so a count of one
        // would not show that it ran. The second expiry proves that the first went through all
        // subscribers.
        TOwned<TPoolTicks> ticks = New<TPoolTicks>();
        GetTimerPool45()->Subscribe(ticks.get(), {ticks.get(), &TPoolTicks::Tick});
        EXPECT_TRUE(RunUntil([&] { return ticks->Count >= 2; }));
        // The counter is freed at the end of the scope, so it has to leave the pool first. The
        // wait above uses EXPECT, not ASSERT, so that this line runs even when the wait fails.
        GetTimerPool45()->Unsubscribe(ticks.get());
    }
    static void AddPage(const UnicodeString& url, const std::string& html)
    {
        Hook<void (*)(const char*, const char*)>("cefstub_add_page")(StrToUtf8(url).c_str(), html.c_str());
    }
    static void RunScript(TWebForm* form, const std::string& code)
    {
        // The script is addressed by the browser's identifier, so the form's browser must exist
        // already; callers wait for PageLoaded first.
        const int id = form->ChromeControl()->ChromiumClient->Browser->GetIdentifier();
        Hook<int (*)(int, const char*)>("cefstub_run_script")(id, code.c_str());
    }
    // The load of the form's page reached the stand-in and ended.
    bool PageLoaded(const UnicodeString& url)
    {
        // The two log entries are looked up separately and not matched to each other. The log
        // therefore has to be cleared between pages, or the load end of an earlier page would
        // satisfy the second condition.
        return RunUntil([&] {
            return CountInLog("\"" + StrToUtf8(url) + "\"") > 0 && CountInLog("\"on_load_end\"") > 0;
        });
    }
    static UnicodeString ApiUrl(const UnicodeString& path)
    {
        // The host is read at each call, so this needs a started application with its
        // configuration.
        return u"https://" + GlobalConfig->TolvaConfig()->GetApiHost() + path;
    }
    static UnicodeString ConsentUrl() { return ApiUrl(u"/quarrow/migrate/?in_quarrow=1&lang=ru"); }
    static void ClickClose(TForm* form)
    {
        // The cast is unchecked, so the form must be a TDialogForm. The handler is called directly
        // with the button as its sender, without mouse input.
        TCaptionButton* button = static_cast<TDialogForm*>(form)->CloseButton;
        ASSERT_NE(button, nullptr);
        button->OnClick(button);
    }

    TUriHandler previousUriHandler_ = nullptr;
    int32_t savedUpdateSkin_ = 0;
    UnicodeString savedUpdateCaption_;
    // Not owned; valid until StopApplication.
    TDialogForm* main_ = nullptr;
    std::unique_ptr<TGameOwner> games_;
    // Owned by games_.
    TTestGame* game_ = nullptr;
};

} // namespace

TEST_F(WebFormsTest, ConsentFormIsTheMainWindowsLockFormOnTheMigratePage)
{
    ShowGDPRForm();
    TGDPRForm* form = WebForms::GDPRForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(main_->LockForm, form);
    EXPECT_TRUE(form->GetVisible());
    EXPECT_EQ(form->SkinId, siSimpleFormLinux);
    EXPECT_EQ(form->Caption, GetI18NString(iAppTitle));
    EXPECT_EQ(form->ChromeControl()->Name, u"ChromeControl");
    EXPECT_EQ(form->ChromeControl()->InitialMainFrameUrl, ConsentUrl());
    EXPECT_TRUE(PageLoaded(ConsentUrl()));
    EXPECT_EQ(StatEvents(kStatGDPRFormShown), std::vector<std::string>{"0.0: 0 0 0"});
    // The browser fills the client area below the caption.
    EXPECT_EQ(form->ChromeControl()->Bounds, form->GetClientRect());
    // Centred on the main window.
    const TRect window = form->GetWindowRect();
    // The centres are compared within one pixel because halving an odd width or height drops the
    // remainder.
    const TRect owner = main_->GetWindowRect();
    EXPECT_NEAR(window.Left + RectWidth(window) / 2, owner.Left + RectWidth(owner) / 2, 1);
    EXPECT_NEAR(window.Top + RectHeight(window) / 2, owner.Top + RectHeight(owner) / 2, 1);

    // A second call while the form is open makes no new form and records no event; it just leaves
    // a log line.
    ShowGDPRForm();
    EXPECT_EQ(CountLogLines("GDPR already shown"), 1);
    EXPECT_EQ(WebForms::GDPRForm(), form);
    EXPECT_EQ(StatEvents(kStatGDPRFormShown).size(), 1u);

    // The login controller's close releases it without a logout; a closed
    // form no longer counts as shown.
    CloseGDPRForm();
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(main_->LockForm, nullptr);
    EXPECT_EQ(app_->LoginServices()->AuthState()->State, tasAuthorized);
    EXPECT_EQ(StatEvents(kStatGDPRFormClosed), std::vector<std::string>{"0.0: 4 0 0"});
    CloseGDPRForm();
    EXPECT_EQ(StatEvents(kStatGDPRFormClosed).size(), 1u) << "released once";
    EXPECT_TRUE(RunUntil([] { return WebForms::GDPRForm() == nullptr; })) << "the destructor clears it";
    ShowGDPRForm();
    EXPECT_NE(WebForms::GDPRForm(), nullptr);
    EXPECT_EQ(CountLogLines("GDPR already shown"), 1);
}

// Runs each way of closing on a fresh form. With a Uid, the close button and the page's own close
// accept the terms, keep the user signed in and give result 2. Escape and a closed browser accept
// nothing, log the user out and give result 3. Without a Uid the close button cannot accept
// either, so it logs out too, though its result stays 2.
TEST_F(WebFormsTest, ConsentFormClosesLogTheUserOutUnlessTheTermsWereAccepted)
{
    enum TWay { kCloseButton, kPageClose, kEscape, kBrowserClosed };
    struct Case
    {
        const char* name;
        TWay way;
        bool signedIn;
        int32_t stateAfter;
        bool acceptedAfter;
        // Expected as the third tag of the close event.
        int32_t modalResult;
    };
    const Case cases[] = {
        {"close button signed in", kCloseButton, true, tasAuthorized, true, 2},
        {"close button without a Uid", kCloseButton, false, tasNone, false, 2},
        {"the page's CloseWindow", kPageClose, true, tasAuthorized, true, 2},
        {"Escape", kEscape, true, tasNone, false, 3},
        {"the browser closed", kBrowserClosed, true, tasNone, false, 3},
    };
    TTolvaUserInfo* user = app_->LoginServices()->UserInfo();
    TTolvaAuthStateData* auth = app_->LoginServices()->AuthState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppTestRecord().StatEvents.clear();
        user->UserState.clear();
        // An earlier case may have left the terms accepted or the user logged out, so all of this
        // state is set again; the assertion below confirms the starting point.
        user->IsOrvelPlayTermsAccepted = user->IsSolvaneTermsAccepted = user->LocalTermsAccepted = false;
        user->Uid = c.signedIn ? u"1234" : u"";
        auth->SetState(tasAuthorized, 0, 0, 0);
        ASSERT_FALSE(IsTermsAccepted(user, true));
        ShowGDPRForm();
        TGDPRForm* form = WebForms::GDPRForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(PageLoaded(ConsentUrl()));
        switch (c.way) {
        case kCloseButton:
            ClickClose(form);
            break;
        case kPageClose:
            // An alert with this prefix is a command to the form and closes it, whereas ordinary
            // text such as "hello" opens a page dialog.
            RunScript(form, "alert(\"ClientAlert:CloseWindow:{}\")");
            break;
        case kEscape:
            form->KeyDown(kcEscape);
            break;
        case kBrowserClosed:
            // True forces the close, so the page cannot hold it up. The form hears of it from the
            // browser and closes in turn.
            form->ChromeControl()->ChromiumClient->Browser->GetHost()->CloseBrowser(true);
            break;
        }
        // (The form is freed on a later forms pass.)
        ASSERT_TRUE(RunUntil([] { return !WebForms::GDPRForm() || WebForms::GDPRForm()->Closed; }));
        EXPECT_EQ(auth->State, c.stateAfter);
        EXPECT_EQ(IsTermsAccepted(user, true), c.acceptedAfter);
        EXPECT_EQ(StatEvents(kStatGDPRFormClosed),
                  std::vector<std::string>{"0.0: 4 0 " + std::to_string(c.modalResult)});
        // The next case needs this form gone and the log empty, so that its PageLoaded cannot be
        // satisfied by entries from this one.
        ASSERT_TRUE(RunUntil([] { return WebForms::GDPRForm() == nullptr; }));
        Hook<void (*)()>("cefstub_clear_event_log")();
    }
}

TEST_F(WebFormsTest, ConsentFormLogsOutOncePerForm)
{
    TTolvaAuthStateData* auth = app_->LoginServices()->AuthState();
    ShowGDPRForm();
    TGDPRForm* form = WebForms::GDPRForm();
    ASSERT_NE(form, nullptr);
    // No loop runs from here to the end of the test, so the closed form is not freed yet and the
    // pointer stays valid.
    form->KeyDown(kcEscape);
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(auth->State, tasNone);
    // Signing in again makes a second logout visible: if Close(3) on the closed form logged out
    // once more, the state would drop to tasNone.
    auth->SetState(tasAuthorized, 0, 0, 0);
    form->Close(3);
    EXPECT_EQ(auth->State, tasAuthorized);
    EXPECT_EQ(StatEvents(kStatGDPRFormClosed).size(), 1u);
}

TEST_F(WebFormsTest, NoCloseEventWhileTheApplicationTerminates)
{
    ShowGDPRForm();
    ASSERT_NE(WebForms::GDPRForm(), nullptr);
    // The order matters: the same close without a terminating application records the event, as
    // the first consent test shows.
    app_->Terminate();
    CloseGDPRForm();
    EXPECT_TRUE(StatEvents(kStatGDPRFormClosed).empty());
}

TEST_F(WebFormsTest, PageHeaderCommentSizesAndTitlesTheForm)
{
    // Uses the address of the page added in SetUp, so the form loads this header instead.
    AddPage(ConsentUrl(),
            "<html><!--Quarrow\nWidth: 620\nHeight: 380\nTitle: Quarrow consent\n--><p>x</p></html>");
    ShowGDPRForm();
    TGDPRForm* form = WebForms::GDPRForm();
    ASSERT_NE(form, nullptr);
    // The word "Quarrow" in the header's title is shown as the localized application title; the
    // rest is kept.
    const UnicodeString title = GetI18NString(iAppTitle) + u" consent";
    EXPECT_TRUE(RunUntil([&] { return form->Caption == title; }));
    // The header's size applies to the browser area, not to the window with its caption. It comes
    // from the same comment as the title, so it is checked without another wait.
    EXPECT_EQ(RectWidth(form->ChromeControl()->Bounds), 620);
    EXPECT_EQ(RectHeight(form->ChromeControl()->Bounds), 380);
    const TRect window = form->GetWindowRect();
    const TRect owner = main_->GetWindowRect();
    EXPECT_NEAR(window.Left + RectWidth(window) / 2, owner.Left + RectWidth(owner) / 2, 1);
}

TEST_F(WebFormsTest, GameWebFormUrlAndCaption)
{
    struct Case
    {
        const char* name;
        UnicodeString url;
        UnicodeString caption;
        UnicodeString uid;
        UnicodeString expectedUrl;
        UnicodeString expectedCaption;
    };
    const UnicodeString registerCaption = FormatI18NString(iRegisterInGame, {UnicodeString(u"Stone Age")});
    // An empty URL means the game's own, and an empty caption the registration text with the
    // game's title. The keys mcid and lang are replaced where they stand and otherwise appended:
    // the game's "lang=en&x=1" becomes "lang=ru&x=1&mcid=1234". A fragment stays last, and "&" and
    // "=" inside a Uid are escaped, so "7&lang=xx" cannot add a key.
    const Case cases[] = {
        {"the game's registration URL", u"", u"", u"1234", u"https://reg.test/form?lang=ru&x=1&mcid=1234",
         registerCaption},
        {"keys replaced in place", u"https://a.test/r?mcid=9&b=2&lang=en", u"Sign up", u"55",
         u"https://a.test/r?mcid=55&b=2&lang=ru", u"Sign up"},
        {"keys before the fragment", u"https://a.test/r#top", u"", u"55",
         u"https://a.test/r?mcid=55&lang=ru#top", registerCaption},
        {"a Uid stays one value", u"https://a.test/r", u"", u"7&lang=xx",
         u"https://a.test/r?mcid=7%26lang%3Dxx&lang=ru", registerCaption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_->LoginServices()->UserInfo()->Uid = c.uid;
        WebForms::ShowGameWebForm(game_, c.url, c.caption, false, false, false);
        TGameWebForm* form = WebForms::GameWebForm();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Name, u"GameWebForm");
        EXPECT_EQ(form->ParentForm, main_);
        EXPECT_EQ(form->ChromeControl()->InitialMainFrameUrl, c.expectedUrl);
        EXPECT_EQ(form->Caption, c.expectedCaption);
        EXPECT_TRUE(PageLoaded(c.expectedUrl));
        WebForms::CloseGameWebForm();
        // Closing clears the reference at once, while the form object lives on until a later forms
        // pass; that is why its Closed flag can still be read below.
        EXPECT_EQ(WebForms::GameWebForm(), nullptr);
        EXPECT_TRUE(form->Closed);
        Hook<void (*)()>("cefstub_clear_event_log")();
    }
}

TEST_F(WebFormsTest, GameWebFormShowsOnceAndBringsTheOpenOneForward)
{
    // The three flags are, in order, the delayed showing, the registered event in place of the
    // usual one, and the call that blocks until the form is closed.
    WebForms::ShowGameWebForm(game_, u"https://a.test/r", u"", false, true, false);
    TGameWebForm* form = WebForms::GameWebForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->GetVisible());
    // The form is modal even without the blocking flag; that flag only decides whether the call
    // waits.
    EXPECT_TRUE(form->IsModalForm());
    EXPECT_EQ(StatEvents(kStatGameWebFormRegistered), std::vector<std::string>{"0.7: 0 0 0"});
    // The size for the 324 x 331 client, centred on the main window; no
    // smaller than the size for a 150 x 150 client.
    const TRect window = form->GetWindowRect();
    const TRect owner = main_->GetWindowRect();
    EXPECT_EQ(RectWidth(window), form->FormSizeForClient(324, 331).X);
    EXPECT_EQ(RectHeight(window), form->FormSizeForClient(324, 331).Y);
    EXPECT_NEAR(window.Left + RectWidth(window) / 2, owner.Left + RectWidth(owner) / 2, 1);
    EXPECT_EQ(form->MinWidth, form->FormSizeForClient(150, 150).X);
    EXPECT_EQ(form->MinHeight, form->FormSizeForClient(150, 150).Y);

    // While a form is open the new URL is ignored and no event is recorded; the first address
    // stays.
    WebForms::ShowGameWebForm(nullptr, u"https://b.test/", u"", false, false, false);
    EXPECT_EQ(WebForms::GameWebForm(), form);
    EXPECT_TRUE(StatEvents(kStatGameWebForm).empty());
    EXPECT_EQ(form->ChromeControl()->InitialMainFrameUrl, u"https://a.test/r?mcid=1234&lang=ru");

    // Closed by the user, it is not the open form any more, even before the
    // forms pass frees it.
    ClickClose(form);
    EXPECT_TRUE(form->Closed);
    WebForms::ShowGameWebForm(nullptr, u"https://b.test/", u"", false, false, false);
    TGameWebForm* second = WebForms::GameWebForm();
    // The first form is closed but not freed, so its memory cannot have been reused and the
    // pointers must differ.
    ASSERT_NE(second, form);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->GetVisible());
    EXPECT_EQ(StatEvents(kStatGameWebForm), std::vector<std::string>{"0.0: 0 0 0"});

    // The browser closing closes the form.
    ASSERT_TRUE(PageLoaded(u"https://b.test/?mcid=1234&lang=ru"));
    // The wait above also ran the forms passes that free the first form, so this checks that its
    // destructor does not clear a reference that is no longer its own.
    EXPECT_EQ(WebForms::GameWebForm(), second) << "the first form's end leaves the second's reference";
    second->ChromeControl()->ChromiumClient->Browser->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(RunUntil([] { return WebForms::GameWebForm() == nullptr; }));
}

TEST_F(WebFormsTest, ModalGameWebFormBlocksUntilItIsClosed)
{
    // Seen from inside the nested loop, then closed from there.
    static bool shownModal = false;
    // The variable is static because a GLib callback is a plain function and cannot capture it;
    // the reset keeps a repeated run from seeing the old value.
    shownModal = false;
    // The source waits until a loop runs. Nothing pumps before ShowGameWebForm, so the callback
    // first runs inside that call's nested loop.
    g_idle_add(
        [](gpointer) -> gboolean {
            TGameWebForm* open = WebForms::GameWebForm();
            shownModal = open && open->GetVisible() && open->IsModalForm();
            // This ends the nested loop; without it the call below would not return.
            WebForms::CloseGameWebForm();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    WebForms::ShowGameWebForm(game_, u"https://a.test/r", u"", false, false, true);
    EXPECT_TRUE(shownModal);
    EXPECT_EQ(WebForms::GameWebForm(), nullptr);
}

// Asked for at 10000, the form is due at 13000: 12999 must still leave it hidden, and 13000 shows
// it. The clock moves only by ClockAt, but the real 45 ms pool has to expire before the form
// notices.
TEST_F(WebFormsTest, DelayedGameWebFormShowsThreeSecondsLater)
{
    ClockAt(10000);
    const int64_t asked = ProcessClockMs();
    WebForms::ShowGameWebForm(game_, u"", u"", true, false, false);
    TGameWebForm* form = WebForms::GameWebForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->GetVisible());
    EXPECT_EQ(form->ShowDueAt(), asked + 3000);
    // The event is recorded when the form is asked for, not when it appears.
    EXPECT_EQ(StatEvents(kStatGameWebForm), std::vector<std::string>{"0.7: 0 0 0"});

    ClockAt(12999);
    RunPoolTicks();
    EXPECT_FALSE(form->GetVisible());

    ClockAt(13000);
    RunPoolTicks();
    EXPECT_TRUE(form->GetVisible());
    EXPECT_TRUE(form->IsModalForm());
    // Zero means that no showing is pending.
    EXPECT_EQ(form->ShowDueAt(), 0);
    WebForms::CloseGameWebForm();

    // Without a game the delay does not apply.
    ASSERT_TRUE(RunUntil([] { return WebForms::GameWebForm() == nullptr; }));
    WebForms::ShowGameWebForm(nullptr, u"https://a.test/r", u"", true, false, false);
    ASSERT_NE(WebForms::GameWebForm(), nullptr);
    EXPECT_TRUE(WebForms::GameWebForm()->GetVisible());
}

TEST_F(WebFormsTest, TermsFormContinuesTheGameLoginOnce)
{
    // The last argument is handed back when the form closes: 5 here ends up in "RequestGameLogin
    // 5".
    ShowGameTermsForm(main_, game_, u"cl 9", 5);
    TGameTermsForm* form = WebForms::GameTermsForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(WebForms::IsGameTermsFormShown());
    EXPECT_EQ(main_->LockForm, form);
    EXPECT_EQ(form->Caption, u"");
    // The client id is escaped for the query, so the space in "cl 9" becomes "%20"; the log line
    // keeps it as given.
    const UnicodeString url = ApiUrl(u"/quarrow/project_terms/?in_quarrow=1&lang=ru&client_id=cl%209");
    EXPECT_EQ(form->ChromeControl()->InitialMainFrameUrl, url);
    EXPECT_TRUE(PageLoaded(url));
    EXPECT_EQ(CountLogLines("Try show game terms GameId=0.7 ClientId=cl 9"), 1);
    EXPECT_EQ(StatEvents(kStatGameTermsFormShown), std::vector<std::string>{"0.0: 0 0 0"});

    // Refused while the first form is open; its client id and its value 1 are dropped, as the
    // single login call at the end confirms.
    ShowGameTermsForm(main_, game_, u"other", 1);
    EXPECT_EQ(CountLogLines("TGameTermsForm already shown"), 1);
    EXPECT_EQ(WebForms::GameTermsForm(), form);

    ClickClose(form);
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(form->ModalResult, 2);
    EXPECT_FALSE(WebForms::IsGameTermsFormShown());
    // The close event names the game, although the event for showing the form carries 0.0.
    EXPECT_EQ(StatEvents(kStatGameTermsFormClosed), std::vector<std::string>{"0.7: 4 0 2"});
    // The page's own close after the button continues nothing more.
    form->HandleCloseButton();
    // One entry shows that the login continued exactly once, with the value of the first call.
    EXPECT_EQ(game_->Calls, std::vector<std::string>{"RequestGameLogin 5"});
    EXPECT_EQ(StatEvents(kStatGameTermsFormClosed).size(), 1u);
}

TEST_F(WebFormsTest, LockFormsAreNotStackedOnAnOwner)
{
    ShowGameTermsForm(main_, game_, u"a", 1);
    ASSERT_NE(WebForms::GameTermsForm(), nullptr);
    // The consent form is refused over the terms form, and the terms form
    // over an owner that is locked by another form.
    ShowGDPRForm();
    EXPECT_EQ(WebForms::GDPRForm(), nullptr);
    // The log is not cleared within the test, so the same line is expected twice after the second
    // refusal.
    EXPECT_EQ(CountLogLines("MainWindow already has lock form"), 1);
    WebForms::GameTermsForm()->Release();
    // The owner's lock has to be gone before another form can take it, so the test waits until the
    // released form is freed.
    ASSERT_TRUE(RunUntil([] { return WebForms::GameTermsForm() == nullptr; }));
    ShowGDPRForm();
    ASSERT_NE(WebForms::GDPRForm(), nullptr);
    ShowGameTermsForm(main_, game_, u"a", 1);
    EXPECT_EQ(WebForms::GameTermsForm(), nullptr);
    EXPECT_EQ(CountLogLines("MainWindow already has lock form"), 2);
    // Only the first terms form was shown; the refused one left no event.
    EXPECT_TRUE(StatEvents(kStatGameTermsFormShown).size() == 1u);
}

TEST_F(WebFormsTest, PopupsLeaveTheFormThroughTheUrlPolicy)
{
    ShowGDPRForm();
    TGDPRForm* form = WebForms::GDPRForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(PageLoaded(ConsentUrl()));
    RunScript(form, "window.open(\"file:///etc/passwd\")");
    // The popup for the file address is closed again without being opened outside. Waiting for its
    // end first keeps the two popups apart.
    EXPECT_TRUE(RunUntil([] { return CountInLog("\"on_before_close\"") >= 1; }));
    // A web address of another site (a platform address would go through
    // the login controller's portal call while the user is signed in).
    const std::string site = "https://help.example.org/faq";
    RunScript(form, "window.open(\"" + site + "\")");
    EXPECT_TRUE(RunUntil([] { return !OpenedUrls().empty(); }));
    // The list holds the web address alone, which also proves that the file address was not passed
    // on.
    EXPECT_EQ(OpenedUrls(), std::vector<std::string>{site});
}

TEST_F(WebFormsTest, APageDialogOpenAtShutdownGoesWithItsForm)
{
    ShowGDPRForm();
    TGDPRForm* form = WebForms::GDPRForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(PageLoaded(ConsentUrl()));
    RunScript(form, "alert(\"hello\")");
    ASSERT_TRUE(RunUntil([&] { return form->ChromeControl()->DialogForm != nullptr; }));
    // The page's dialog locks the consent form just as that form locks the main window, so three
    // levels are open when the application stops.
    EXPECT_EQ(form->LockForm, form->ChromeControl()->DialogForm);
    // The forms are freed newest first: the dialog before the element that
    // holds it.
    StopApplication();
    EXPECT_EQ(WebForms::GDPRForm(), nullptr);
}

TEST_F(WebFormsTest, TheApplicationFillsAndClearsTheHooks)
{
    TGameUiHooks& hooks = GameUiHooks();
    EXPECT_TRUE(hooks.ShowGameWebForm);
    EXPECT_TRUE(hooks.ShowGameTermsForm);
    EXPECT_TRUE(hooks.ShowGDPRForm);
    EXPECT_TRUE(hooks.CloseGDPRForm);
    // The game model's call reaches the form.
    ShowGameWebForm(game_, u"https://a.test/r", u"", false, false, false);
    EXPECT_NE(WebForms::GameWebForm(), nullptr);
    // The hooks object outlives the application, so the same reference can show that its entries
    // were cleared. The game and form pointers of the test belong to the time before this line.
    StopApplication();
    EXPECT_FALSE(hooks.ShowGameWebForm);
    EXPECT_FALSE(hooks.ShowGameTermsForm);
    EXPECT_FALSE(hooks.ShowGDPRForm);
    EXPECT_FALSE(hooks.CloseGDPRForm);
}
