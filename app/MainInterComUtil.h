// MainInterComUtil: the single-instance lock and the hand-over of a protocol
// command to the copy of the launcher that already runs.
//
// The running copy holds the per-user named mutex "QuarrowShowcase"
// (TMainApplication::AcquireInstanceMutex) and serves InterCom under the name
// of its program folder (TMainICDispatchServer, made by CreateServices). A
// second copy started with a command hands it over (HandOverCommand) to the
// server of the standard install folder when its own folder is another one
// (TSelfServiceStandardPathClient) and to the server of its own folder
// (TSelfServiceClient): both connect at once, and the command goes to the
// first that is connected (the standard folder's when both are), then, when
// that one does not acknowledge, to the other. A client is waited for up to
// kHandOverWait ms for its connection, and as long again for the
// acknowledgement once the command went to it. A command that no
// running copy took after the last lock try is logged as an error and the
// second copy ends with status 1. The running copy
// accepts the command only from peers of the self-service role (7) and only
// while the application object and the main window exist ("Drop
// SelfServiceProtocolCommand" otherwise, no acknowledgement); it answers
// "SelfServiceAcknowledge" and posts a TDelayedProcessCommandEvent with the
// text and the source Interprocess (2). Peers of another user are refused by
// the InterCom server itself.
//
// Threads: the clients connect and receive on their own threads; every call
// here runs on the main thread, the server's messages are dispatched there
// from the 45 ms tick.
#pragma once

#include "base/core/CoreTypes.h"
#include "net/intercom/InterComDispatch.h"
#include "net/intercom/InterComSelfService.h"

#include <cstdint>

// The per-user lock of the running copy.
inline constexpr std::u16string_view kInstanceMutexName = u"QuarrowShowcase";
// Lock tries of a starting copy and the pause after each failed one (ms).
inline constexpr int32_t kInstanceMutexTries = 5;
inline constexpr uint32_t kInstanceMutexPause = 200;
// How long a hand-over client waits for its connection and for the
// acknowledgement (ms).
inline constexpr uint32_t kHandOverWait = 5000;
// Debug flag 5: every InterCom message is logged with its kind.
inline constexpr int32_t kDebugInterComTrace = 5;

// The running copy's object for a connected second copy: it may send the two
// self-service messages.
class TSelfServiceInterComClient : public TICDispatchClient
{
    QS_CLASS(TSelfServiceInterComClient, TICDispatchClient)

    using TICDispatchClient::TICDispatchClient;
    void GetRootMap(TICXmlRootMapDynArray& roots) override;
};

// The running copy's InterCom server on the program folder's socket name.
// Constructing it switches the InterCom message log by debug flag 5.
class TMainICDispatchServer : public TICDispatchServer
{
    QS_CLASS(TMainICDispatchServer, TICDispatchServer)

    TMainICDispatchServer();
    explicit TMainICDispatchServer(const UnicodeString& socketName);
    // Registers the command handler.
    void AfterConstruction() override;
    // Role 7 gets a TSelfServiceInterComClient; the rest what the base gives.
    void GetClientClass(int32_t role, TICDispatchClientClass& clientClass) override;

    // A handler for peers of role 7 behind this unit's context test.
    void RegisterCommand(const TNOMNodeClass& nodeClass, TICClientEventHandler handler);

private:
    bool OnProtocolCommand(TICDispatchClient* client, TOwned<TNOMNode>& root);
};

// Whether a handed-over command may be taken now: the application object and
// its main window exist.
bool MainICContextReady();

// The handler of "SelfServiceProtocolCommand": acknowledges to the peer and
// posts the command; True.
bool OnSelfServiceProtocolCommand(TICDispatchServer* server, TICDispatchClient* peer, TNOMNode* node);
// Sends a new "SelfServiceAcknowledge" to the peer.
void SendSelfServiceAcknowledge(TICDispatchServer* server, TICDispatchClient* peer);

// The hand-over client to the server of the running copy's program folder.
class TSelfServiceClient : public TBaseSelfServiceClient
{
    QS_CLASS(TSelfServiceClient, TBaseSelfServiceClient)

    UnicodeString GetSocketName() override;
};

// The hand-over client to the server of the standard install folder.
class TSelfServiceStandardPathClient : public TBaseSelfServiceClient
{
    QS_CLASS(TSelfServiceStandardPathClient, TBaseSelfServiceClient)

    UnicodeString GetSocketName() override;
};

// Hands PendingProtocolCommand to a running copy; True when one acknowledged
// it ("Acknowledge from SelfServiceStandardPathClient" or "Acknowledge from
// SelfServiceClient" logged). Both clients are freed before it returns.
bool HandOverCommand();

// The clients' waits (ms): kHandOverWait; the test build takes the
// environment variable QS_TEST_HANDOVER_WAIT (ms) instead when it is set.
uint32_t HandOverWait();
