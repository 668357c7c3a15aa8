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

#include <chrono>
#include <cstdlib>
#include <thread>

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

// Connects, sends the pending command and waits for the acknowledgement.
bool HandOverWith(TBaseSelfServiceClient* client)
{
    const uint32_t wait = HandOverWait();
    return client->WaitConnected(wait) && client->SendCommand(PendingProtocolCommand) &&
           client->WaitAcknowledge(wait);
}

} // namespace

bool HandOverCommand()
{
    // Both clients start connecting at once, each on its own thread.
    TOwned<TSelfServiceStandardPathClient> standardPath;
    if (GetExeDir() != TConfig::GetInstallPath())
        standardPath = New<TSelfServiceStandardPathClient>();
    TOwned<TSelfServiceClient> own = New<TSelfServiceClient>();
    if (standardPath && HandOverWith(standardPath.get())) {
        LogMessage(GlobalLogger, u"Acknowledge from SelfServiceStandardPathClient");
        return true;
    }
    if (HandOverWith(own.get())) {
        LogMessage(GlobalLogger, u"Acknowledge from SelfServiceClient");
        return true;
    }
    return false;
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
