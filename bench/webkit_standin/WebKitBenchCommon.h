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
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace webkitbench {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// The pages' background, as the B, G, R, A bytes read as one little-endian value.
constexpr uint32_t kPageColour = 0xFFE8F0FFu;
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

// The folder with "page.html" (a flat background and a title) and
// "animated.html" (a box that moves on every animation frame).
inline std::string WritePages()
{
    char folder[] = "/tmp/webkit-bench-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    std::ofstream(std::string(folder) + "/page.html")
        << "<!DOCTYPE html><html><head><title>Bench page</title><style>html,body{margin:0;"
           "background:#E8F0FF;height:100%}</style></head><body><p>Bench page</p></body></html>";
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
    unlink((folder + "/animated.html").c_str());
    rmdir(folder.c_str());
}

// This process and every live process below it.
inline std::set<int> ProcessTree()
{
    std::map<int, int> parents;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // "pid (name) state ppid": the name may hold spaces.
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            int parent = 0;
            rest >> state >> parent;
            parents[pid] = parent;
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

// The summed proportional set size of the tree, in kB.
inline long TreePssKb()
{
    long total = 0;
    for (int pid : ProcessTree()) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        long value = 0;
        while (rollup >> key) {
            if (key == "Pss:") {
                rollup >> value;
                total += value;
                break;
            }
        }
    }
    return total;
}

// CPU seconds (user and system) the tree's live processes have used.
inline double TreeCpuSeconds()
{
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (int pid : ProcessTree()) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        // Fields 3 to 13 come before utime (14) and stime (15).
        for (int i = 3; i <= 13; ++i)
            rest >> field;
        long user = 0, system = 0;
        rest >> user >> system;
        total += static_cast<double>(user + system) / tick;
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

} // namespace webkitbench
