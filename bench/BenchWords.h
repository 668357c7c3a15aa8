// Text of common English words in a seeded order, for the text benchmarks.
#pragma once

#include <cstdint>
#include <string>

// Words and single blanks, exactly length characters long.
inline std::string BenchWords(int64_t length, uint32_t seed)
{
    static const char* const words[] = {"The",  "quick", "brown", "fox", "jumps",
                                        "over", "the",   "lazy",  "dog"};
    std::string text;
    while (int64_t(text.size()) < length) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 9];
        text += ' ';
    }
    text.resize(size_t(length));
    return text;
}
