// The single-instance lock and the command hand-over.
#include "app/MainInterComUtil.h"

#include "app/AppUtil.h"
#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/threads/SyncObjs.h"
#include "games/Login.h"
#include "net/intercom/InterComSelfServiceScheme.h"
#include "net/intercom/InterComSockets.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/LaunchParams.h"
#include "ui/framework/forms/Form.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

void TSelfServiceInterComClient::GetRootMap(TICXmlRootMapDynArray& roots)
{
    roots.clear();
    AddXmlRootMap(roots, SelfServiceSchemeRoots(), kSelfServiceSchemeRootCount);
}

// ---------------------------------------------------------------------------

namespace {

// The message log follows debug flag 5 of the configuration.
UnicodeString SwitchTraceAndName(const UnicodeString& socketName)
{
    ICSetTrace(GlobalConfig && GlobalConfig->IsDebugFlag(kDebugInterComTrace));
    return socketName;
}

} // namespace

TMainICDispatchServer::TMainICDispatchServer() : TMainICDispatchServer(TConfig::GetIpcName(GetExeDir())) {}

TMainICDispatchServer::TMainICDispatchServer(const UnicodeString& socketName)
    : TICDispatchServer(SwitchTraceAndName(socketName))
{
}

void TMainICDispatchServer::AfterConstruction()
{
    TICDispatchServer::AfterConstruction();
    RegisterCommand(TNOMNodeClass::Of<TXML_SelfServiceProtocolCommand>(),
                    TICClientEventHandler(this, &TMainICDispatchServer::OnProtocolCommand));
}

void TMainICDispatchServer::GetClientClass(int32_t role, TICDispatchClientClass& clientClass)
{
    if (role == kICRoleSelfService)
        clientClass = TICDispatchClientClass::Of<TSelfServiceInterComClient>();
    else
        TICDispatchServer::GetClientClass(role, clientClass);
}

void TMainICDispatchServer::RegisterCommand(const TNOMNodeClass& nodeClass, TICClientEventHandler handler)
{
    AddHandler(nodeClass, handler, kICRoleSelfService, &MainICContextReady);
}

bool TMainICDispatchServer::OnProtocolCommand(TICDispatchClient* client, TOwned<TNOMNode>& root)
{
    return OnSelfServiceProtocolCommand(this, client, root.get());
}

bool MainICContextReady()
{
    return MainApplication() != nullptr;
}

bool OnSelfServiceProtocolCommand(TICDispatchServer* server, TICDispatchClient* peer, TNOMNode* node)
{
    SendSelfServiceAcknowledge(server, peer);
    const UnicodeString text = static_cast<TXML_SelfServiceProtocolCommand*>(node)->GetText()->Value;
    if (text == kActivateHandOver) {
        if (TMainApplication* application = MainApplication())
            application->BringForward();
        return true;
    }
    // The command waits in the queue until the services run and then for
    // the main window (its event posts itself again until it exists).
    if (Application && Application->ThreadEventManager())
        Application->ThreadEventManager()->Post(
            TOwned<TThreadEvent>(New<TDelayedProcessCommandEvent>(text, csInterprocess).release()));
    return true;
}

void SendSelfServiceAcknowledge(TICDispatchServer* server, TICDispatchClient* peer)
{
    server->SendXml(peer->Address(), TOwned<TNOMNode>(TXML_SelfServiceAcknowledge::CreateRoot().release()));
}

// ---------------------------------------------------------------------------

UnicodeString TSelfServiceClient::GetSocketName()
{
    return TConfig::GetIpcName(GetExeDir());
}

UnicodeString TSelfServiceStandardPathClient::GetSocketName()
{
    return TConfig::GetIpcName(TConfig::GetInstallPath());
}

uint32_t HandOverWait()
{
#ifdef QS_TEST_SEAMS
    if (const char* text = std::getenv("QS_TEST_HANDOVER_WAIT"))
        return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
#endif
    return kHandOverWait;
}

namespace {

// One client of the hand-over and how far it got.
struct THandOverTry
{
    TBaseSelfServiceClient* Client;
    std::u16string_view Name;
    bool Failed = false;
};

// The longest pause between two looks at the clients (ms).
constexpr uint32_t kHandOverStep = 10;

} // namespace

THandOver HandOverText(const UnicodeString& text)
{
    // Both clients start connecting at once, each on its own thread. The
    // text goes to the first that is connected (the standard folder's when
    // both are); to the other only when it could not be sent to that one.
    TOwned<TSelfServiceStandardPathClient> standardPath;
    if (GetExeDir() != TConfig::GetInstallPath())
        standardPath = New<TSelfServiceStandardPathClient>();
    TOwned<TSelfServiceClient> own = New<TSelfServiceClient>();
    std::vector<THandOverTry> tries;
    if (standardPath)
        tries.push_back({standardPath.get(), u"SelfServiceStandardPathClient"});
    tries.push_back({own.get(), u"SelfServiceClient"});

    const auto wait = std::chrono::milliseconds(HandOverWait());
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        THandOverTry* active = nullptr;
        for (THandOverTry& t : tries)
            if (!t.Failed && t.Client->WaitConnected(0)) {
                active = &t;
                break;
            }
        if (!active) {
            const auto left =
                std::find_if(tries.begin(), tries.end(), [](const auto& t) { return !t.Failed; });
            if (left == tries.end() || std::chrono::steady_clock::now() - start >= wait)
                return hoNotSent;
            // Wakes as soon as the first client left connects, and looks at
            // the others at least every kHandOverStep ms.
            left->Client->WaitConnected(kHandOverStep);
            continue;
        }
        if (!active->Client->SendCommand(text)) {
            active->Failed = true;
            continue;
        }
        // Sent: a copy that took the text but answers late may still run it,
        // so it never goes to the other copy.
        if (!active->Client->WaitAcknowledge(HandOverWait()))
            return hoUnacknowledged;
        LogMessage(GlobalLogger, u"Acknowledge from " + UnicodeString(active->Name));
        return hoAcknowledged;
    }
}

namespace {

// What became of the last hand-over of a command, and its text.
THandOver g_commandHandOver = hoNotSent;
UnicodeString g_handedOverCommand;

// What became of the hand-over of PendingProtocolCommand so far.
THandOver PendingCommandHandOver()
{
    return g_handedOverCommand == PendingProtocolCommand ? g_commandHandOver : hoNotSent;
}

// Hands the text over and logs it when a running copy took it.
THandOver HandOverLogged(const UnicodeString& text)
{
    const THandOver result = HandOverText(text);
    if (result == hoAcknowledged)
        LogMessage(GlobalLogger, u"Handed over to the running copy: " + LaunchLinkLogText(text));
    return result;
}

} // namespace

bool HandOverCommand()
{
    if (PendingCommandHandOver() == hoNotSent) {
        g_commandHandOver = HandOverLogged(PendingProtocolCommand);
        g_handedOverCommand = PendingProtocolCommand;
    }
    return PendingCommandHandOver() == hoAcknowledged;
}

// ---------------------------------------------------------------------------

void TMainApplication::CreateInterComServer()
{
    if (!icServer_)
        icServer_ = New<TMainICDispatchServer>();
}

void TMainApplication::BringForward()
{
    TForm* form = MainForm();
    TLogin* login = LoginController();
    if (!IsSignedIn() && login && login->LoginForm)
        form = login->LoginForm;
    // A form locked over it (a dialog of the main window) comes with it, on
    // top, as the user left it.
    else if (form)
        if (TForm* last = TForm::GetLastLockForm(form))
            form = last;
    LogMessage(GlobalLogger, u"Brought forward by another start", u"SelfService:");
    if (form && !form->Destroying)
        form->Activate();
}

TMainApplication::TInstanceLock TMainApplication::AcquireInstanceMutex()
{
    if (!instanceMutex_)
        instanceMutex_ = New<TNamedMutex>(UnicodeString(kInstanceMutexName), false);
    // What goes to a running copy: the pending command, or the wish to see
    // its window. It is sent at most once: a late acknowledgement means the
    // running copy has it.
    const UnicodeString handOver =
        PendingProtocolCommand.empty() ? UnicodeString(kActivateHandOver) : PendingProtocolCommand;
    const UnicodeString logText = LaunchLinkLogText(handOver);
    THandOver sent = PendingProtocolCommand.empty() ? hoNotSent : PendingCommandHandOver();
    const auto offer = [&] {
        sent = PendingProtocolCommand.empty()
                   ? HandOverLogged(handOver)
                   : (HandOverCommand() ? hoAcknowledged : PendingCommandHandOver());
    };
    for (int32_t attempt = 0; attempt < kInstanceMutexTries; ++attempt) {
        if (instanceMutex_->TryLock()) {
            if (sent == hoUnacknowledged && !PendingProtocolCommand.empty()) {
                // The copy that was sent the command may have run it.
                LogError(GlobalLogger, u"The command went to a copy that ended: " + logText);
                PendingProtocolCommand.clear();
            }
            return ilAcquired;
        }
        if (!instanceMutex_->Unusable().empty()) {
            // The lock cannot say whether a copy runs: one that does takes
            // the command or comes forward, and only without its answer does
            // this copy start, without the lock.
            if (sent == hoNotSent)
                offer();
            const bool taken = sent == hoAcknowledged;
            LogError(GlobalLogger, u"Single-instance lock not used: " + instanceMutex_->Unusable() +
                                       (taken ? u"" : u"; starting anyway"));
            if (taken)
                return ilHandedOver;
            if (sent == hoUnacknowledged && !PendingProtocolCommand.empty()) {
                // A copy that was sent the command may run it yet.
                LogError(GlobalLogger, u"The running copy did not acknowledge " + logText);
                PendingProtocolCommand.clear();
            }
            return ilUnlocked;
        }
        // A command is offered again after a try that reached no copy; the
        // wish to see the window only once.
        if (sent == hoNotSent && (attempt == 0 || !PendingProtocolCommand.empty())) {
            offer();
            if (sent == hoAcknowledged)
                return ilHandedOver;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kInstanceMutexPause));
    }
    if (sent == hoUnacknowledged)
        LogError(GlobalLogger, u"The running copy did not acknowledge " + logText);
    else if (!PendingProtocolCommand.empty())
        LogError(GlobalLogger, u"No running copy took the command " + logText);
    else
        LogMessage(GlobalLogger, u"Another copy holds the lock and did not answer");
    return ilHeldElsewhere;
}
