// The alert bridge of hosted pages: the page globals, the page functions of
// the commands that need none of the launcher's own objects (pings, network
// interface, screen, window state, cloud play, the demo panel of a game
// page) and the thread events that carry delayed answers back to the page
// that asked.
//
// Every page function raises an alert whose text is the alert prefix, the
// command name with its ":" and the JSON of its arguments; the browser
// element hands the text to its loaders on the main thread. Answers run in
// the element's main frame as "if (typeof f != 'undefined') {f(json)}".
//
// The registrations call the virtual GetAlertPrefix, so they run in
// AfterConstruction; a derived loader registers its own commands in
// RegisterCommands, after those of its base.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "bridges/DetectorBridge.h"
#include "browser/ChromeControl.h"
#include "browser/ChromeResourceLoader.h"
#include "ui/framework/forms/FormThreadEvents.h"

#include <cstdint>
#include <vector>

class TForm;
class TJSONObject;

// The window-state codes of the page globals.
constexpr int32_t cWINDOW_STATE_CLOSED = 1;
constexpr int32_t cWINDOW_STATE_MINIMIZED = 2;
constexpr int32_t cWINDOW_STATE_OPENED = 3;
constexpr int32_t cWINDOW_STATE_OPENED_OVERLAY = 4;

// At most this many host names of one StartPing command are pinged; the
// rest are answered -1 at once, so a page cannot make the launcher ping an
// unbounded list.
constexpr int32_t kMaxPingHosts = 64;

struct TNetworkAdapterInfo
{
    int32_t NicType = -1;
    RawByteString Ssid;
    int32_t WifiFreq = 0;
    bool Support5GHz = false;
};

// What the two demo commands need of the game panel, which lives in a layer
// above this one.
class TGameDemoPanel
{
public:
    // The page's button (number and rectangle) was clicked.
    virtual void DemoButtonClick(int32_t button, const TRect& rect) = 0;
    // Sends the panel's demo state to the element's page now.
    virtual void SendDemoState(TChromeControl* element) = 0;

protected:
    ~TGameDemoPanel() = default;
};

// Every tab becomes four blanks; CR and LF are removed.
RawByteString TabsToSpaces(const RawByteString& text);

// The page's answer script: "if (typeof f != 'undefined') {f(json)}".
UnicodeString MakeAnswerScript(std::u16string_view function, const RawByteString& json);

// Runs the script in the element's main frame ("about:blank", line 0);
// nothing without element or frame.
void RunInMainFrame(TChromeControl* element, const UnicodeString& script);

// Fills the defaults (the launcher inspects no network adapters) and answers
// false; an address that is not dotted IPv4 is logged.
bool ResolveNetworkAdapter(const RawByteString& address, TNetworkAdapterInfo& info);

// The page's state code of the form (1 to 4, -1 for none) and whether it is
// the active form (only for 3 and 4).
void GetWindowStateCode(TForm* form, int32_t& state, int32_t& active);
// Answers qw_window_state and every queued callback, last-queued first.
void AnswerWindowState(TChromeControl* element);

class TStartPingThreadEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TStartPingThreadEvent, TVisualElementThreadEvent)

    // Results start at -1 (pending); names past kMaxPingHosts are never
    // pinged and answer -1.
    TStartPingThreadEvent(TChromeControl* element, const TUnicodeStringDynArray& hosts,
                          const TSendStatEvent& statHandler);

    // Asks the ping controller for every pending host and queues itself
    // again; once nothing was pending, fires for the element.
    void Fire(int32_t& action) override;
    // Event 1054 with the JSON, then qw_finish_ping.
    void FireForElement() override;
    // One member per host; results below 0 or above 100000 as -1.
    RawByteString ResultJson() const;

    TUnicodeStringDynArray Hosts;
    std::vector<int32_t> Results;
    TSendStatEvent StatHandler;
};

class TStartResolveInterfaceThreadEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TStartResolveInterfaceThreadEvent, TVisualElementThreadEvent)

    TStartResolveInterfaceThreadEvent(TChromeControl* element, const RawByteString& address)
        : TVisualElementThreadEvent(element), Address(address)
    {
    }
    void FireForElement() override;

    RawByteString Address;
};

class TStartCloudGameThreadEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TStartCloudGameThreadEvent, TVisualElementThreadEvent)

    explicit TStartCloudGameThreadEvent(TChromeControl* element) : TVisualElementThreadEvent(element) {}
    // Runs the answer script when there is one.
    void FireForElement() override;

    UnicodeString AnswerScript;
};

class TBaseResourceLoader : public TChromeResourceLoader
{
    QS_CLASS(TBaseResourceLoader, TChromeResourceLoader)

    explicit TBaseResourceLoader(TChromeControl* ownerControl);
    // RegisterCommands, then the script URLs of the inherited step.
    void AfterConstruction() override;

    // ---- Virtual operations, in slot order ----
    virtual UnicodeString GetAlertPrefix() = 0;
    // The statistics entry the ping answers use; empty in the base.
    virtual TSendStatEvent GetStatEventHandler();
    // Looks the game up and starts its cloud play with the source; false
    // when there is no such game.
    virtual bool PlayGameInCloud(const TGameId& gameId, int32_t source) = 0;
    virtual void StartCloudGame(uint64_t cloudGameId, bool needAuthCode, bool betaPackage, int32_t isBeta,
                                const UnicodeString& workMode, const UnicodeString& apiDomain,
                                const TGameId& gameId, TOwned<TStartCloudGameThreadEvent> event) = 0;
    // The game panel the demo commands drive; nil when there is none.
    virtual TGameDemoPanel* GetGameControlPanel() = 0;

    // "'" + prefix + name + "'".
    RawByteString MakeAlertText(const UnicodeString& name);

    TChromeControl* OwnerControl;

protected:
    // Registers the script entries and commands of this class; a derived
    // class calls the inherited one first.
    virtual void RegisterCommands();
    // "function name(params) {alert('…name' + JSON.stringify(argument));}"
    RawByteString PageFunction(std::string_view function, std::string_view params, const UnicodeString& name,
                               std::string_view argument);

private:
    void OnStartPing(TJSONObject* args);
    void OnStartResolveInterface(TJSONObject* args);
    void OnRequestScreenInfo(TJSONObject* args);
    void OnRequestWindowState(TJSONObject* args);
    void OnStartCloudGame(TJSONObject* args);
    void OnGotoCloudGameLaunch(TJSONObject* args);
    void OnDemoButtonClick(TJSONObject* args);
    void OnDemoRequestUpdateState(TJSONObject* args);
};

// TypeId from typeId, Id from distribId.
TGameId ReadTypeDistribId(const TJSONObject* args);
