// The carrier images of the image tunnel read back by an independent Python
// decoder (tools/decode_tunnel_png.py), and the payload a text must give.
#pragma once

#include "base/text/Utf.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qs_test {

// A failed decode leaves the zero sizes and empty strings. PayloadHex drops the newline of its
// line, while Check keeps whatever newline it was read with.
struct TCarrier
{
    int Width = 0;
    int Height = 0;
    std::string PayloadHex;
    std::string Check;
};

inline TCarrier DecodeCarrier(const std::string& png)
{
    // The process id keeps parallel test processes apart, and the counter keeps calls within one
    // process apart.
    static int serial = 0;
    std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("tunnel-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".png");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the decoder opens it.
    std::ofstream(file, std::ios::binary) << png;
    std::string command = std::string(QS_PYTHON) + " -S -E " + QS_DECODE_TUNNEL_PNG + " " + file.string();
    TCarrier carrier;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[65536];
        if (fscanf(pipe, "%d %d\n", &carrier.Width, &carrier.Height) == 2 &&
            fgets(line, sizeof(line), pipe)) {
            carrier.PayloadHex = line;
            carrier.PayloadHex.pop_back();
            if (fgets(line, sizeof(line), pipe))
                carrier.Check = line;
        }
        pclose(pipe);
    }
    std::filesystem::remove(file);
    return carrier;
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes)
        text += {kDigits[b >> 4], kDigits[b & 15]};
    return text;
}

// The payload the carrier of the UTF-16 text must hold.
inline std::string ExpectedPayload(const std::u16string& units)
{
    size_t n = units.size();
    // The unit count comes first, in three bytes with the lowest first; 258 units give 02 01 00.
    std::vector<uint8_t> bytes{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16)};
    for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    // Zeros follow until at least one byte stands after the text and the size is a multiple of
    // three: one unit fills 5 bytes and grows to 6, three units fill 9 and grow to 12.
    while (bytes.size() < 2 * n + 4 || bytes.size() % 3 != 0)
        bytes.push_back(0);
    return Hex(bytes);
}

// The text a carrier holds.
inline std::string CarrierText(const TCarrier& carrier)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < carrier.PayloadHex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(carrier.PayloadHex.substr(i, 2), nullptr, 16)));
    if (bytes.size() < 3)
        return "<no payload>";
    size_t n = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
    std::u16string units;
    // The bound tests the unit's high byte, so a payload shorter than its count promises yields
    // only its whole units.
    for (size_t i = 0; i < n && 4 + 2 * i < bytes.size(); ++i)
        units.push_back(static_cast<char16_t>(bytes[3 + 2 * i] | (bytes[4 + 2 * i] << 8)));
    return StrToUtf8(units);
}

} // namespace qs_test
