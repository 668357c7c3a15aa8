// Start-up of a program showing one empty skinned form (startup_form_ours:
// the drawing library and the window framework, as the launcher starts)
// beside one showing a bare GTK 3 window of the same size
// (startup_form_gtk). Each is started, shows its window and ends once the
// window was drawn; the two alternate, 20 runs each (or the number given
// as the first argument). Prints for each the median wall time from start
// to exit, the median peak resident memory, the shared objects mapped and
// which of the stacks the drawing library opens on first use were mapped,
// then the ratios ours / GTK. Needs a display (run under xvfb-run).
#include "tests/base/ProgramRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TRuns
{
    const char* Name;
    const char* Program;
    std::vector<double> Ms, RssKiB;
    std::string Line; // what the program printed last
    bool Failed = false;
};

void RunOnce(TRuns& runs)
{
    const auto start = std::chrono::steady_clock::now();
    TProgramRun run = RunProgram(runs.Program, {});
    if (!run.Finished) {
        runs.Failed = true;
        return;
    }
    runs.Ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    runs.RssKiB.push_back(double(run.Usage.ru_maxrss));
    while (!run.Output.empty() && run.Output.back() == '\n')
        run.Output.pop_back();
    runs.Line = run.Output;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    TRuns ours{"ours", STARTUP_FORM_OURS, {}, {}, {}};
    TRuns gtk{"gtk", STARTUP_FORM_GTK, {}, {}, {}};
    for (int i = 0; i < count && !ours.Failed && !gtk.Failed; ++i) {
        RunOnce(i % 2 ? gtk : ours);
        RunOnce(i % 2 ? ours : gtk);
    }
    for (const TRuns* runs : {&ours, &gtk}) {
        if (runs->Failed) {
            std::printf("%s failed to start, show its window or end\n", runs->Name);
            return 1;
        }
        std::printf("%-5s median %.1f ms, peak RSS %.1f MiB, %s\n", runs->Name, Median(runs->Ms),
                    Median(runs->RssKiB) / 1024.0, runs->Line.c_str());
    }
    std::printf("StartupForm                ours/gtk time ratio %.2f, peak RSS %.1f vs %.1f MiB\n",
                Median(ours.Ms) / Median(gtk.Ms), Median(ours.RssKiB) / 1024.0, Median(gtk.RssKiB) / 1024.0);
    return 0;
}
