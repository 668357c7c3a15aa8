// The browser-library stand-in with its WebKitGTK backend beside the floor
// program (bench_webkit_floor), which makes the same WebKitGTK calls without
// the stand-in. Every iteration is a fresh child process (this program with
// --child, or the floor) that measures one thing on a 1280 x 800 view:
// - FirstPage: milliseconds from the load call to the first frame that shows
//   the page (the first page of the process, which starts WebKit's helper
//   processes, and the next one), and the summed PSS of the child and the
//   helpers once the first page has loaded (and their private memory, which
//   does not move with what other programs map);
// - ReadBack: full-frame read-backs per second (ours: invalidate, giving the
//   whole frame to on_paint at once);
// - Animation: frames per second of an animated page and the CPU share of
//   the whole process tree.
// At the end it prints, for each pair, the ratio ours / floor of the time and
// of every counter.
#include "BenchRatio.h"
#include "WebKitBenchCommon.h"
#include "interfaces/cef/cef_capi.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace webkitbench;

namespace {

// ---------------------------------------------------------------------------
// The measuring child on our side: a small host of the stand-in.

namespace fn {
#define BENCH_ENTRY_TYPE(family, name, result, params) using name##_fn = result(*) params;
QS_CEF_EXPORTS(BENCH_ENTRY_TYPE)
#undef BENCH_ENTRY_TYPE
} // namespace fn

void* Library = nullptr;
#define CEF(name) (reinterpret_cast<fn::name##_fn>(dlsym(Library, #name)))

// The host's objects live as long as the process: their counts do nothing.
template <class S> void Uncounted(S& s)
{
    s.base.size = sizeof(S);
    s.base.add_ref = [](cef_base_ref_counted_t*) {};
    s.base.release = [](cef_base_ref_counted_t*) { return 0; };
    s.base.has_one_ref = [](cef_base_ref_counted_t*) { return 1; };
    s.base.has_at_least_one_ref = [](cef_base_ref_counted_t*) { return 1; };
}

template <class S> void Drop(S* object)
{
    if (object)
        object->base.release(&object->base);
}

struct Host
{
    cef_client_t Client{};
    cef_render_handler_t Render{};
    cef_load_handler_t Load{};
    int Paints = 0;
    uint32_t Centre = 0;
    bool Finished = false;
} TheHost;

cef_string_t Text(const std::string& text)
{
    cef_string_t out{};
    CEF(cef_string_utf8_to_utf16)(text.data(), text.size(), &out);
    return out;
}

void SetUpHost()
{
    Uncounted(TheHost.Client);
    Uncounted(TheHost.Render);
    Uncounted(TheHost.Load);
    TheHost.Client.get_render_handler = [](cef_client_t*) { return &TheHost.Render; };
    TheHost.Client.get_load_handler = [](cef_client_t*) { return &TheHost.Load; };
    TheHost.Render.get_view_rect = [](cef_render_handler_t*, cef_browser_t* browser, cef_rect_t* rect) {
        Drop(browser);
        *rect = {0, 0, kWidth, kHeight};
    };
    TheHost.Render.on_paint = [](cef_render_handler_t*, cef_browser_t* browser, cef_paint_element_type_t,
                                 size_t, const cef_rect_t*, const void* buffer, int width, int height) {
        Drop(browser);
        ++TheHost.Paints;
        std::memcpy(&TheHost.Centre,
                    static_cast<const uint8_t*>(buffer) + (size_t(height / 2) * width + width / 2) * 4, 4);
    };
    TheHost.Load.on_loading_state_change = [](cef_load_handler_t*, cef_browser_t* browser, int loading, int,
                                              int) {
        Drop(browser);
        if (!loading)
            TheHost.Finished = true;
    };
}

// Our side of the measurements: the stand-in's browser.
struct OurSide
{
    cef_browser_t* Browser;
    cef_browser_host_t* Host;

    double Load(const std::string& uri, uint32_t colour)
    {
        TheHost.Finished = false;
        TheHost.Centre = 0;
        cef_frame_t* frame = Browser->get_main_frame(Browser);
        cef_string_t text = Text(uri);
        const Clock::time_point start = Clock::now();
        frame->load_url(frame, &text);
        CEF(cef_string_utf16_clear)(&text);
        Drop(frame);
        if (!SpinUntil([colour] { return TheHost.Centre == colour; }, 60000))
            return -1;
        const double ms = MsSince(start);
        return SpinUntil([] { return TheHost.Finished; }, 60000) ? ms : -1;
    }
    // The whole frame given to on_paint at once.
    void ReadBackWhole() { Host->invalidate(Host, PET_VIEW); }
    int Paints() const { return TheHost.Paints; }
    uint32_t Centre() const { return TheHost.Centre; }
};

int RunChild(const std::string& mode, const std::string& folder, const std::string& dataFolder)
{
    setenv("CEFSTUB_BACKEND", "webkit", 1);
    Library = dlopen(QS_PROGRAM_DIR "/Chrome/libcef.so", RTLD_NOW | RTLD_LOCAL);
    if (!Library)
        return 2;
    SetUpHost();
    cef_settings_t settings{};
    settings.size = sizeof(settings);
    settings.windowless_rendering_enabled = 1;
    // The launcher's default: the UI thread is the main thread's GLib loop.
    settings.multi_threaded_message_loop = 1;
    settings.root_cache_path = Text(dataFolder + "/data");
    settings.cache_path = Text(dataFolder + "/cache");
    if (!CEF(cef_initialize)(nullptr, &settings, nullptr, nullptr))
        return 2;
    cef_window_info_t info{};
    info.windowless_rendering_enabled = 1;
    cef_browser_settings_t browserSettings{};
    browserSettings.size = sizeof(browserSettings);
    cef_string_t none{};
    cef_browser_t* browser = CEF(cef_browser_host_create_browser_sync)(&info, &TheHost.Client, &none,
                                                                       &browserSettings, nullptr, nullptr);
    if (!browser)
        return 2;
    const std::string pages = "file://" + folder;
    cef_browser_host_t* host = browser->get_host(browser);
    OurSide side{browser, host};
    const int rc = MeasureMode(side, mode, pages);
    host->close_browser(host, 1);
    Drop(host);
    SpinFor(100);
    Drop(browser);
    CEF(cef_shutdown)();
    CEF(cef_string_utf16_clear)(&settings.root_cache_path);
    CEF(cef_string_utf16_clear)(&settings.cache_path);
    return rc;
}

// ---------------------------------------------------------------------------
// The benchmark side.

struct Folders
{
    std::string Pages = WritePages();
    std::string Data = [] {
        char folder[] = "/tmp/webkit-bench-data-XXXXXX";
        return std::string(mkdtemp(folder) ? folder : "");
    }();
    ~Folders()
    {
        RemovePages(Pages);
        const std::string remove = "rm -rf '" + Data + "'";
        if (!Data.empty() && std::system(remove.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", Data.c_str());
    }
};

Folders* TheFolders = nullptr;
std::string Self;

// Runs one measuring child ("ours" or "floor") and answers its results.
std::map<std::string, double> Measure(bool ours, const char* mode)
{
    const std::string floor = Self.substr(0, Self.rfind('/') + 1) + "bench_webkit_floor";
    std::vector<std::string> args;
    if (ours)
        args = {Self, "--child", mode, TheFolders->Pages, TheFolders->Data};
    else
        args = {floor, mode, TheFolders->Pages, TheFolders->Data};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    std::map<std::string, double> results;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                      nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status(status, nullptr)) {
        g_free(out);
        return results;
    }
    std::istringstream lines(out ? out : "");
    std::string key;
    double value = 0;
    while (lines >> key >> value)
        results[key] = value;
    g_free(out);
    return results;
}

// The median of the samples (the upper one of an even count).
double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

void FirstPage(benchmark::State& state, bool ours)
{
    // The PSS depends on what else maps the same libraries: the median
    // keeps out the runs that shared them with other programs for a while.
    std::vector<double> first, next, pss, own;
    for (auto _ : state) {
        auto r = Measure(ours, "first-page");
        if (!r.count("next_frame_ms") || r["first_frame_ms"] < 0 || r["next_frame_ms"] < 0)
            return state.SkipWithError("the measuring child failed");
        state.SetIterationTime(r["first_frame_ms"] / 1000);
        first.push_back(r["first_frame_ms"]);
        next.push_back(r["next_frame_ms"]);
        pss.push_back(r["pss_kb"]);
        own.push_back(r["private_kb"]);
    }
    // Medians: a loaded machine makes some runs much slower than the rest.
    state.counters["first_median_ms"] = Median(first);
    state.counters["next_median_ms"] = Median(next);
    state.counters["pss_MB"] = Median(pss) / 1024;
    state.counters["private_MB"] = Median(own) / 1024;
}

void ReadBack(benchmark::State& state, bool ours)
{
    double rate = 0;
    for (auto _ : state) {
        auto r = Measure(ours, "read-back");
        if (!r.count("copies_per_s") || r["copies_per_s"] <= 0)
            return state.SkipWithError("the measuring child failed");
        // The time of one full-frame read-back.
        state.SetIterationTime(1 / r["copies_per_s"]);
        rate += r["copies_per_s"];
    }
    state.counters["copies_per_s"] = rate / double(state.iterations());
}

void Animation(benchmark::State& state, bool ours)
{
    double fps = 0, cpu = 0;
    for (auto _ : state) {
        auto r = Measure(ours, "animation");
        if (!r.count("fps") || r["fps"] <= 0)
            return state.SkipWithError("the measuring child failed");
        // The time of one frame.
        state.SetIterationTime(1 / r["fps"]);
        fps += r["fps"];
        cpu += r["cpu_share"];
    }
    state.counters["fps"] = fps / double(state.iterations());
    state.counters["cpu_share"] = cpu / double(state.iterations());
}

void BM_Ours_FirstPage(benchmark::State& state)
{
    FirstPage(state, true);
}
void BM_Floor_FirstPage(benchmark::State& state)
{
    FirstPage(state, false);
}
void BM_Ours_ReadBack(benchmark::State& state)
{
    ReadBack(state, true);
}
void BM_Floor_ReadBack(benchmark::State& state)
{
    ReadBack(state, false);
}
void BM_Ours_Animation(benchmark::State& state)
{
    Animation(state, true);
}
void BM_Floor_Animation(benchmark::State& state)
{
    Animation(state, false);
}

BENCHMARK(BM_Ours_FirstPage)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_FirstPage)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ReadBack)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_ReadBack)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_Animation)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Animation)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Prints, for each BM_Ours_X beside a BM_Floor_X, the ratios ours / floor.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            if (!StandsForItsCase(r))
                continue;
            Figures& f = All[r.run_name.str()];
            f["time"] = r.GetAdjustedRealTime();
            for (const auto& [name, counter] : r.counters)
                f[name] = double(counter);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, ours] : All) {
            if (name.rfind("BM_Ours_", 0) != 0)
                continue;
            const auto floor = All.find("BM_Floor_" + name.substr(8));
            if (floor == All.end())
                continue;
            std::printf("%-10s ours/floor", name.substr(8).c_str());
            for (const auto& [figure, value] : ours) {
                const auto other = floor->second.find(figure);
                if (other != floor->second.end() && other->second > 0)
                    std::printf("  %s %.2f", figure.c_str(), value / other->second);
            }
            std::printf("\n");
        }
    }

private:
    using Figures = std::map<std::string, double>;
    std::map<std::string, Figures> All;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argv[2], argv[3], argv[4]);
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    Self.assign(self, length > 0 ? size_t(length) : 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Folders folders;
    TheFolders = &folders;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
