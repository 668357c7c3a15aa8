// Skottie documents from outside the program, drawn by a session of the
// library's program while the process only composites the frames: costly
// documents end on their last frame shown and cost the process little
// (measured in the limits probe, a child under an address-space limit); an
// ordinary animation plays every frame with rlottie's pixels; the program's
// own documents are drawn in the process without starting the program.
#include "CanvoraTestSupport.h"
#include "LimitsProbeRun.h"
#include "SkottieTrialWait.h"

#include "platform/canvora/SkottieAnimation.h"
#include "tests/base/ProgramRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TBytes JsonBytes(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// The words of a line.
std::vector<std::string> LineWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(CanvoraSkottieSession, CostlyDocumentsEndOnTheirLastFrameShownAndCostTheProcessLittle)
{
    // Each document opened twice, one opening after the other, and played for
    // 10 s of its time at its own size, every frame that came drawn twice.
    // The process (the probe, under 2 GiB of address space) spends under a
    // quarter of the time played and holds under 100 MiB beyond its pixels;
    // each opening ends on the last frame it showed, the program having run
    // over frame 1's share of its interval (20 ms at 1024 × 1024, 320 ms at
    // 4096 × 4096). The refusal is told once. Drawn in the process, they took 2 s
    // a tick (the process stuck on frame 0) or 65 ms a frame.
    struct TCase
    {
        const char* Name;
        int Side, Levels, Fps;
    };
    const TCase cases[] = {
        {"four levels at 4096 x 4096, 30 fps", 4096, 4, 30},
        {"three levels at 1024 x 1024, 60 fps", 1024, 3, 60},
    };
    constexpr double kPlayedMs = 2 * 10000.0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string side = std::to_string(c.Side);
        const TProbeResult r =
            RunLimitsProbe(("skottie-play:" + side).c_str(),
                           JsonBytes(NestedSquaresFixture(c.Side, c.Levels, c.Fps)), "2048", ":");
        ASSERT_TRUE(r.Finished) << r.Errors;
        // made S S play (SHOWN LAST ended|playing drawn|blank) x 2 OWN-MS PEAK PIXELS ms peak
        const std::vector<std::string> w = LineWords(r.Line);
        ASSERT_EQ(w.size(), 17u) << r.Line;
        EXPECT_EQ(w[0] + " " + w[1] + " " + w[2] + " " + w[3], "made " + side + " " + side + " play");
        // The first opening shows frame 0, and frame 1 too when the program
        // drew it before its cut; the second only frame 0, drawn once.
        for (size_t opening : {4u, 8u}) {
            const long shown = std::stol(w[opening]);
            EXPECT_TRUE(shown == 1 || (opening == 4 && shown == 2)) << r.Line;
            EXPECT_EQ(std::stol(w[opening + 1]), shown - 1) << r.Line; // the last shown
            EXPECT_EQ(w[opening + 2], "ended") << r.Line;
            EXPECT_EQ(w[opening + 3], "drawn") << r.Line;
        }
        EXPECT_LT(std::stod(w[12]), kPlayedMs / 4) << r.Line;
        EXPECT_LT(std::stol(w[13]) - std::stol(w[14]), 100) << r.Line;
        EXPECT_EQ(Occurrences(r.Errors,
                              "canvora: refused a Skottie animation at " + side + " x " + side + ": frame "),
                  1u)
            << r.Errors;
    }
}

// The bar's left edge on the middle row of a picture of width; -1 when none.
int LeftEdge(const TPicture& picture)
{
    for (int32_t x = 0; x < picture.Width; ++x)
        if ((picture.At(x, picture.Height / 2) >> 24) > 128)
            return x;
    return -1;
}

TEST(CanvoraSkottieSession, OrdinaryAnimationPlaysEveryFrameWithRlottiesPixels)
{
    // The bar animation at twice its size, every frame asked for in turn and
    // drawn once it came: the bar moves one step a frame, and every frame's
    // pixels are those rlottie draws in this process (the test's own copy of
    // the library's code).
    const std::string bar = LottieBarFixture(0, 60, 30);
    CanvoraSkottieAnimation* animation =
        Canvora().CanvoraSkottieAnimationCreateFromMemory(bar.data(), bar.size());
    ASSERT_NE(animation, nullptr);
    CanvoraSkottieAnimation* here = CreateTriedSkottieAnimation(bar.data(), bar.size());
    ASSERT_NE(here, nullptr);
    constexpr int32_t kW = 160, kH = 8;
    const CanvoraRect whole{0, 0, float(kW), float(kH)};
    // Drawn once at that size first: frames are asked for at the size last drawn.
    TPicture first{kW, kH, TBytes(size_t(kW) * kH * 4)};
    CanvoraPixmap firstPixmap{first.Pixels.data(), kW, kH, kCanvoraFormatBGRA};
    CanvoraCanvas* firstCanvas = Canvora().CanvoraCanvasCreate(&firstPixmap, nullptr);
    Canvora().CanvoraSkottieAnimationRender(animation, firstCanvas, &whole);
    Canvora().CanvoraCanvasDestroy(firstCanvas);
    for (int frame = 0; frame <= 60; ++frame) {
        SCOPED_TRACE(frame);
        Canvora().CanvoraSkottieAnimationSeekFrame(animation, frame);
        ASSERT_TRUE(AwaitSkottieFrameReady(Canvora(), animation, frame));
        TPicture shown{kW, kH, TBytes(size_t(kW) * kH * 4)}, drawn = shown;
        CanvoraPixmap pixmap{shown.Pixels.data(), kW, kH, kCanvoraFormatBGRA};
        CanvoraCanvas* canvas = Canvora().CanvoraCanvasCreate(&pixmap, nullptr);
        Canvora().CanvoraSkottieAnimationRender(animation, canvas, &whole);
        Canvora().CanvoraCanvasDestroy(canvas);
        SeekSkottieFrame(*here, frame);
        {
            CanvoraCanvas own(CanvoraPixmap{drawn.Pixels.data(), kW, kH, kCanvoraFormatBGRA});
            RenderSkottieAnimation(*here, own, whole);
        }
        // The out point shows rlottie's last frame, 59.
        EXPECT_EQ(LeftEdge(shown), 2 * std::min(frame, 59));
        EXPECT_TRUE(shown.Pixels == drawn.Pixels);
    }
    delete here;
    Canvora().CanvoraSkottieAnimationDestroy(animation);
}

TEST(CanvoraSkottieSession, RenderNeverWaitsAndDrawsTheLatestFrameThatCame)
{
    // Frame 5 asked for right after frame 0 came: Render draws frame 0 (the
    // latest that came) at once, and frames come in turn until frame 5.
    const std::string bar = LottieBarFixture(0, 60, 30);
    CanvoraSkottieAnimation* animation =
        Canvora().CanvoraSkottieAnimationCreateFromMemory(bar.data(), bar.size());
    ASSERT_NE(animation, nullptr);
    const CanvoraRect whole{0, 0, 80, 4};
    const auto drawn = [&] {
        TPicture picture{80, 4, TBytes(80 * 4 * 4)};
        CanvoraPixmap pixmap{picture.Pixels.data(), 80, 4, kCanvoraFormatBGRA};
        CanvoraCanvas* canvas = Canvora().CanvoraCanvasCreate(&pixmap, nullptr);
        Canvora().CanvoraSkottieAnimationRender(animation, canvas, &whole);
        Canvora().CanvoraCanvasDestroy(canvas);
        return LeftEdge(picture);
    };
    Canvora().CanvoraSkottieAnimationSeekFrame(animation, 5);
    EXPECT_FALSE(Canvora().CanvoraSkottieAnimationFrameReady(animation, 5));
    EXPECT_EQ(drawn(), 0);
    ASSERT_TRUE(AwaitSkottieFrameReady(Canvora(), animation, 5));
    EXPECT_EQ(drawn(), 5);
    Canvora().CanvoraSkottieAnimationDestroy(animation);
}

TEST(CanvoraSkottieSession, TheProgramsOwnDocumentNeverStartsTheProgram)
{
    // A copy of the probe in a folder without the program plays a document
    // of its own image, every frame ready at once and right, and says
    // nothing of a missing program; one from a file is refused, said once.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("canvora-own-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(CANVORA_LIMITS_PROBE, folder / "probe");
    const std::filesystem::path document = folder / "bar.json";
    std::ofstream(document) << LottieBarFixture(0, 60, 30);
    const TProgramRun own = RunProgram("/bin/sh", {"-c", "\"$0\" 512 skottie-own \"$1\" 2>&1",
                                                   (folder / "probe").string(), document.string()});
    EXPECT_TRUE(own.Finished);
    EXPECT_TRUE(StartsWith(own.Output, "made 80 4 drawn 61 ")) << own.Output;
    const TProgramRun outside = RunProgram(
        "/bin/sh", {"-c", "\"$0\" 512 skottie \"$1\" 2>&1", (folder / "probe").string(), document.string()});
    EXPECT_EQ(
        Occurrences(outside.Output, "canvora: Skottie animations are refused: no canvora-skottie-trial in "),
        1u)
        << outside.Output;
    EXPECT_NE(outside.Output.find("nil "), std::string::npos) << outside.Output;
    std::filesystem::remove_all(folder);
}

TEST(CanvoraSkottieSession, TheProgramEndsWithItsAnimationOrTheProcess)
{
    // Two animations, one destroyed, the other left to the probe's end with
    // a frame asked for: no session's program outlives the probe.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("canvora-session-end-" + std::to_string(getpid()));
    std::ofstream(file) << LottieBarFixture(0, 60, 30);
    const TProgramRun run =
        RunProgram("/usr/bin/env", {"python3", "-c", kSubreaperScript, CANVORA_LIMITS_PROBE, "512",
                                    "skottie-leave", file.string()});
    std::filesystem::remove(file);
    EXPECT_NE(run.Output.find("made 80 4 left "), std::string::npos) << run.Output;
    EXPECT_TRUE(run.Finished) << run.Output;
    EXPECT_NE(run.Output.find("none left"), std::string::npos) << run.Output;
}

} // namespace
