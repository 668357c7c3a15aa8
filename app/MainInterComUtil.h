// MainInterComUtil: the single-instance lock and the hand-over of a protocol
// command to the copy of the launcher that already runs.
//
// The running copy holds the per-user named mutex "QuarrowShowcase"
// (TMainApplication::AcquireInstanceMutex; its lock file is
// "$XDG_RUNTIME_DIR/.X-<uid>-QuarrowShowcase-lock", or
// "/tmp/.X-<uid>-QuarrowShowcase-lock" without a usable runtime folder) and
// serves InterCom under the name of its program folder
// (TMainICDispatchServer, made right after the lock is taken and pumped from
// then on, also while the launcher starts), at the socket file of that name
// in the runtime folder beside the lock (however deep: ICSocketPath), else
// in the user's own 0700 folder "/tmp/.X-<uid>-InterCom". A second copy
// hands over its command, or without one kActivateHandOver (HandOverText),
// to the server of the standard install folder when its own folder is
// another one (TSelfServiceStandardPathClient) and to the server of its own
// folder (TSelfServiceClient): both connect at once, and the text goes to
// the first that is connected (the standard folder's when both are), to the
// other only when it could not be sent to that one. The clients are waited for up to
// kHandOverWait ms for a connection, and as long again for the
// acknowledgement once the text went out. A command is sent at most once per
// process, so a late acknowledgement never makes it run twice. An acknowledged hand-over logs "Handed over to
// the running copy: " and the text and the copy ends with status 0; a command that no running copy took after
// the last lock try is logged as an error and the copy ends with status 1; a plain start that got no answer
// ends with status 0. A lock file that cannot be used (another user's file at the /tmp name, for one) is
// logged with its reason; the command, or kActivateHandOver, is handed over all the same, and only when no
// running copy acknowledged it does the copy start, without the lock.
//
// The running copy accepts the message only from peers of the self-service
// role (7) and while the application object exists ("Drop
// SelfServiceProtocolCommand" otherwise, no acknowledgement); it answers
// "SelfServiceAcknowledge", then brings its window forward for
// kActivateHandOver or posts a TDelayedProcessCommandEvent with the text and
// the source Interprocess (2), which waits for the services and the main
// window. Peers of another user are refused by the InterCom server itself.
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

// Whether a handed-over command may be taken now: the application object
// exists (its command event waits for the services and the main window).
bool MainICContextReady();

// The handler of "SelfServiceProtocolCommand": acknowledges to the peer,
// then brings the launcher forward for kActivateHandOver and posts any other
// text as a command; True.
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

// What a second start hands to the running copy when it has no command: the
// running copy brings its window forward (TMainApplication::BringForward).
// It travels as the text of a "SelfServiceProtocolCommand", which no command
// can be; a copy that does not know it acknowledges it and runs nothing.
inline constexpr std::u16string_view kActivateHandOver = u"activate";

// What became of a hand-over.
enum THandOver {
    // No running copy was reached, or the message could not be sent.
    hoNotSent,
    // A running copy took the message but did not acknowledge it in time;
    // it may still act on it, so it is not sent again.
    hoUnacknowledged,
    hoAcknowledged,
};
// Hands the text to a running copy: to the server of the standard install
// folder first when this program runs from another folder, then (only when
// that one was not reached) to the server of the program folder. An
// acknowledgement logs "Acknowledge from SelfServiceStandardPathClient" or
// "Acknowledge from SelfServiceClient". Both clients are freed before it
// returns.
THandOver HandOverText(const UnicodeString& text);
// HandOverText of PendingProtocolCommand, once per process: a later call
// answers what the first one found. True when it was acknowledged.
bool HandOverCommand();

// The clients' waits (ms): kHandOverWait; the test build takes the
// environment variable QS_TEST_HANDOVER_WAIT (ms) instead when it is set.
uint32_t HandOverWait();
