// Typefaces and fonts of the library. A typeface names a face source: a
// font file found by fontconfig, or font bytes in memory that the caller
// keeps for the process. A font is a face source at a pixel size with its own
// FreeType face (for outlines and metrics) and HarfBuzz font (for shaping and
// advances); fonts made for fallback faces belong to the font they serve.
#pragma once

#include "platform/canvora/CanvoraObjects.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The glyph id given to control characters: no outline and no advance.
constexpr uint16_t kCanvoraInvisibleGlyph = 0xFFFF;

// One face: where its bytes are, its family name and its HarfBuzz face.
struct TFaceSource
{
    TFaceSource() = default;
    ~TFaceSource();
    TFaceSource(const TFaceSource&) = delete;
    TFaceSource& operator=(const TFaceSource&) = delete;

    std::string FilePath; // empty for a face in memory
    int32_t FaceIndex = 0;
    const void* Data = nullptr; // borrowed from the caller
    size_t Size = 0;
    std::string Family;
    bool Bold = false;
    bool Italic = false;
    uint32_t Id = 0; // unique in the process
    hb_face_t* HbFace = nullptr;
};

// The face source of a font file (shared, one per file and index), or nil.
std::shared_ptr<TFaceSource> FaceSourceFromFile(const std::string& path, int32_t index);
// A face source over the caller's bytes, nil when FreeType refuses them.
std::shared_ptr<TFaceSource> FaceSourceFromMemory(const void* data, size_t size);
// The face fontconfig picks for the family (empty: the default) and style.
std::shared_ptr<TFaceSource> MatchFaceSource(const char* family, const CanvoraFontStyle& style);
// A face that has the character, for text of the family and style, or nil.
std::shared_ptr<TFaceSource> FallbackFaceSource(const std::string& family, bool bold, bool italic,
                                                char32_t ch);

struct CanvoraTypeface
{
    std::shared_ptr<TFaceSource> Source;
};

struct CanvoraFont
{
    CanvoraFont() = default;
    ~CanvoraFont();
    CanvoraFont(const CanvoraFont&) = delete;
    CanvoraFont& operator=(const CanvoraFont&) = delete;

    std::shared_ptr<TFaceSource> Source;
    uint64_t Id = 0; // unique in the process
    float Size = 12.0f;
    uint8_t Edging = 1; // 0 aliased, 1 anti-aliased, 2 subpixel (drawn as 1)
    uint8_t Subpixel = 0;
    FT_Face Face = nullptr;
    hb_font_t* HbFont = nullptr;
    // Fonts of fallback faces at the same size, made on first use.
    mutable std::vector<std::unique_ptr<CanvoraFont>> Fallbacks;

    bool HasGlyph(char32_t ch) const;
    // The advance of a glyph in pixels (whole pixels without subpixel
    // positioning); 0 for the invisible glyph.
    float Advance(uint16_t glyph) const;
    // The fallback font of this one for a character it lacks, or nil.
    const CanvoraFont* FallbackFor(char32_t ch) const;
    void GetMetrics(CanvoraFontMetrics& metrics) const;
};

// A font of the source at the size, or nil.
std::unique_ptr<CanvoraFont> MakeFont(const std::shared_ptr<TFaceSource>& source, float size);

// The process's FreeType library and the lock for making and freeing faces.
FT_Library FreeTypeLibrary();
std::mutex& FreeTypeLock();
