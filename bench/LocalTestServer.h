// Starts and stops the network tests' local HTTP server for a benchmark
// program (QS_NET_SERVER_SCRIPT names its script). Header-only: every
// bench/*.cpp is a program of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct TLocalTestServer
{
    std::string Dir;
    int HttpPort = 0;

    // Starts the server in a fresh temporary folder; false when it does not.
    bool Start()
    {
        char pattern[] = "/tmp/qs-bench-server-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        Dir = pattern;
        if (std::system(Command("start").c_str()) != 0)
            return false;
        std::ifstream(Dir + "/http.port") >> HttpPort;
        return HttpPort > 0;
    }

    // Stops the server and removes its folder.
    void Stop()
    {
        if (std::system(Command("stop").c_str()) == 0)
            std::filesystem::remove_all(Dir);
    }

private:
    std::string Command(const char* verb) const
    {
        return std::string("python3 '") + QS_NET_SERVER_SCRIPT + "' " + verb + " --dir '" + Dir + "'";
    }
};
