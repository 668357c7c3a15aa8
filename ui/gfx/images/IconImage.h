// An icon set: the frames a window icon is made from.
#pragma once

#include "base/core/RootObject.h"
#include "ui/gfx/images/Images.h"

class TStream;

class TIconImage : public TObject
{
    QS_CLASS(TIconImage, TObject)

    TIconImage() = default;
    TIconImage(const TIconImage&) = delete;
    TIconImage& operator=(const TIconImage&) = delete;
    void BeforeDestruction() override;

    // The frames; the set owns them.
    TImageDynArray Images;

    // Frees every frame.
    void Clear();
    // Replaces the frames by copies of the given ones; True when the set is
    // not empty. The caller keeps its images.
    bool SetImages(const TImageDynArray& images);
    // Replaces the frames by the one image decoded from the stream's memory
    // block (the decoder recognises the data; format is not used). A decode
    // failure answers False; so does an exception, which is logged.
    bool LoadFromStream(TImageFormat format, TCustomMemoryStream* stream);
    // Copies of every frame; the caller frees them.
    TImageDynArray GetImages() const;
    // A copy of the first of the widest frames, the caller's; nil when empty.
    TOwned<TImage> GetLargestImage() const;
};
