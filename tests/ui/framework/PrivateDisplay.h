// Checks that read global X state run in a child copy of the test program
// on an Xvfb of its own (24-bit, 1280 x 1024). Child checks belong to the
// suite PrivateDisplayChild, which the parent test runs in the child.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Set in the child: the file in which it notes that its checks passed.
constexpr const char* kChildVariable = "QS_PRIVATE_DISPLAY_CHILD";

inline bool IsChild()
{
    return std::getenv(kChildVariable) != nullptr;
}

// Runs this test program's child checks under a fresh Xvfb and answers
// whether they ran and passed.
inline bool RunChildOnPrivateDisplay(const std::string& filter)
{
    const std::string marker =
        std::string(g_get_tmp_dir()) + "/qs-screen-" + std::to_string(::getpid()) + "-" + filter + ".passed";
    ::unlink(marker.c_str());
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0)
        return false;
    exe.resize(static_cast<size_t>(n));
    const std::string filterArg = "--gtest_filter=" + filter;
    // -noreset: the server would otherwise reset whenever its last client
    // leaves and drop the connections of clients starting at that moment.
    const char* argv[] = {"xvfb-run",        "-a",   "-s", "-screen 0 1280x1024x24 -noreset", exe.c_str(),
                          filterArg.c_str(), nullptr};
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, kChildVariable, marker.c_str(), TRUE);
    // GTK's start-up keeps blocks of its system libraries for the life of the
    // process; the child checks behaviour, the other tests check leaks.
    env = g_environ_setenv(env, "ASAN_OPTIONS", "detect_leaks=0", TRUE);
    env = g_environ_unsetenv(env, "GTEST_TOTAL_SHARDS");
    env = g_environ_unsetenv(env, "GTEST_SHARD_INDEX");
    gint status = -1;
    const gboolean spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_SEARCH_PATH,
                                          nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    g_strfreev(env);
    std::ifstream in(marker, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(marker.c_str());
    return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 && text == "passed";
}

inline void NotePassed()
{
    if (!::testing::Test::HasFailure())
        std::ofstream(std::getenv(kChildVariable), std::ios::binary) << "passed";
}

} // namespace
