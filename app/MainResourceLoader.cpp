/*
 * Carries out what web pages ask of the launcher. RegisterCommands ties each command name to a
 * page function and to a handler here; the handler reads its values from the JSON arguments,
 * usually logs the request and passes it to the application, the games controller, the login
 * controller or the window that hosts the browser control. Handlers acting on that window reach it
 * through GetOwnerForm. The class keeps no copies of these objects: each call looks them up again
 * and does without the action when one is absent.
 */
#include "app/MainResourceLoader.h"

#include "app/AppUtil.h"
#include "app/ChromeControlForm.h"
#include "app/GameControlPanel.h"
#include "app/MainForm.h"
#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/formats/JsonWriter.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "bridges/StatRootUtil.h"
#include "bridges/TrustedHosts.h"
#include "bridges/UrlPolicy.h"
#include "games/CloudGameClient.h"
#include "games/GamesController.h"
#include "games/Login.h"
#include "games/ShowcaseGame.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/QuarrowDebugUtil.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "ui/framework/forms/Form.h"

#include <string>

namespace {

// Debug flag: log the whole JSON of GameSettings.
constexpr int32_t kDebugFlagGameSettings = 312;

UnicodeString BoolText(bool value)
{
    return value ? u"True" : u"False";
}

// Goes through 64 bits so that one helper serves both the millisecond periods and the 32-bit sizes
// without narrowing.
UnicodeString Decimal(int64_t value)
{
    return Utf8ToStr(std::to_string(value));
}

// A document report's start is the process clock's stamp of the load start
// (the launcher's script writes it); a page can send any number, and 1 is
// the clock's stand-in for 0. A start later than now or longer ago than
// this gives no period.
constexpr int64_t kLongestLoadPeriodMs = 3600000;

// Both limits are inclusive: a start 3600000 ms ago still prints "3600000", one 3600001 ms ago
// prints "unknown", and one 5 ms ahead of the clock gives -5 and so "unknown" too.
UnicodeString LoadPeriodText(int64_t startTick)
{
    const int64_t period = ReadWallClockMs() - startTick;
    return period >= 0 && period <= kLongestLoadPeriodMs ? Decimal(period) : UnicodeString(u"unknown");
}

void AddScriptUrls(const UnicodeString& domain, TUnicodeStringDynArray& urls)
{
    urls.push_back(u"http://" + domain + u"/js/qw.js");
    urls.push_back(u"https://" + domain + u"/js/qw.js");
}

} // namespace

void TMainResourceLoader::GetScriptUrls(TUnicodeStringDynArray& urls)
{
    // The base class adds its URLs first; without a configuration its result is all the caller
    // gets.
    TBaseResourceLoader::GetScriptUrls(urls);
    TBaseTolvaConfig* tolva = GlobalConfig ? GlobalConfig->TolvaConfig() : nullptr;
    if (!tolva)
        return;
    // Stage selects work mode 1.
    const bool stage = tolva->WorkMode() == 1;
    // The effective domains are read with the index of Domains(), so both lists must run in
    // parallel and the effective one must be at least as long. Two domains give four URLs here, or
    // eight in stage mode.
    for (size_t i = 0; i < tolva->Domains().size(); ++i) {
        AddScriptUrls(tolva->Domains()[i], urls);
        if (stage)
            AddScriptUrls(tolva->EffectiveDomains()[i], urls);
    }
}

TSendStatEvent TMainResourceLoader::GetStatEventHandler()
{
    TMainApplication* application = MainApplication();
    // Without an application the result is a default-constructed handler, bound to no object.
    return application ? TSendStatEvent(application, &TMainApplication::SendStatEvent) : TSendStatEvent();
}

// True means only that the game was found and the request given to it; PlayInCloud reports nothing
// back here. False covers both a missing games controller and an unknown id.
bool TMainResourceLoader::PlayGameInCloud(const TGameId& gameId, int32_t source)
{
    TGame* game = GamesController() ? GamesController()->GetGame(gameId) : nullptr;
    if (!game)
        return false;
    game->PlayInCloud(source);
    return true;
}

void TMainResourceLoader::StartCloudGame(uint64_t cloudGameId, bool needAuthCode, bool betaPackage,
                                         int32_t isBeta, const UnicodeString& workMode,
                                         const UnicodeString& apiDomain, const TGameId& gameId,
                                         TOwned<TStartCloudGameThreadEvent> event)
{
    TMainApplication* application = MainApplication();
    TCloudGameClient* client = application ? application->CloudGameClient() : nullptr;
    if (!client) {
        LogError(GlobalLogger.load(), u"Cloud game client nil", u"StartCloudGame:");
        return;
    }
    // Ownership of the event moves to the client here. On the early return above it stays with the
    // parameter and ends with it.
    client->StartCloudGame(cloudGameId, needAuthCode, betaPackage, isBeta, workMode, apiDomain, gameId,
                           std::move(event));
}

TGameDemoPanel* TMainResourceLoader::GetGameControlPanel()
{
    TMainForm* form = MainWindow();
    return form ? form->GameControlPanel() : nullptr;
}

TForm* TMainResourceLoader::GetParentForm()
{
    TForm* form = OwnerControl ? OwnerControl->OwnerForm : nullptr;
    if (!form)
        LogError(GlobalLogger.load(), u"No parent form", Utf8ToStr(ClassName()));
    return form;
}

// Either failure leaves one Error line: a missing form is logged by GetParentForm, a form of
// another class below. Callers therefore only test the result for nil and log nothing themselves.
TChromeControlForm* TMainResourceLoader::GetOwnerForm()
{
    TForm* form = GetParentForm();
    if (!form)
        return nullptr;
    auto* chromeForm = dynamic_cast<TChromeControlForm*>(form);
    if (!chromeForm)
        LogError(GlobalLogger.load(), u"Form is not chrome based " + Utf8ToStr(form->ClassName()),
                 Utf8ToStr(ClassName()));
    return chromeForm;
}

void TMainResourceLoader::RegisterCommands()
{
    TBaseResourceLoader::RegisterCommands();
    // Binds a member function to this loader by its plain pointer, so a registered handler must
    // not be called once the loader is gone.
    auto handler = [this](void (TMainResourceLoader::*method)(TJSONObject*)) {
        return TDispatchHandler(this, method);
    };
    // The object expression in the last text decides which keys the handler finds: a key renamed
    // here must be renamed in the handler's JSONGet call too, or the handler silently falls back
    // to its default. This command wraps the page's argument in "data", which OnDomContentLoaded
    // unwraps.
    RegisterDispatch(u"DOMContentLoaded:",
                     PageFunction("qw_dom_content_loaded", "data", u"DOMContentLoaded:", "{data: data}"),
                     handler(&TMainResourceLoader::OnDomContentLoaded), true);
    RegisterDispatch(u"OpenExternalBrowser:",
                     PageFunction("qw_open_external_browser", "url", u"OpenExternalBrowser:", "{url: url}"),
                     handler(&TMainResourceLoader::OnOpenExternalBrowser), true);
    RegisterDispatch(u"CloseWindow:", PageFunction("qw_close_window", "", u"CloseWindow:", "{}"),
                     handler(&TMainResourceLoader::OnCloseWindow), true);
    RegisterDispatch(u"SetWindowTitle:",
                     PageFunction("qw_set_window_title", "title", u"SetWindowTitle:", "{title: title}"),
                     handler(&TMainResourceLoader::OnSetWindowTitle), true);
    RegisterDispatch(u"SetWindowSize:",
                     PageFunction("qw_set_window_size", "width, height, unalign", u"SetWindowSize:",
                                  "{width: width, height: height, unalign: unalign}"),
                     handler(&TMainResourceLoader::OnSetWindowSize), true);
    RegisterDispatch(u"Logout:", PageFunction("qw_logout", "", u"Logout:", "{}"),
                     handler(&TMainResourceLoader::OnLogout), true);
    RegisterDispatch(u"UpdateCloudInfo:", PageFunction("qw_update_cloud_info", "", u"UpdateCloudInfo:", "{}"),
                     handler(&TMainResourceLoader::OnUpdateCloudInfo), true);
    // Here the page's object is passed on unwrapped, so OnGameSettings finds "id" and
    // "cloud_disabled" at the top level.
    RegisterDispatch(u"GameSettings:", PageFunction("qw_game_settings", "data", u"GameSettings:", "data"),
                     handler(&TMainResourceLoader::OnGameSettings), true);
}

void TMainResourceLoader::OnDomContentLoaded(TJSONObject* args)
{
    constexpr char16_t kTag[] = u"OnDOMContentLoaded:";
    // The page function of the script sends its argument under "data"; the
    // launcher's own document report sends the members at the top level.
    const TJSONObject* source = args;
    // A nonzero top-level startTick wins even if "data" is present. For {data: {startTick: 5}} the
    // top level yields 0, so the members are read from "data"; with neither form the source stays
    // as it was and the zero check below rejects the report.
    if (JSONGetInt64(args, "startTick", 0) == 0 && JSONGetObject(args, "data"))
        source = JSONGetObject(args, "data");
    const int64_t startTick = JSONGetInt64(source, "startTick", 0);
    if (startTick == 0) {
        LogError(GlobalLogger.load(), u"Wrong startTick", kTag);
        return;
    }
    const bool isMain = JSONGetBool(source, "isMain", false);
    // The address arrives as the hexadecimal text of its UTF-8 bytes: "6162" stands for "ab". The
    // byte buffer has no terminator, hence the view with an explicit length.
    const TBytes bytes = HexToBytes(JSONGetString(source, "url", {}));
    const UnicodeString url =
        Utf8ToStr(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    LogDebug(GlobalLogger.load(),
             u"Period=" + LoadPeriodText(startTick) + u" IsMain=" + BoolText(isMain) + u" Url=" +
                 AddressLogText(url),
             kTag);
}

void TMainResourceLoader::OnOpenExternalBrowser(TJSONObject* args)
{
    const UnicodeString url = JSONGetString(args, "url", {});
    // Only the logged text is cut to the limit; the check and the opening below use the whole
    // address.
    LogDebug(GlobalLogger.load(),
             u"OnOpenExternalBrowser " + AddressLogText(CutToUtf8Bytes(url, kStatMaxTextBytes)));
    // The address comes from the page, so the policy check has to precede OpenUrl; a refusal, like
    // a missing application, ends the command without opening anything.
    TMainApplication* application = MainApplication();
    if (!application ||
        !application->CheckUrlOpenAllowed(url, kTrustKnown, kUrlAllowUntrusted, TGameId{}, csBrowser, 0))
        return;
    application->OpenUrl(url, true);
}

void TMainResourceLoader::OnCloseWindow(TJSONObject*)
{
    LogDebug(GlobalLogger.load(), u"OnCloseWindow");
    // The form's close request asks HandleCloseButton first and closes the
    // form when that does not handle it.
    if (TChromeControlForm* form = GetOwnerForm())
        form->HandleCloseRequest();
}

void TMainResourceLoader::OnSetWindowTitle(TJSONObject* args)
{
    // A missing title reads as empty text and is still set on the form.
    const UnicodeString title = JSONGetString(args, "title", {});
    LogDebug(GlobalLogger.load(), title, u"OnSetWindowTitle:");
    if (TChromeControlForm* form = GetOwnerForm())
        form->SetPageTitle(title);
}

void TMainResourceLoader::OnSetWindowSize(TJSONObject* args)
{
    const int32_t width = JSONGetInteger(args, "width", 0);
    const int32_t height = JSONGetInteger(args, "height", 0);
    const bool unalign = JSONGetBool(args, "unalign", false);
    LogDebug(GlobalLogger.load(), u"OnSetWindowSize " + Decimal(width) + u"x" + Decimal(height) +
                                      u" unalign:" + BoolText(unalign));
    TChromeControlForm* form = GetOwnerForm();
    if (!form)
        return;
    // The page asks for the size of its browser area: the form's frame and
    // its other elements are added.
    const int32_t scaledWidth = form->ScaleValue(0, width);
    const int32_t scaledHeight = form->ScaleValue(0, height);
    // The current window size is the starting value, so a dimension that is missing or 0 in the
    // request keeps its present extent.
    const TRect window = form->GetWindowRect();
    TPoint size{RectWidth(window), RectHeight(window)};
    // The difference between window and browser area is kept. With a window 900 wide, a browser
    // area 860 wide and a scaled request of 500, the new width is 500 + 900 - 860 = 540.
    // OwnerControl cannot be nil here, since GetOwnerForm found the form through it.
    if (scaledWidth != 0)
        size.X = scaledWidth + size.X - RectWidth(OwnerControl->Bounds);
    if (scaledHeight != 0)
        size.Y = scaledHeight + size.Y - RectHeight(OwnerControl->Bounds);
    // Called even when both dimensions are unchanged, so a request carrying only "unalign" still
    // reaches the form.
    form->PlaceForm(size, unalign);
}

void TMainResourceLoader::OnLogout(TJSONObject*)
{
    LogDebug(GlobalLogger.load(), u"Try logout", u"OnLogout:");
    TMainApplication* application = MainApplication();
    // Every link of the chain is tested because any of them may be absent; the command then leaves
    // only its log line.
    if (application && application->LoginServices() && application->LoginServices()->AuthState())
        application->LoginServices()->AuthState()->Reset(0, 0, 0, 0);
}

void TMainResourceLoader::OnUpdateCloudInfo(TJSONObject*)
{
    LogDebug(GlobalLogger.load(), u"Try update", u"OnUpdateCloudInfo:");
    if (TLogin* login = LoginController())
        login->RequestCloudInfo();
}

void TMainResourceLoader::OnGameSettings(TJSONObject* args)
{
    constexpr char16_t kTag[] = u"GameSettings:";
    // The JSON is written out only under the flag, which spares ordinary runs the cost of
    // serialising it.
    if (GlobalConfig && GlobalConfig->IsDebugFlag(kDebugFlagGameSettings)) {
        TJSONWriter writer(false, jlbNone);
        writer.WriteNode({}, args);
        LogDebug(GlobalLogger.load(), Utf8ToStr(writer.GetText()), kTag);
    }
    const TGameId id = StrToGameId(JSONGetString(args, "id", {}));
    TGame* game = GamesController() ? GamesController()->GetGame(id) : nullptr;
    if (!game) {
        LogError(GlobalLogger.load(), u"Game not found " + GameIdToStr(id), kTag);
        return;
    }
    // Absence and a wrong type are treated differently: without the member the game's setting
    // stays untouched, while a member that is not a boolean, such as the string "true", counts as
    // false and clears it.
    const TJSONbase* member = args ? args->FindMember("cloud_disabled") : nullptr;
    if (!member)
        return;
    const auto* flag = dynamic_cast<const TJSONboolean*>(member);
    // Other kinds of game ignore the setting without a log line.
    if (auto* showcaseGame = dynamic_cast<TShowcaseGame*>(game))
        showcaseGame->SetCloudDisabled(flag && flag->Value);
}
