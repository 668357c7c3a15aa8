/*
 * Supplies the tests with temporary folders, file access, repeatable test data and two ways to run
 * a child process: spawning a program, or forking and calling a function under an address-space
 * limit. Both wait for the child and reduce its status to the exit code, or to -1 if it was killed
 * by a signal or could not be started.
 */
#include "TestHelpers.h"

#include "updatelib/generator/FileIO.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace mendra_test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mendra-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real name only after the call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

Bytes ReadFile(const std::filesystem::path& path)
{
    return ReadWholeFile(path.string());
}

void WriteFile(const std::filesystem::path& path, const Bytes& data)
{
    WriteWholeFile(path.string(), data.data(), data.size());
}

void Put(const std::filesystem::path& path, const Bytes& content)
{
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, content);
}

std::string ReadText(const std::filesystem::path& path)
{
    Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

bool HaveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    // Empty PATH parts, which a shell would take as the current folder, are skipped.
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& stdoutPath)
{
    std::vector<char*> args;
    // The spawn call wants non-const pointers but does not write through them; they point into
    // argv, which outlives the call.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly instead of setting errno.
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would remain unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The address space in use, from /proc/self/status ("VmSize:  1234 kB").
uint64_t AddressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    // Zero stands for a size that could not be read; the caller treats it as a failure. For
    // "VmSize:  1234 kB" the line above gives 1234 * 1024 = 1263616, as stoull skips the blanks
    // and stops before the unit.
    return 0;
}

} // namespace

int RunWithMemoryLimit(uint64_t extraBytes, int (*body)())
{
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Measured in the child itself, since the limit covers all address space already in use
        // and not just what is added later.
        uint64_t used = AddressSpaceBytes();
        struct rlimit limit
        {
        };
        limit.rlim_cur = limit.rlim_max = rlim_t(used + extraBytes);
        // Exit code 100 reports that the limit could not be set, so a body should not use it.
        // Leaving through _exit skips the exit handlers and stream buffers inherited from the
        // parent.
        if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes PseudoRandom(size_t size, uint32_t seed)
{
    Bytes out(size);
    // The multiplication is done in 64 bits and may wrap. The added 1 gives seed 0 the state 1;
    // from a zero state the shifts and XORs below would produce only zeros.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = uint8_t(state >> 24);
    }
    return out;
}

Bytes TextLike(size_t size)
{
    static const char* words[] = {"update ", "library ", "delta ", "blob ", "stream ", "digest ", "\n"};
    Bytes out;
    out.reserve(size);
    uint32_t i = 0;
    while (out.size() < size) {
        // The term i * 7 vanishes modulo 7, so the index is i / 5 % 7: five times "update ", then
        // five times "library ", and so on.
        const char* w = words[(i * 7 + i / 5) % 7];
        // The size is checked for each character, so the last word is cut to give exactly the size
        // asked for.
        for (; *w && out.size() < size; ++w)
            out.push_back(uint8_t(*w));
        ++i;
    }
    return out;
}

} // namespace mendra_test
