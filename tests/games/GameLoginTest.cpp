// Game-login answers: their classification, the messages of failed logins as
// the user sees them (OK forms on the real skin library under Xvfb, read back
// and closed here), the re-authorization restart and its event, the cloud
// start, the queued events of a freed game and the "registered" filter.
#include "GameTestSupport.h"

#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/GameLogin.h"
#include "games/GameUiHooks.h"
#include "services/TolvaAuthState.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/framework/app/Application.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/skins/SkinLibrary.h"
#include "ui/widgets/text/HtmlLabel.h"
#include "ui/widgets/text/Label.h"
#include "ui/widgets/text/UIFormats.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <string>
#include <vector>

namespace {

using qs_test::TGameOwner;
using qs_test::TTestGame;
using qs_test::U8;

using qs_test::kGame;
using qs_test::kNow;
using TStrings = std::vector<std::string>;

// The message forms need a running application. This one supplies just the real skin library and a
// product name.
class TLoginTestApplication : public TApplication
{
    QS_CLASS(TLoginTestApplication, TApplication)

    TSkinLibraryClass GetSkinLibraryClass() override
    {
        return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
    }
    UnicodeString GetProductName() override { return u"GameLoginTests"; }
};

// What an OK form showed.
struct TShownMessage
{
    std::string Caption;
    // Markup texts have "|" for a line break, while plain texts keep their "\r\n".
    std::string Text;
    bool Html = false;
};

// Records the calls of the UI hooks.
class THookRecorder : public TObject
{
    QS_CLASS(THookRecorder, TObject)

    void ShardSelect(TBaseGame* game, bool start, bool second)
    {
        // The two flags become digits at the end: start without second reads "10", the opposite
        // "01".
        Calls.push_back("ShardSelect " + U8(GameIdToStr(game->GetGameKey())) + " " + std::to_string(start) +
                        std::to_string(second));
    }
    TStrings Calls;
};

// The id "p7" is what the tests look for in log lines, recorded calls and web form addresses. Each
// reason sets only the text, and no arguments at all gives an answer without reasons.
TAutoAuthData Answer(const TStrings& reasons = {})
{
    TAutoAuthData answer;
    answer.PersId = u"p7";
    for (const std::string& reason : reasons)
        answer.Reasons.push_back(TReasonData{u"", Utf8ToStr(reason), {}});
    return answer;
}

class GameLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // is why TearDown checks Application.
        ASSERT_TRUE(EnsureImageLibrary());
        // Created by the first test that needs it and left in place for the later ones.
        if (FontsLibrary == nullptr)
            CreateFontsLibrary();
        app_ = CreateApplication<TLoginTestApplication>();
        // The pending login and the restart time are globals. They are cleared here and again in
        // TearDown, so that no test sees what another left.
        PendingLoginAction = laNone;
        PendingLoginTime = 0;
        ReauthRestartTime = 0;
        auth_->State = tasAuthorized;
        // An older token time than the clock's, so a test can present kNow as a new token.
        auth_->TokenTime = kNow - 100;
        auth_->PromoFlag = 1;
        game_ = Game(R"(Title="Skyfall" SupportUrl="https://support.invalid/game" IsCloud="1")");
    }
    void TearDown() override
    {
        // A hook may still point to a recorder that was local to the test and is gone by now, so
        // the hooks are emptied before the application is finalized.
        GameUiHooks() = TGameUiHooks{};
        if (Application)
            FinalizeApplication();
        PendingLoginAction = laNone;
        PendingLoginTime = 0;
        ReauthRestartTime = 0;
    }

    // The game borrows the fixture's auth state, and the description is loaded before that is
    // attached.
    TTestGame* Game(const std::string& description, const TGameId& id = kGame)
    {
        TTestGame* game = games_.Add(id);
        qs_test::Load(game, description);
        game->AuthState = auth_.get();
        return game;
    }
    // Sends a login request as the concrete game does and hands the answer in.
    void Answered(int32_t status, int32_t code, int32_t response, const TAutoAuthData& answer = Answer())
    {
        game_->RequestGameLogin(laPlay);
        game_->Calls.clear();
        game_->Events.clear();
        game_->ProcessLoginAnswer(status, code, answer, response);
    }
    // The shown OK form's caption and text (the label's runs for markup);
    // closes it. Empty when none is shown.
    static std::vector<TShownMessage> TakeMessages()
    {
        std::vector<TShownMessage> shown;
        while (TForm* form = Application->GetModalForm()) {
            auto* box = dynamic_cast<TOkForm*>(form);
            if (!box)
                break;
            TShownMessage message{U8(box->MessageCaption), "", box->IsHtml};
            if (box->HtmlTextLabel) {
                // The runs as drawn, "|" for a line break.
                for (const TOwned<TSimpleHtmlItem>& item : box->HtmlTextLabel->Items)
                    message.Text += U8(item->Text) + ((item->Flags & kHtmlLineBreak) ? "|" : "");
            } else if (box->TextLabel) {
                message.Text = U8(box->TextLabel->GetText());
            }
            shown.push_back(message);
            box->Close(2);
            // Lets the closing take effect, so the next GetModalForm no longer returns this form.
            Application->ProcessPendingMessages(0, 0);
        }
        return shown;
    }
    // The lines at the level that start with the prefix (the application
    // and the skin library log lines of their own).
    std::vector<std::string> Lines(TLogType level, const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (const std::string& line : scope_.Log->TextsAt(level))
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // First member, so it is destroyed last and the log and the clock outlive the games.
    qs_test::TGameModelScope scope_{kNow};
    TLoginTestApplication* app_ = nullptr;
    TOwned<TTolvaAuthStateData> auth_ = New<TTolvaAuthStateData>(nullptr);
    TGameOwner games_;
    TTestGame* game_ = nullptr;
};

// Runs the whole path from the request to the answer for each code and checks the kind passed on,
// the reported event, the log line and what is left of the pending login.
TEST_F(GameLoginTest, AnswersAreClassifiedLoggedAndCounted)
{
    struct TCase
    {
        int32_t Code;
        int32_t Status;
        int32_t Response;
        int32_t Kind;
        const char* Event;
    };
    // The code alone does not decide about a new authorization: 6 needs status 200, and 407 needs
    // status 400 together with response 200. In the last two rows one value differs, and the same
    // codes become ordinary errors.
    const TCase cases[] = {
        {0, 0, 200, lakSuccess, nullptr},          {447, 1, 200, lakRegistration, "1071"},
        {791, 1, 200, lakUnavailable, "1071"},     {792, 1, 200, lakShardChoice, "1071"},
        {793, 1, 200, lakBlocked, "1071"},         {794, 1, 200, lakTerms, "1071"},
        {795, 1, 200, lakStageRestricted, "1071"}, {799, 1, 200, lakNoAction, "1071"},
        {802, 1, 200, lakWrongBuyer, "1071"},      {5, 1, 200, lakOtherError, "857"},
        {6, 200, 200, lakReauth, "857"},           {407, 400, 200, lakReauth, "857"},
        {407, 400, 500, lakOtherError, "857"},     {6, 400, 200, lakOtherError, "857"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        // Mind the order: the table has the code first, while the answer takes the status first.
        Answered(c.Status, c.Code, c.Response);
        // The request is no longer pending when the game continues.
        EXPECT_EQ(game_->Calls, TStrings{"ContinueAfterLogin " + std::to_string(c.Kind) + " p7 cleared"});
        EXPECT_EQ(PendingLoginTime, 0);
        // The action stays after the answer, only the time is cleared. A later restart can thus
        // still know what the user wanted.
        EXPECT_EQ(TBaseGame::GetPendingLoginAction(), laPlay);
        // Event number, then code, status and response. Code 5 with status 1 gives
        // "857:5,1,200,0,0:", and a success reports nothing.
        const TStrings events =
            c.Event ? TStrings{std::string(c.Event) + ":" + std::to_string(c.Code) + "," +
                               std::to_string(c.Status) + "," + std::to_string(c.Response) + ",0,0:"}
                    : TStrings{};
        EXPECT_EQ(game_->Events, events);
    }
    EXPECT_EQ(Lines(ltMessage, "Login"), TStrings{"Login Success PersId=p7"});
    const TStrings errors = Lines(ltError, "Login");
    // Every row but the first, the success, logs one error. ASSERT guards the access to errors[0].
    ASSERT_EQ(errors.size(), std::size(cases) - 1);
    EXPECT_EQ(errors[0], "Login ErrorCode=447 PersId=p7 Status=1 ResponseCode=200");

    // An answer without a pending request is ignored.
    game_->Calls.clear();
    // The action is still laPlay from the loop, but the pending time is 0, and that is enough to
    // have the answer dropped.
    game_->ProcessLoginAnswer(0, 0, Answer(), 200);
    EXPECT_TRUE(game_->Calls.empty());
}

TEST_F(GameLoginTest, MessagesOfTheSimpleKinds)
{
    struct TCase
    {
        int32_t Kind;
        TStrings Reasons;
        bool Handled;
        // Caption and text in this order, or empty when no form may appear.
        std::vector<std::string> Shown;
    };
    // With an unavailable game the server's reasons replace the standard text, joined by a line
    // break. The last four kinds are not handled: the call returns false and shows nothing.
    const TCase cases[] = {
        {lakOtherError,
         {},
         true,
         {"Game authorization error",
          "Authorization service unavailable. Please try again in a few minutes."}},
        {lakUnavailable,
         {"Maintenance", "Back at 5"},
         true,
         {"Unable to login to game", "Maintenance\r\nBack at 5"}},
        {lakUnavailable, {}, true, {"Unable to login to game", "Please try again later."}},
        {lakStageRestricted, {}, true, {"Game authorization error", "Stage restricted area"}},
        {lakWrongBuyer, {}, true, {"Game authorization error", "Wrong buyer"}},
        {lakSuccess, {}, false, {}},
        {lakRegistration, {}, false, {}},
        {lakNoAction, {}, false, {}},
        {lakTerms, {}, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        // The call returns while the form is still open. TakeMessages then reads and closes it, so
        // the next case starts without one.
        EXPECT_EQ(game_->ShowLoginError(c.Kind, Answer(c.Reasons), false), c.Handled);
        const std::vector<TShownMessage> shown = TakeMessages();
        if (c.Shown.empty()) {
            EXPECT_TRUE(shown.empty());
            // Nothing was shown, so there is no first message to compare.
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Caption, c.Shown[0]);
        EXPECT_EQ(shown[0].Text, c.Shown[1]);
        EXPECT_FALSE(shown[0].Html);
    }
    // The server's line break stays inside the log line, escaped.
    EXPECT_EQ(Lines(ltMessage, "Reason="),
              (TStrings{"Reason=Maintenance\\r\\nBack at 5", "Reason=Please try again later."}));
}

TEST_F(GameLoginTest, BlockedAccountMessage)
{
    // Reasons shown as written, the ban end and the answer's support link.
    TAutoAuthData answer = Answer({"a<b & \"c\"", "second"});
    // kNow lies in January 2027, as the month checked below shows. The day and the hour are left
    // out of the check.
    answer.Timestamp = kNow;
    // The quotes and "&" here and in the first reason have a meaning in markup. They must reach
    // the label as ordinary characters and leave the link target unchanged.
    answer.SupportUrl.Text = u"https://help.invalid/?q=1&r=\"2\"";
    EXPECT_TRUE(game_->ShowLoginError(lakBlocked, answer, false));
    std::vector<TShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].Html);
    EXPECT_EQ(shown[0].Caption, "Account in Skyfall game is blocked");
    EXPECT_EQ(shown[0].Text.rfind("a<b & \"c\"|second|Ban valid until ", 0), 0u) << shown[0].Text;
    EXPECT_NE(shown[0].Text.find("Jan 2027"), std::string::npos) << shown[0].Text;
    // The zone is named in the Russian UI only.
    EXPECT_EQ(shown[0].Text.find("МСК"), std::string::npos) << shown[0].Text;
    EXPECT_NE(shown[0].Text.find("Please contact the Support Service to ask"), std::string::npos);
    EXPECT_EQ(Application->GetModalForm(), nullptr);

    // The link target, read from the label's link run before closing.
    EXPECT_TRUE(game_->ShowLoginError(lakBlocked, answer, false));
    // Valid only while the form is open, so the target is copied into href before TakeMessages
    // closes it.
    auto* box = dynamic_cast<TOkForm*>(Application->GetModalForm());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->HtmlTextLabel, nullptr);
    std::string href;
    for (const TOwned<TSimpleHtmlItem>& item : box->HtmlTextLabel->Items)
        if (item->Flags & kHtmlLink)
            href = U8(item->Href);
    EXPECT_EQ(href, "https://help.invalid/?q=1&r=\"2\"");
    TakeMessages();

    // Russian UI: the fixed UTC+3 zone, named; no link for "!"; the answer's
    // caption; no reasons give text 181.
    CurrentI18NLanguage = lRu;
    // The date formats follow the UI language and have to be rebuilt after each change of it.
    InitDateFormats();
    TAutoAuthData russian = Answer();
    russian.Timestamp = 1741132800; // 5 March 2025, 00:00 UTC
    russian.SupportUrl.Text = u"!";
    russian.ReasonCaption.Text = u"Custom caption";
    EXPECT_TRUE(game_->ShowLoginError(lakBlocked, russian, false));
    shown = TakeMessages();
    // Set back before the assertion below can end the test, otherwise later tests would run with
    // Russian texts and formats.
    CurrentI18NLanguage = lEn;
    InitDateFormats();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Custom caption");
    // The month as the Russian locale of the C library abbreviates it (the
    // set-up scripts generate that locale; without it the English name).
    const locale_t ru = newlocale(LC_TIME_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
    const char* month = ru != static_cast<locale_t>(nullptr) ? "мар" : "Mar";
    if (ru != static_cast<locale_t>(nullptr))
        freelocale(ru);
    // Midnight UTC is 03:00 in the fixed UTC+3 zone, so the day stays the 5th.
    EXPECT_NE(shown[0].Text.find(std::string("05 ") + month + " 2025 03:00:00 МСК"), std::string::npos)
        << shown[0].Text;
    EXPECT_NE(shown[0].Text.find(" МСК"), std::string::npos) << shown[0].Text;
    // No line break follows the zone name, so the ban end is the last line and the "!" has
    // suppressed the support line.
    EXPECT_EQ(shown[0].Text.find("|", shown[0].Text.find(" МСК")), std::string::npos) << shown[0].Text;

    // Without an address of its own the game's support page is linked.
    TAutoAuthData plain = Answer();
    EXPECT_TRUE(game_->ShowLoginError(lakBlocked, plain, false));
    box = dynamic_cast<TOkForm*>(Application->GetModalForm());
    ASSERT_NE(box, nullptr);
    href.clear();
    for (const TOwned<TSimpleHtmlItem>& item : box->HtmlTextLabel->Items)
        if (item->Flags & kHtmlLink)
            href = U8(item->Href);
    // This address comes from the SupportUrl attribute loaded in SetUp.
    EXPECT_EQ(href, "https://support.invalid/game");
    shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    // Without a time stamp no ban line stands between the standard reason and the support line.
    EXPECT_EQ(shown[0].Text.rfind("Entry to the game is blocked.|Please contact", 0), 0u) << shown[0].Text;
}

TEST_F(GameLoginTest, BlockedWithUrlReasonOpensTheSupportWebForm)
{
    // The single reason "url" is a signal, not a text: the support address is opened as a web form
    // in place of a message.
    TAutoAuthData answer = Answer({"url"});
    answer.SupportUrl.Text = u"https://help.invalid/ban?x=1";
    answer.GameAccount = u"acc9";
    EXPECT_TRUE(game_->ShowLoginError(lakBlocked, answer, true));
    EXPECT_TRUE(TakeMessages().empty());
    // A migrated game identifies the user by the account name from the answer, "acc9", where the
    // other sends the id "p7".
    TTestGame* migrated = Game(R"(Title="Moved" PindleMigration="1")", {43, 0});
    EXPECT_TRUE(migrated->ShowLoginError(lakBlocked, answer, false));
    // The user id is added with "&" since the address already has a query. The last of the three
    // digits follows the third argument of ShowLoginError: true here gives "011", false for the
    // migrated game "010".
    EXPECT_EQ(game_->Calls, TStrings{"OpenWebForm https://help.invalid/ban?x=1&uid=p7 | "
                                     "Account in Skyfall game is blocked | 011"});
    EXPECT_EQ(migrated->Calls, TStrings{"OpenWebForm https://help.invalid/ban?x=1&uid=acc9 | "
                                        "Account in Moved game is blocked | 010"});
    // "url" without an address is an ordinary reason.
    answer.SupportUrl.Text.clear();
    EXPECT_TRUE(game_->ShowLoginError(lakBlocked, answer, false));
    const std::vector<TShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text.rfind("url|Please contact", 0), 0u) << shown[0].Text;
}

TEST_F(GameLoginTest, ReauthorizationRestartsOnceAnHour)
{
    TThreadEventManager* events = Application->ThreadEventManager();
    // The first time the restart is silent: no message, only the queued event. The token's
    // lifetime drops to 1 and the promo flag is cleared.
    EXPECT_TRUE(game_->ShowLoginError(lakReauth, Answer(), false));
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_TRUE(events->HasEventOfClass<TBaseGame::TStartGameLoginAfterReauth>());
    EXPECT_EQ(auth_->TokenLifetime, 1);
    EXPECT_EQ(auth_->PromoFlag, 0);
    // Takes the event out without running it, so that the next check can only find a new one.
    events->Clear();

    // One second short of the hour, so the user is asked instead and no event is queued.
    scope_.Clock.Advance(3599);
    // Raised again so that the check further down proves this path sets it to 1 as well.
    auth_->TokenLifetime = 3600;
    EXPECT_TRUE(game_->ShowLoginError(lakReauth, Answer(), false));
    EXPECT_FALSE(events->HasEventOfClass<TBaseGame::TStartGameLoginAfterReauth>());
    EXPECT_EQ(game_->Events, TStrings{"1100:0,0,0,0,0:"});
    std::vector<TShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Game authorization error");
    EXPECT_EQ(shown[0].Text, "Error logging into your account. Click OK to re-authorize.");
    EXPECT_EQ(auth_->TokenLifetime, 1);

    // An hour after the restart: again.
    scope_.Clock.Advance(1);
    EXPECT_TRUE(game_->ShowLoginError(lakReauth, Answer(), false));
    EXPECT_TRUE(events->HasEventOfClass<TBaseGame::TStartGameLoginAfterReauth>());
    EXPECT_TRUE(TakeMessages().empty());
    events->Clear();

    // A successful login resets the hour.
    scope_.Clock.Advance(10);
    Answered(0, 0, 200);
    EXPECT_EQ(ReauthRestartTime, 0);
    EXPECT_TRUE(game_->ShowLoginError(lakReauth, Answer(), false));
    EXPECT_TRUE(events->HasEventOfClass<TBaseGame::TStartGameLoginAfterReauth>());
    EXPECT_TRUE(TakeMessages().empty());
}

// The event remembers the token time from when it was posted. On a drain it starts the login,
// stays queued for a later try, or is dropped for good.
TEST_F(GameLoginTest, RestartEventWaitsForANewToken)
{
    TThreadEventManager* events = Application->ThreadEventManager();
    struct TCase
    {
        const char* Name;
        bool WithGame;
        int32_t State;
        int32_t Action;
        bool NewToken;
        TStrings Calls;
        bool StaysQueued;
    };
    // The first six rows can no longer lead to a login and drop the event. The last two may still
    // succeed, lacking only a new token or the end of the authorization, so the event stays.
    const TCase cases[] = {
        {"no game", false, tasAuthorized, laPlay, true, {}, false},
        {"wrong credentials", true, tasWrongCredentials, laPlay, true, {}, false},
        {"network error", true, tasNetworkError, laPlay, true, {}, false},
        {"newer client", true, tasNewVersion, laPlay, true, {}, false},
        {"logged out", true, tasNone, laPlay, true, {}, false},
        {"nothing pending", true, tasAuthorized, laNone, true, {}, false},
        {"new token", true, tasAuthorized, laLocalPlay, true, {"RequestGameLogin 1"}, false},
        {"same token", true, tasAuthorized, laPlay, false, {}, true},
        {"still authorizing", true, tasRequestSent, laPlay, true, {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The event is posted in an authorized state with the old token time. The case's state and
        // token are applied afterwards, as if they had changed while it was waiting.
        auth_->State = tasAuthorized;
        auth_->TokenTime = kNow - 100;
        events->Post(
            New<TBaseGame::TStartGameLoginAfterReauth>(c.WithGame ? game_ : nullptr, auth_->TokenTime));
        auth_->State = c.State;
        PendingLoginAction = c.Action;
        if (c.NewToken)
            auth_->TokenTime = kNow;
        game_->Calls.clear();
        // The number in the recorded call is the pending action: 1 for laLocalPlay, 2 for laPlay.
        events->ProcessEvents();
        EXPECT_EQ(game_->Calls, c.Calls);
        EXPECT_EQ(events->HasEventOfClass<TBaseGame::TStartGameLoginAfterReauth>(), c.StaysQueued);
        if (!c.StaysQueued) {
            // A later sign-in with a new token does not bring it back.
            auth_->State = tasAuthorized;
            auth_->TokenTime = kNow + 1;
            PendingLoginAction = laPlay;
            game_->Calls.clear();
            events->ProcessEvents();
            EXPECT_EQ(game_->Calls, TStrings{});
            continue;
        }
        // Fired again on a later drain once the new token is there.
        auth_->State = tasAuthorized;
        auth_->TokenTime = kNow + 1;
        events->ProcessEvents();
        EXPECT_EQ(game_->Calls, TStrings{"RequestGameLogin 2"});
        // The event is used up by its success, which also leaves the queue empty for the next
        // case.
        EXPECT_FALSE(events->HasEventOfClass<TBaseGame::TStartGameLoginAfterReauth>());
    }
}

TEST_F(GameLoginTest, PlayInCloudChoosesTheWay)
{
    TOwned<THookRecorder> hooks = New<THookRecorder>();
    GameUiHooks().OpenShardSelectForm = {hooks.get(), &THookRecorder::ShardSelect};
    struct TCase
    {
        const char* Name;
        std::string Description;
        int32_t Edition;
        TStrings Calls;
        TStrings Hooks;
    };
    // The checks build on each other: a cloud game with edition 0 first, then "only in the cloud",
    // which opens the launch page despite login kind 6, then the login kind, and last the server
    // flag 128, which puts the shard choice in front of the login.
    const TCase cases[] = {
        {"not cloud-playable", R"(AcceptLogin="6")", 0, {}, {}},
        {"cloud needs an edition 0", R"(IsCloud="1" AcceptLogin="6")", 1, {}, {}},
        {"only in the cloud",
         R"(IsCloud="1" OnlyInCloudAvailable="1" AcceptLogin="6")",
         0,
         {"OpenCloudLaunchPage"},
         {}},
        {"login kind 0", R"(IsCloud="1" AcceptLogin="0")", 0, {"OpenCloudLaunchPage"}, {}},
        {"game login", R"(IsCloud="1" AcceptLogin="6")", 0, {"RequestGameLogin 2"}, {}},
        {"shard choice", R"(IsCloud="1" AcceptLogin="6" ServerFlags="128")", 0, {}, {"ShardSelect 0.44 10"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        hooks->Calls.clear();
        TTestGame* game = Game(c.Description, {44, 0});
        game->Edition = c.Edition;
        game->PlayInCloud(3);
        // Reported in the refused cases too, with the argument 3 as its first value.
        EXPECT_EQ(game->Events, TStrings{"1068:3,0,0,0,0:"});
        EXPECT_EQ(game->Calls, c.Calls);
        EXPECT_EQ(hooks->Calls, c.Hooks);
    }
    // One line for each of the first two cases, the only ones refused.
    EXPECT_EQ(Lines(ltError, "Cloud"), (TStrings{"Cloud game unsupported", "Cloud game unsupported"}));

    // An empty hook is logged.
    GameUiHooks() = TGameUiHooks{};
    // The same description as the shard case above, so the way leads to the hook, which is now
    // empty.
    Game(R"(IsCloud="1" AcceptLogin="6" ServerFlags="128")", {45, 0})->PlayInCloud(0);
    EXPECT_EQ(Lines(ltError, "OpenShard"), TStrings{"OpenShardSelectForm: no form installed"});
}

TEST_F(GameLoginTest, EmptyUiHooksAreLoggedFilledOnesCalled)
{
    // An empty hook must log its own name and return, so these calls need no form behind them.
    OpenPersSelectForm(game_, true, Answer());
    ShowGameWebForm(game_, u"https://x.invalid/", u"Caption", false, true, false);
    ShowGameTermsForm(nullptr, game_, u"client", 2);
    EXPECT_EQ(Lines(ltError, "Open"), TStrings{"OpenPersSelectForm: no form installed"});
    EXPECT_EQ(Lines(ltError, "Show"),
              (TStrings{"ShowGameWebForm: no form installed", "ShowGameTermsForm: no form installed"}));
    TOwned<THookRecorder> hooks = New<THookRecorder>();
    GameUiHooks().OpenShardSelectForm = {hooks.get(), &THookRecorder::ShardSelect};
    OpenShardSelectForm(game_, false, true);
    EXPECT_EQ(hooks->Calls, TStrings{"ShardSelect 0.42 01"});
    // Once the hook is filled, the error line is no longer written.
    EXPECT_EQ(Lines(ltError, "OpenShard"), TStrings{});
}

TEST_F(GameLoginTest, QueuedCloudStartRunsOnALaterDrainOnlyWhenPlayCanStart)
{
    TThreadEventManager* events = Application->ThreadEventManager();
    TTestGame* game = Game(R"(IsCloud="1" AcceptLogin="0")", {44, 0});
    game->PostPlayInCloud();
    // Posting only queues the start. Nothing runs before the events are processed.
    EXPECT_TRUE(game->Calls.empty());
    events->ProcessEvents();
    EXPECT_EQ(game->Calls, TStrings{"OpenCloudLaunchPage"});
    EXPECT_EQ(game->Events, TStrings{"1068:0,0,0,0,0:"});

    game->CanPlay = false;
    game->PostPlayInCloud();
    events->ProcessEvents();
    // Still the one call from before: the second event did nothing, and it is not kept for later
    // either, as the empty queue shows.
    EXPECT_EQ(game->Calls, TStrings{"OpenCloudLaunchPage"});
    EXPECT_EQ(events->QueuedCount(), 0);
}

TEST_F(GameLoginTest, FreedGameTakesItsQueuedEventsAlong)
{
    TThreadEventManager* events = Application->ThreadEventManager();
    {
        // Freed at the end of the inner block while both of its events are still queued.
        TGameOwner owner;
        TTestGame* game = owner.Add({46, 0});
        game->PostPlayInCloud();
        events->Post(New<TBaseGame::TStartGameLoginAfterReauth>(game, 0));
        // Queued for the fixture's game, which lives on. It shows that only the freed game's
        // events are removed and not all of that class.
        game_->PostPlayInCloud();
    }
    // Only the surviving game's event is left; draining touches no freed game.
    EXPECT_TRUE(events->HasEventOfClass<TBaseGame::TPlayInCloudEvent>());
    EXPECT_FALSE(events->HasEventOfClass<TBaseGame::TStartGameLoginAfterReauth>());
    events->ProcessEvents();
    // Exactly one start was reported, from the surviving game's own event.
    EXPECT_EQ(game_->Events, TStrings{"1068:0,0,0,0,0:"});
}

TEST_F(GameLoginTest, RepeatedRegistrationOfTheSameUserIsRefusedForAMinute)
{
    // The first registration is accepted and recorded with its user and time, and the next calls
    // are measured against that record.
    EXPECT_TRUE(game_->CheckRegistrationDone(u"u1"));
    scope_.Clock.Advance(59);
    EXPECT_FALSE(game_->CheckRegistrationDone(u"u1"));
    // The clock's milliseconds come from a date-time: 59 s may read 59,001 ms.
    const TStrings refused = Lines(ltError, "OnSuccessRegistration");
    ASSERT_EQ(refused.size(), 1u);
    // The last digit is cut off, so that 59000 and 59001 both match "5900".
    EXPECT_EQ(refused[0].substr(0, refused[0].size() - 1), "OnSuccessRegistration failed. aCurrentUserUid=u1 "
                                                           "FLastSuccessRegistrationUid=u1 "
                                                           "LastSuccessRegistrationTick diff=5900");
    // Another user is accepted at once, and the record now holds "u2" with the current time.
    EXPECT_TRUE(game_->CheckRegistrationDone(u"u2"));
    scope_.Clock.Advance(60);
    // After a full 60 seconds the same user is accepted again.
    EXPECT_TRUE(game_->CheckRegistrationDone(u"u2"));
    // Another game keeps its own record.
    EXPECT_TRUE(Game("", {47, 0})->CheckRegistrationDone(u"u2"));
}

} // namespace
