/*
 * Writes the bytes to a temporary file, runs the limits probe on it as a separate process and
 * gathers its output, along with the script that watches for processes left behind.
 */
#include "LimitsProbeRun.h"

#include "tests/base/ProgramRun.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

TProbeResult RunLimitsProbe(const char* kind, const TBytes& bytes, const char* limit, const char* inherit)
{
    static int serial = 0;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("canvora-probe-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    const std::filesystem::path errors = file.string() + ".errors";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the probe opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string path = file.string();
    // In the shell form, $0 is the probe and $4 the errors file; exec puts the probe in the
    // shell's place, and a failing inherit command keeps it from starting.
    const TProgramRun run =
        inherit ? RunProgram("/bin/sh",
                             {"-c", std::string(inherit) + " && exec \"$0\" \"$1\" \"$2\" \"$3\" 2>\"$4\"",
                              CANVORA_LIMITS_PROBE, limit, kind, path, errors.string()})
                : RunProgram(CANVORA_LIMITS_PROBE, {limit, kind, path});
    TProbeResult result;
    result.Finished = run.Finished;
    result.Line = run.Output;
    // Without inherit no errors file exists: the read yields an empty text.
    std::ifstream kept(errors);
    result.Errors.assign(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    std::filesystem::remove(errors);
    return result;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The 5 s start once the program itself is reaped; until then the loop polls without a bound.
const char* const kSubreaperScript = R"(
import ctypes, os, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
program = os.spawnv(os.P_NOWAIT, sys.argv[1], sys.argv[1:])
deadline = None
while True:
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        print("none left")
        sys.exit(0)
    if pid == program:
        deadline = time.monotonic() + 5
    elif pid == 0:
        if deadline is not None and time.monotonic() > deadline:
            print("left")
            sys.exit(1)
        time.sleep(0.01)
)";
