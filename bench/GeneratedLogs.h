// Generated log text for the archive benchmarks: lines in the shape of the
// process log (time stamp, level, source, message with varying numbers and
// ids), the same for the same seed. Header-only.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

// Builds repeatable log text from a small linear congruential generator whose draws pick each
// line's time step, level, source, message and numbers. The order of the draws is part of the
// result: adding or moving one changes all text after it. Numbers go through AppendPaddedNumber,
// which fills with zeros up to the width but never cuts, so 7 at width 3 becomes 007 and 1234
// stays whole.
inline void AppendPaddedNumber(std::string& s, uint64_t value, int width = 0)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    for (int pad = width - static_cast<int>(res.ptr - buf); pad > 0; --pad)
        s += '0';
    s.append(buf, res.ptr);
}

// About `size` bytes of log lines from the seed.
inline std::string GeneratedLogText(uint32_t seed, size_t size)
{
    // Info stands three times among six entries, so about half of the lines get it.
    static const char* const kLevels[] = {"Info", "Info", "Info", "Debug", "Warning", "Error"};
    static const char* const kSources[] = {
        "HttpClient:", "Updater:", "GameLibrary:", "Browser:", "Telemetry:", "Downloader:", "Settings:"};
    static const char* const kMessages[] = {"Request finished: 200 OK, bytes ",
                                            "Chunk verified, offset ",
                                            "Retrying after time-out, attempt ",
                                            "Cache hit for item ",
                                            "Frame time above budget, ms ",
                                            "Queue length ",
                                            "Saved settings, keys "};
    uint64_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        // The low bits of such a generator repeat with short periods, so the top 31 bits are used;
        // their largest value, 2147483647, just fills the ten digits of the id.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    std::string text;
    text.reserve(size + 200);
    // The clock starts at 15:00:00 plus one second per seed step: seed 90 gives 15:01:30. Past
    // midnight the hour wraps while the date stays.
    uint64_t ms = 15 * 3600000ull + seed * 1000;
    // Only whole lines are added, so the text may exceed size by part of a line, which the extra
    // 200 bytes reserved cover.
    while (text.size() < size) {
        ms += next() % 2000;
        text += "2026-12-14 ";
        AppendPaddedNumber(text, ms / 3600000 % 24, 2);
        text += ':';
        AppendPaddedNumber(text, ms / 60000 % 60, 2);
        text += ':';
        AppendPaddedNumber(text, ms / 1000 % 60, 2);
        text += '.';
        AppendPaddedNumber(text, ms % 1000, 3);
        text += " [";
        text += kLevels[next() % std::size(kLevels)];
        text += "] ";
        text += kSources[next() % std::size(kSources)];
        text += ' ';
        text += kMessages[next() % std::size(kMessages)];
        AppendPaddedNumber(text, next() % 100000);
        text += ", id=";
        AppendPaddedNumber(text, next(), 10);
        text += "\r\n";
    }
    return text;
}
