// The README's pictures of the launcher's windows: a painted back buffer
// (or a part of it) compared with its committed file in docs/screens/, so
// that a change that alters a window shows in review. With QS_SCREENS_DIR
// set the picture is written there instead (scripts/render-screens.sh).
#pragma once

#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qs_test {

// A pixel counts as changed when one of its colour bytes moved by more than
// this; a picture matches while at most kScreenChangedPerMille of its
// pixels changed (text drawing may move an edge by a shade).
constexpr int kScreenShade = 24;
constexpr int kScreenChangedPerMille = 2;

// The rect of the image as a new image.
inline TOwned<TImage> ScreenPart(TImage* image, const TRect& r)
{
    TOwned<TImage> part = New<TImage>(r.Right - r.Left, r.Bottom - r.Top, u"Screen", 0);
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x)
            *part->PixelAddress(x - r.Left, y - r.Top) = image->GetPixel(x, y);
    return part;
}

// Writes the picture as QS_SCREENS_DIR/name when that is set; else expects
// it to match docs/screens/name.
inline void CheckScreen(TImage* picture, const std::string& name)
{
    if (const char* dir = std::getenv("QS_SCREENS_DIR"); dir && *dir) {
        TOwned<TMemoryStream> stream = New<TMemoryStream>();
        ASSERT_TRUE(picture->SaveToStream(stream.get(), ifPng, TImageSaveOptions{}));
        std::ofstream out(std::string(dir) + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(stream->Memory()), std::streamsize(stream->GetSize()));
        return;
    }
    const std::string path = std::string(QS_SCREENS_SOURCE_DIR) + "/" + name;
    TOwned<TImage> committed = New<TImage>(0, 0, u"Committed", 0);
    ASSERT_TRUE(committed->LoadFromFile(Utf8ToStr(path)))
        << path << " is missing: scripts/render-screens.sh writes it";
    ASSERT_EQ(committed->Width(), picture->Width()) << name;
    ASSERT_EQ(committed->Height(), picture->Height()) << name;
    int64_t changed = 0;
    for (int32_t y = 0; y < picture->Height(); ++y)
        for (int32_t x = 0; x < picture->Width(); ++x) {
            const TBGRAColor a = picture->GetPixel(x, y), b = committed->GetPixel(x, y);
            int most = 0;
            for (int i = 0; i < 3; ++i)
                most = std::max(most, std::abs(ColorByte(a, i) - ColorByte(b, i)));
            changed += most > kScreenShade;
        }
    const int64_t pixels = int64_t{picture->Width()} * picture->Height();
    EXPECT_LE(changed * 1000, pixels * kScreenChangedPerMille)
        << name << ": " << changed << " of " << pixels
        << " pixels differ from the committed picture; if the change is meant, scripts/render-screens.sh "
           "renders it again";
}

} // namespace qs_test
