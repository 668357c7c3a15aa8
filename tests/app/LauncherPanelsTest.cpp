// The launcher's drawing panels on a form of the application's skin
// library, read back from the form's back buffer with the process clock
// stepped: the waiting spinner (its square, its repaints per animation
// frame), the game icon panel's picture and fallbacks, the game pictures
// of the image cache decoded off the window's thread while the real main
// loop draws, and the user avatar.
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "TestSupport.h"
#include "TrialFixtures.h"

#include "app/CachePictureDecoder.h"
#include "app/GameIconPanel.h"
#include "app/UserAvatarPanel.h"
#include "base/io/Streams.h"
#include "base/threads/Threads.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "net/cache/HttpFileCache.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/ImageFileDecoder.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace qs_test;

namespace {

constexpr TBGRAColor kRed = 0xFFFF0000;
constexpr TBGRAColor kBlue = 0xFF0000FF;

// A game whose pictures and parent the test gives.
class TIconGame : public TTestGame
{
    QS_CLASS(TIconGame, TTestGame)
    using TTestGame::TTestGame;
    TImage* GetImage(int32_t, int32_t) override { return Picture; }
    TBaseGame* GetParentGame() override { return Parent; }
    TImage* Picture = nullptr;
    TBaseGame* Parent = nullptr;
};

// An avatar panel over an item of a notified cache of the test.
class TTestAvatarPanel : public TBaseUserAvatarPanel
{
    QS_CLASS(TTestAvatarPanel, TBaseUserAvatarPanel)
    using TBaseUserAvatarPanel::TBaseUserAvatarPanel;
    TNotifiedFileCache* GetAvatarCache() override { return Cache; }
    TCacheFileDesc* GetAvatarFile() override { return Item; }
    static inline TNotifiedFileCache* Cache = nullptr;
    TCacheFileDesc* Item = nullptr;
};

TOwned<TImage> SolidImage(int32_t w, int32_t h, TBGRAColor colour, const char16_t* name)
{
    TOwned<TImage> image = New<TImage>(w, h, name, 0);
    image->Fill(colour);
    return image;
}

// The picture as the item's PNG file with that file time.
void StoreFile(TCacheFileDesc* item, TImage* picture, int64_t fileTime)
{
    TMemoryStream png;
    ASSERT_TRUE(picture->SaveToStream(&png, ifPng, TImageSaveOptions{}));
    png.SetPosition(0);
    item->StoreStream(&png);
    item->FileTime = fileTime;
}

// A black one-bit grey PNG: width × height pixels in a few kilobytes.
std::vector<uint8_t> OneBitPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        const uint32_t length = uint32_t(body.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(length >> shift));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        const uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(crc >> shift));
    };
    std::vector<uint8_t> header(13);
    for (int i = 0; i < 4; ++i) {
        header[size_t(i)] = uint8_t(width >> (24 - 8 * i));
        header[size_t(4 + i)] = uint8_t(height >> (24 - 8 * i));
    }
    header[8] = 1; // one bit, grey
    chunk("IHDR", header);
    const std::vector<uint8_t> rows(size_t(height) * ((width + 7) / 8 + 1), 0);
    uLongf packed = compressBound(uLong(rows.size()));
    std::vector<uint8_t> data(packed);
    compress2(data.data(), &packed, rows.data(), uLong(rows.size()), 9);
    data.resize(packed);
    chunk("IDAT", data);
    chunk("IEND", {});
    return out;
}

// The image cache's decoding, held by the test: a decode waits until the
// test opens the gate (or heldLimit passes), then decodes; decodes counts
// the calls.
struct TDecodeGate
{
    std::mutex Lock;
    std::condition_variable Opened;
    bool Open = true;
    std::chrono::milliseconds HeldLimit{5000};
    std::atomic<int> Decodes{0};

    void Close()
    {
        std::lock_guard<std::mutex> hold(Lock);
        Open = false;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Open = true;
        }
        Opened.notify_all();
    }
};
TDecodeGate decodeGate;

TIntf<IInterface> GatedDecode(TOwned<TMemoryStream> data, const UnicodeString& name)
{
    ++decodeGate.Decodes;
    {
        std::unique_lock<std::mutex> hold(decodeGate.Lock);
        decodeGate.Opened.wait_for(hold, decodeGate.HeldLimit, [] { return decodeGate.Open; });
    }
    return DecodeImageFile(std::move(data), name);
}

// A GLib source at GTK's drawing priority (GDK_PRIORITY_REDRAW) due every
// 16 ms, as the frame clock's paint: the monotonic times of its turns.
class TDrawingSource
{
public:
    TDrawingSource()
    {
        GSource* source = g_timeout_source_new(16);
        g_source_set_priority(source, G_PRIORITY_HIGH_IDLE + 20);
        g_source_set_callback(
            source,
            [](gpointer turns) -> gboolean {
                static_cast<std::vector<int64_t>*>(turns)->push_back(g_get_monotonic_time());
                return G_SOURCE_CONTINUE;
            },
            &turns_, nullptr);
        id_ = g_source_attach(source, nullptr);
        g_source_unref(source);
    }
    ~TDrawingSource() { g_source_remove(id_); }
    TDrawingSource(const TDrawingSource&) = delete;
    TDrawingSource& operator=(const TDrawingSource&) = delete;
    size_t Turns() const { return turns_.size(); }
    // The longest wait between two turns from the turn `from` on, in ms.
    int64_t LongestGapMs(size_t from) const
    {
        int64_t longest = 0;
        for (size_t i = std::max<size_t>(from, 1); i < turns_.size(); ++i)
            longest = std::max(longest, turns_[i] - turns_[i - 1]);
        return longest / 1000;
    }

private:
    std::vector<int64_t> turns_;
    guint id_ = 0;
};

class LauncherPanelsTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        StartApplication();
        form_ = New<TDialogForm>(siMainFormLinux, nullptr).release();
        const TPoint size{400, 300};
        form_->SetWindowPlacement(nullptr, &size);
        form_->ApplyDPI(96, false);
        form_->ShowNormal();
    }
    void TearDown() override
    {
        StopApplication();
        AppFixture::TearDown();
    }
    void Paint()
    {
        form_->Invalidate();
        form_->UpdateWindow();
    }
    // Paints, lets the avatar's decode end and arrive, and paints again.
    void PaintDecoded(TBaseUserAvatarPanel* avatar)
    {
        Paint();
        ASSERT_TRUE(avatar->WaitForDecode(30000));
        app_->ProcessThreadEvents();
        Paint();
    }
    TBGRAColor At(int x, int y) const { return form_->Buffer->GetPixel(x, y); }
    // Whether a pixel differs from the form's background there before the
    // panel drew.
    bool Drawn(int x, int y) const { return At(x, y) != background_.at(y * 400 + x); }
    void TakeBackground()
    {
        Paint();
        background_.assign(form_->Buffer->GetPixels(), form_->Buffer->GetPixels() + 400 * 300);
    }

    // Runs the main loop for that many turns of the drawing source.
    void RunDrawingTurns(const TDrawingSource& drawing, size_t turns)
    {
        const size_t until = drawing.Turns() + turns;
        RunLoopUntil([&] { return drawing.Turns() >= until; });
    }
    // The game's icon as the image cache's file holding the bytes, fresh:
    // nothing is downloaded.
    TCacheFileDesc* StoreCover(TTestGame* game, TMemoryStream& bytes)
    {
        TStrictImageFileCache* big = app_->BigImageCache();
        game->ImageCache = big;
        Load(game, R"(IconUrl="https://img.test/cover.png")");
        TCacheFileDesc* item = big->GetFileDesc(big->MakeAbsoluteUrl(game->Picture(gpkIcon).Url), true);
        item->StoreStream(&bytes);
        item->FileTime = 1;
        item->CacheTime = ProcessClockUnix();
        return item;
    }
    TGameIconPanel* NewIcon(TBaseGame* game, const TRect& bounds, TGameIconMode mode)
    {
        auto* icon = New<TGameIconPanel>(form_).release();
        icon->SetBounds(bounds);
        icon->SetPictureKinds(gpkIcon, gpkNone);
        icon->SetMode(mode);
        icon->SetGame(game);
        return icon;
    }
    bool DecoderIdle() const
    {
        TCachePictureDecoder* decoder = app_->PictureDecoder();
        return decoder->RunningCount() == 0 && decoder->QueuedCount() == 0;
    }

    TDialogForm* form_ = nullptr;
    std::vector<TBGRAColor> background_;
};

} // namespace

TEST_F(LauncherPanelsTest, SpinnerFillsItsSquarePlacedByTheFitMode)
{
    TakeBackground();
    auto* waiting = New<TWaitingPanel>(form_).release();
    waiting->SetBounds(TRect{100, 100, 132, 132});
    Paint();
    // The 66-pixel spinner is drawn at 32 x 32 over the whole panel: its
    // ring (between 0.32 and 0.42 of the square from its middle) reaches
    // near every edge, its middle is left free.
    EXPECT_TRUE(Drawn(116, 104));
    EXPECT_TRUE(Drawn(104, 116));
    EXPECT_TRUE(Drawn(127, 116));
    EXPECT_TRUE(Drawn(116, 127));
    EXPECT_FALSE(Drawn(116, 116));
    EXPECT_FALSE(Drawn(133, 116));
    EXPECT_TRUE(waiting->Ticking());

    // A 40 x 100 panel holds a 40-pixel square: top, bottom or middle.
    struct Case
    {
        int32_t fitMode;
        TRect panel;
        TRect square;
    };
    const Case cases[] = {
        {1, {200, 50, 240, 150}, {200, 50, 240, 90}},  {2, {200, 50, 240, 150}, {200, 110, 240, 150}},
        {0, {200, 50, 240, 150}, {200, 80, 240, 120}}, {9, {200, 50, 300, 90}, {200, 50, 240, 90}},
        {5, {200, 50, 300, 90}, {230, 50, 270, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fitMode);
        waiting->SetFitMode(c.fitMode);
        waiting->SetBounds(c.panel);
        EXPECT_EQ(waiting->SpinnerRect(66), c.square);
        Paint();
        const int cx = (c.square.Left + c.square.Right) / 2;
        const int cy = (c.square.Top + c.square.Bottom) / 2;
        // The ring's top and left, 5 pixels inside the 40-pixel square.
        EXPECT_TRUE(Drawn(cx, c.square.Top + 5));
        EXPECT_TRUE(Drawn(c.square.Left + 5, cy));
        // Outside the square, inside the panel, the background stays.
        if (c.square.Top > c.panel.Top) {
            EXPECT_FALSE(Drawn(cx, c.panel.Top + 2));
        }
        if (c.square.Bottom < c.panel.Bottom) {
            EXPECT_FALSE(Drawn(cx, c.panel.Bottom - 2));
        }
        if (c.square.Left > c.panel.Left) {
            EXPECT_FALSE(Drawn(c.panel.Left + 2, cy));
        }
    }
}

TEST_F(LauncherPanelsTest, TicksRequestOneRepaintPerFrameAndNoneWhileHidden)
{
    auto* waiting = New<TWaitingPanel>(form_).release();
    waiting->SetBounds(TRect{100, 100, 166, 166});
    ClockAt(10000);
    Paint();
    ASSERT_TRUE(waiting->Ticking());
    const auto square = [&] { return RectPixels(form_->Buffer.get(), TRect{100, 100, 166, 166}); };
    const std::vector<TBGRAColor> first = square();

    // A new frame: one repaint of the panel alone, the square redrawn.
    ClockAt(10200);
    waiting->Tick();
    EXPECT_EQ(waiting->RepaintMode, kRepaintElement);
    form_->UpdateWindow();
    EXPECT_EQ(waiting->RepaintMode, kRepaintNone);
    EXPECT_NE(square(), first) << "the next frame is shown";
    // A second tick within the same frame asks for nothing.
    waiting->Tick();
    EXPECT_EQ(waiting->RepaintMode, kRepaintNone);

    // Hidden: no repaint however much time passes.
    waiting->SetVisible(false);
    ClockAt(10400);
    waiting->Tick();
    EXPECT_EQ(waiting->RepaintMode, kRepaintNone);
}

TEST_F(LauncherPanelsTest, GameIconSpinsUntilItsPictureArrivesAndDemosShowTheirParent)
{
    InitGameAttributeTables();
    TOwned<TIconGame> parent = New<TIconGame>(TGameId{1, 0}, 0u);
    TOwned<TIconGame> game = New<TIconGame>(TGameId{2, 0}, 0u);
    TakeBackground();
    auto* icon = New<TGameIconPanel>(form_).release();
    icon->SetBounds(TRect{50, 50, 114, 114});
    icon->SetGame(game.get());
    Paint();
    EXPECT_TRUE(icon->Ticking()) << "the spinner shows while the picture is missing";
    EXPECT_TRUE(Drawn(82, 58)) << "the spinner's ring";

    TOwned<TImage> picture = SolidImage(64, 64, kRed, u"red");
    game->Picture = picture.get();
    Paint();
    EXPECT_EQ(At(82, 82), kRed);
    EXPECT_EQ(At(51, 51), kRed);
    EXPECT_FALSE(icon->Ticking()) << "the picture stops the spinner";

    // Mode 2 leaves a panel without a picture empty.
    game->Picture = nullptr;
    icon->SetMode(gimPictureOnly);
    Paint();
    EXPECT_FALSE(Drawn(82, 82));

    // A kind-flag-7 game (a demo) shows its parent's picture.
    Load(game.get(), R"(RelationshipKind="demo")");
    ASSERT_TRUE(game->IsKindFlag7());
    TOwned<TImage> parentPicture = SolidImage(64, 64, kBlue, u"blue");
    parent->Picture = parentPicture.get();
    game->Parent = parent.get();
    Paint();
    EXPECT_EQ(At(82, 82), kBlue);
    icon->SetGame(nullptr);
    FreeGameAttributeTables();
}

TEST_F(LauncherPanelsTest, AvatarFollowsItsCacheItemAndFallsBackToNoLoginImage)
{
    StartServices();
    TNotifiedFileCache* cache = app_->AvatarsCache();
    ASSERT_NE(cache, nullptr);
    TTestAvatarPanel::Cache = cache;
    TCacheFileDesc* item = app_->AvatarsCache()->Get(u"https://avatars.test/1.png");
    ASSERT_NE(item, nullptr);
    StoreFile(item, SolidImage(8, 8, kRed, u"a").get(), 100);

    TakeBackground();
    auto* avatar = New<TTestAvatarPanel>(form_, siUserAvatarPanel).release();
    avatar->SetBounds(TRect{100, 100, 140, 140});
    avatar->Item = item;
    // Painting does not wait for the decode: NoLoginImage meanwhile.
    Paint();
    EXPECT_TRUE(Drawn(120, 120));
    EXPECT_NE(At(120, 120), kRed);
    PaintDecoded(avatar);
    // A circle: the centre is the avatar, the corner stays background.
    EXPECT_EQ(At(120, 120), kRed);
    EXPECT_FALSE(Drawn(100, 100));
    TImage* mask = avatar->Mask();
    ASSERT_NE(mask, nullptr);

    // A new file under the same address: decoded and drawn; a height-only
    // change keeps the mask.
    StoreFile(item, SolidImage(8, 8, kBlue, u"b").get(), 200);
    avatar->SetBounds(TRect{100, 100, 140, 150});
    PaintDecoded(avatar);
    EXPECT_EQ(At(120, 125), kBlue);
    EXPECT_EQ(avatar->Mask(), mask);
    EXPECT_EQ(avatar->LastFileTime(), 200);

    // A file that cannot be decoded: NoLoginImage, stretched.
    TMemoryStream junk;
    junk.WriteBuffer("not a picture", 13);
    item->StoreStream(&junk);
    item->FileTime = 300;
    PaintDecoded(avatar);
    EXPECT_EQ(avatar->ScaledAvatar(), nullptr);
    EXPECT_TRUE(Drawn(120, 125));
    EXPECT_NE(At(120, 125), kBlue);

    // A ring only with an opaque outline colour: green along the edge.
    StoreFile(item, SolidImage(8, 8, kRed, u"c").get(), 400);
    auto* skin = dynamic_cast<TBaseUserAvatarPanelSkin*>(avatar->Skin);
    ASSERT_NE(skin, nullptr);
    PaintDecoded(avatar);
    const TBGRAColor plain = At(100, 125);
    skin->OutlineColor = 0xFF00FF00;
    StoreFile(item, SolidImage(8, 8, kRed, u"d").get(), 500);
    PaintDecoded(avatar);
    const TBGRAColor ringed = At(100, 125);
    EXPECT_GT((ringed >> 8) & 0xFF, (plain >> 8) & 0xFF) << std::hex << plain << " " << ringed;
    avatar->Item = nullptr;
    TTestAvatarPanel::Cache = nullptr;
}

TEST_F(LauncherPanelsTest, AvatarKeepsOnlyAPanelSizedCopyAndRefusesHugePicturesByTheirHeader)
{
    StartServices();
    TNotifiedFileCache* cache = app_->AvatarsCache();
    TTestAvatarPanel::Cache = cache;
    TCacheFileDesc* item = app_->AvatarsCache()->Get(u"https://avatars.test/2.png");
    ASSERT_NE(item, nullptr);
    StoreFile(item, SolidImage(256, 256, kRed, u"a").get(), 100);
    TakeBackground();
    auto* avatar = New<TTestAvatarPanel>(form_, siUserAvatarPanel).release();
    avatar->SetBounds(TRect{100, 100, 140, 140});
    avatar->Item = item;
    PaintDecoded(avatar);
    EXPECT_EQ(At(120, 120), kRed);
    ASSERT_NE(avatar->ScaledAvatar(), nullptr);
    EXPECT_EQ(avatar->ScaledAvatar()->Width(), 40);
    EXPECT_EQ(avatar->ScaledAvatar()->Height(), 40);
    // The cache item holds no decoded picture of its own.
    EXPECT_FALSE(item->Image());

    // 8192 × 8192 one-bit pixels in a few kilobytes: painting goes on while
    // the header is read off the main thread, and the picture is refused
    // before its 256 MiB are taken.
    TMemoryStream huge;
    const std::vector<uint8_t> png = OneBitPng(8192, 8192);
    huge.WriteBuffer(png.data(), int32_t(png.size()));
    item->StoreStream(&huge);
    item->FileTime = 200;
    Paint();
    EXPECT_TRUE(avatar->Decoding());
    // The previous avatar stays until the new file's result arrives.
    EXPECT_EQ(At(120, 120), kRed);
    PaintDecoded(avatar);
    EXPECT_FALSE(avatar->Decoding());
    EXPECT_EQ(avatar->ScaledAvatar(), nullptr);
    EXPECT_TRUE(Drawn(120, 120));
    EXPECT_NE(At(120, 120), kRed);
    EXPECT_FALSE(item->Image());
    avatar->Item = nullptr;
    TTestAvatarPanel::Cache = nullptr;
}

TEST_F(LauncherPanelsTest, GamePicturesOfTheImageCacheAreDecoded)
{
    StartServices();
    TStrictImageFileCache* big = app_->BigImageCache();
    ASSERT_NE(big, nullptr);
    const UnicodeString url = big->AddAllowedUrl(u"https://img.test/logo.png");
    TCacheFileDesc* item = big->GetFileDesc(url, true);
    StoreFile(item, SolidImage(4, 4, kRed, u"logo").get(), 1);
    item->CacheTime = ProcessClockUnix();
    TCacheFileDesc* found = big->GetImage(url);
    ASSERT_EQ(found, item);
    // Decoded off the main thread: the item has its picture once the
    // result arrives.
    EXPECT_FALSE(found->Image());
    RunLoopUntil([&] { return DecoderIdle(); });
    TImage* picture = GetImage(found->Image());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetPixel(1, 1), kRed);

    // A picture declaring more than 4096 × 4096 pixels is refused by its
    // header: the item keeps no picture.
    const UnicodeString hugeUrl = big->AddAllowedUrl(u"https://img.test/huge.png");
    TCacheFileDesc* huge = big->GetFileDesc(hugeUrl, true);
    TMemoryStream bytes;
    const std::vector<uint8_t> png = OneBitPng(8192, 8192);
    bytes.WriteBuffer(png.data(), int32_t(png.size()));
    huge->StoreStream(&bytes);
    huge->FileTime = 1;
    huge->CacheTime = ProcessClockUnix();
    EXPECT_EQ(big->GetImage(hugeUrl), huge);
    RunLoopUntil([&] { return DecoderIdle(); });
    EXPECT_FALSE(huge->Image());
    EXPECT_TRUE(app_->PictureDecoder()->RemembersFailure(hugeUrl));
}

TEST_F(LauncherPanelsTest, ACoverDecodesOffTheWindowThreadWhileTheLoopKeepsDrawing)
{
    StartServices();
    TGameAttributeTablesInUse tables;
    TOwned<TTestGame> game = New<TTestGame>(TGameId{7, 0}, 0u);
    TMemoryStream png;
    ASSERT_TRUE(SolidImage(64, 64, kRed, u"cover")->SaveToStream(&png, ifPng, TImageSaveOptions{}));
    TCacheFileDesc* item = StoreCover(game.get(), png);
    // The decode takes as long as the test holds it (5 s at most).
    app_->PictureDecoder()->SetDecodeFunction(&GatedDecode);
    decodeGate.Decodes = 0;
    decodeGate.Close();
    // The ground as the shown window has it.
    TDrawingSource drawing;
    RunDrawingTurns(drawing, 10);
    TakeBackground();
    // Mode 0 draws the spinner while its picture is missing, mode 2 nothing;
    // neither waits for the decode.
    TGameIconPanel* spinning = NewIcon(game.get(), TRect{50, 50, 114, 114}, gimPicture);
    TGameIconPanel* bare = NewIcon(game.get(), TRect{200, 50, 264, 114}, gimPictureOnly);
    const size_t shown = drawing.Turns();
    RunDrawingTurns(drawing, 30);
    EXPECT_LT(drawing.LongestGapMs(shown), 500) << "the window waited for the decode";
    EXPECT_EQ(decodeGate.Decodes.load(), 1) << "one decode for both panels and all their draws";
    EXPECT_FALSE(item->Image());
    EXPECT_TRUE(spinning->Ticking());
    EXPECT_TRUE(Drawn(82, 58)) << "the spinner's ring";
    EXPECT_NE(At(82, 82), kRed);
    EXPECT_FALSE(Drawn(232, 82));
    EXPECT_TRUE(bare->PictureMissing());

    // Decoded: both panels show the picture, the one without a spinner
    // repainted by the cache's notification.
    const size_t released = drawing.Turns();
    decodeGate.Release();
    RunLoopUntil([&] { return At(82, 82) == kRed && At(232, 82) == kRed; });
    EXPECT_EQ(At(82, 82), kRed);
    EXPECT_EQ(At(232, 82), kRed);
    EXPECT_TRUE(item->Image());
    EXPECT_LT(drawing.LongestGapMs(released), 500);
    EXPECT_EQ(decodeGate.Decodes.load(), 1);
    EXPECT_FALSE(spinning->Ticking()) << "the picture stops the spinner";
    EXPECT_EQ(At(51, 51), kRed);
    EXPECT_FALSE(bare->PictureMissing());
    spinning->SetGame(nullptr);
    bare->SetGame(nullptr);
}

// A cover that really costs: a 2048 × 2048 lossy JPEG XL with alpha, whose
// decoding takes libjxl a good part of a second. The spinner is drawn and
// the window goes on drawing while it is decoded; then the picture shows.
TEST_F(LauncherPanelsTest, ALossyJpegXlCoverLeavesTheWindowDrawingWhileItDecodes)
{
    StartServices();
    TGameAttributeTablesInUse tables;
    TOwned<TTestGame> game = New<TTestGame>(TGameId{10, 0}, 0u);
    TJxlCoding coding;
    coding.Alpha = true;
    coding.Effort = 1;
    const TBytes jxl = EncodeJxlCodingFixture(MakeAlphaGradient(2048, 2048), coding);
    ASSERT_FALSE(jxl.empty());
    TMemoryStream bytes;
    bytes.WriteBuffer(jxl.data(), static_cast<int32_t>(jxl.size()));
    TCacheFileDesc* item = StoreCover(game.get(), bytes);
    TDrawingSource drawing;
    RunDrawingTurns(drawing, 10);
    TakeBackground();
    const size_t shown = drawing.Turns();
    TGameIconPanel* icon = NewIcon(game.get(), TRect{50, 50, 114, 114}, gimPicture);
    RunDrawingTurns(drawing, 3);
    EXPECT_TRUE(icon->Ticking()) << "the spinner stands in for the picture";
    EXPECT_FALSE(Drawn(110, 82));
    RunLoopUntil([&] { return item->Image() && !icon->Ticking(); });
    EXPECT_LT(drawing.LongestGapMs(shown), 300) << "the window waited for the decode";
    EXPECT_FALSE(icon->Ticking());
    // The gradient's opaque right edge is drawn over the panel's right.
    EXPECT_TRUE(Drawn(110, 82));
    icon->SetGame(nullptr);
}

TEST_F(LauncherPanelsTest, AFailedCoverIsNotDecodedAgainForAMinute)
{
    StartServices();
    TGameAttributeTablesInUse tables;
    TOwned<TTestGame> game = New<TTestGame>(TGameId{8, 0}, 0u);
    TMemoryStream junk;
    junk.WriteBuffer("not a picture", 13);
    TCacheFileDesc* item = StoreCover(game.get(), junk);
    app_->PictureDecoder()->SetDecodeFunction(&GatedDecode);
    decodeGate.Decodes = 0;
    decodeGate.Release();
    TDrawingSource drawing;
    RunDrawingTurns(drawing, 10);
    TakeBackground();
    NewIcon(game.get(), TRect{50, 50, 114, 114}, gimPicture);
    RunLoopUntil([&] { return decodeGate.Decodes.load() == 1 && DecoderIdle(); });
    const UnicodeString url = item->Url;
    EXPECT_TRUE(app_->PictureDecoder()->RemembersFailure(url));

    // Draws within the minute show the spinner and decode nothing.
    for (int i = 0; i < 5; ++i) {
        Paint();
        RunLoopUntil([&] { return DecoderIdle(); });
    }
    EXPECT_EQ(decodeGate.Decodes.load(), 1);
    EXPECT_TRUE(Drawn(82, 58)) << "the spinner's ring";
    EXPECT_FALSE(item->Image());

    // A minute on, the next draw tries the bytes again.
    SkipClock(TCachePictureDecoder::FailureKeptMs);
    EXPECT_FALSE(app_->PictureDecoder()->RemembersFailure(url));
    Paint();
    RunLoopUntil([&] { return decodeGate.Decodes.load() == 2 && DecoderIdle(); });
    EXPECT_TRUE(app_->PictureDecoder()->RemembersFailure(url));

    // New bytes under the address are decoded at once and drawn.
    TMemoryStream png;
    ASSERT_TRUE(SolidImage(64, 64, kBlue, u"new")->SaveToStream(&png, ifPng, TImageSaveOptions{}));
    item->StoreStream(&png);
    RunLoopUntil([&] { return At(82, 82) == kBlue; });
    EXPECT_EQ(decodeGate.Decodes.load(), 3);
}

TEST_F(LauncherPanelsTest, ShutdownWithACoverDecodeUnderWayEndsCleanly)
{
    StartServices();
    TGameAttributeTablesInUse tables;
    TOwned<TTestGame> game = New<TTestGame>(TGameId{9, 0}, 0u);
    TMemoryStream png;
    ASSERT_TRUE(SolidImage(64, 64, kRed, u"cover")->SaveToStream(&png, ifPng, TImageSaveOptions{}));
    StoreCover(game.get(), png);
    // A decode that lasts 300 ms: the shutdown comes in the middle of it.
    app_->PictureDecoder()->SetDecodeFunction(&GatedDecode);
    decodeGate.Decodes = 0;
    decodeGate.HeldLimit = std::chrono::milliseconds(300);
    decodeGate.Close();
    NewIcon(game.get(), TRect{50, 50, 114, 114}, gimPicture);
    RunLoopUntil([&] { return decodeGate.Decodes.load() == 1; });
    ASSERT_EQ(app_->PictureDecoder()->RunningCount(), 1);
    // The worker is joined before the caches go; its result, posted after
    // the decoder went, is dropped with the thread events.
    StopApplication();
    decodeGate.HeldLimit = std::chrono::milliseconds(5000);
    decodeGate.Release();
    EXPECT_EQ(TBaseThread::LeakedThreadCount(), 0);
    EXPECT_EQ(decodeGate.Decodes.load(), 1);
}
