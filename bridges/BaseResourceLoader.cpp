/*
 * Lets a web page shown in a TChromeControl call into the launcher and sends the replies back as
 * scripts run in the page's main frame. RegisterCommands pairs script functions with handlers:
 * such a function raises alert() with a prefix, the command name and a JSON object, and the
 * handler reads its arguments from that object by the same keys. Screen and window questions are
 * answered inside the handler. Pings and adapter lookups become events posted to the application's
 * thread event manager, and a cloud game start hands its event to StartCloudGame; these events
 * write their answer later, in FireForElement. The handlers that answer a page need OwnerControl
 * and stop without it.
 */
#include "bridges/BaseResourceLoader.h"

#include "base/core/GeometryUtil.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/formats/JsonParser.h"
#include "base/formats/JsonWriter.h"
#include "base/io/FileUtil.h"
#include "base/system/MachineIdentity.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "bridges/PingController.h"
#include "bridges/StatRootUtil.h"
#include "browser/CEFInterfaces.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"

#include <limits>
#include <string>

namespace {

constexpr int32_t kPingStatEvent = 1054;
// Ping answers older than this are asked again.
constexpr uint32_t kPingMaxAgeSeconds = 1800;
// A result a page can trust; anything else is written -1.
constexpr int32_t kMaxPingResult = 100000;
// A host past kMaxPingHosts: never pinged, answered -1.
constexpr int32_t kPingNotAsked = -3;
// The full monitor, not its work area.
constexpr int32_t kFullMonitorKind = 0;
constexpr int32_t kPlayInCloudFromPage = 1;

// Takes the event over. Without an application or an event manager the event is destroyed on
// return, and the page gets no answer.
void PostEvent(TOwned<TThreadEvent> event)
{
    if (Application && Application->ThreadEventManager())
        Application->ThreadEventManager()->Post(std::move(event));
}

// The file's document when it holds one complete JSON object or array
// (read whole, up to 2 GiB); else nil.
TOwned<TJSONObject> LoadJsonDocument(const UnicodeString& fileName)
{
    TOwned<TUnicodeFileStream> stream = OpenFileStream(fileName, fomRead);
    if (!stream)
        return nullptr;
    // Read takes a 32-bit count, so a larger size must be refused before the cast below. An empty
    // file ends here too, before any buffer is made.
    const int64_t size = stream->GetSize();
    if (size <= 0 || size > std::numeric_limits<int32_t>::max())
        return nullptr;
    RawByteString text(static_cast<size_t>(size), '\0');
    // A short read counts as a failure; otherwise the zero bytes left at the end of the buffer
    // would go to the parser as text.
    if (stream->Read(text.data(), static_cast<int32_t>(size)) != size)
        return nullptr;
    TOwned<TSimpleJsonLoader> loader = New<TSimpleJsonLoader>();
    if (!JSONParseText(text, loader.get(), 1))
        return nullptr;
    // The root is taken out of the loader, which dies on return, so the caller becomes the owner
    // of the document.
    return loader->TakeRoot();
}

std::string Decimal(int64_t value)
{
    return std::to_string(value);
}

// Accepts four decimal parts of one to three digits, each at most 255; leading zeros pass. The
// three-digit limit keeps value at 999 or less, so it can't overflow.
bool IsDottedIPv4(const RawByteString& text)
{
    int parts = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('.', at);
        if (end == RawByteString::npos)
            end = text.size();
        if (end == at || end - at > 3)
            return false;
        int value = 0;
        for (size_t i = at; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        if (value > 255)
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

} // namespace

// Puts JSON on one line for pasting into a script: a tab becomes four spaces, and CR and LF are
// dropped, so "a", tab, "b", CR, LF gives "a", four spaces, "b". Going byte by byte is fine for
// UTF-8, since its multi-byte characters contain no byte equal to a tab, CR or LF.
RawByteString TabsToSpaces(const RawByteString& text)
{
    RawByteString out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            out += "    ";
        else if (c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

// The JSON is pasted unquoted as the call's argument, so it must be a complete value. For
// qw_finish_ping and {"h":5} the result is: if (typeof qw_finish_ping != 'undefined')
// {qw_finish_ping({"h":5})}. The typeof test keeps a page that lacks the function from raising a
// ReferenceError.
UnicodeString MakeAnswerScript(std::u16string_view function, const RawByteString& json)
{
    const UnicodeString name(function);
    return u"if (typeof " + name + u" != 'undefined') {" + name + u"(" + Utf8ToStr(json) + u")}";
}

// Drops the script silently when there is no control or the control has no main frame, so callers
// needn't check either.
void RunInMainFrame(TChromeControl* element, const UnicodeString& script)
{
    if (!element)
        return;
    TIntf<ICefFrame> frame;
    element->GetMainFrame(frame);
    if (frame)
        frame->ExecuteJavaScript(script, u"about:blank", 0);
}

bool ResolveNetworkAdapter(const RawByteString& address, TNetworkAdapterInfo& info)
{
    info = TNetworkAdapterInfo{};
    if (!IsDottedIPv4(address))
        LogDebug(GlobalLogger.load(), u"Wrong ip address", u"ResolveInterface:");
    return false;
}

// Sets both outputs on every path: -1 and 0 stand for no form or a state not listed here. Active
// can be 1 only for the two opened codes; a minimized or closed window reports 0. The page
// compares the code with the constants of the same names that RegisterCommands defines as 1 to 4,
// so both sets must agree.
void GetWindowStateCode(TForm* form, int32_t& state, int32_t& active)
{
    state = -1;
    active = 0;
    if (!form)
        return;
    switch (form->FormState) {
    case fsShadowActVisible:
        state = cWINDOW_STATE_OPENED_OVERLAY;
        active = form->Active ? 1 : 0;
        break;
    case fsVisible:
    case fsExpanded:
        state = cWINDOW_STATE_OPENED;
        active = form->Active ? 1 : 0;
        break;
    case fsMinimized:
        state = cWINDOW_STATE_MINIMIZED;
        break;
    case fsHidden:
    case fsShadowActHidden:
        state = cWINDOW_STATE_CLOSED;
        break;
    default:
        break;
    }
}

// One script serves two kinds of listener: the page's qw_window_state function, if it has one, and
// the callbacks that qw_request_window_state has stacked up. One answer empties the stack, last
// callback first, so several waiting requests are all served by it. Each callback has its own try,
// so one that throws doesn't keep the others from being called.
void AnswerWindowState(TChromeControl* element)
{
    if (!element)
        return;
    int32_t state = -1;
    int32_t active = 0;
    GetWindowStateCode(element->OwnerForm, state, active);
    // Both kinds of listener get this same "state,active" pair; a control without a form gives
    // "-1,0".
    const UnicodeString args = Utf8ToStr(Decimal(state) + "," + Decimal(active));
    RunInMainFrame(element, u"try { if (typeof qw_window_state != 'undefined') {window.qw_window_state(" +
                                args +
                                u")} if (typeof window.qw_request_window_state_stack === \"object\") {"
                                u"while (window.qw_request_window_state_stack.length > 0) {"
                                u"var f = window.qw_request_window_state_stack.pop();"
                                u"try { f(" +
                                args + u"); } catch (e) {}}}} catch (e) {}");
}

// ---------------------------------------------------------------------------
// The delayed answers

TStartPingThreadEvent::TStartPingThreadEvent(TChromeControl* element, const TUnicodeStringDynArray& hosts,
                                             const TSendStatEvent& statHandler)
    : TVisualElementThreadEvent(element), Hosts(hosts), StatHandler(statHandler)
{
    // Results runs parallel to Hosts by index. The first kMaxPingHosts slots start as pending and
    // the rest as not asked, which Fire passes over, so they stay in the answer without costing a
    // ping. With fewer hosts the loop below does nothing.
    Results.assign(Hosts.size(), kPingPending);
    for (size_t i = kMaxPingHosts; i < Results.size(); ++i)
        Results[i] = kPingNotAsked;
}

// Asks again for each host still pending and holds the inherited Fire back until a call finds
// none. With an empty host list the first call goes straight through.
void TStartPingThreadEvent::Fire(int32_t& action)
{
    bool pending = false;
    for (size_t i = 0; i < Results.size(); ++i) {
        if (Results[i] != kPingPending)
            continue;
        // Set before the request is made, so a call that receives the last missing result still
        // counts as pending. The inherited Fire then runs on the next call, even if every ping was
        // answered at once.
        pending = true;
        action = 1;
        TRequestPingData request;
        request.IcmpTarget = Hosts[i];
        // kPingPending as the answer leaves the slot open for the next call; another value settles
        // it. An answer up to 1800 seconds (30 minutes) old is accepted instead of a new ping.
        Results[i] = TPingController::RequestPing(request, kPingMaxAgeSeconds, true);
    }
    if (!pending)
        TVisualElementThreadEvent::Fire(action);
}

// Writes one object with the host names as keys. Results from 0 to 100000 go out as they are and
// others become -1: 42 stays 42, while 100001 and the -3 of a host never asked both give -1.
RawByteString TStartPingThreadEvent::ResultJson() const
{
    TJSONWriter writer(true, jlbNone);
    for (size_t i = 0; i < Hosts.size(); ++i) {
        const int32_t result = Results[i];
        writer.WriteInteger(StrToUtf8(Hosts[i]), result < 0 || result > kMaxPingResult ? -1 : result);
    }
    return TabsToSpaces(writer.GetText());
}

void TStartPingThreadEvent::FireForElement()
{
    auto* element = static_cast<TChromeControl*>(Element);
    TIntf<ICefFrame> frame;
    element->GetMainFrame(frame);
    // Tested before the statistics call, so a page that is gone causes neither a statistic nor an
    // answer.
    if (!frame)
        return;
    const RawByteString json = ResultJson();
    // The handler may be empty, as the one from TBaseResourceLoader::GetStatEventHandler is;
    // calling it untested would fail.
    if (StatHandler)
        StatHandler(kPingStatEvent, TGameId{}, 0, 0, 0, 0, 0, Utf8ToStr(json));
    frame->ExecuteJavaScript(MakeAnswerScript(u"qw_finish_ping", json), u"about:blank", 0);
}

void TStartResolveInterfaceThreadEvent::FireForElement()
{
    TNetworkAdapterInfo info;
    ResolveNetworkAdapter(Address, info);
    TJSONWriter writer(true, jlbNone);
    writer.WriteString("userid2", GetUserId2Str());
    writer.WriteInteger("nic_type", info.NicType);
    writer.WriteRawString("ssid", info.Ssid);
    writer.WriteInteger("wifi_freq", info.WifiFreq);
    writer.WriteBool("support_5ghz", info.Support5GHz);
    RunInMainFrame(static_cast<TChromeControl*>(Element),
                   MakeAnswerScript(u"qw_finish_resolve_interface", TabsToSpaces(writer.GetText())));
}

// Sends what FinishCloudGameInPage prepared. With no script stored the page is told nothing.
void TStartCloudGameThreadEvent::FireForElement()
{
    if (!AnswerScript.empty())
        RunInMainFrame(static_cast<TChromeControl*>(Element), AnswerScript);
}

// Only prepares the answer and stores it in AnswerScript, so it has to run before the event fires.
// The code is written in each case, the work mode only when there is one.
void TStartCloudGameThreadEvent::FinishCloudGameInPage(int32_t code, const UnicodeString& workMode,
                                                       const UnicodeString& resultFileName)
{
    TJSONWriter writer(true, jlbNone);
    writer.WriteInteger("code", code);
    if (!workMode.empty())
        writer.WriteString("work_mode", workMode);
    // Cleared first, so that a call without a usable result file doesn't leave the text of an
    // earlier one.
    SessionResultText.clear();
    // The result file is read only for code 0. If it can't be loaded, the answer still goes out,
    // just without "session_result".
    if (code == 0 && !resultFileName.empty()) {
        if (TOwned<TJSONObject> result = LoadJsonDocument(resultFileName)) {
            writer.WriteNode("session_result", result.get());
            // A second copy of the same document, kept as text. TabsToSpaces removes the line
            // breaks the formatter puts in, so it ends up on one line.
            SessionResultText = Utf8ToStr(TabsToSpaces(JSONToRawString(result.get(), {}, jlbCRLF)));
        }
    }
    AnswerScript = MakeAnswerScript(u"qw_finish_cloud_game", TabsToSpaces(writer.GetText()));
}

// ---------------------------------------------------------------------------
// The loader

TGameId ReadTypeDistribId(const TJSONObject* args)
{
    // A missing key gives 0, so the caller gets a usable id object even from incomplete arguments.
    TGameId id;
    id.TypeId = JSONGetInteger(args, "typeId", 0);
    id.Id = JSONGetInteger(args, "distribId", 0);
    return id;
}

TBaseResourceLoader::TBaseResourceLoader(TChromeControl* ownerControl) : OwnerControl(ownerControl) {}

void TBaseResourceLoader::AfterConstruction()
{
    // Comes before the inherited step, so that step finds the commands already registered.
    RegisterCommands();
    TChromeResourceLoader::AfterConstruction();
}

TSendStatEvent TBaseResourceLoader::GetStatEventHandler()
{
    return TSendStatEvent();
}

// Makes a single-quoted script literal and escapes nothing, so neither the prefix nor the name may
// contain a quote, a backslash or a line break.
RawByteString TBaseResourceLoader::MakeAlertText(const UnicodeString& name)
{
    return "'" + StrToUtf8(GetAlertPrefix()) + StrToUtf8(name) + "'";
}

// Builds the script side of a command. With a prefix P, the StartPing call gives: function
// qw_start_ping(data) {alert('PStartPing:' + JSON.stringify({data}));}. The argument is script
// source, not a value; {data} is shorthand that yields an object with the key "data", which is the
// key the handler reads.
RawByteString TBaseResourceLoader::PageFunction(std::string_view function, std::string_view params,
                                                const UnicodeString& name, std::string_view argument)
{
    return "function " + RawByteString(function) + "(" + RawByteString(params) + ") {alert(" +
           MakeAlertText(name) + " + JSON.stringify(" + RawByteString(argument) + "));}";
}

// In each command with a handler, the name given to RegisterDispatch is repeated in the alert
// text, and the keys in the script object are the ones the handler looks up. A change to either
// must be made on both sides.
void TBaseResourceLoader::RegisterCommands()
{
    // Script only, with no handler behind it. The user id is pasted in as a literal at
    // registration, so qw_get_user_id returns at once without an alert, and keeps returning the
    // value of that moment.
    RegisterDispatch(u"",
                     "{ window.IN_QUARROW = true; } function qw_get_user_id() { return '" +
                         StrToUtf8(GetUserId2Str()) + "'; }",
                     TDispatchHandler(), true);
    RegisterDispatch(u"StartPing:", PageFunction("qw_start_ping", "data", u"StartPing:", "{data}"),
                     TDispatchHandler(this, &TBaseResourceLoader::OnStartPing), true);
    RegisterDispatch(u"StartResolveInterface:",
                     PageFunction("qw_start_resolve_interface", "ipAddress", u"StartResolveInterface:",
                                  "{ipAddress: ipAddress}"),
                     TDispatchHandler(this, &TBaseResourceLoader::OnStartResolveInterface), true);
    RegisterDispatch(u"RequestScreenInfo:",
                     PageFunction("qw_request_screen_info", "", u"RequestScreenInfo:", "{}"),
                     TDispatchHandler(this, &TBaseResourceLoader::OnRequestScreenInfo), true);
    // Written out instead of using PageFunction because the callback must be stacked before the
    // alert is raised: the answer script pops the stack, and a callback added afterwards could
    // miss it. The same text defines the state constants for the page.
    RegisterDispatch(u"RequestWindowState:",
                     "{ window.cWINDOW_STATE_CLOSED = 1; }{ window.cWINDOW_STATE_MINIMIZED = 2; }"
                     "{ window.cWINDOW_STATE_OPENED = 3; }{ window.cWINDOW_STATE_OPENED_OVERLAY = 4; }"
                     " function qw_request_window_state(callback) {"
                     " if (typeof window.qw_request_window_state_stack !== \"object\") {"
                     " window.qw_request_window_state_stack = []; } "
                     " window.qw_request_window_state_stack.push(callback); alert(" +
                         MakeAlertText(u"RequestWindowState:") + " + JSON.stringify({}));}",
                     TDispatchHandler(this, &TBaseResourceLoader::OnRequestWindowState), true);
    // typeId and distribId go through parseInt, so a page may pass them as text. cloud_game_id is
    // passed on unchanged and has to be text: a script number is exact only up to 2^53, less than
    // the 64-bit id can hold.
    RegisterDispatch(
        u"StartCloudGame:",
        PageFunction(
            "qw_start_cloud_game",
            "cloud_game_id, need_auth_code, package_kind, is_beta, typeId, distribId, work_mode, api_domain",
            u"StartCloudGame:",
            "{cloud_game_id: cloud_game_id, need_auth_code: need_auth_code, package_kind: package_kind, "
            "is_beta: is_beta, typeId: parseInt(typeId), distribId: parseInt(distribId), "
            "work_mode: work_mode, api_domain: api_domain}"),
        TDispatchHandler(this, &TBaseResourceLoader::OnStartCloudGame), true);
    RegisterDispatch(u"GotoCloudGameLaunch:",
                     PageFunction("qw_goto_cloud_game_launch", "typeId, distribId", u"GotoCloudGameLaunch:",
                                  "{typeId: parseInt(typeId), distribId: parseInt(distribId)}"),
                     TDispatchHandler(this, &TBaseResourceLoader::OnGotoCloudGameLaunch), true);
    RegisterDispatch(u"DemoButtonClick:",
                     PageFunction("qw_demo_button_click", "button, top, left, right, bottom",
                                  u"DemoButtonClick:",
                                  "{button: button, top: top, left: left, right: right, bottom: bottom}"),
                     TDispatchHandler(this, &TBaseResourceLoader::OnDemoButtonClick), true);
    RegisterDispatch(u"DemoRequestUpdateState:",
                     PageFunction("qw_demo_request_update_state", "", u"DemoRequestUpdateState:", "{}"),
                     TDispatchHandler(this, &TBaseResourceLoader::OnDemoRequestUpdateState), true);
}

void TBaseResourceLoader::OnStartPing(TJSONObject* args)
{
    constexpr char16_t kTag[] = u"OnStartPing:";
    LogDebug(GlobalLogger.load(), u"Try ping", kTag);
    if (!OwnerControl)
        return;
    TJSONObject* data = JSONGetObject(args, "data");
    if (!data)
        return;
    TUnicodeStringDynArray hosts;
    for (int32_t i = 0; i < data->GetCount(); ++i) {
        auto* host = dynamic_cast<TJSONstring*>(data->GetItem(i));
        // Items that aren't strings are skipped and get no entry in the answer.
        if (!host)
            continue;
        hosts.push_back(host->GetUnicode());
        // The names come from the page: the log holds the pinged ones,
        // each cut as statistics texts are.
        if (hosts.size() <= static_cast<size_t>(kMaxPingHosts))
            LogDebug(GlobalLogger.load(), CutToUtf8Bytes(hosts.back(), kStatMaxTextBytes), kTag);
    }
    // Hosts past the limit are still handed to the event, which answers -1 for them; only the ping
    // is saved. Three names over the limit log "3 more names not pinged".
    if (hosts.size() > static_cast<size_t>(kMaxPingHosts))
        LogDebug(GlobalLogger.load(),
                 IntToStr(static_cast<int32_t>(hosts.size()) - kMaxPingHosts) + u" more names not pinged",
                 kTag);
    // Posted even when no host was found; the page then gets an empty object instead of waiting
    // for an answer.
    PostEvent(New<TStartPingThreadEvent>(OwnerControl, hosts, GetStatEventHandler()));
}

void TBaseResourceLoader::OnStartResolveInterface(TJSONObject* args)
{
    // The tag is spelled as the log readers expect it.
    constexpr char16_t kTag[] = u"OnStartResolveInteface:";
    LogDebug(GlobalLogger.load(), u"Try resolve interface", kTag);
    if (!OwnerControl)
        return;
    const RawByteString address = JSONGetRawString(args, "ipAddress", {});
    LogDebug(GlobalLogger.load(), Utf8ToStr(address), kTag);
    // The address travels as received; its form is checked only when the event fires.
    PostEvent(New<TStartResolveInterfaceThreadEvent>(OwnerControl, address));
}

void TBaseResourceLoader::OnRequestScreenInfo(TJSONObject*)
{
    LogDebug(GlobalLogger.load(), u"Try request screen info", u"OnRequestScreenInfo:");
    if (!OwnerControl || !OwnerControl->OwnerForm)
        return;
    // The size is taken as a difference because a monitor needn't start at 0: one reaching from
    // 1920 to 3840 is 1920 wide.
    const TRect area = OwnerControl->OwnerForm->GetOwnMonitorArea(kFullMonitorKind, 0);
    TJSONWriter writer(true, jlbNone);
    writer.WriteInteger("currentWidth", area.Right - area.Left);
    writer.WriteInteger("currentHeight", area.Bottom - area.Top);
    RunInMainFrame(OwnerControl,
                   MakeAnswerScript(u"qw_response_screen_info", TabsToSpaces(writer.GetText())));
}

void TBaseResourceLoader::OnRequestWindowState(TJSONObject*)
{
    LogDebug(GlobalLogger.load(), u"Try request window state", u"OnRequestWindowState:");
    AnswerWindowState(OwnerControl);
}

void TBaseResourceLoader::OnStartCloudGame(TJSONObject* args)
{
    if (!OwnerControl)
        return;
    // A JSON number reads as an empty text and so gives 0.
    uint64_t cloudGameId = 0;
    // The explicit 0 means a failed conversion can't leave a partial number in the id.
    if (!TryStrToUInt64(JSONGetString(args, "cloud_game_id", {}), cloudGameId))
        cloudGameId = 0;
    const bool needAuthCode = JSONGetBool(args, "need_auth_code", false);
    // Only the value 1 counts. Any other, such as 2, becomes false and is logged as Kind=0.
    const bool betaPackage = JSONGetInteger(args, "package_kind", 0) == 1;
    const int32_t isBeta = JSONGetInteger(args, "is_beta", 0);
    const UnicodeString workMode = JSONGetString(args, "work_mode", {});
    const UnicodeString apiDomain = JSONGetString(args, "api_domain", {});
    const TGameId gameId = ReadTypeDistribId(args);
    LogMessage(GlobalLogger.load(),
               u"Try start cloud game Id=" + Utf8ToStr(std::to_string(cloudGameId)) + u" NeedAuthCode=" +
                   (needAuthCode ? u"True" : u"False") + u" Kind=" + (betaPackage ? u"1" : u"0") +
                   u" IsBeta=" + Utf8ToStr(Decimal(isBeta)) + u" WorkMode=" + workMode + u" ApiDomain=" +
                   apiDomain + u" GameId=" + GameIdToStr(gameId),
               u"OnStartCloudGame:");
    // The event is handed over with its ownership and isn't posted here, so whether and when the
    // page hears back is decided by StartCloudGame.
    StartCloudGame(cloudGameId, needAuthCode, betaPackage, isBeta, workMode, apiDomain, gameId,
                   New<TStartCloudGameThreadEvent>(OwnerControl));
}

void TBaseResourceLoader::OnGotoCloudGameLaunch(TJSONObject* args)
{
    constexpr char16_t kTag[] = u"OnGotoCloudGameLaunch:";
    LogDebug(GlobalLogger.load(), u"Try Goto Cloud Game Launch", kTag);
    if (!OwnerControl)
        return;
    const TGameId gameId = ReadTypeDistribId(args);
    // A failure is only logged; no script is sent to the page.
    if (!PlayGameInCloud(gameId, kPlayInCloudFromPage))
        LogError(GlobalLogger.load(), u"Game not found " + GameIdToStr(gameId), kTag);
}

// Needs no OwnerControl, since nothing is sent back to the page. Missing coordinates read as 0.
void TBaseResourceLoader::OnDemoButtonClick(TJSONObject* args)
{
    constexpr char16_t kTag[] = u"OnDemoButtonClick:";
    const int32_t button = JSONGetInteger(args, "button", 0);
    TRect rect;
    rect.Left = JSONGetInteger(args, "left", 0);
    rect.Top = JSONGetInteger(args, "top", 0);
    rect.Right = JSONGetInteger(args, "right", 0);
    rect.Bottom = JSONGetInteger(args, "bottom", 0);
    LogDebug(GlobalLogger.load(), u"Try ButtonId=" + Utf8ToStr(Decimal(button)) + u" Rect=" + RectToStr(rect),
             kTag);
    TGameDemoPanel* panel = GetGameControlPanel();
    if (!panel)
        LogError(GlobalLogger.load(), u"Game control panel nil", kTag);
    else
        panel->DemoButtonClick(button, rect);
}

// Here the control is required, because the panel is given it as the target for the state. The two
// causes of failure are logged apart, the missing control first.
void TBaseResourceLoader::OnDemoRequestUpdateState(TJSONObject*)
{
    constexpr char16_t kTag[] = u"OnDemoRequestUpdateState:";
    LogDebug(GlobalLogger.load(), u"Try", kTag);
    if (!OwnerControl)
        LogError(GlobalLogger.load(), u"Web control nil", kTag);
    else if (TGameDemoPanel* panel = GetGameControlPanel(); !panel)
        LogError(GlobalLogger.load(), u"Game control panel nil", kTag);
    else
        panel->SendDemoState(OwnerControl);
}
