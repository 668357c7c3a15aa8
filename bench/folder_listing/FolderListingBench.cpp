// The file chooser's listing (ReloadFiles: the folder read, folders and files
// sorted in natural order with the locale collation, the masks applied, and
// the files view taking the list, which reads the size of every image file)
// beside GNU "ls -1v" (version sort, no locale collation) on the same folders,
// timed by hyperfine, which this program starts as a child process.
// The folders hold 1,000, 10,000 and 100,000 entries: names with digit runs,
// 30 % of them images, one in fifty a folder. "ReloadFiles/N" of ours and
// the peer give the ratio printed at the end; "ListChooserFolder/N" is the
// listing alone, without the files view.
// Run under a display (xvfb-run): the chooser is a window.
#include "CanvoraBenchMain.h"
#include "TreeViewPeer.h"
#include "base/core/BaseLibrary.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/widgets/filechooser/FileChooseForm.h"
#include "ui/widgets/filechooser/FileChooseListing.h"
#include "ui/widgets/filechooser/FolderFilesView.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kImagePercent = 30;
constexpr int kFolderEvery = 50;
// hyperfine's runs per folder size: enough for a steady mean of ls.
constexpr int kPeerRuns = 20;

// QS_FOLDER_LISTING_DIR names a folder to keep the generated folders in
// between runs; without it they go to a fresh temporary folder, removed at
// the end.
const char* KeptFolder()
{
    return std::getenv("QS_FOLDER_LISTING_DIR");
}

std::string BaseFolder()
{
    static const std::string base = [] {
        if (const char* kept = KeptFolder())
            return std::string(kept);
        std::string templ = StrToUtf8(GetTempDir()) + "qs-folder-listing-XXXXXX";
        return ::mkdtemp(templ.data()) ? templ : std::string();
    }();
    return base;
}

// The name of entry i: a few name patterns with digit runs.
std::string EntryName(int i)
{
    const std::string n = std::to_string(i);
    if (i % kFolderEvery == 0)
        return "album " + n;
    if (i % 100 < kImagePercent)
        return (i % 2 ? "IMG_" : "photo ") + n + (i % 3 ? ".png" : ".jpg");
    switch (i % 4) {
    case 0:
        return "report " + n + " v" + std::to_string(i % 7) + ".txt";
    case 1:
        return "chapter" + n + ".pdf";
    case 2:
        return "save_" + std::to_string(i % 13) + "_" + n + ".dat";
    default:
        return "Notes " + n;
    }
}

// Makes the folder of count entries once; answers its path.
std::string FolderOf(int count)
{
    const std::string folder = BaseFolder() + "/n" + std::to_string(count);
    if (std::filesystem::exists(folder))
        return folder;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/" + EntryName(i);
        if (i % kFolderEvery == 0)
            ::mkdir(path.c_str(), 0755);
        else {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return folder;
}

void BM_Ours_ListChooserFolder(benchmark::State& state)
{
    const UnicodeString folder = Utf8ToStr(FolderOf(int(state.range(0)))) + u"/";
    const TUnicodeStringDynArray masks{u"*"};
    for (auto _ : state) {
        TOwned<TUnicodeStringList> list(ListChooserFolder(folder, masks));
        benchmark::DoNotOptimize(list->Count());
    }
}

void BM_Ours_ReloadFiles(benchmark::State& state)
{
    const std::string folder = FolderOf(int(state.range(0)));
    EnsureWidgetBenchLibraries();
    CreateApplication<TWidgetBenchApplication>();
    TForm* parent = New<TForm>(kDefaultSkinId, nullptr).release();
    parent->SetFormState(fsShadowActVisible);
    parent->WindowMoved(TPoint{0, 0}, TPoint{1200, 800});
    parent->ApplyDPI(96, false);
    TFileChooseOptions request;
    request.FileName = Utf8ToStr(folder) + u"/";
    request.Filters = {u"All files|*"};
    TFileChooseForm* dialog = ShowFileChooseForm(request, parent);
    for (auto _ : state)
        dialog->ReloadFiles();
    state.counters["entries"] = double(dialog->FilesView->ItemCount());
    dialog->Close(3);
    Free(parent);
    FinalizeApplication();
}

// hyperfine's mean time of the command, in seconds; -1 when it failed.
double HyperfineMean(const std::string& folder)
{
    const std::string json = BaseFolder() + "/hyperfine.json";
    const std::string command = "hyperfine --shell=none --style=none --warmup 3 --runs " +
                                std::to_string(kPeerRuns) + " --export-json '" + json + "' 'ls -1v " +
                                folder + "' > /dev/null";
    if (std::system(command.c_str()) != 0)
        return -1;
    std::ifstream in(json);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // The first "mean" of the only result.
    const size_t key = s.find("\"mean\":");
    if (key == std::string::npos)
        return -1;
    size_t at = key + 7;
    while (at < s.size() && s[at] == ' ')
        ++at;
    double mean = -1;
    const auto [end, ec] = std::from_chars(s.data() + at, s.data() + s.size(), mean);
    (void)end;
    return ec == std::errc() ? mean : -1;
}

void BM_Peer_ReloadFiles(benchmark::State& state)
{
    const std::string folder = FolderOf(int(state.range(0)));
    for (auto _ : state) {
        const double mean = HyperfineMean(folder);
        if (mean < 0) {
            state.SkipWithError("hyperfine did not run \"ls -1v\"");
            return;
        }
        state.SetIterationTime(mean);
    }
}

// Prints, for every "ReloadFiles/N" both sides ran, ours, the peer's and
// their ratio.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!StandsForItsCase(r))
                continue;
            const std::string name = r.run_name.function_name;
            const std::string side = name.substr(0, 8);
            if (side == "BM_Ours_" || side == "BM_Peer_")
                times_[name.substr(8) + "/" + r.run_name.args][side] = r.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, sides] : times_) {
            const auto ours = sides.find("BM_Ours_"), peer = sides.find("BM_Peer_");
            if (ours == sides.end() || peer == sides.end() || peer->second <= 0)
                continue;
            std::printf("%-22s ours %9.2f ms, ls -1v %9.2f ms, ours/peer time ratio %.2f\n", name.c_str(),
                        ours->second, peer->second, ours->second / peer->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
};

} // namespace

BENCHMARK(BM_Ours_ListChooserFolder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ReloadFiles)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_ReloadFiles)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    const int rc = RunCanvoraBenchmarks(argc, argv, reporter);
    if (!BaseFolder().empty() && !KeptFolder()) {
        std::error_code ec;
        std::filesystem::remove_all(BaseFolder(), ec);
    }
    return rc;
}
