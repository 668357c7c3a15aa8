#include "CanvoraTestSupport.h"

#include "base/io/PathUtil.h"

#include <gtest/gtest.h>

const TCanvoraEntries& Canvora()
{
    static const bool loaded = LoadCanvoraLibrary(GetExeDir(), true);
    EXPECT_TRUE(loaded) << "libcanvora.so did not load from the test program's folder";
    return CanvoraEntries;
}

TDecoded DecodeThroughLibrary(const TBytes& data, int32_t frame)
{
    const TCanvoraEntries& c = Canvora();
    TDecoded result;
    CanvoraCodec* codec = c.CanvoraCodecCreate(data.data(), data.size());
    if (!codec)
        return result;
    result.Created = true;
    c.CanvoraCodecGetInfo(codec, &result.Info);
    result.Picture.Width = result.Info.Width;
    result.Picture.Height = result.Info.Height;
    result.Picture.Pixels.assign(size_t(result.Info.Width) * size_t(result.Info.Height) * 4, 0);
    result.Decoded = c.CanvoraCodecGetPixels(codec, result.Picture.Pixels.data(), 0, frame, -1) != 0;
    c.CanvoraCodecDestroy(codec);
    return result;
}

namespace {

void* GrowSink(CanvoraEncodeDesc* desc, int64_t size)
{
    auto* sink = static_cast<TEncodeSink*>(desc->Stream);
    sink->Totals.push_back(size);
    if (sink->Refuse)
        return nullptr;
    sink->Bytes.resize(size_t(size));
    return sink->Bytes.data();
}

} // namespace

CanvoraEncodeDesc MakeEncodeDesc(TPicture& picture, TEncodeSink& sink, uint8_t format)
{
    CanvoraEncodeDesc desc{};
    desc.Pixels = picture.Pixels.data();
    desc.Width = picture.Width;
    desc.Height = picture.Height;
    desc.Format = format;
    desc.Resize = GrowSink;
    desc.Stream = &sink;
    return desc;
}

CanvoraPixmap MakePixmap(TPicture& picture, uint8_t format)
{
    return CanvoraPixmap{picture.Pixels.data(), picture.Width, picture.Height, format};
}
