/*
 * Connects the network tests to a local HTTP(S) server and to libcurl, and drives transfers to
 * their end within a limit. THttpTest::SetUp resolves the server first, because LocateServer may
 * set CURL_CA_BUNDLE, which PrepareEasyCurl reads. It then binds libcurl and registers the
 * counting singleton, which TearDown frees. ServerGet needs no service: it performs one transfer
 * itself, also on behalf of ReleaseHold.
 */
#include "NetTestSupport.h"

#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace qs_test {

namespace {

// Answers 0 for a missing file or one without a number; callers take 0 as no server.
int ReadPort(const std::string& fileName)
{
    std::ifstream in(fileName);
    int port = 0;
    in >> port;
    return port;
}

// Constructed before LocateServer registers StopOwnServer, so at exit the handler runs before this
// string is destroyed.
std::string ownServerFolder;

void StopOwnServer()
{
    std::string command =
        std::string("python3 '") + QS_NET_SERVER_SCRIPT + "' stop --dir '" + ownServerFolder + "'";
    if (std::system(command.c_str()) != 0)
        return;
    std::filesystem::remove_all(ownServerFolder);
}

TServerInfo LocateServer()
{
    TServerInfo info;
    const char* bundle = std::getenv("CURL_CA_BUNDLE");
    std::string folder = bundle ? std::string(bundle) : std::string();
    // "/tmp/s/ca.pem" gives "/tmp/s"; a bare "ca.pem" has no slash and gives an empty folder,
    // which leads to the branch that starts a server.
    folder = folder.substr(0, folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    if (!folder.empty() && ReadPort(folder + "/http.port") > 0) {
        info.CaFile = bundle;
        info.Folder = folder;
    } else {
        // In the temporary folder: this process's private one (which goes
        // after the server has stopped and removed this folder).
        std::string pattern = (std::filesystem::temp_directory_path() / "qs-net-server-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return info;
        ownServerFolder = pattern;
        std::string command =
            std::string("python3 '") + QS_NET_SERVER_SCRIPT + "' start --dir '" + ownServerFolder + "'";
        if (std::system(command.c_str()) != 0)
            return info;
        std::atexit(StopOwnServer);
        info.Folder = ownServerFolder;
        info.CaFile = info.Folder + "/ca.pem";
        setenv("CURL_CA_BUNDLE", info.CaFile.c_str(), 1);
    }
    // The ports are read once, so the start command must have written both files before it
    // returns.
    info.HttpPort = ReadPort(info.Folder + "/http.port");
    info.HttpsPort = ReadPort(info.Folder + "/https.port");
    return info;
}

} // namespace

std::string TServerInfo::Http(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(HttpPort) + path;
}

std::string TServerInfo::Https(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(HttpsPort) + path;
}

const TServerInfo& TestServer()
{
    // Initialised once per process, a failed search included: later calls get the same zero ports
    // and do not try again.
    static const TServerInfo info = LocateServer();
    return info;
}

void PinSystemCurl()
{
    static void* pinned = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(pinned, nullptr);
}

void BindSystemCurl()
{
    PinSystemCurl();
    // Only a library whose version text starts with "fake" is unloaded; a real one already bound
    // is kept.
    if (CurlLibraryLoaded() && std::string(Curl::curl_version()).rfind("fake", 0) == 0)
        UnloadCurlLibrary();
    if (!CurlLibraryLoaded()) {
        ASSERT_TRUE(LoadCurlLibrary(u"libcurl.so.4", false));
    }
    CurlGlobalInit();
    ASSERT_TRUE(CurlInitialized());
}

void TTestHttpSingleton::PrepareEasyCurl(TEasyCurl* easy, bool)
{
    ++PrepareCount;
    // To libcurl an empty proxy string means no proxy even when the environment names one.
    easy->SetProxy("");
    const char* bundle = std::getenv("CURL_CA_BUNDLE");
    if (bundle && *bundle)
        easy->SetCAInfo(bundle);
}

void TTestHttpSingleton::OnRequestDone(TEasyCurl*)
{
    ++DoneCount;
}

bool PumpUntil(THttpService* service, const std::function<bool()>& condition)
{
    const bool reached = WaitUntil(condition, [service] {
        service->ProcessRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    if (!reached)
        ADD_FAILURE() << "the service did not get there";
    return reached;
}

void RunToEnd(TPerformEasyCurl* perform)
{
    if (!WaitUntil([perform] { return !perform->Perform(); }))
        ADD_FAILURE() << "the transfer did not end";
    // Reached after a timeout too, since ADD_FAILURE records the failure without leaving the
    // function.
    perform->FinishPerform();
}

std::string StreamText(TStream* stream)
{
    auto* memory = dynamic_cast<TCustomMemoryStream*>(stream);
    if (!memory)
        return {};
    return std::string(static_cast<const char*>(memory->Memory()), static_cast<size_t>(memory->GetSize()));
}

// The bytes wrap after 250: first 250 and count 3 give 250, 0, 1.
std::string ServerPattern(int64_t first, int64_t count)
{
    std::string text(static_cast<size_t>(count), '\0');
    for (int64_t i = 0; i < count; ++i)
        text[static_cast<size_t>(i)] = static_cast<char>((first + i) % 251);
    return text;
}

std::string ServerGet(const std::string& path)
{
    TOwned<TPerformEasyCurl> perform = New<TPerformEasyCurl>(GetGlobalCurlShare(), TEasyCurlClass(), 1);
    TEasyCurl* easy = perform->Easy();
    easy->Reset();
    easy->SetUrl(TestServer().Http(path));
    easy->SetProxy("");
    if (!perform->StartPerform())
        return {};
    RunToEnd(perform.get());
    return StreamText(easy->BodyStream());
}

std::string UniqueHoldId(const std::string& prefix)
{
    // The process id separates the programs that share the server, the counter the calls within
    // one; prefix "a" in process 42 gives "a-42-1" first.
    static std::atomic<int> counter{0};
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void ReleaseHold(const std::string& id)
{
    EXPECT_EQ(ServerGet("/release?id=" + id), "released");
}

void THttpTest::SetUp()
{
    ASSERT_GT(TestServer().HttpPort, 0) << "no local server";
    BindSystemCurl();
    TOwned<TTestHttpSingleton> hook = New<TTestHttpSingleton>();
    // A borrowed pointer for the tests: ownership goes to the registration below, and TearDown
    // clears the pointer when the object is freed.
    singleton_ = hook.get();
    SetHttpServiceSingleton(TOwned<THttpServiceSingleton>(hook.release()));
}

void THttpTest::TearDown()
{
    FreeHttpServiceSingleton();
    singleton_ = nullptr;
}

} // namespace qs_test
