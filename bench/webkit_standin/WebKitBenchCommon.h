// What the WebKit stand-in benchmark and its floor program share: the test
// pages (written to a folder of their own as files), the view size, the
// measurements of the process tree (summed PSS and CPU time of this process
// and every process below it, WebKit's helpers among them) and the result
// lines a measuring child prints for the benchmark program.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace webkitbench {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// The pages' background, as the B, G, R, A bytes read as one little-endian value.
constexpr uint32_t kPageColour = 0xFFE8F0FFu;
// The second page's background, #F0E8FF.
constexpr uint32_t kSecondPageColour = 0xFFF0E8FFu;
// Full-frame read-backs per read-back run, and the animation's measuring time.
constexpr int kReadBacks = 600;
constexpr double kAnimationSeconds = 3.0;
// The wait after the first page before its memory is summed.
constexpr double kSettleMs = 300;

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The folder with "page.html" and "second.html" (a flat background each and
// a title) and "animated.html" (a box that moves on every animation frame).
inline std::string WritePages()
{
    char folder[] = "/tmp/webkit-bench-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    std::ofstream(std::string(folder) + "/page.html")
        << "<!DOCTYPE html><html><head><title>Bench page</title><style>html,body{margin:0;"
           "background:#E8F0FF;height:100%}</style></head><body><p>Bench page</p></body></html>";
    std::ofstream(std::string(folder) + "/second.html")
        << "<!DOCTYPE html><html><head><title>Second page</title><style>html,body{margin:0;"
           "background:#F0E8FF;height:100%}</style></head><body><p>Second page</p></body></html>";
    std::ofstream(std::string(folder) + "/animated.html")
        << "<!DOCTYPE html><html><head><title>Animated</title><style>html,body{margin:0;"
           "background:#E8F0FF}#box{position:absolute;left:0;top:40px;width:40px;height:40px;"
           "background:#C00000}</style></head><body><div id=\"box\"></div><script>var x=0;"
           "function step(){x=(x+4)%1200;document.getElementById('box').style.left=x+'px';"
           "requestAnimationFrame(step);}requestAnimationFrame(step);</script></body></html>";
    return folder;
}

inline void RemovePages(const std::string& folder)
{
    if (folder.empty())
        return;
    unlink((folder + "/page.html").c_str());
    unlink((folder + "/second.html").c_str());
    unlink((folder + "/animated.html").c_str());
    rmdir(folder.c_str());
}

// The fields of /proc/<pid>/stat from the third (the state) on: the name
// before them, in parentheses, may hold spaces. Empty when the process is gone.
inline std::vector<std::string> StatFields(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(line.substr(close + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// This process and every live process below it.
inline std::set<int> ProcessTree()
{
    std::map<int, int> parents;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            const std::vector<std::string> fields = pid > 0 ? StatFields(pid) : std::vector<std::string>();
            // Field 4 is the parent.
            if (fields.size() > 1)
                parents[pid] = std::atoi(fields[1].c_str());
        }
        closedir(proc);
    }
    std::set<int> tree{getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (tree.count(parent) && tree.insert(pid).second)
                grew = true;
    }
    return tree;
}

// The sum over the tree of the named figures of smaps_rollup, in kB.
inline long TreeMemoryKb(std::initializer_list<const char*> keys)
{
    long total = 0;
    for (int pid : ProcessTree()) {
        // A line of the mapping's range, then "Name:   value kB" lines.
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            std::istringstream fields(line);
            std::string key;
            long value = 0;
            if (!(fields >> key >> value))
                continue;
            for (const char* wanted : keys)
                if (key == std::string(wanted) + ":")
                    total += value;
        }
    }
    return total;
}

// The summed proportional set size of the tree: shared pages count in part,
// so it moves with what other programs map of the same libraries.
inline long TreePssKb()
{
    return TreeMemoryKb({"Pss"});
}

// The tree's pages that no other process maps: steadier on a busy machine.
inline long TreePrivateKb()
{
    return TreeMemoryKb({"Private_Clean", "Private_Dirty"});
}

// CPU seconds (user and system) the tree's live processes have used.
inline double TreeCpuSeconds()
{
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (int pid : ProcessTree()) {
        // Fields 14 and 15: utime and stime, in clock ticks.
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() > 12)
            total +=
                static_cast<double>(std::atol(fields[11].c_str()) + std::atol(fields[12].c_str())) / tick;
    }
    return total;
}

// Runs the default GLib loop (blocking between events) until `done` holds
// or `limitMs` passed; false then.
template <class F> bool SpinUntil(F done, double limitMs)
{
    bool expired = false;
    const guint limit = g_timeout_add(
        static_cast<guint>(limitMs),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return gboolean(G_SOURCE_REMOVE);
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(limit);
    return done();
}

// Runs the default GLib loop for the time given.
inline void SpinFor(double ms)
{
    SpinUntil([] { return false; }, ms);
}

// One result line of a measuring child.
inline void PrintResult(const char* key, double value)
{
    std::printf("%s %.6f\n", key, value);
    std::fflush(stdout);
}

// Runs the measurement the mode names on one side (ours or the floor) and
// prints its results; answers the exit code. The side gives:
// - double Load(uri, colour): loads the page and answers the milliseconds
//   from the load call to its first frame, the one whose centre shows the
//   colour (negative on a hang), once it has loaded;
// - void ReadBackWhole(): reads the whole frame back once;
// - int Paints(), uint32_t Centre(): frames so far and the last centre pixel.
template <class Side> int MeasureMode(Side& side, const std::string& mode, const std::string& pages)
{
    if (mode == "first-page") {
        // The first page starts WebKit's helper processes, the next one finds them.
        const double ms = side.Load(pages + "/page.html", kPageColour);
        PrintResult("first_frame_ms", ms);
        SpinFor(kSettleMs);
        PrintResult("pss_kb", double(TreePssKb()));
        PrintResult("private_kb", double(TreePrivateKb()));
        const double next = ms < 0 ? -1 : side.Load(pages + "/second.html", kSecondPageColour);
        PrintResult("next_frame_ms", next);
        return ms < 0 || next < 0;
    }
    if (mode == "read-back") {
        if (side.Load(pages + "/page.html", kPageColour) < 0)
            return 1;
        const int paints = side.Paints();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kReadBacks; ++i)
            side.ReadBackWhole();
        PrintResult("copies_per_s", kReadBacks / (MsSince(start) / 1000));
        return side.Paints() - paints != kReadBacks || side.Centre() != kPageColour;
    }
    if (mode == "animation") {
        if (side.Load(pages + "/animated.html", kPageColour) < 0)
            return 1;
        SpinFor(500);
        const int paints = side.Paints();
        const double cpu = TreeCpuSeconds();
        const Clock::time_point start = Clock::now();
        SpinFor(kAnimationSeconds * 1000);
        const double seconds = MsSince(start) / 1000;
        PrintResult("fps", (side.Paints() - paints) / seconds);
        PrintResult("cpu_share", (TreeCpuSeconds() - cpu) / seconds);
        return 0;
    }
    return 2;
}

} // namespace webkitbench
