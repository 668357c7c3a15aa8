// The font both sides of the text and form benchmarks draw with: DejaVu Sans
// from its file, registered once in our fonts library as "Bench Sans".
#pragma once

#include "ui/gfx/text/FontsLibrary.h"

#include <fstream>
#include <iterator>
#include <string>

inline constexpr char kBenchFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline const std::string& BenchFontBytes()
{
    static const std::string bytes = [] {
        std::ifstream in(kBenchFontPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Our "Bench Sans" at 16 pixels; the library lives for the whole run.
inline TDrawingFont* BenchOurFont()
{
    static TFontsLibrary* library = [] {
        TFontsLibrary* made = New<TFontsLibrary>().release();
        made->AddCustomFont(u"Bench Sans", TFontStyle{}, BenchFontBytes().data(), BenchFontBytes().size());
        return made;
    }();
    return library->GetFontByText(u"Bench Sans_16");
}
