// Test doubles of the launcher's InterCom side: its dispatch server (the
// running copy, with its self-service client class and the command handler
// behind a gate) and a self-service client with a test socket name; plus
// helpers shared by the InterCom tests.
#pragma once

#include "net/intercom/InterComDispatch.h"
#include "net/intercom/InterComSelfService.h"
#include "tests/base/TestSupport.h"

#include <atomic>
#include <string>
#include <vector>

namespace qs_test {

// A socket name no other test process uses.
UnicodeString UniqueSocketName(const std::string& tag);

// While it lives, the user's own socket folder (the one without a runtime
// folder) lies in a fresh folder open to all like /tmp, instead of /tmp
// itself, which other test processes use at once; removed at the end.
// Children take the same place from kOwnSocketBaseVariable (Env()).
inline constexpr char kOwnSocketBaseVariable[] = "QS_IC_OWN_BASE";
class TPrivateOwnSocketFolder
{
public:
    TPrivateOwnSocketFolder();
    ~TPrivateOwnSocketFolder();
    TPrivateOwnSocketFolder(const TPrivateOwnSocketFolder&) = delete;
    TPrivateOwnSocketFolder& operator=(const TPrivateOwnSocketFolder&) = delete;

    bool Made() const { return !base_.empty(); }
    // kOwnSocketBaseVariable=the base, for a child's environment.
    std::string Env() const;

private:
    std::string base_;
};
// Whether a line at the level contains the text.
bool HasLine(TCapturingLog* log, TLogType level, const std::string& text);
// Lines at the level containing the text.
int CountLines(TCapturingLog* log, TLogType level, const std::string& text);

// A frame header as it goes over the socket: version 1, the wire kind and
// the payload's size (4 bytes, least significant first).
std::string ICWireHeader(uint8_t wireKind, uint32_t size);
// The header and the payload.
std::string ICWireFrame(uint8_t wireKind, const std::string& payload);

// The launcher's self-service peer: sends the self-service scheme.
class TTestSelfServiceDispatchClient : public TICDispatchClient
{
    QS_CLASS(TTestSelfServiceDispatchClient, TICDispatchClient)

    using TICDispatchClient::TICDispatchClient;
    void GetRootMap(TICXmlRootMapDynArray& roots) override;
};

// The running copy's dispatch server: role 7 peers get the self-service
// class; "SelfServiceProtocolCommand" is acknowledged to its sender and its
// text kept, once the gate (the main window exists) is open.
class TTestLauncherDispatchServer : public TICDispatchServer
{
    QS_CLASS(TTestLauncherDispatchServer, TICDispatchServer)

    explicit TTestLauncherDispatchServer(const UnicodeString& socketName);

    void GetClientClass(int32_t role, TICDispatchClientClass& clientClass) override;

    // The gate of the command handler.
    static std::atomic<bool> MainWindowReady;
    static bool GateOpen() { return MainWindowReady.load(); }

    std::vector<UnicodeString> Commands;
    std::vector<TICAddress> Senders;

private:
    bool OnProtocolCommand(TICDispatchClient* client, TOwned<TNOMNode>& root);
};

class TTestSelfServiceClient : public TBaseSelfServiceClient
{
    QS_CLASS(TTestSelfServiceClient, TBaseSelfServiceClient)

    explicit TTestSelfServiceClient(const UnicodeString& socketName) : socketName_(socketName) {}
    UnicodeString GetSocketName() override { return socketName_; }

private:
    UnicodeString socketName_;
};

} // namespace qs_test
