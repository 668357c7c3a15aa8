// Helpers of the text tests: DejaVu Sans (fonts-dejavu-core) read from its
// file once and kept for the process, and a fonts library with it
// registered under its own family name, so results do not depend on the
// fonts a machine has; the texts a font shapes; long texts of words.
#pragma once

#include "ImageTestSupport.h"

#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kDejaVuSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr char kDejaVuSansBoldPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The bytes of a font file, read once; they stay valid for the process as
// the library requires of font data in memory.
inline const std::string& FontFileBytes(const char* path)
{
    static std::string regular, bold;
    std::string& bytes = std::string(path) == kDejaVuSansBoldPath ? bold : regular;
    if (bytes.empty()) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

// A library of its own per test, with "DejaVu Sans" regular and bold
// registered from memory.
class TFontsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        ASSERT_FALSE(FontFileBytes(kDejaVuSansPath).empty()) << "fonts-dejavu-core is not installed";
        library_ = New<TFontsLibrary>();
        const std::string& regular = FontFileBytes(kDejaVuSansPath);
        const std::string& bold = FontFileBytes(kDejaVuSansBoldPath);
        ASSERT_TRUE(library_->AddCustomFont(u"DejaVu Sans", TFontStyle{}, regular.data(), regular.size()));
        ASSERT_TRUE(library_->AddCustomFont(u"DejaVu Sans", TFontStyle{1, 0, 0}, bold.data(), bold.size()));
    }

    TDrawingFont* Font(const UnicodeString& fontText) { return library_->GetFontByText(fontText); }

    TOwned<TFontsLibrary> library_;
};

// Words picked from the list in a fixed pseudo-random order until the text
// holds at least units units.
inline UnicodeString PickedWords(std::initializer_list<std::u16string_view> words, size_t units)
{
    UnicodeString text;
    for (uint32_t seed = 1; text.size() < units;) {
        seed = seed * 1103515245u + 12345u;
        text += words.begin()[(seed >> 16) % words.size()];
    }
    return text;
}

// The texts the font shapes while run runs (without the font's key): its
// cache is emptied first and kept whole meanwhile (it frees all entries
// past its limit otherwise).
template <class TRun> std::vector<UnicodeString> TextsShapedDuring(TDrawingFont* font, TRun run)
{
    TTextBlobCaches* caches = font->BlobCaches();
    const int32_t limit = caches->Limit;
    caches->FreeAll();
    caches->Limit = 1 << 30;
    run();
    caches->Limit = limit;
    std::vector<UnicodeString> texts;
    for (int32_t i = 0; i < caches->Count(); ++i)
        texts.push_back(caches->Get(i).substr(font->Key().size()));
    return texts;
}
