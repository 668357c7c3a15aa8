// Hostile images and animations: refused by the library's code while it runs
// under an address-space limit of 512 MiB (in the limits probe, a program of
// its own built without the sanitizers, which cannot run under such a
// limit), while valid files still open under the same limit. And 16-bit
// PNGs in the colours other decoders give.
#include "CanvoraTestSupport.h"
#include "LimitsProbeRun.h"

#include "tests/base/ProgramRun.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gif_lib.h>
#include <string>

namespace {

constexpr const char* kLimitMiB = kProbeLimitMiB;
// The processor time a refusal may take (ms): the checks of the costliest
// cases take about 15 ms alone, and several times that in a full parallel
// run of the tests; the pictures and documents refused would cost seconds
// if decoded or drawn.
constexpr double kRefusalMs = 500.0;

// ---------------------------------------------------------------------------
// Skottie documents

const char* const kStill = "{\"a\":0,\"k\":";
const std::string kTransform =
    "\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":0,\"k\":0},\"p\":{\"a\":0,\"k\":[0,0,0]},"
    "\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}}";

// A red 8 × 8 square at the top left.
const std::string kSquare = "{\"ty\":\"rc\",\"d\":1,\"s\":{\"a\":0,\"k\":[8,8]},\"p\":{\"a\":0,\"k\":[4,4]},"
                            "\"r\":{\"a\":0,\"k\":0}},{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},"
                            "\"o\":{\"a\":0,\"k\":100}}";

// A repeater whose copy count property is count, each copy 8 further right.
std::string Repeater(const std::string& count)
{
    return "{\"ty\":\"rp\",\"c\":" + count +
           ",\"o\":{\"a\":0,\"k\":0},\"m\":1,\"tr\":{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[8,0]},"
           "\"a\":{\"a\":0,\"k\":[0,0]},\"s\":{\"a\":0,\"k\":[100,100]},\"r\":{\"a\":0,\"k\":0},"
           "\"so\":{\"a\":0,\"k\":100},\"eo\":{\"a\":0,\"k\":100}}}";
}

std::string Group(const std::string& items)
{
    return "{\"ty\":\"gr\",\"it\":[" + items + "]}";
}

std::string ShapeLayer(const std::string& shapes)
{
    return "{\"ddd\":0,\"ind\":1,\"ty\":4,\"sr\":1," + kTransform + ",\"ao\":0,\"shapes\":[" + shapes +
           "],\"ip\":0,\"op\":60,\"st\":0,\"bm\":0}";
}

std::string PrecompLayer(const std::string& id)
{
    return "{\"ddd\":0,\"ind\":1,\"ty\":0,\"refId\":\"" + id + "\"," + kTransform +
           ",\"w\":64,\"h\":64,\"ao\":0,\"ip\":0,\"op\":60,\"st\":0,\"bm\":0}";
}

// A 64 × 64 document of 60 frames.
std::string Document(const std::string& layers, const std::string& assets = "")
{
    return "{\"v\":\"5.5.2\",\"fr\":30,\"ip\":0,\"op\":60,\"w\":64,\"h\":64,\"assets\":[" + assets +
           "],\"layers\":[" + layers + "]}";
}

std::string Repeat(const std::string& text, int times, const char* separator = ",")
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? separator : "") + text;
    return out;
}

// Compositions c0 .. c(depth - 1), each using the next fan times; the last
// holds a square.
std::string PrecompChain(int depth, int fan)
{
    std::string assets;
    for (int i = 0; i < depth; ++i) {
        const std::string inner =
            i + 1 < depth ? Repeat(PrecompLayer("c" + std::to_string(i + 1)), fan) : ShapeLayer(kSquare);
        assets += (i ? "," : "") + ("{\"id\":\"c" + std::to_string(i) + "\",\"layers\":[" + inner + "]}");
    }
    return Document(PrecompLayer("c0"), assets);
}

// A composition of one square used uses times, through one that holds all
// but one of the uses.
std::string PrecompFan(int uses)
{
    return Document(PrecompLayer("c0"), "{\"id\":\"c0\",\"layers\":[" + Repeat(PrecompLayer("c1"), uses - 1) +
                                            "]},{\"id\":\"c1\",\"layers\":[" + ShapeLayer(kSquare) + "]}");
}

// A still property.
std::string Still(const std::string& k)
{
    return kStill + k + "}";
}

// A red stroke of the given width and dash pattern ("" for none).
std::string Stroke(const std::string& width, const std::string& dash = "", const std::string& gap = "")
{
    std::string pattern;
    if (!dash.empty())
        pattern = ",\"d\":[{\"n\":\"d\",\"v\":" + Still(dash) + "},{\"n\":\"g\",\"v\":" + Still(gap) +
                  "},{\"n\":\"o\",\"v\":" + Still("-3") + "}]";
    return "{\"ty\":\"st\",\"c\":" + Still("[1,0,0,1]") + ",\"o\":" + Still("100") +
           ",\"w\":" + Still(width) + ",\"lc\":1,\"lj\":1" + pattern + "}";
}

// A circle of the given diameter about the centre.
std::string Circle(const std::string& diameter, const std::string& centre = "[32,32]")
{
    return "{\"ty\":\"el\",\"d\":1,\"s\":" + Still("[" + diameter + "," + diameter + "]") +
           ",\"p\":" + Still(centre) + "}";
}

// A repeater of copies whose copies are each scaled by scale percent more.
std::string ScalingRepeater(int copies, int scale)
{
    const std::string s = std::to_string(scale);
    return "{\"ty\":\"rp\",\"c\":" + Still(std::to_string(copies)) + ",\"o\":" + Still("0") +
           ",\"m\":1,\"tr\":{\"ty\":\"tr\",\"p\":" + Still("[0,0]") + ",\"a\":" + Still("[0,0]") +
           ",\"s\":" + Still("[" + s + "," + s + "]") + ",\"r\":" + Still("0") + ",\"so\":" + Still("100") +
           ",\"eo\":" + Still("100") + "}}";
}

TBytes Text(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// Precompositions as PrecompChain builds them, with the ids and layers
// written in ways that another reading of the document would measure as
// one square.
enum class TChainForm {
    NumericIds,     // ids written as numbers (references are texts)
    RepeatedIds,    // each id first given to a composition of one square
    RepeatedLayers, // each composition's "layers" first given one square
};

std::string PrecompChainIn(TChainForm form, int depth, int fan)
{
    const auto use = [&](int i) {
        return PrecompLayer(form == TChainForm::NumericIds ? std::to_string(i) : "c" + std::to_string(i));
    };
    std::string assets;
    for (int i = 0; i < depth; ++i) {
        const std::string inner = i + 1 < depth ? Repeat(use(i + 1), fan) : ShapeLayer(kSquare);
        const std::string id =
            form == TChainForm::NumericIds ? std::to_string(i) : "\"c" + std::to_string(i) + "\"";
        const std::string square = "\"layers\":[" + ShapeLayer(kSquare) + "],";
        if (form == TChainForm::RepeatedIds)
            assets += "{\"id\":" + id + "," + square.substr(0, square.size() - 1) + "},";
        assets += "{\"id\":" + id + "," + (form == TChainForm::RepeatedLayers ? square : "") +
                  "\"layers\":[" + inner + "]}" + (i + 1 < depth ? "," : "");
    }
    return Document(use(0), assets);
}

// A closed path of the given vertices along a line.
std::string Path(int vertices)
{
    std::string points, tangents;
    for (int i = 0; i < vertices; ++i) {
        points += (i ? ",[" : "[") + std::to_string(i % 64) + "," + std::to_string(i % 7) + "]";
        tangents += i ? ",[0,0]" : "[0,0]";
    }
    return "{\"ty\":\"sh\",\"ks\":{\"a\":0,\"k\":{\"i\":[" + tangents + "],\"o\":[" + tangents + "],\"v\":[" +
           points +
           "],\"c\":true}}},{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},\"o\":{\"a\":0,\"k\":100}}";
}

std::string EmbeddedUrl(const TBytes& picture)
{
    gchar* base64 = g_base64_encode(picture.data(), picture.size());
    const std::string url = std::string("data:image/png;base64,") + base64;
    g_free(base64);
    return url;
}

// A document whose image asset declares 1 × 1 and embeds picture.
std::string EmbeddedImageDocument(const TBytes& picture)
{
    return Document(ShapeLayer(kSquare), "{\"id\":\"i\",\"w\":1,\"h\":1,\"u\":\"\",\"p\":\"" +
                                             EmbeddedUrl(picture) + "\",\"e\":1}");
}

// A document of image assets i0, i1, ... embedding the pictures.
std::string EmbeddedImagesDocument(const std::vector<TBytes>& pictures)
{
    std::string assets;
    for (size_t i = 0; i < pictures.size(); ++i)
        assets += (i ? ",{\"id\":\"i" : "{\"id\":\"i") + std::to_string(i) + "\",\"u\":\"\",\"p\":\"" +
                  EmbeddedUrl(pictures[i]) + "\",\"e\":1}";
    return Document(ShapeLayer(kSquare), assets);
}

// ---------------------------------------------------------------------------
// Raster files

// A 1 × 1 PNG whose chunk of the given type declares a gibibyte it lacks,
// before or after the image data.
TBytes PngWithGreedyChunk(const char* type, bool afterImage)
{
    TBytes png = BuildPngFixture(1, 1, 8, 0, {0, 0x80});
    const TBytes end(png.end() - 12, png.end());
    png.resize(png.size() - 12);
    size_t at = png.size();
    if (!afterImage)
        at = 33; // straight after IHDR
    const TBytes greedy = {
        0x3F, 0xFF, 0xFF, 0xFF, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3]), 'k',
        'e',  'y',  0,    'v'};
    png.insert(png.begin() + std::ptrdiff_t(at), greedy.begin(), greedy.end());
    if (afterImage)
        png.insert(png.end(), end.begin(), end.end());
    return png;
}

// A BMP of one pixel whose info header claims 2.4 GB.
TBytes BmpWithHugeHeader()
{
    TBytes bmp = EncodeBmpFixture(MakePattern(2, 2, false));
    const uint32_t header = 2400000000u;
    std::memcpy(&bmp[14], &header, 4);
    return bmp;
}

// A progressive JPEG of 16 × 16 whose frame header then claims width × height.
TBytes ProgressiveJpeg(uint16_t width, uint16_t height)
{
    return WithJpegFrameSize(EncodeJpegFixture(MakeGradient(16, 16), 90, true), width, height);
}

TBytes GifOfFrames(int count)
{
    return EncodeGifFixture(1, 1, {0xFF0000, 0x00FF00}, -1,
                            std::vector<TGifFrameSpec>(size_t(count), {0, 0, 1, 1, {1}, DISPOSE_DO_NOT, 2}));
}

// A GIF whose screen and only frame are width × height, with no data.
TBytes EmptyGif(uint16_t width, uint16_t height)
{
    const uint8_t w0 = uint8_t(width), w1 = uint8_t(width >> 8), h0 = uint8_t(height),
                  h1 = uint8_t(height >> 8);
    return {'G',  'I', 'F', '8', '9', 'a', w0, w1, h0, h1, 0, 0, 0,
            0x2C, 0,   0,   0,   0,   w0,  w1, h0, h1, 0,  2, 0, 0x3B};
}

// A GIF of an 8192 × 8192 screen whose ten 1 × 1 frames are followed by
// comment blocks of as many bytes as the screen would need.
TBytes GifOfCommentedScreen()
{
    TBytes gif = EncodeGifFixture(1, 1, {0xFF0000, 0x00FF00}, -1,
                                  std::vector<TGifFrameSpec>(10, {0, 0, 1, 1, {1}, DISPOSE_DO_NOT, 2}));
    gif[6] = 0x00, gif[7] = 0x20, gif[8] = 0x00, gif[9] = 0x20;
    TBytes comment = {0x21, 0xFE};
    for (int block = 0; block < 100; ++block) {
        comment.push_back(250);
        comment.insert(comment.end(), 250, 'x');
    }
    comment.push_back(0);
    gif.insert(gif.end() - 1, comment.begin(), comment.end());
    return gif;
}

// A BMP of 2 × 2 whose info header then claims width × height pixels of
// the given depth.
TBytes BmpClaiming(int32_t width, int32_t height, uint16_t depth)
{
    TBytes bmp = EncodeBmpFixture(MakePattern(2, 2, false));
    std::memcpy(&bmp[18], &width, 4);
    std::memcpy(&bmp[22], &height, 4);
    std::memcpy(&bmp[28], &depth, 2);
    return bmp;
}

TPicture FlatPicture(int32_t width, int32_t height)
{
    return Filled(width, height, 0xFF336699);
}

// A JPEG XL codestream of nothing but its size header: 8129 × 8129 (height
// 8128 + 1 in 13 bits, ratio 1:1) and default metadata.
const TBytes kJxlSizeHeaderOnly = {0xFF, 0x0A, 0x02, 0xFE, 0x09, 0x00};

struct TProbeCase
{
    const char* Name;
    const char* Kind;
    TBytes Bytes;
};

// Runs the probe over a case that must be refused before it costs: it
// finishes, answers nil, and takes no more than 64 MiB beside baseline and,
// with timed, under kRefusalMs of processor time.
void ExpectRefusedCheaply(const TProbeCase& c, long baseline, bool timed = true)
{
    SCOPED_TRACE(c.Name);
    const TProbeResult r = RunLimitsProbe(c.Kind, c.Bytes);
    EXPECT_TRUE(r.Finished);
    EXPECT_TRUE(StartsWith(r.Line, "nil ")) << r.Line;
    if (timed) {
        EXPECT_LT(r.Ms(), kRefusalMs) << r.Line;
    }
    EXPECT_LT(r.Peak() - baseline, 64) << r.Line;
}

TEST(CanvoraLimits, HostileFilesAreRefusedUnderHalfAGibibyteAndTheProgramGoesOn)
{
    std::string deep = Repeat("[", 200000, "") + Repeat("]", 200000, "");
    deep = "{\"w\":64,\"h\":64,\"ip\":0,\"op\":60,\"layers\":" + deep + "}";
    const std::string keyframed = "{\"a\":1,\"k\":[{\"t\":0,\"s\":[3],\"e\":[1000000000]},{\"t\":60}]}";
    const TProbeCase cases[] = {
        {"repeater of 1e9 copies", "skottie",
         Text(Document(ShapeLayer(kSquare + "," + Repeater(kStill + std::string("1000000000}")))))},
        {"repeater of 1e9 in a keyframe", "skottie",
         Text(Document(ShapeLayer(kSquare + "," + Repeater(keyframed))))},
        {"repeater of 1e6 copies", "skottie",
         Text(Document(ShapeLayer(kSquare + "," + Repeater(kStill + std::string("1000000}")))))},
        {"nested repeaters of 100 x 100 x 100", "skottie",
         Text(Document(ShapeLayer(Group(Group(kSquare + "," + Repeater("{\"a\":0,\"k\":100}")) + "," +
                                        Repeater("{\"a\":0,\"k\":100}")) +
                                  "," + Repeater("{\"a\":0,\"k\":100}"))))},
        {"200,000 nested arrays", "skottie", Text(deep)},
        {"precompositions fanning out 10^8 times", "skottie", Text(PrecompChain(9, 10))},
        {"precomposition using itself", "skottie",
         Text(Document(PrecompLayer("c0"), "{\"id\":\"c0\",\"layers\":[" + PrecompLayer("c0") + "]}"))},
        {"image asset of 100000 x 100000", "skottie",
         Text(Document(ShapeLayer(kSquare),
                       "{\"id\":\"i\",\"w\":100000,\"h\":100000,\"u\":\"\",\"p\":\"data:,\",\"e\":1}"))},
        {"png tEXt of 1 GiB", "codec", PngWithGreedyChunk("tEXt", false)},
        {"png zTXt of 1 GiB", "codec", PngWithGreedyChunk("zTXt", false)},
        {"png iTXt of 1 GiB", "codec", PngWithGreedyChunk("iTXt", false)},
        {"png pCAL of 1 GiB", "codec", PngWithGreedyChunk("pCAL", false)},
        {"png sCAL of 1 GiB", "codec", PngWithGreedyChunk("sCAL", false)},
        {"png sPLT of 1 GiB", "codec", PngWithGreedyChunk("sPLT", false)},
        {"png tEXt of 1 GiB after the image", "codec", PngWithGreedyChunk("tEXt", true)},
        {"bmp header of 2.4 GB", "codec", BmpWithHugeHeader()},
        {"progressive jpeg of 8192 x 8192", "codec", ProgressiveJpeg(8192, 8192)},
        {"gif of 10,001 frames", "codec", GifOfFrames(10001)},
    };
    for (const TProbeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r = RunLimitsProbe(c.Kind, c.Bytes);
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, "nil ")) << r.Line;
    }
}

TEST(CanvoraLimits, InputsThatGoAroundTheDeclaredSizesAreRefusedCheaply)
{
    // Each is refused before it costs: in under kRefusalMs and 64 MiB more
    // than opening a small PNG, under the probe's 512 MiB.
    const long baseline = RunLimitsProbe("codec", EncodePngFixture(MakePattern(4, 4, true))).Peak();
    const std::string twice = kStill + std::string("1},\"c\":") + kStill + "1000000000}";
    const TBytes huge = BuildPngFixture(16384, 16384, 8, 0, {});
    const TProbeCase cases[] = {
        {"repeater count given twice", "skottie",
         Text(Document(ShapeLayer(kSquare + "," + Repeater(twice))))},
        {"layers given twice", "skottie", Text(PrecompChainIn(TChainForm::RepeatedLayers, 8, 12))},
        {"numeric asset ids", "skottie", Text(PrecompChainIn(TChainForm::NumericIds, 8, 12))},
        {"repeated asset ids", "skottie", Text(PrecompChainIn(TChainForm::RepeatedIds, 8, 12))},
        {"20,000-vertex path in 1,000 copies", "skottie",
         Text(Document(ShapeLayer(Path(20000) + "," + Repeater(kStill + std::string("1000}")))))},
        {"repeater count given again under a key with a NUL", "skottie",
         Text(Document(ShapeLayer(
             kSquare + "," + Repeater(kStill + std::string("1},\"c\\u0000\":") + kStill + "1000000000}"))))},
        {"1 x 1 asset embedding 16384 x 16384", "skottie", Text(EmbeddedImageDocument(huge))},
        // Layers first, then the picture: the renderer takes the asset for
        // an image by its last key.
        {"asset of layers embedding 16384 x 16384", "skottie",
         Text(Document(ShapeLayer(kSquare), "{\"id\":\"i\",\"layers\":[],\"u\":\"\",\"p\":\"" +
                                                EmbeddedUrl(huge) + "\",\"e\":1}"))},
        {"run-length bmp of 8192 x 8192 in 1,080 bytes", "codec", BuildRleBmpFixture(8192, 8192, {0, 1})},
        {"gif of 2304 x 21213 in 26 bytes", "codec", EmptyGif(2304, 21213)},
        {"jpeg xl size header of 8129 x 8129", "codec", kJxlSizeHeaderOnly},
        {"icon of 3,708,118,784 colours", "codec", IconWithColoursFixture(3708118784u)},
        // Costs no count of the document shows: the trial draws it and
        // runs out of memory.
        {"circle of diameter 200,000 dashed every 0.01", "skottie",
         Text(Document(ShapeLayer(Circle("200000") + "," + Stroke("1", "0.01", "0.01"))))},
        {"dash and gap of -1", "skottie",
         Text(Document(ShapeLayer(Circle("40") + "," + Stroke("1", "-1", "-1"))))},
        {"30 copies each scaled 900 %", "skottie",
         Text(Document(ShapeLayer(Group(kSquare + "," + Stroke("2")) + "," + ScalingRepeater(30, 900))))},
        {"precompositions 15 deep used twice each", "skottie", Text(PrecompChain(15, 2))},
        {"2,000,000 vertices a frame", "skottie",
         Text(Document(ShapeLayer(Path(20000) + "," + Repeater(kStill + std::string("100}")))))},
        {"stroke 10,000,000 wide", "skottie",
         Text(Document(ShapeLayer(Circle("40") + "," + Stroke("10000000"))))},
        {"embedded picture of 2048 x 2048", "skottie",
         Text(EmbeddedImagesDocument({BuildBlankPngFixture(2048, 2048, 0)}))},
        {"gif of 8192 x 8192 in ten 1 x 1 frames and 25 KB of comments", "codec", GifOfCommentedScreen()},
        {"png of 8192 x 8192 in one byte of rows", "codec", BuildPngFixture(8192, 8192, 8, 0, {0})},
        {"lossless webp of 8192 x 8192 in no bits a pixel", "codec", SolidWebpLosslessFixture(8192, 8192)},
        {"baseline jpeg of 8 x 8 claiming 8192 x 8192", "codec",
         WithJpegFrameSize(EncodeJpegFixture(MakeGradient(8, 8), 90), 8192, 8192)},
    };
    for (const TProbeCase& c : cases)
        ExpectRefusedCheaply(c, baseline);
}

TEST(CanvoraLimits, ValidFilesOpenUnderTheSameLimit)
{
    const TProbeCase cases[] = {
        {"animation", "skottie", Text(LottieBarFixture(0, 60, 30))},
        {"repeater of 8 squares", "skottie",
         Text(Document(ShapeLayer(kSquare + "," + Repeater("{\"a\":0,\"k\":8}"))))},
        {"precompositions used 241 times", "skottie", Text(PrecompChain(3, 15))},
        {"numeric asset ids used 241 times", "skottie", Text(PrecompChainIn(TChainForm::NumericIds, 3, 15))},
        {"dashed circle", "skottie", Text(Document(ShapeLayer(Circle("40") + "," + Stroke("3", "4", "2"))))},
        {"embedded 4 x 4 picture", "skottie",
         Text(EmbeddedImageDocument(EncodePngFixture(MakePattern(4, 4, false))))},
        {"path of 300 vertices in 100 copies", "skottie",
         Text(Document(ShapeLayer(Path(300) + "," + Repeater(kStill + std::string("100}")))))},
        {"png", "codec", EncodePngFixture(MakePattern(64, 64, true))},
        {"bmp", "codec", EncodeBmpFixture(MakePattern(5, 3, false))},
        {"run-length bmp", "codec", BuildRleBmpFixture(4, 2, {4, 1, 0, 0, 4, 2, 0, 1})},
        {"icon", "codec", IconWithColoursFixture(0)},
        {"progressive jpeg", "codec", ProgressiveJpeg(16, 16)},
        {"gif of 10,000 frames", "codec", GifOfFrames(10000)},
        // The densest data each format's rule still takes.
        {"blank png of 4096 x 4096", "codec", BuildBlankPngFixture(4096, 4096, 6)},
        // Its image chunk is 10 bytes: 26,214 pixels a byte.
        {"lossless webp of 512 x 512 in no bits a pixel", "codec", SolidWebpLosslessFixture(512, 512)},
        {"baseline jpeg of one colour", "codec",
         EncodeJpegFixture(TPicture{2048, 2048, TBytes(2048 * 2048 * 4, 0)}, 75)},
        {"gif of one colour", "codec",
         EncodeGifFixture(2048, 512, {0xFF0000, 0x00FF00}, -1,
                          {{0, 0, 2048, 512, TBytes(2048 * 512, 1), DISPOSE_DO_NOT, 0}})},
    };
    // The picture sandbox inherits the probe's hard limit, and holds a
    // picture of 4096 x 4096 to 576 MiB beyond what it holds: the largest
    // run under a limit that leaves it that room.
    for (const TProbeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool largest = std::strcmp(c.Name, "blank png of 4096 x 4096") == 0;
        const TProbeResult r = RunLimitsProbe(c.Kind, c.Bytes, largest ? "2048" : kProbeLimitMiB);
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, "made ") && r.Line.find(" drawn ") != std::string::npos) << r.Line;
    }
}

TEST(CanvoraLimits, PicturesAreHeldToTheBytesThatCanBecomePixels)
{
    // Small files whose header declares a large picture that their image
    // data cannot give are refused before they cost: in under kRefusalMs
    // and 64 MiB more than opening a small PNG.
    const long baseline = RunLimitsProbe("codec", EncodePngFixture(MakePattern(4, 4, true))).Peak();
    const TPicture gradient = MakeGradient(16, 16);
    const TProbeCase hostile[] = {
        {"gif of 8192 x 8192 in ten 1 x 1 frames padded after their end codes", "codec",
         PaddedGifFixture(8192, 8192, 1, 2500)},
        {"gif of 8192 x 8192 in ten 64 x 64 frames padded after their end codes", "codec",
         PaddedGifFixture(8192, 8192, 64, 2500)},
        {"arithmetic jpeg of 16 x 16 claiming 8192 x 8192", "codec",
         WithJpegFrameSize(EncodeJpegCodingFixture(gradient, true, false, TJpegLayout::jlSubsampled), 8192,
                           8192)},
        {"progressive grey jpeg of 16 x 16 claiming 8192 x 8192", "codec",
         WithJpegFrameSize(EncodeJpegCodingFixture(gradient, false, true, TJpegLayout::jlGrey), 8192, 8192)},
        {"progressive 4:2:0 jpeg of 16 x 16 claiming 5792 x 5792", "codec",
         WithJpegFrameSize(EncodeJpegCodingFixture(gradient, false, true, TJpegLayout::jlSubsampled), 5792,
                           5792)},
        {"animated webp of an 8192 x 8192 canvas and one 1 x 1 frame", "codec",
         WebpAnimationOfOnePixelFixture(8192, 8192)},
        {"lossless webp of 8192 x 8192 paid for by a metadata chunk", "codec",
         WebpWithMetadataFixture(SolidWebpLosslessFixture(8192, 8192), 8192, 8192, 2048)},
        {"lossy webp of 16 x 16 claiming 8192 x 8192", "codec", LossyWebpClaimingFixture(8192, 8192)},
        {"bmp of 8192 x 8192 at 0 bits a pixel", "codec", BmpClaiming(8192, 8192, 0)},
        {"avif of 6 x 5 claiming 8192 x 8192", "codec",
         AvifClaimingFixture(EncodeAvifLosslessFixture(MakePattern(6, 5, false)), 8192, 8192)},
    };
    for (const TProbeCase& c : hostile) {
        ASSERT_FALSE(c.Bytes.empty()) << c.Name;
        ExpectRefusedCheaply(c, baseline);
    }
    // The encoders' densest output of each kind still opens.
    const TPicture flat = FlatPicture(1920, 1080);
    const TProbeCase valid[] = {
        {"gif of 1 x 1 frames on a screen their bytes can pay for", "codec", PaddedGifFixture(32, 32, 1, 0)},
        {"arithmetic jpeg of one colour", "codec",
         EncodeJpegCodingFixture(flat, true, false, TJpegLayout::jlSubsampled)},
        {"progressive arithmetic jpeg", "codec",
         EncodeJpegCodingFixture(MakeGradient(256, 128), true, true, TJpegLayout::jlFull)},
        {"progressive grey jpeg of one colour", "codec",
         EncodeJpegCodingFixture(FlatPicture(2048, 2048), false, true, TJpegLayout::jlGrey)},
        {"progressive 4:2:0 jpeg of one colour", "codec",
         EncodeJpegCodingFixture(flat, false, true, TJpegLayout::jlSubsampled)},
        {"lossy webp of one colour", "codec", EncodeWebpLossyFixture(FlatPicture(2048, 2048), 75)},
        {"lossy webp animation of one colour", "codec",
         EncodeWebpAnimationFixture(FlatPicture(512, 512), Filled(512, 512, 0xFF000000), false)},
        {"lossless webp with metadata", "codec",
         WebpWithMetadataFixture(SolidWebpLosslessFixture(512, 512), 512, 512, 2048)},
    };
    for (const TProbeCase& c : valid) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r = RunLimitsProbe(c.Kind, c.Bytes);
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, "made ") && r.Line.find(" drawn ") != std::string::npos) << r.Line;
    }
}

// A transparent picture of side × side with a red 10 × 10 square at (at, at).
TPicture Square(int32_t side, int32_t at)
{
    TPicture p = Filled(side, side, 0);
    for (int32_t y = at; y < at + 10; ++y)
        for (int32_t x = at; x < at + 10; ++x)
            p.Set(x, y, 0xFFFF0000);
    return p;
}

TEST(CanvoraLimits, FramesAndDecodersAreHeldToWhatTheirPicturesCanBecome)
{
    // A frame gives an animation's canvas (a GIF's screen) at most its own
    // pixels, however long its data, and a GIF's clear codes give none. Each
    // form is refused when the codec is made: within 64 MiB more than opening
    // a small PNG.
    const long baseline = RunLimitsProbe("codec", EncodePngFixture(MakePattern(4, 4, true))).Peak();
    const TProbeCase hostile[] = {
        {"gif of an 8192 x 8192 screen and an 8192 x 1 frame after 57,000 clear codes", "codec",
         GifOfClearCodesFixture(8192, 8192, 8192, 57000)},
        {"animated webp of an 8192 x 8192 canvas and a 1 x 1 frame in 1,024 bytes", "codec",
         WebpAnimationOfOnePixelFixture(8192, 8192, 1024)},
    };
    for (const TProbeCase& c : hostile) {
        ASSERT_FALSE(c.Bytes.empty()) << c.Name;
        ExpectRefusedCheaply(c, baseline, false);
    }
    // Their twins that can become what they declare still open.
    const TBytes row(2048 * 512, 1);
    const TProbeCase valid[] = {
        {"gif whose clear codes lead a frame of its screen", "codec",
         GifOfClearCodesFixture(64, 1, 64, 1000)},
        {"gif of two frames covering a 2048 x 1024 screen", "codec",
         EncodeGifFixture(
             2048, 1024, {0xFF0000, 0x00FF00}, -1,
             {{0, 0, 2048, 512, row, DISPOSE_DO_NOT, 0}, {0, 512, 2048, 512, row, DISPOSE_DO_NOT, 0}})},
        {"gif of small frames on a small screen", "codec", PaddedGifFixture(256, 256, 1, 0)},
        // Up to 1024 x 1024, a canvas is held to its frames' bytes alone:
        // 16 bytes of a lossless image give 1 Mi pixels.
        {"animated webp of a 1024 x 1024 canvas and a 1 x 1 frame in 16 bytes", "codec",
         WebpAnimationOfOnePixelFixture(1024, 1024, 16)},
        // libwebp's encoder crops even the first frame to what is not
        // transparent.
        {"animated webp of a 1024 x 1024 canvas and two 10 x 10 frames", "codec",
         EncodeWebpAnimationFixture(Square(1024, 100), Square(1024, 110))},
        {"animated webp whose frames cover 1280 x 1024", "codec",
         EncodeWebpAnimationFixture(MakeGradient(1280, 1024), FlatPicture(1280, 1024), false)},
        {"flat lossless jpeg xl of 2048 x 2048 with alpha", "codec",
         EncodeJxlLosslessAtEffortFixture(Filled(2048, 2048, 0xFF336699), 1)},
        // Lossy with alpha costs libjxl ten times its pixels' bytes: a
        // picture of an ordinary size is within the budget's floor.
        {"lossy jpeg xl of 1024 x 1024 with alpha", "codec",
         EncodeJxlLossyFixture(MakeGradient(1024, 1024), 3)},
    };
    for (const TProbeCase& c : valid) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r = RunLimitsProbe(c.Kind, c.Bytes);
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, "made ") && r.Line.find(" drawn ") != std::string::npos) << r.Line;
    }
}

TEST(CanvoraLimits, ProgressiveScansAreBoundedByTheWorkTheyCost)
{
    // 190 scans: a small picture decodes; one of 4096 × 2048, whose scans
    // each pass over 48 MiB of coefficients, fails past 85 of them.
    const TProbeResult small =
        RunLimitsProbe("codec", EncodeJpegFixture(MakeGradient(256, 128), 90, true, true));
    EXPECT_TRUE(small.Finished);
    EXPECT_TRUE(StartsWith(small.Line, "made 256 128 drawn ")) << small.Line;
    const TProbeResult large =
        RunLimitsProbe("codec", EncodeJpegFixture(MakeGradient(4096, 2048), 90, true, true));
    EXPECT_TRUE(large.Finished);
    EXPECT_TRUE(StartsWith(large.Line, "made 4096 2048 failed ")) << large.Line;
}

TEST(CanvoraLimits, DeclaredLengthsTakeNoMemory)
{
    // Under a limit that would let the declared lengths be allocated, they
    // still are not: the peak stays that of opening a small PNG.
    const char* roomy = "4096";
    const long baseline = RunLimitsProbe("codec", EncodePngFixture(MakePattern(4, 4, true)), roomy).Peak();
    const TProbeCase cases[] = {
        {"png tEXt of 1 GiB", "codec", PngWithGreedyChunk("tEXt", false)},
        {"png iTXt of 1 GiB after the image", "codec", PngWithGreedyChunk("iTXt", true)},
        {"bmp header of 2.4 GB", "codec", BmpWithHugeHeader()},
    };
    for (const TProbeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r = RunLimitsProbe(c.Kind, c.Bytes, roomy);
        EXPECT_TRUE(r.Finished && StartsWith(r.Line, "nil ")) << r.Line;
        EXPECT_LT(r.Peak() - baseline, 64) << r.Line;
    }
}

TEST(CanvoraLimits, TheProbesLimitIsReal)
{
    // 4096 × 4096 pixels take 64 MiB, more than a 32 MiB limit leaves (decoded
    // in the probe itself, as the program's own pictures are).
    const TBytes png = BuildBlankPngFixture(4096, 4096, 0);
    EXPECT_TRUE(RunLimitsProbe("codec-own", png).Finished);
    EXPECT_FALSE(RunLimitsProbe("codec-own", png, "32").Finished);
}

TEST(CanvoraLimits, DocumentsAtEachBudgetAreDrawnUnderTheLimit)
{
    // Taken means drawn by the trial within its processor time; the probe
    // then draws the first frame itself under the 512 MiB limit.
    const TProbeCase cases[] = {
        {"250 precomposition uses", "skottie", Text(PrecompFan(250))},
        {"30,000 vertices", "skottie", Text(Document(ShapeLayer(Path(300) + "," + Repeater(Still("100")))))},
        {"500 copies", "skottie", Text(Document(ShapeLayer(kSquare + "," + Repeater(Still("500")))))},
        {"9 copies each scaled 200 %", "skottie",
         Text(Document(ShapeLayer(Group(kSquare + "," + Stroke("2")) + "," + ScalingRepeater(9, 200))))},
        {"embedded pictures of 512 x 512 pixels", "skottie",
         Text(EmbeddedImagesDocument({BuildBlankPngFixture(512, 512, 0)}))},
        {"stroke 1,000,000 wide", "skottie",
         Text(Document(ShapeLayer(kSquare + "," + Circle("4") + "," + Stroke("1000000"))))},
        {"square and circle dashed every 0.01", "skottie",
         Text(Document(ShapeLayer(kSquare + "," + Circle("60") + "," + Stroke("1", "0.005", "0.005"))))},
    };
    for (const TProbeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r = RunLimitsProbe(c.Kind, c.Bytes);
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, "made ") && r.Line.find(" drawn ") != std::string::npos) << r.Line;
        RecordProperty(c.Name, r.Line);
    }
}

// A layer of shapes alive from frame ip to op (excluded), its index given.
std::string LayerIn(const std::string& shapes, int ip, int op, int index = 1)
{
    return "{\"ddd\":0,\"ind\":" + std::to_string(index) + ",\"ty\":4,\"sr\":1," + kTransform +
           ",\"ao\":0,\"shapes\":[" + shapes + "],\"ip\":" + std::to_string(ip) +
           ",\"op\":" + std::to_string(op) + ",\"st\":0,\"bm\":0}";
}

// A document of the given frames and size.
std::string DocumentOf(int frames, const std::string& layers, int side = 64, const std::string& assets = "")
{
    const std::string s = std::to_string(side);
    return "{\"v\":\"5.5.2\",\"fr\":30,\"ip\":0,\"op\":" + std::to_string(frames) + ",\"w\":" + s +
           ",\"h\":" + s + ",\"assets\":[" + assets + "],\"layers\":[" + layers + "]}";
}

// A property eased from one value to another over 60 frames, its easing's
// outgoing handle at y (values of [0, 1] stay between them).
std::string Eased(const std::string& from, const std::string& to, const std::string& y)
{
    return "{\"a\":1,\"k\":[{\"t\":0,\"s\":" + from + ",\"e\":" + to + ",\"o\":{\"x\":[0.5],\"y\":[" + y +
           "]},\"i\":{\"x\":[0.5],\"y\":[1]}},{\"t\":60}]}";
}

// A red stroke of width 1 whose dash and gap are the given properties.
std::string DashedStroke(const std::string& dash, const std::string& gap)
{
    return "{\"ty\":\"st\",\"c\":" + Still("[1,0,0,1]") + ",\"o\":" + Still("100") + ",\"w\":" + Still("1") +
           ",\"lc\":1,\"lj\":1,\"d\":[{\"n\":\"d\",\"v\":" + dash + "},{\"n\":\"g\",\"v\":" + gap +
           "},{\"n\":\"o\",\"v\":" + Still("0") + "}]}";
}

// layers copies of a layer whose ellipse is stroked 1,000 wide at a
// diameter of 10^6 in the frames given to sized (else 4 across, 1 wide).
std::string HugeEllipses(int layers, int frames, const std::vector<int>& huge)
{
    std::string size = "{\"a\":1,\"k\":[", width = size;
    for (int f = 0; f < frames; ++f) {
        const bool big = std::find(huge.begin(), huge.end(), f) != huge.end();
        const std::string at = (f ? ",{\"t\":" : "{\"t\":") + std::to_string(f);
        size += at + ",\"s\":" + (big ? "[1000000,1000000]" : "[4,4]") + ",\"h\":1}";
        width += at + ",\"s\":" + (big ? "[1000]" : "[1]") + ",\"h\":1}";
    }
    const std::string shapes = "{\"ty\":\"el\",\"d\":1,\"s\":" + size + "]},\"p\":" + Still("[32,32]") +
                               "},{\"ty\":\"st\",\"c\":" + Still("[1,0,0,1]") + ",\"o\":" + Still("100") +
                               ",\"w\":" + width + "]},\"lc\":1,\"lj\":1}";
    std::string out;
    for (int i = 0; i < layers; ++i)
        out += (i ? "," : "") + LayerIn(shapes, 0, frames, i + 1);
    return DocumentOf(frames, out);
}

TEST(CanvoraLimits, CostsOfFramesBetweenThoseOnceTriedAreRefused)
{
    // Each document is drawn frame by frame as the program's image draws it
    // (the probe under its 512 MiB), once the library has taken it: refused
    // by the limits (nil), or never drawn past its first frame: taken with
    // only that frame drawn because the trial of every frame refused it
    // (held), or refused by the trial of the first frame on a machine too
    // busy to load it within budget (nil).
    const std::string alwaysDashed =
        Circle("60") + "," + Stroke("1", "0.01", "0.01") + "," + Repeater(Still("100"));
    struct TCase
    {
        const char* Name;
        std::string Json;
        const char* Expected;
    };
    const TCase cases[] = {
        {"a layer alive only in frame 1 dashing a circle every 0.02 in 100 copies",
         DocumentOf(4, LayerIn(alwaysDashed, 1, 2)), "nil "},
        {"a dash eased from 10 to 11 below zero",
         Document(ShapeLayer(Circle("40") + "," + DashedStroke(Eased("[10]", "[11]", "-30"), Still("2")))),
         "nil "},
        {"a repeater's scale eased past its keyframes",
         Document(ShapeLayer(
             Group(kSquare + "," + Stroke("2")) + ",{\"ty\":\"rp\",\"c\":" + Still("30") +
             ",\"o\":" + Still("0") + ",\"m\":1,\"tr\":{\"ty\":\"tr\",\"p\":" + Still("[0,0]") +
             ",\"a\":" + Still("[0,0]") + ",\"s\":" + Eased("[100,100]", "[101,101]", "60") +
             ",\"r\":" + Still("0") + ",\"so\":" + Still("100") + ",\"eo\":" + Still("100") + "}}")),
         "nil "},
        {"a circle's size eased past 10^6",
         Document(ShapeLayer("{\"ty\":\"el\",\"d\":1,\"s\":" + Eased("[40,40]", "[50000,50000]", "100") +
                             ",\"p\":" + Still("[32,32]") + "}," + Stroke("1"))),
         "nil "},
        {"a dashed circle in a precomposition used 10 times",
         DocumentOf(60, Repeat(PrecompLayer("c"), 10), 64,
                    "{\"id\":\"c\",\"layers\":[" +
                        ShapeLayer(Circle("60") + "," + Stroke("1", "0.01", "0.01")) + "]}"),
         "nil "},
        {"1,500 huge stroked ellipses in frame 1 only", HugeEllipses(1500, 4, {1}), "made 64 64 held "},
        {"1,500 huge stroked ellipses held in frames 1 and 3", HugeEllipses(1500, 5, {1, 3}),
         "made 64 64 held "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r = RunLimitsProbe("skottie-frames", Text(c.Json));
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, c.Expected) || (c.Expected[0] == 'm' && StartsWith(r.Line, "nil ")))
            << r.Line;
    }
}

// Processes that keep every processor busy while they live.
class TBusyMachine
{
public:
    TBusyMachine()
    {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                              const_cast<char*>("while :; do :; done"), nullptr};
        for (long i = 0; i < std::max(1L, processors); ++i) {
            pid_t pid = -1;
            if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0)
                busy_.push_back(pid);
        }
    }
    ~TBusyMachine()
    {
        for (pid_t pid : busy_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    TBusyMachine(const TBusyMachine&) = delete;
    TBusyMachine& operator=(const TBusyMachine&) = delete;

private:
    std::vector<pid_t> busy_;
};

std::string BlueFill()
{
    return "{\"ty\":\"fl\",\"c\":" + Still("[0,0,1,1]") + ",\"o\":" + Still("100") + "}";
}

// A blue circle stroked 40 wide across most of a square of the given side.
std::string StrokedCircle(int side)
{
    const std::string centre = std::to_string(side / 2);
    return Circle(std::to_string(side * 1800 / 2048), "[" + centre + "," + centre + "]") + "," + BlueFill() +
           "," + Stroke("40");
}

TEST(CanvoraLimits, OrdinaryAnimationsOfTwoThousandPixelsPassTrialsOnABusyMachine)
{
    // A filled and stroked circle, and a square moving over a circle under
    // a triangular mask, at 2048 × 2048 (a 1,000-pixel animation on a 200 %
    // screen): the trial draws every frame within its budgets, every time,
    // beside other work (each probe a process of its own, with no verdict
    // kept from the one before).
    const std::string fill = BlueFill();
    const std::string circle = StrokedCircle(2048);
    const std::string moving =
        "\"ks\":{\"o\":" + Still("100") + ",\"r\":" + Still("0") +
        ",\"p\":{\"a\":1,\"k\":[{\"t\":0,\"s\":[0,0,0],\"e\":[1024,1024,0],\"i\":{\"x\":[1],"
        "\"y\":[1]},\"o\":{\"x\":[0],\"y\":[0]}},{\"t\":60}]},\"a\":" +
        Still("[0,0,0]") + ",\"s\":" + Still("[100,100,100]") + "}";
    const std::string mask =
        "\"masksProperties\":[{\"inv\":false,\"mode\":\"a\",\"pt\":" +
        Still("{\"i\":[[0,0],[0,0],[0,0]],\"o\":[[0,0],[0,0],[0,0]],\"v\":[[1024,100],[1900,"
              "1900],[100,1900]],\"c\":true}") +
        ",\"o\":" + Still("100") + ",\"x\":" + Still("0") + "}]";
    const std::string masked = "{\"ddd\":0,\"ind\":2,\"ty\":4,\"sr\":1," + moving + "," + mask +
                               ",\"ao\":0,\"shapes\":[{\"ty\":\"rc\",\"d\":1,\"s\":" + Still("[1024,1024]") +
                               ",\"p\":" + Still("[512,512]") + ",\"r\":" + Still("0") + "}," + fill +
                               "],\"ip\":0,\"op\":60,\"st\":0,\"bm\":0}";
    const std::pair<const char*, std::string> documents[] = {
        {"filled and stroked circle", DocumentOf(60, ShapeLayer(circle), 2048)},
        {"masked square over a circle", DocumentOf(60, masked + "," + ShapeLayer(circle), 2048)},
    };
    const TBusyMachine busy;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& [name, json] : documents) {
            SCOPED_TRACE(name);
            const TProbeResult r = RunLimitsProbe("skottie-again", Text(json));
            EXPECT_TRUE(r.Finished);
            EXPECT_TRUE(StartsWith(r.Line, "made 2048 2048 drawn drawn ")) << r.Line;
        }
}

TEST(CanvoraLimits, TrialsRunUnderTheHardLimitsTheyInherit)
{
    // The probe, and so its sessions, inherit a hard limit of 31 s of
    // processor time (as from "ulimit -t") besides the probe's hard limit of
    // address space. A frame's backstop stops at the first, and ordinary
    // animations are taken; a budget of address space past the second (1 GiB
    // at 4096 × 4096 under 512 MiB) cannot be set, and the animation is
    // refused, said once on standard error however often it is made.
    struct TCase
    {
        const char* Name;
        int Side;
        const char* Limit;
        const char* Expected;
        long Told;
    };
    const TCase cases[] = {
        {"2048 x 2048 under 512 MiB", 2048, kLimitMiB, "made 2048 2048 drawn drawn ", 0},
        {"4096 x 4096 under 2 GiB", 4096, "2048", "made 4096 4096 drawn drawn ", 0},
        {"4096 x 4096 under 512 MiB", 4096, kLimitMiB, "nil ", 1},
    };
    constexpr const char* kUnset =
        "canvora: Skottie animations are refused at 4096 x 4096: their trial cannot "
        "set its limits (address space: ";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r =
            RunLimitsProbe("skottie-again", Text(DocumentOf(60, ShapeLayer(StrokedCircle(c.Side)), c.Side)),
                           c.Limit, "ulimit -t 31");
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, c.Expected)) << r.Line;
        long told = 0;
        for (size_t at = r.Errors.find(kUnset); at != std::string::npos; at = r.Errors.find(kUnset, at + 1))
            ++told;
        EXPECT_EQ(told, c.Told) << r.Errors;
    }
}

TEST(CanvoraLimits, ASkottieProgramThatIsNoProgramRefusesTheDocumentSaidOnce)
{
    // A copy of the probe in a folder of its own, beside something of the
    // Skottie program's name that is not a program it can run.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("canvora-trial-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(CANVORA_LIMITS_PROBE, folder / "probe");
    const std::filesystem::path trial = folder / "canvora-skottie-trial";
    const std::string bar = LottieBarFixture(0, 60, 30);
    const std::filesystem::path document = folder / "bar.json";
    std::ofstream(document) << bar;

    // A folder is not run, and said so.
    std::filesystem::create_directory(trial);
    const TProgramRun refused = RunProgram(
        "/bin/sh", {"-c", "\"$0\" 512 skottie \"$1\" 2>&1", (folder / "probe").string(), document.string()});
    EXPECT_NE(refused.Output.find(trial.string() + " is not a regular executable file"), std::string::npos)
        << refused.Output;
    EXPECT_NE(refused.Output.find("nil "), std::string::npos) << refused.Output;

    // One that the system cannot start (no program of any format it runs):
    // refused too, and said once however many trials it costs.
    std::filesystem::remove(trial);
    std::ofstream(trial) << std::string(64, '\x7F');
    std::filesystem::permissions(trial, std::filesystem::perms::owner_all);
    const TProgramRun unstarted = RunProgram("/bin/sh", {"-c", "\"$0\" 512 skottie-again \"$1\" 2>&1",
                                                         (folder / "probe").string(), document.string()});
    const std::string told = "canvora: Skottie animations are refused: their trial could not start (";
    const size_t at = unstarted.Output.find(told);
    EXPECT_NE(at, std::string::npos) << unstarted.Output;
    EXPECT_EQ(unstarted.Output.find(told, at + 1), std::string::npos) << unstarted.Output;
    EXPECT_NE(unstarted.Output.find("nil "), std::string::npos) << unstarted.Output;
    std::filesystem::remove_all(folder);
}

TEST(CanvoraLimits, DocumentsAreBoundedBeforeTheyAreRead)
{
    // An ordinary animation with an unused array of 8 million numbers (25
    // MB): refused before it is parsed, as cheaply as a small PNG opens.
    const long baseline = RunLimitsProbe("codec", EncodePngFixture(MakePattern(4, 4, true))).Peak();
    std::string numbers = "1";
    while (numbers.size() < 16000000) // doubled: 2^23 numbers
        numbers += "," + numbers;
    std::string padded = LottieBarFixture(0, 60, 30);
    padded.insert(1, "\"x\":[" + numbers + "],");
    const TProbeResult r = RunLimitsProbe("skottie", Text(padded));
    EXPECT_TRUE(r.Finished);
    EXPECT_TRUE(StartsWith(r.Line, "nil ")) << r.Line;
    EXPECT_LT(r.Ms(), 100.0) << r.Line;
    EXPECT_LT(r.Peak() - baseline, 64) << r.Line;
}

TEST(CanvoraLimits, TrialsKeepTheirClocksWhenTheCallerBlocksThem)
{
    // 1,500 huge stroked ellipses from frame 0, from a thread that blocks
    // and ignores the signals of the trial's clocks: still refused once the
    // trial has spent twice its budget of loading and frame 0 (the probe's
    // time counts the trial's), not at its backstop (2 s of processor time
    // at the least); under a full parallel run of the tests it measured
    // 740 ms.
    const TProbeResult r = RunLimitsProbe("skottie-masked", Text(HugeEllipses(1500, 4, {0, 1, 2, 3})));
    EXPECT_TRUE(r.Finished);
    EXPECT_TRUE(StartsWith(r.Line, "nil ")) << r.Line;
    EXPECT_LT(r.Ms(), 1500.0) << r.Line;
}

TEST(CanvoraLimits, SkottieLimitsSitAtTheirStatedValues)
{
    const auto still = [](const std::string& k) { return kStill + k + "}"; };
    const auto keyframes = [](const std::string& end) {
        return "{\"a\":1,\"k\":[{\"t\":0,\"s\":[2],\"e\":[" + end + "]},{\"t\":60}]}";
    };
    const auto sized = [](int w, int h) {
        return Document(ShapeLayer(kSquare), "{\"id\":\"i\",\"w\":" + std::to_string(w) +
                                                 ",\"h\":" + std::to_string(h) + ",\"u\":\"\",\"p\":\"" +
                                                 EmbeddedUrl(EncodePngFixture(MakePattern(1, 1, false))) +
                                                 "\",\"e\":1}");
    };
    const auto embedded = [](const std::string& url) {
        return Document(ShapeLayer(kSquare), "{\"id\":\"i\",\"u\":\"\",\"p\":\"" + url + "\",\"e\":1}");
    };
    const auto blankIn = [&](std::string url) { return embedded(url.insert(url.find(',') + 9, " ")); };
    const auto nested = [](int levels) {
        return Document(ShapeLayer(kSquare), "")
            .insert(1, "\"x\":" + Repeat("[", levels, "") + Repeat("]", levels, "") + ",");
    };
    struct TCase
    {
        const char* Name;
        std::string Json;
        bool Made;
        bool Drawn = true; // rlottie draws no repeater with keyframed copies
    };
    const TCase cases[] = {
        {"500 copies", Document(ShapeLayer(kSquare + "," + Repeater(still("500")))), true},
        {"501 copies", Document(ShapeLayer(kSquare + "," + Repeater(still("501")))), false},
        {"500 copies in a keyframe", Document(ShapeLayer(kSquare + "," + Repeater(keyframes("500")))), true,
         false},
        {"501 copies in a keyframe", Document(ShapeLayer(kSquare + "," + Repeater(keyframes("501")))), false},
        {"negative copies", Document(ShapeLayer(kSquare + "," + Repeater(still("-1")))), false},
        {"copies as text", Document(ShapeLayer(kSquare + "," + Repeater(still("\"5\"")))), false},
        {"nesting of 512", nested(511), true},
        {"nesting of 513", nested(512), false},
        {"precompositions 64 deep", PrecompChain(64, 1), true},
        {"precompositions 65 deep", PrecompChain(65, 1), false},
        {"image asset declaring 8192 x 8192", sized(8192, 8192), true},
        {"image asset declaring 8193 x 8192", sized(8193, 8192), false},
        {"image asset embedding 512 x 512", EmbeddedImageDocument(BuildBlankPngFixture(512, 512, 0)), true},
        {"image asset embedding 513 x 512", EmbeddedImageDocument(BuildBlankPngFixture(513, 512, 0)), false},
        {"image assets embedding 512 x 256 twice",
         EmbeddedImagesDocument({BuildBlankPngFixture(512, 256, 0), BuildBlankPngFixture(512, 256, 0)}),
         true},
        {"image assets embedding 512 x 512 and 1 x 1",
         EmbeddedImagesDocument(
             {BuildBlankPngFixture(512, 512, 0), EncodePngFixture(MakePattern(1, 1, false))}),
         false},
        {"image asset embedding a webp",
         EmbeddedImageDocument(EncodeWebpLosslessFixture(MakePattern(4, 4, false))), false},
        {"image asset without data", Document(ShapeLayer(kSquare), "{\"id\":\"i\",\"p\":\"data:,\",\"e\":1}"),
         false},
        {"embedded picture not marked embedded",
         Document(ShapeLayer(kSquare), "{\"id\":\"i\",\"u\":\"\",\"p\":\"" +
                                           EmbeddedUrl(EncodePngFixture(MakePattern(1, 1, false))) +
                                           "\",\"e\":0}"),
         false},
        {"30,000 vertices", Document(ShapeLayer(Path(300) + "," + Repeater(still("100")))), true, false},
        {"30,100 vertices", Document(ShapeLayer(Path(301) + "," + Repeater(still("100")))), false},
        {"250 precomposition uses", PrecompFan(250), true},
        {"251 precomposition uses", PrecompFan(251), false},
        {"9 copies each scaled 200 %", Document(ShapeLayer(kSquare + "," + ScalingRepeater(9, 200))), true},
        {"10 copies each scaled 200 %", Document(ShapeLayer(kSquare + "," + ScalingRepeater(10, 200))),
         false},
        {"500 copies each scaled 50 %", Document(ShapeLayer(kSquare + "," + ScalingRepeater(500, 50))), true},
        {"dash pattern of 0.01 (the largest number, 100, / 10,000)",
         Document(ShapeLayer(kSquare + "," + Circle("40") + "," + Stroke("1", "0.005", "0.005"))), true},
        {"dash pattern below 0.01",
         Document(ShapeLayer(kSquare + "," + Circle("40") + "," + Stroke("1", "0.005", "0.0049"))), false},
        {"dash of 0", Document(ShapeLayer(kSquare + "," + Circle("40") + "," + Stroke("1", "0", "2"))),
         false},
        {"gap of 0", Document(ShapeLayer(kSquare + "," + Circle("40") + "," + Stroke("1", "2", "0"))), false},
        {"dash given as text",
         Document(ShapeLayer(kSquare + "," + Circle("40") + "," + Stroke("1", "\"2\"", "2"))), false},
        {"stroke 1,000,000 wide", Document(ShapeLayer(kSquare + "," + Circle("4") + "," + Stroke("1000000"))),
         true},
        {"stroke 1,000,001 wide", Document(ShapeLayer(kSquare + "," + Circle("4") + "," + Stroke("1000001"))),
         false},
        {"circle at -1,000,000", Document(ShapeLayer(kSquare + "," + Circle("4", "[-1000000,0]"))), true},
        {"circle at -1,000,001", Document(ShapeLayer(kSquare + "," + Circle("4", "[-1000001,0]"))), false},
        {"layer index of 10,000,000", Document(ShapeLayer(kSquare)).insert(1, "\"ind\":10000000,"), true},
        {"star of 2e9 points",
         Document(ShapeLayer("{\"ty\":\"sr\",\"sy\":1,\"pt\":" + still("1000000000") + "}," + kSquare)),
         false},
        {"repeated key deep inside",
         Document(ShapeLayer(kSquare)).insert(1, "\"x\":[{\"a\":1,\"b\":2,\"a\":3}],"), false},
        {"same key in sibling objects",
         Document(ShapeLayer(kSquare)).insert(1, "\"x\":[{\"a\":1},{\"a\":3}],"), true},
        {"two assets of one id",
         Document(ShapeLayer(kSquare), "{\"id\":\"a\",\"layers\":[]},{\"id\":\"a\",\"layers\":[]}"), false},
        {"id 7 and id \"7\"",
         Document(ShapeLayer(kSquare), "{\"id\":7,\"layers\":[]},{\"id\":\"7\",\"layers\":[]}"), false},
        {"fractional id", Document(ShapeLayer(kSquare), "{\"id\":1.5,\"layers\":[]}"), false},
        // The renderer reads keys and texts up to a NUL.
        {"two ids alike up to a NUL",
         Document(ShapeLayer(kSquare),
                  "{\"id\":\"a\\u0000x\",\"layers\":[]},{\"id\":\"a\\u0000y\",\"layers\":[]}"),
         false},
        // An asset given both layers and a picture is read by its last key:
        // with "p" after "layers" it is an image, its picture loaded.
        {"asset of layers naming a file",
         Document(ShapeLayer(kSquare),
                  "{\"id\":\"i\",\"layers\":[],\"u\":\"\",\"p\":\"picture.png\",\"e\":0}"),
         false},
        // The renderer reads every character of the base64 text, a blank or
        // another outside the alphabet as zero bits.
        {"embedded picture with a blank in its base64",
         blankIn(EmbeddedUrl(EncodePngFixture(MakePattern(1, 1, false)))), false},
        {"embedded picture with a character outside base64",
         embedded(EmbeddedUrl(EncodePngFixture(MakePattern(1, 1, false))) + "!"), false},
        {"embedded picture with padding inside",
         embedded(EmbeddedUrl(EncodePngFixture(MakePattern(1, 1, false))) + "==AA"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CanvoraSkottieAnimation* a =
            Canvora().CanvoraSkottieAnimationCreateFromMemory(c.Json.data(), c.Json.size());
        EXPECT_EQ(a != nullptr, c.Made);
        if (a && c.Drawn) {
            // What is made draws: the square is at the top left.
            TPicture p = Filled(64, 64, 0);
            const CanvoraRect dst{0, 0, 64, 64};
            Canvora().CanvoraSkottieAnimationRender(a, MakeCanvas(p).get(), &dst);
            EXPECT_EQ(p.At(2, 2), 0xFFFF0000u);
        }
        Canvora().CanvoraSkottieAnimationDestroy(a);
    }
}

// ---------------------------------------------------------------------------
// 16-bit PNGs

// libpng's low-level reader, with no colour conversion: 16-bit samples
// rounded to 8 bits, grey widened, alpha added.
bool DecodeLowLevel(const TBytes& bytes, TPicture& picture)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct TSource
    {
        const TBytes* Bytes;
        size_t At;
    } source{&bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
        auto* s = static_cast<TSource*>(png_get_io_ptr(p));
        if (n > s->Bytes->size() - s->At)
            png_error(p, "short");
        std::memcpy(out, s->Bytes->data() + s->At, n);
        s->At += n;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    picture = {int32_t(png_get_image_width(png, info)), int32_t(png_get_image_height(png, info)), {}};
    picture.Pixels.resize(size_t(picture.Width) * size_t(picture.Height) * 4);
    std::vector<png_bytep> rows(size_t(picture.Height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = &picture.Pixels[y * size_t(picture.Width) * 4];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// 4 × 4 rows of the given samples per pixel; 16-bit samples repeat each byte.
TBytes Rows(int channels, int bytesPerSample, const std::vector<uint8_t>& samples)
{
    TBytes rows;
    for (int y = 0; y < 4; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < bytesPerSample; ++b)
                    rows.push_back(uint8_t(samples[size_t(c)] + x * 16 + y));
    }
    return rows;
}

TEST(CanvoraLimits, SixteenBitPngsDecodeAsTheirEightBitTwins)
{
    struct TCase
    {
        const char* Name;
        uint8_t ColourType;
        std::vector<uint8_t> Samples;
    };
    const TCase cases[] = {
        {"grey", 0, {0x80}},
        {"rgb", 2, {0x80, 0x20, 0xC0}},
        {"grey and alpha", 4, {0x80, 0xFF}},
        {"rgba", 6, {0x80, 0x20, 0xC0, 0xFF}},
        {"rgba half transparent", 6, {0x80, 0x20, 0xC0, 0x80}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int channels = int(c.Samples.size());
        const TBytes eight = BuildPngFixture(4, 4, 8, c.ColourType, Rows(channels, 1, c.Samples));
        const TBytes sixteen = BuildPngFixture(4, 4, 16, c.ColourType, Rows(channels, 2, c.Samples));
        const TDecoded d8 = DecodeThroughLibrary(eight), d16 = DecodeThroughLibrary(sixteen);
        ASSERT_TRUE(d8.Decoded && d16.Decoded);
        EXPECT_EQ(d16.Picture.Pixels, d8.Picture.Pixels);
        TPicture reference;
        ASSERT_TRUE(DecodeLowLevel(sixteen, reference));
        EXPECT_EQ(d16.Picture.Pixels, reference.Pixels);
        // 0x8080 is 128, not the 186 of a linear reading.
        EXPECT_EQ(d16.Picture.At(0, 0) >> 16 & 0xFF, 0x80u);
    }
}

TEST(CanvoraLimits, SixteenBitPngsWithGammaKeepTheirConversion)
{
    // gAMA 1.0: the samples are linear light, so 0x8080 is brighter than 128
    // in sRGB, in 16 bits as in 8.
    const std::vector<TPngChunkSpec> linear = {{"gAMA", {0x00, 0x01, 0x86, 0xA0}}};
    const TBytes eight = BuildPngFixture(4, 4, 8, 0, Rows(1, 1, {0x80}), linear);
    const TBytes sixteen = BuildPngFixture(4, 4, 16, 0, Rows(1, 2, {0x80}), linear);
    const TDecoded d8 = DecodeThroughLibrary(eight), d16 = DecodeThroughLibrary(sixteen);
    ASSERT_TRUE(d8.Decoded && d16.Decoded);
    const uint32_t grey8 = d8.Picture.At(0, 0) & 0xFF, grey16 = d16.Picture.At(0, 0) & 0xFF;
    EXPECT_GT(grey16, 180u);
    EXPECT_NEAR(double(grey16), double(grey8), 1.0);
}

} // namespace

// ---------------------------------------------------------------------------
// WebP, GIF and PNG held to the buffers of what they hold

namespace {

// The peak a picture's decoding may add to opening a small PNG, in MiB.
constexpr long kHeldMiB = 32;

TEST(CanvoraLimits, WebpGifAndPngDecodersKeepOnlyWhatThePictureHolds)
{
    // Each form is refused (nil) or decodes its few pixels (made) within
    // 32 MiB more than opening a small PNG and under kRefusalMs: a frame
    // header's size that its image does not have, a GIF frame far larger
    // than its screen, and compressed text chunks that the codec never uses.
    const long baseline = RunLimitsProbe("codec", EncodePngFixture(MakePattern(4, 4, true))).Peak();
    const TBytes text = PngWithCompressedTextFixture(12, 7900000);
    struct THeldCase
    {
        const char* Name;
        const char* Expected; // the start of the probe's line
        TBytes Bytes;
    };
    const THeldCase cases[] = {
        {"animated webp whose 1 x 1 frame says 4096 x 4096", "nil ",
         WebpFrameClaimingCanvasFixture(4096, 1024)},
        {"animated webp whose 1 x 1 frame says 8192 x 8192", "nil ",
         WebpFrameClaimingCanvasFixture(8192, 1024)},
        {"gif of a 1 x 1 screen and an 8192 x 8192 frame", "made 1 1 drawn ",
         GifOfOneColourFrameFixture(1, 1, 8192, false)},
        {"gif of a 1 x 1 screen and an interlaced 8192 x 8192 frame", "made 1 1 drawn ",
         GifOfOneColourFrameFixture(1, 1, 8192, true)},
        {"gif of a 1 x 8192 screen and an 8192 x 8192 frame", "nil ",
         GifOfOneColourFrameFixture(1, 8192, 8192, false)},
        {"png of 1 x 1 led by twelve text chunks of 7.9 MB", "made 1 1 drawn ", text},
        {"icon of that png", "made 1 1 drawn ", IcoOfPngFixture(text, 1)},
    };
    for (const THeldCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProbeResult r = RunLimitsProbe("codec", c.Bytes);
        EXPECT_TRUE(r.Finished);
        EXPECT_TRUE(StartsWith(r.Line, c.Expected)) << r.Line;
        EXPECT_LT(r.Ms(), kRefusalMs) << r.Line;
        EXPECT_LT(r.Peak() - baseline, kHeldMiB) << r.Line;
        RecordProperty(c.Name, r.Line);
    }
}

// The picture's pixels as 0xAARRGGBB, row by row.
std::vector<uint32_t> ColoursOf(const TPicture& p)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x)
            out.push_back(p.At(x, y));
    return out;
}

TEST(CanvoraLimits, GifFramesPastTheScreenShowWhatFallsOnIt)
{
    // A 4 x 3 screen. Frame 0 (6 x 10, disposal none) runs past its right
    // and bottom; frame 1 (3 x 3 at 2, 1, disposal background) has two
    // colours on the screen, two past it and the rest transparent; frame 2
    // (2 x 2 at 5, 0) lies wholly past it. Interlaced or not, the frames
    // show their part on the screen.
    std::vector<uint8_t> stripes;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x)
            stripes.push_back(uint8_t((x + y) % 3));
    const std::vector<TGifFrameSpec> frames = {
        {0, 0, 6, 10, stripes, DISPOSE_DO_NOT, 2},
        {2, 1, 3, 3, {1, 3, 0, 3, 2, 3, 0, 3, 3}, DISPOSE_BACKGROUND, 2},
        {5, 0, 2, 2, {0, 0, 0, 0}, DISPOSE_DO_NOT, 2},
    };
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0;
    const std::vector<uint32_t> expected[] = {
        {R, G, B, R, G, B, R, G, B, R, G, B},
        {R, G, B, R, G, B, G, G, B, R, G, B},
        {R, G, B, R, G, B, T, T, B, R, T, T},
    };
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        const TBytes gif =
            EncodeGifPastScreenFixture(4, 3, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000}, 3, frames, interlaced);
        for (int32_t f = 0; f < 3; ++f) {
            const TDecoded d = DecodeThroughLibrary(gif, f);
            ASSERT_TRUE(d.Decoded) << "frame " << f;
            EXPECT_EQ(d.Info.Width, 4);
            EXPECT_EQ(d.Info.FrameCount, 3);
            EXPECT_EQ(ColoursOf(d.Picture), expected[f]) << "frame " << f;
        }
    }
    // A first frame of twice the screen's sides, as some encoders write
    // one whose screen they leave small, shows its top left quarter.
    for (const bool interlaced : {false, true}) {
        const TDecoded d = DecodeThroughLibrary(GifOfOneColourFrameFixture(1024, 768, 2048, interlaced));
        ASSERT_TRUE(d.Decoded);
        EXPECT_EQ(d.Info.Height, 768);
        const std::vector<uint32_t> colours = ColoursOf(d.Picture);
        EXPECT_EQ(std::count(colours.begin(), colours.end(), 0xFF00FF00u), 1024 * 768);
    }
}

TEST(CanvoraLimits, WebpAnimationsOfEveryCodingDecodeTheirFrames)
{
    // Frames cropped by libwebp's encoder to what changes, lossless and
    // lossy (its transparent frames an ALPH chunk beside VP8), and lossy
    // opaque frames of an odd canvas: each frame's pixels are its picture's,
    // exactly when lossless and within the coding's loss when lossy (alpha,
    // coded without loss, exactly).
    TPicture moved = Square(63, 20);
    for (int32_t y = 40; y < 47; ++y)
        for (int32_t x = 0; x < 63; ++x)
            moved.Set(x, y, 0xFF0000FF);
    struct TCase
    {
        const char* Name;
        TPicture First, Second;
        bool Lossless;
    };
    const TCase cases[] = {
        {"lossless with alpha", Square(64, 10), Square(64, 20), true},
        {"lossy with alpha", Square(64, 10), Square(64, 20), false},
        {"lossless of an odd canvas", Square(63, 9), moved, true},
        {"lossy opaque of an odd canvas", MakeGradient(63, 47), FlatPicture(63, 47), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes webp = EncodeWebpAnimationFixture(c.First, c.Second, c.Lossless);
        for (int32_t f = 0; f < 2; ++f) {
            const TPicture& source = f == 0 ? c.First : c.Second;
            const TDecoded d = DecodeThroughLibrary(webp, f);
            ASSERT_TRUE(d.Decoded) << "frame " << f;
            EXPECT_EQ(d.Info.FrameCount, 2);
            ASSERT_EQ(d.Picture.Pixels.size(), source.Pixels.size());
            int worst = 0;
            for (size_t i = 0; i < source.Pixels.size(); ++i) {
                const bool alpha = i % 4 == 3, hidden = source.Pixels[i | 3] == 0;
                if (alpha)
                    EXPECT_EQ(d.Picture.Pixels[i], source.Pixels[i]) << "frame " << f << " byte " << i;
                else if (!hidden)
                    worst = std::max(worst, std::abs(int(d.Picture.Pixels[i]) - int(source.Pixels[i])));
            }
            EXPECT_LE(worst, c.Lossless ? 0 : 24) << "frame " << f;
        }
    }
}

TEST(CanvoraLimits, PngsWithTextDecodeAsTheirTwinsWithout)
{
    // Text chunks of each kind, before and after the image data, leave the
    // pixels as they are, and so the chunks between them: a gAMA of linear
    // light after the text still brightens the grey.
    const std::vector<TPngChunkSpec> gamma = {{"gAMA", {0x00, 0x01, 0x86, 0xA0}}};
    const TBytes rows = Rows(1, 1, {0x80});
    const TBytes plain = BuildPngFixture(4, 4, 8, 0, rows, gamma);
    // The fixture's two compressed chunks follow its IHDR (at 33), as
    // they are: zTXt, then iTXt.
    const TBytes compressed = PngWithCompressedTextFixture(2, 1000);
    std::vector<TPngChunkSpec> texts = {{"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'g', 'r', 'e', 'y'}}};
    for (size_t at = 33; texts.size() < 3;) {
        const size_t length = size_t(compressed[at]) << 24 | size_t(compressed[at + 1]) << 16 |
                              size_t(compressed[at + 2]) << 8 | compressed[at + 3];
        const auto body = compressed.begin() + std::ptrdiff_t(at + 8);
        texts.push_back({std::string(compressed.begin() + std::ptrdiff_t(at + 4), body),
                         TBytes(body, body + std::ptrdiff_t(length))});
        at += 12 + length;
    }
    texts.insert(texts.end(), gamma.begin(), gamma.end());
    TBytes after = BuildPngFixture(4, 4, 8, 0, rows, gamma);
    after.resize(after.size() - 12); // IEND
    AppendPngChunk(after, "iTXt", {'N', 'o', 't', 'e', 0, 0, 0, 0, 0, 'x'});
    AppendPngChunk(after, "IEND", {});
    const TDecoded reference = DecodeThroughLibrary(plain);
    ASSERT_TRUE(reference.Decoded);
    EXPECT_GT(reference.Picture.At(0, 0) & 0xFF, 0xB0u);
    const std::pair<const char*, TBytes> cases[] = {
        {"text before the image data", BuildPngFixture(4, 4, 8, 0, rows, texts)},
        {"text after the image data", after},
        {"icon of text before the image data", IcoOfPngFixture(BuildPngFixture(4, 4, 8, 0, rows, texts), 4)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const TDecoded d = DecodeThroughLibrary(bytes);
        ASSERT_TRUE(d.Decoded);
        EXPECT_EQ(d.Picture.Pixels, reference.Picture.Pixels);
    }
}

} // namespace
