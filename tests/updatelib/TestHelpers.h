// Small helpers of the update-library tests: temporary folders, whole-file
// I/O, child programs and test data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mendra_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& data);
// Writes the file, making its parent folders first.
void Put(const std::filesystem::path& path, const Bytes& content);
// The whole file as text.
std::string ReadText(const std::filesystem::path& path);
// The bytes of a text.
inline Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// True when `name` is an executable file in PATH.
bool HaveProgram(const std::string& name);
// Runs a program found in PATH (or given with a path), stdout optionally to a
// file; answers its exit code, or -1 when it could not be run.
int RunProgram(const std::vector<std::string>& argv, const std::string& stdoutPath = {});

// Runs `body` in a forked child whose address space may grow by at most
// `extraBytes`; answers the child's exit code, or -1 when it ended otherwise
// (an allocation beyond the limit fails or kills the child).
int RunWithMemoryLimit(uint64_t extraBytes, int (*body)());

// Deterministic pseudo-random bytes.
Bytes PseudoRandom(size_t size, uint32_t seed);
// Text-like bytes that compress well.
Bytes TextLike(size_t size);

struct CFree
{
    void operator()(uint8_t* p) const noexcept { std::free(p); }
};
using CBlock = std::unique_ptr<uint8_t, CFree>;

inline Bytes ToBytes(const uint8_t* p, uint32_t n)
{
    return Bytes(p, p + n);
}

} // namespace mendra_test
