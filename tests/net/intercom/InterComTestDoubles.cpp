/*
 * Supports the InterCom tests with socket names, a private socket folder, hand-built frames, log
 * searches and a small dispatch server with its client class. When a self-service peer connects,
 * the server picks the client class by role, and that class supplies the scheme's roots. A
 * protocol command then reaches the handler registered in the constructor, which acknowledges it
 * and records its text and sender.
 */
#include "InterComTestDoubles.h"
#include "base/text/Utf.h"
#include "net/intercom/InterComSelfServiceScheme.h"
#include "net/intercom/InterComSockets.h"

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qs_test {

UnicodeString UniqueSocketName(const std::string& tag)
{
    // The process id keeps test processes apart and the counter keeps calls within one process
    // apart, as in "qs-ic-srv-4711-1".
    static std::atomic<int> counter{0};
    return Utf8ToStr("qs-ic-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

TPrivateOwnSocketFolder::TPrivateOwnSocketFolder() : base_(MakeTempFolder("qs-ic-shared"))
{
    // Open to all with the sticky bit, as /tmp is.
    if (!base_.empty() && ::chmod(base_.c_str(), 01777) != 0) {
        // A folder without the open mode is of no use here, so it is given up; Made() then answers
        // false.
        std::filesystem::remove(base_);
        base_.clear();
    }
    ICSetOwnSocketFolderBase(base_);
}

TPrivateOwnSocketFolder::~TPrivateOwnSocketFolder()
{
    // The setting is taken back before the folder goes, so that no new socket is placed in it. The
    // error code keeps remove_all from throwing out of the destructor.
    ICSetOwnSocketFolderBase("");
    std::error_code error;
    if (!base_.empty())
        std::filesystem::remove_all(base_, error);
}

std::string TPrivateOwnSocketFolder::Env() const
{
    return std::string(kOwnSocketBaseVariable) + "=" + base_;
}

std::string ICWireHeader(uint8_t wireKind, uint32_t size)
{
    std::string header{'\x01', static_cast<char>(wireKind)};
    // A size of 300 = 0x12C goes out as the bytes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        header.push_back(static_cast<char>((size >> shift) & 0xFF));
    return header;
}

std::string ICWireFrame(uint8_t wireKind, const std::string& payload)
{
    return ICWireHeader(wireKind, static_cast<uint32_t>(payload.size())) + payload;
}

int CountLines(TCapturingLog* log, TLogType level, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log->TextsAt(level))
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

bool HasLine(TCapturingLog* log, TLogType level, const std::string& text)
{
    return CountLines(log, level, text) > 0;
}

void TTestSelfServiceDispatchClient::GetRootMap(TICXmlRootMapDynArray& roots)
{
    AddXmlRootMap(roots, SelfServiceSchemeRoots(), kSelfServiceSchemeRootCount);
}

std::atomic<bool> TTestLauncherDispatchServer::MainWindowReady{true};

TTestLauncherDispatchServer::TTestLauncherDispatchServer(const UnicodeString& socketName)
    : TICDispatchServer(socketName)
{
    AddHandler(TNOMNodeClass::Of<TXML_SelfServiceProtocolCommand>(),
               TICClientEventHandler(this, &TTestLauncherDispatchServer::OnProtocolCommand),
               kICRoleSelfService, &TTestLauncherDispatchServer::GateOpen);
}

void TTestLauncherDispatchServer::GetClientClass(int32_t role, TICDispatchClientClass& clientClass)
{
    // For other roles clientClass stays as the caller set it.
    if (role == kICRoleSelfService)
        clientClass = TICDispatchClientClass::Of<TTestSelfServiceDispatchClient>();
}

bool TTestLauncherDispatchServer::OnProtocolCommand(TICDispatchClient* client, TOwned<TNOMNode>& root)
{
    // The acknowledgement goes out before the text is stored, so its arrival does not prove that
    // Commands is already filled. Commands and Senders grow together, so equal indexes belong to
    // one command.
    SendXml(client->Address(), TXML_SelfServiceAcknowledge::CreateRoot());
    Commands.push_back(static_cast<TXML_SelfServiceProtocolCommand*>(root.get())->GetText()->Value);
    Senders.push_back(client->Address());
    return true;
}

} // namespace qs_test
