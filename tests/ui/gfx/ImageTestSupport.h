// Helpers of the image tests: the drawing library loaded once per process,
// images filled from a pattern, and an Error/Exception line collector.
#pragma once

#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// Loads the library beside the test program (once) and the format table.
inline bool EnsureImageLibrary()
{
    if (!CanvoraLibraryHandle() && !LoadCanvoraLibrary(GetExeDir(), true))
        return false;
    InitImageFormats();
    return true;
}

// Pixel (x, y) of a pattern image: distinct values, opaque.
constexpr TBGRAColor PatternPixel(int32_t x, int32_t y)
{
    return MakeColor(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 7, 255);
}

inline TOwned<TImage> PatternImage(int32_t w, int32_t h)
{
    TOwned<TImage> image = New<TImage>(w, h, u"pattern", 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *image->PixelAddress(x, y) = PatternPixel(x, y);
    return image;
}

// Collects the lines of chosen levels written through the global logger.
class TLogLines : public TBaseDebug
{
    QS_CLASS(TLogLines, TBaseDebug)
    TLogLines() : TBaseDebug(u"", false, false) {}
    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString&, TDateTime) override
    {
        if (level == ltError || level == ltException)
            Lines.push_back(StrToUtf8(text));
    }
    std::vector<std::string> Lines;
};

// Makes a collector the global logger for the scope.
class TLogCapture
{
public:
    TLogCapture() : lines_(New<TLogLines>()), previous_(GlobalLogger.exchange(lines_.get())) {}
    ~TLogCapture() { GlobalLogger.store(previous_); }
    const std::vector<std::string>& Lines() const { return lines_->Lines; }
    bool Contains(const std::string& part) const
    {
        for (const std::string& l : lines_->Lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    TOwned<TLogLines> lines_;
    TBaseDebug* previous_;
};

// The points of an image whose alpha is not 0.
using TPaintedPoints = std::set<std::pair<int32_t, int32_t>>;
inline TPaintedPoints Painted(const TImage& image)
{
    TPaintedPoints points;
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            if (ColorAlpha(image.GetPixel(x, y)))
                points.insert({x, y});
    return points;
}
