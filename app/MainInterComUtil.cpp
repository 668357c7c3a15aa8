// The single-instance lock and the command hand-over.
#include "app/MainInterComUtil.h"

#include "app/AppUtil.h"
#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/threads/SyncObjs.h"
#include "net/intercom/InterComSelfServiceScheme.h"
#include "net/intercom/InterComSockets.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/LaunchParams.h"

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
    TMainApplication* application = MainApplication();
    return application && application->MainForm();
}

bool OnSelfServiceProtocolCommand(TICDispatchServer* server, TICDispatchClient* peer, TNOMNode* node)
{
    SendSelfServiceAcknowledge(server, peer);
    const UnicodeString text = static_cast<TXML_SelfServiceProtocolCommand*>(node)->GetText()->Value;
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

// The pause between two looks at the clients (ms).
constexpr uint32_t kHandOverStep = 10;

} // namespace

bool HandOverCommand()
{
    // Both clients start connecting at once, each on its own thread. The
    // command goes to the first that is connected (the standard folder's
    // when both are), one at a time, so that no command runs twice; when
    // that one does not acknowledge, to the other.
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
    THandOverTry* active = nullptr;
    auto sentAt = start;
    for (;;) {
        if (!active) {
            for (THandOverTry& t : tries)
                if (!t.Failed && t.Client->WaitConnected(0)) {
                    active = &t;
                    break;
                }
            if (active && !active->Client->SendCommand(PendingProtocolCommand)) {
                active->Failed = true;
                active = nullptr;
                continue;
            }
            if (!active) {
                const bool left =
                    std::any_of(tries.begin(), tries.end(), [](const auto& t) { return !t.Failed; });
                if (!left || std::chrono::steady_clock::now() - start >= wait)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverStep));
                continue;
            }
            sentAt = std::chrono::steady_clock::now();
        }
        if (active->Client->WaitAcknowledge(kHandOverStep)) {
            LogMessage(GlobalLogger, u"Acknowledge from " + UnicodeString(active->Name));
            return true;
        }
        if (!active->Client->WaitConnected(0) || std::chrono::steady_clock::now() - sentAt >= wait) {
            active->Failed = true;
            active = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------

TMainApplication::TInstanceLock TMainApplication::AcquireInstanceMutex()
{
    if (!instanceMutex_)
        instanceMutex_ = New<TNamedMutex>(UnicodeString(kInstanceMutexName), false);
    for (int32_t attempt = 0; attempt < kInstanceMutexTries; ++attempt) {
        if (instanceMutex_->TryLock())
            return ilAcquired;
        if (!PendingProtocolCommand.empty() && HandOverCommand())
            return ilHandedOver;
        std::this_thread::sleep_for(std::chrono::milliseconds(kInstanceMutexPause));
    }
    if (!PendingProtocolCommand.empty())
        LogError(GlobalLogger,
                 u"No running copy took the command " + LaunchLinkLogText(PendingProtocolCommand));
    return ilHeldElsewhere;
}
