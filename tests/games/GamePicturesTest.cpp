// A game's pictures through a real image cache that downloads from the local
// test server over HTTPS and decodes through the drawing-library stand-in.
#include "CacheTestSupport.h"
#include "GameTestSupport.h"
#include "NetTestSupport.h"
#include "TestSupport.h"
#include "tests/ui/gfx/ImageTestSupport.h"

#include "base/text/Utf.h"
#include "net/cache/HttpFileCache.h"
#include "ui/gfx/images/ImageFileDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace qs_test;

constexpr int64_t kT0 = 1800000000;
// The cache drops a decoded image this many seconds after its last use.
constexpr int64_t kImageMaxAgeSeconds = TStrictImageFileCache::ImageMaxAge / 1000;

// The fixture gives a game a real image cache on top of a test HTTP service. Tests load a
// description, ask for a picture, which queues its download, then drain the service and ask again
// for the decoded image.
class GamePicturesTest : public THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        ASSERT_TRUE(EnsureImageLibrary());
        folder_ = MakeTempFolder("gamepictures");
        service_ = New<TTestHttpService>(false, u"/nonexistent/HttpTraffic.log", true);
        // The service comes first because the cache is handed its plain pointer. The server's
        // HTTPS root is passed too, so that descriptions can name pictures by relative paths such
        // as "png".
        cache_ = New<TStrictImageFileCache>(service_.get(), Utf8ToStr(folder_), false,
                                            Utf8ToStr(TestServer().Https("/")), nullptr);
        cache_->SetImageDecoder(&DecodeImageFile);
        game_ = games_.Add({42, 0});
        game_->ImageCache = cache_.get();
    }
    void TearDown() override
    {
        // Queued and running requests finish before the cache and then the service go, so none of
        // them completes against a destroyed object.
        Drain();
        cache_.reset();
        service_.reset();
        std::filesystem::remove_all(folder_);
        THttpTest::TearDown();
    }
    void Drain()
    {
        ASSERT_TRUE(PumpUntil(service_.get(),
                              [this] { return service_->QueuedCount() + service_->RunningCount() == 0; }));
    }
    // A path of the server with a fresh request-log key.
    std::string Keyed(const std::string& path, std::string& key)
    {
        // Each key makes the address unique, so ServerRequests can count the downloads of one
        // picture even when two pictures share the path "png".
        key = UniqueServerKey();
        return path + "?key=" + key;
    }
    static bool IsWhite(TImage* image, int32_t x, int32_t y)
    {
        return *image->PixelAddress(x, y) == MakeColor(255, 255, 255, 255);
    }

    TGameModelScope scope_{kT0};
    std::string folder_;
    TOwned<TTestHttpService> service_;
    TOwned<TStrictImageFileCache> cache_;
    TGameOwner games_;
    TTestGame* game_ = nullptr;
};

TEST_F(GamePicturesTest, UrlsAreTheOnesTheCacheRegistered)
{
    Load(game_, R"(IconUrl="png" LogoUrlEn="" LogoUrl="/png?x=1")");
    // A relative address becomes what AddAllowedUrl returns for it, while the logo's path, which
    // starts with a slash, stays as written.
    EXPECT_EQ(U8(game_->Picture(gpkIcon).Url), U8(cache_->AddAllowedUrl(u"png")));
    EXPECT_EQ(U8(game_->Picture(gpkLogo).Url), "/png?x=1");
    EXPECT_EQ(U8(game_->Picture(gpkPanel).Url), "");

    TTestGame* noCache = games_.Add({43, 0});
    Load(noCache, R"(IconUrl="png")");
    EXPECT_EQ(U8(noCache->Picture(gpkIcon).Url), "");
    EXPECT_EQ(noCache->GetImage(gpkIcon, gpkNone), nullptr);
    // Valid indexes run from 0 to kGamePictureCount - 1; the values just outside either end give
    // null.
    EXPECT_EQ(game_->GetPictureImage(kGamePictureCount), nullptr);
    EXPECT_EQ(game_->GetPictureImage(-1), nullptr);
}

TEST_F(GamePicturesTest, FailedPicturesGiveNilWhileTheOthersLoad)
{
    std::string iconKey, panelKey, logoKey;
    Load(game_, "IconUrl=\"" + Keyed("png", iconKey) + "\" PanelUrl=\"" + Keyed("status/404", panelKey) +
                    "\" LogoUrl=\"" + Keyed("fixed", logoKey) + "\"");
    // The first request for each picture only starts its download, so even the good one has no
    // image yet.
    EXPECT_EQ(game_->GetImage(gpkIcon, gpkNone), nullptr); // downloading
    EXPECT_EQ(game_->GetImage(gpkPanel, gpkNone), nullptr);
    EXPECT_EQ(game_->GetImage(gpkLogo, gpkNone), nullptr);
    Drain();

    TImage* icon = game_->GetImage(gpkIcon, gpkNone);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->Width(), 2);
    EXPECT_EQ(icon->Height(), 2);
    EXPECT_TRUE(IsWhite(icon, 1, 1));
    EXPECT_FALSE(IsWhite(icon, 0, 0));
    EXPECT_EQ(game_->GetImage(gpkPanel, gpkNone), nullptr);
    EXPECT_EQ(game_->GetImage(gpkLogo, gpkNone), nullptr);
    // A picture without an entry falls back to the other kind.
    EXPECT_EQ(game_->GetImage(gpkPanel, gpkIcon), nullptr); // the 404 entry counts, with no image
    // The desktop icon has no address in this description, so the fallback returns the very image
    // already decoded for the icon.
    EXPECT_EQ(game_->GetImage(gpkDesktopIcon, gpkIcon), icon);
    EXPECT_EQ(ServerRequests(service_.get(), iconKey).size(), 1u);
    // The panel was asked for three times, yet the server saw one request: a failed download is
    // not repeated.
    EXPECT_EQ(ServerRequests(service_.get(), panelKey).size(), 1u);
}

TEST_F(GamePicturesTest, PicturesInUseOutliveTheExpiry)
{
    std::string iconKey, waitKey;
    Load(game_, "IconUrl=\"" + Keyed("png", iconKey) + "\" WaitPlayUrl=\"" + Keyed("png", waitKey) + "\"");
    game_->RequestWaitPictures();
    game_->GetImage(gpkIcon, gpkNone);
    Drain();
    ASSERT_NE(game_->GetImage(gpkIcon, gpkNone), nullptr);
    // This returns the cache entry instead of the image, so the test can later see whether the
    // image was dropped without asking for it through GetImage, which would decode it again.
    TCacheFileDesc* wait = game_->GetPictureImage(gpkWaitPlay);
    ASSERT_NE(wait, nullptr);
    ASSERT_TRUE(wait->Image());

    // The icon is renewed 20 s before its limit, so it is 40 s old when the timer runs. The wait
    // picture, not used since loading, is then 20 s past the limit and loses its image.
    scope_.Clock.Advance(kImageMaxAgeSeconds - 20);
    ASSERT_NE(game_->GetImage(gpkIcon, gpkNone), nullptr); // in use: renewed
    scope_.Clock.Advance(40);
    // Calling the handler directly runs the expiry at the chosen clock time instead of waiting for
    // a real timer.
    cache_->TFileCache::OnTimer(nullptr);
    EXPECT_TRUE(game_->Picture(gpkIcon).Entry->Image());
    EXPECT_FALSE(wait->Image());
    // Asked again, the unused picture is decoded anew from disk.
    EXPECT_NE(game_->GetImage(gpkWaitPlay, gpkNone), nullptr);
    EXPECT_EQ(ServerRequests(service_.get(), waitKey).size(), 1u);
}

TEST_F(GamePicturesTest, WaitPicturesAreRequestedOnce)
{
    std::string firstKey, secondKey;
    Load(game_, "WaitPlayUrl=\"" + Keyed("png", firstKey) + "\" WaitPlayUrl2=\"" + Keyed("png", secondKey) +
                    "\" IconUrl=\"png\"");
    game_->RequestWaitPictures();
    EXPECT_NE(game_->Picture(gpkWaitPlay).Entry, nullptr);
    EXPECT_NE(game_->Picture(gpkWaitPlay2).Entry, nullptr);
    // The icon has an address too, but RequestWaitPictures leaves it alone, so it gets no entry.
    EXPECT_EQ(game_->Picture(gpkIcon).Entry, nullptr);
    Drain();
    // Later calls fetch nothing.
    game_->RequestWaitPictures();
    // Checked before any pumping, because a request queued by the second call would still show
    // here.
    EXPECT_EQ(service_->QueuedCount() + service_->RunningCount(), 0);
    EXPECT_EQ(ServerRequests(service_.get(), firstKey).size(), 1u);
    EXPECT_EQ(ServerRequests(service_.get(), secondKey).size(), 1u);
    EXPECT_NE(game_->GetImage(gpkWaitPlay2, gpkNone), nullptr);
}

} // namespace
