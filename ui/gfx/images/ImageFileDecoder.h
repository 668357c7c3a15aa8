// The decoded-image half of the file caches (net/cache/FileCache.h): the decoder a
// cache is given with SetImageDecoder and the picture it keeps.
//
// A file of one frame becomes a TImage, one of two or more an animated
// TMultiFrameRasterImage that keeps the bytes it reads its frames from; both
// are held by an IImageWrap. Any thread that may use the drawing library.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/core/RootObject.h"

class TImage;
class TMemoryStream;

// The holder of the decoded picture; nil for fewer than four bytes, for
// bytes that are no picture, and without the drawing library. Never raises:
// a failure is logged.
TIntf<IInterface> DecodeImageFile(TOwned<TMemoryStream> data, const UnicodeString& name);

// The picture a decoded holder keeps; nil for nil and for other objects.
TImage* GetImage(const TIntf<IInterface>& decoded);
