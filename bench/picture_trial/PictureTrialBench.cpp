// The picture trial's cost on a catalogue's worth of pictures: 24 game
// covers of 616 × 353, half lossy JPEG XL and half AVIF, each decoded once a
// round through libcanvora (each tried first in the trial program, whose
// pixels of a still picture it takes) beside libjxl and libavif decoding the
// same pictures in the process without a trial. Every round gives each
// picture new bytes (a box or bytes past its end that decoders skip), so
// that no kept verdict spares a trial. Wall time, since the trials' work is
// done in processes of their own; the ratio is printed at the end.
#include "CanvoraBenchMain.h"
#include "FixtureImages.h"
#include "TrialFixtures.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <jxl/decode.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kCovers = 24;
constexpr int32_t kWidth = 616, kHeight = 353;

struct TCover
{
    TBytes Bytes;
    bool Avif = false;
};

// A cover of its own colours: the gradient turned by index.
TPicture Cover(int index)
{
    TPicture picture = MakeGradient(kWidth, kHeight);
    for (size_t i = 0; i < picture.Pixels.size(); ++i)
        if (i % 4 != 3)
            picture.Pixels[i] = uint8_t(picture.Pixels[i] + index * 37 + int(i % 4) * index * 11);
    return picture;
}

const std::vector<TCover>& Covers()
{
    static const std::vector<TCover> covers = [] {
        std::vector<TCover> made;
        for (int i = 0; i < kCovers; ++i) {
            TJxlCoding coding;
            coding.Effort = 3;
            const bool avif = i % 2 == 1;
            made.push_back({avif ? EncodeAvifFixture(Cover(i), 8, false, false)
                                 : EncodeJxlCodingFixture(Cover(i), coding),
                            avif});
        }
        return made;
    }();
    return covers;
}

// The cover's bytes for round: an AVIF gains a free box, a JPEG XL
// codestream eight bytes past its end, both holding the round.
TBytes ForRound(const TCover& cover, uint64_t round)
{
    TBytes bytes = cover.Bytes;
    if (cover.Avif) {
        const uint8_t header[] = {0, 0, 0, 16, 'f', 'r', 'e', 'e'};
        bytes.insert(bytes.end(), header, header + sizeof header);
    }
    for (int i = 0; i < 8; ++i)
        bytes.push_back(uint8_t(round >> (8 * i)));
    return bytes;
}

// Decodes every cover once a round with decode(cover, bytes, pixels), each
// with the round's bytes.
template <class TDecode> void DecodeCatalogue(benchmark::State& state, const TDecode& decode)
{
    static uint64_t round = 0;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        ++round;
        for (const TCover& cover : Covers()) {
            state.PauseTiming();
            const TBytes bytes = ForRound(cover, round);
            state.ResumeTiming();
            if (!decode(cover, bytes, pixels)) {
                state.SkipWithError("a cover did not decode");
                return;
            }
            benchmark::DoNotOptimize(pixels.data());
        }
    }
}

void BM_Ours_Catalogue(benchmark::State& state)
{
    DecodeCatalogue(state, [](const TCover&, const TBytes& bytes, std::vector<uint8_t>& pixels) {
        CanvoraCodec* codec = CanvoraEntries.CanvoraCodecCreate(bytes.data(), bytes.size());
        const bool decoded = codec && CanvoraEntries.CanvoraCodecGetPixels(codec, pixels.data(), 0, 0, -1);
        if (codec)
            CanvoraEntries.CanvoraCodecDestroy(codec);
        return decoded;
    });
}

bool DecodeAvif(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    avifDecoder* decoder = avifDecoderCreate();
    decoder->maxThreads = 1;
    bool done = avifDecoderSetIOMemory(decoder, bytes.data(), bytes.size()) == AVIF_RESULT_OK &&
                avifDecoderParse(decoder) == AVIF_RESULT_OK &&
                avifDecoderNextImage(decoder) == AVIF_RESULT_OK;
    if (done) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.pixels = pixels.data();
        rgb.rowBytes = uint32_t(kWidth) * 4;
        done = avifImageYUVToRGB(decoder->image, &rgb) == AVIF_RESULT_OK;
    }
    avifDecoderDestroy(decoder);
    return done;
}

bool DecodeJxl(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool done = false;
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS &&
        JxlDecoderSetInput(decoder, bytes.data(), bytes.size()) == JXL_DEC_SUCCESS) {
        JxlDecoderCloseInput(decoder);
        for (bool going = true; going;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER)
                going = JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size()) ==
                        JXL_DEC_SUCCESS;
            else {
                done = status == JXL_DEC_FULL_IMAGE;
                going = false;
            }
        }
    }
    JxlDecoderDestroy(decoder);
    return done;
}

void BM_Peer_Catalogue(benchmark::State& state)
{
    DecodeCatalogue(state, [](const TCover& cover, const TBytes& bytes, std::vector<uint8_t>& pixels) {
        return cover.Avif ? DecodeAvif(bytes, pixels) : DecodeJxl(bytes, pixels);
    });
}

BENCHMARK(BM_Ours_Catalogue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Catalogue)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Covers();
    return RunCanvoraBenchmarks(argc, argv, "libavif+libjxl");
}
