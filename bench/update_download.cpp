// The self-update's download path: a 50 MB file fetched in 1 MiB ranged
// blocks by THttpBigGet into a memory stream, driven by the update driver's
// wait (WaitForUpdateAnswer: service pass, then a pause of at most 10 ms that
// ends once a transfer has something to read), beside the curl program's
// "-o" of the same URL from the same local server in the same run.
#include "BenchSupport.h"
#include "LocalHttpServer.h"

#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "games/UpdateUtil.h"
#include "net/http/HttpBigGet.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 50LL * 1000 * 1000;
constexpr int32_t kBlockSize = 1048576;

TLocalHttpServer server;

std::string FileUrl()
{
    return server.Http("/blocks?size=" + std::to_string(kFileSize));
}

class TWaiter : public TObject
{
    QS_CLASS(TWaiter, TObject)
    void Done() { Finished = true; }
    void Error(int32_t code, const UnicodeString&, THttpReceiveContext&)
    {
        std::fprintf(stderr, "download failed with %d\n", code);
        Failed = Finished = true;
    }
    bool Finished = false;
    bool Failed = false;
};

void BM_UpdateDownload(benchmark::State& state)
{
    TOwned<TBenchHttpService> service = New<TBenchHttpService>(false, u"/dev/null", true);
    for (auto _ : state) {
        TOwned<TMemoryStream> stream = New<TMemoryStream>();
        TOwned<TWaiter> waiter = New<TWaiter>();
        const auto start = TClock::now();
        TOwned<THttpBigGet> get =
            New<THttpBigGet>(Utf8ToStr(FileUrl()), service.get(), stream.get(), kBlockSize, true);
        get->OnDone = THttpBigGetDoneEvent(waiter.get(), &TWaiter::Done);
        get->OnError = THttpBigGetErrorEvent(waiter.get(), &TWaiter::Error);
        get->Start();
        WaitForUpdateAnswer(service.get(), [&] { return waiter->Finished; });
        state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
        if (waiter->Failed || stream->GetSize() != kFileSize) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_UpdateDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_CurlOutput(benchmark::State& state)
{
    const std::string out = server.Dir() + "/curl-output";
    const std::string command = "curl -s --noproxy '*' -o '" + out + "' '" + FileUrl() + "'";
    for (auto _ : state) {
        const auto start = TClock::now();
        const int rc = std::system(command.c_str());
        state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
        if (rc != 0 || std::filesystem::file_size(out) != static_cast<uintmax_t>(kFileSize)) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_CurlOutput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    AddBenchRatio("update download, 1 MiB blocks", "BM_UpdateDownload/iterations:3/manual_time",
                  "BM_CurlOutput/iterations:3/manual_time", "curl -o", kRealTime);
    return RunBenchmarksWithBaseLibrary(
        argc, argv, [] { StartNetworkBench(server); }, [] { StopNetworkBench(server); });
}
