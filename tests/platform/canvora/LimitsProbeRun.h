// Runs the limits probe (fixtures/LimitsProbe.cpp) over bytes, for the tests
// of what the library's code costs under an address-space limit.
#pragma once

#include "FixtureImages.h"

#include <cstdlib>
#include <string>

// The probe's address-space limit of most tests, in MiB.
constexpr const char* kProbeLimitMiB = "512";

struct TProbeResult
{
    bool Finished = false; // exited with status 0
    std::string Line;      // "nil ms peak" or "made W H drawn|failed ms peak"
    std::string Errors;    // its standard error, when kept (see RunLimitsProbe)
    // The peak address space in MiB, the line's last number.
    long Peak() const { return std::strtol(Line.c_str() + Line.find_last_of(' '), nullptr, 10); }
    // The milliseconds of processor time the probe's work took, the number before it.
    double Ms() const
    {
        const size_t end = Line.find_last_of(' ');
        return std::strtod(Line.c_str() + Line.find_last_of(' ', end - 1), nullptr);
    }
};

// Runs the probe over bytes written to a file of the test's own. With
// inherit, a shell command (such as "ulimit -t 31"), the probe is started
// from a shell that runs it first, so that the probe and its children
// inherit what it sets; its standard error is then kept.
TProbeResult RunLimitsProbe(const char* kind, const TBytes& bytes, const char* limit = kProbeLimitMiB,
                            const char* inherit = nullptr);

bool StartsWith(const std::string& text, const char* prefix);

// A Python script that runs the program of its arguments as the subreaper
// of what it starts, then waits for every process it was handed: prints
// "none left" once all have ended, or "left" when one still runs 5 s after
// the program ended.
extern const char* const kSubreaperScript;
