// Peer web servers of the network benchmarks: lighttpd or nginx in the
// foreground, serving files named after their sizes (filled with 'b') from a
// temporary folder on a free port of 127.0.0.1, stopped and removed when the
// object goes. Header-only: every bench/*.cpp is a program of its own.
#pragma once

#include "LoopbackBench.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qs_bench {

// A peer server in the foreground (lighttpd or nginx), serving files named
// after their sizes from a temporary folder on a free loopback port.
class TPeerServer
{
public:
    // `config` writes the server's configuration for the folder and port;
    // `argv` runs it, "{conf}" and "{dir}" standing for the paths.
    bool Start(const std::vector<int64_t>& sizes,
               const std::function<std::string(const std::string&, uint16_t)>& config,
               std::vector<std::string> argv)
    {
        char pattern[] = "/tmp/qs-bench-peer-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        dir_ = pattern;
        // nginx's workers may run as another user: they read the files.
        chmod(dir_.c_str(), 0755);
        for (int64_t size : sizes)
            std::ofstream(dir_ + "/" + std::to_string(size)) << std::string(static_cast<size_t>(size), 'b');
        Port = FreePort();
        std::string conf = dir_ + "/server.conf";
        std::ofstream(conf) << config(dir_, Port);
        std::vector<char*> args;
        for (std::string& a : argv) {
            if (a == "{conf}")
                a = conf;
            else if (a.rfind("{dir}", 0) == 0)
                a = dir_ + a.substr(5);
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            pid_ = 0;
            return false;
        }
        for (int i = 0; i < 5000; ++i) {
            int s = ConnectLoopback(Port);
            if (s >= 0) {
                close(s);
                return true;
            }
            usleep(1000);
        }
        return false;
    }
    ~TPeerServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    // User and system time of the process, in seconds.
    double CpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the command's closing parenthesis; utime and stime are
        // the 12th and 13th of them.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && rest >> field; ++i)
            if (i >= 12)
                ticks += std::stod(field);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    uint16_t Port = 0;

private:
    static uint16_t FreePort()
    {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
        close(s);
        return ntohs(address.sin_port);
    }

    std::string dir_;
    pid_t pid_ = 0;
};

inline std::unique_ptr<TPeerServer> StartLighttpd(const std::vector<int64_t>& sizes)
{
    auto server = std::make_unique<TPeerServer>();
    bool started = server->Start(
        sizes,
        [](const std::string& dir, uint16_t port) {
            return "server.document-root = \"" + dir +
                   "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) +
                   "\nserver.errorlog = \"" + dir +
                   "/error.log\"\n"
                   "server.max-keep-alive-requests = 1000000\nserver.max-keep-alive-idle = 600\n"
                   "server.max-connections = 2048\nserver.max-fds = 4096\n"
                   "mimetype.assign = (\"\" => \"application/octet-stream\")\n";
        },
        {"lighttpd", "-D", "-f", "{conf}"});
    return started ? std::move(server) : nullptr;
}

// nginx with the given number of worker processes.
inline std::unique_ptr<TPeerServer> StartNginx(const std::vector<int64_t>& sizes, int32_t workers)
{
    auto server = std::make_unique<TPeerServer>();
    bool started = server->Start(
        sizes,
        [workers](const std::string& dir, uint16_t port) {
            return "daemon off;\nmaster_process on;\nworker_processes " + std::to_string(workers) +
                   ";\npid " + dir + "/nginx.pid;\nerror_log " + dir +
                   "/error.log;\nevents { worker_connections 4096; }\n"
                   "http {\n  access_log off;\n  keepalive_requests 1000000;\n  keepalive_timeout 600s;\n"
                   "  default_type application/octet-stream;\n"
                   "  client_body_temp_path " +
                   dir +
                   ";\n"
                   "  server { listen 127.0.0.1:" +
                   std::to_string(port) + "; root " + dir + "; }\n}\n";
        },
        {"nginx", "-p", "{dir}", "-e", "{dir}/error.log", "-c", "{conf}"});
    return started ? std::move(server) : nullptr;
}

} // namespace qs_bench
