// The decoded-image half of the file caches (net/cache/FileCache.h): the decoder a
// cache is given with SetImageDecoder and the picture it keeps.
//
// A file of one frame becomes a TImage, one of two or more an animated
// TMultiFrameRasterImage that keeps the bytes it reads its frames from; both
// are held by an IImageWrap. A picture whose header declares more than
// kMaxCachedImagePixels pixels is refused from the codec's information,
// before any pixel memory is taken. Any thread that may use the drawing
// library.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/core/RootObject.h"

#include <cstddef>
#include <cstdint>

class TImage;
class TMemoryStream;

// The most pixels a cached picture may declare (4096 × 4096).
constexpr int64_t kMaxCachedImagePixels = 4096 * 4096;

// The holder of the decoded picture; nil for fewer than four bytes, for
// bytes that are no picture, and without the drawing library. Never raises:
// a failure is logged.
TIntf<IInterface> DecodeImageFile(TOwned<TMemoryStream> data, const UnicodeString& name);

// Frame 0 of the bytes scaled to width × height with the scaler's sampling
// mode; nil for no picture, for more than kMaxCachedImagePixels pixels (told
// by the header, before any pixel is decoded), for a size below 1 and
// without the drawing library. A picture from outside the program is scaled
// in the drawing library's sandbox, which hands over only the scaled pixels
// (but for mode 4). Never raises: a failure is logged.
TOwned<TImage> DecodeScaledImage(const uint8_t* data, size_t size, int32_t width, int32_t height,
                                 int32_t sampling);

// The picture a decoded holder keeps; nil for nil and for other objects.
TImage* GetImage(const TIntf<IInterface>& decoded);
