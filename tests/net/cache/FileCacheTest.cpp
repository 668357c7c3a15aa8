// The on-disk file cache: the index file, the orphan sweep, validity, image
// decoding and change notification.
#include "tests/base/TestSupport.h"
#include "tests/net/CacheTestSupport.h"

#include "base/io/FileUtil.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "net/cache/FileCache.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Exercises the file cache against real files in dir_, with a stepped clock in place of real time.
// A cache writes map.json when it is destroyed, so tests that check the index close one cache in
// an inner scope and then read the raw text or open a second cache on the same folder. Image
// expiry and change notification move forward through explicit OnTimer calls. Descriptors are raw
// pointers obtained from a cache and must not be used once that cache has gone.
class FileCacheTest : public TTempFolderTest
{
protected:
    FileCacheTest() : TTempFolderTest("filecache") {}

    // Opens a cache on the same folder each time, so a second call picks up the index left by the
    // first. An indexMaxAge of 0 sets no age limit on saving: the first test keeps an item whose
    // CacheTime is 0.
    TOwned<TFileCache> Open(int64_t indexMaxAge = 0)
    {
        return New<TFileCache>(Utf8ToStr(dir_), false, nullptr, 0, indexMaxAge);
    }
    // Passing 0 as the last argument stamps the item with the current clock time, which is why the
    // round-trip test expects kClockStart. The stream dies on return, so an item cannot lean on it
    // later.
    TCacheFileDesc* Store(TFileCache* cache, const std::string& url, const std::string& bytes)
    {
        TOwned<TMemoryStream> stream = StreamOf(bytes);
        return cache->StoreFile(Utf8ToStr(url), stream.get(), 0, "", 0);
    }
    // GetFileName gives a full path, while ReadRaw takes a name inside dir_. With a dir_ of
    // "/tmp/x" (6 characters), "/tmp/x/0000ABCD" is cut at 7, past the separator, leaving
    // "0000ABCD".
    std::string FileOf(const TCacheFileDesc* item)
    {
        return ReadRaw(StrToUtf8(item->GetFileName()).substr(dir_.size() + 1));
    }

    // Time stands still at kClockStart (1800000000) unless a test moves it, so cache times can be
    // compared exactly.
    TSteppedClock clock_{kClockStart};
};

TEST_F(FileCacheTest, IndexIsWrittenWithItsKeysInOrderAndDefaultsLeftOut)
{
    {
        TOwned<TFileCache> cache = Open();
        TOwned<TMemoryStream> body = StreamOf("abc");
        TCacheFileDesc* full =
            cache->StoreFile(u"http://h/\u00e9", body.get(), 1700000000, "image/png", kClockStart - 5);
        // The index writes the id in decimal, so 0x1234ABCD appears below as 305441741. The file
        // on disk keeps its old name, which does not matter here because just the index text is
        // compared.
        full->FileId = 0x1234ABCD; // a fixed name for the expected text
        full->LocalTag = u"tag";
        full->SetErrorCode(304);
        // An empty file has size 0, which differs from the -1 of an item without a file, so
        // FileSize is still written. The zero CacheTime set below is a default and leaves no key.
        TCacheFileDesc* bare = Store(cache.get(), "http://h/b", "");
        bare->FileId = 7;
        bare->CacheTime = 0;
        // Saving explicitly, while the cache is still alive, lets the test see that a save clears
        // the modified mark. The destructor would write the index too late for that check.
        cache->SaveIndex();
        EXPECT_FALSE(cache->Modified());
    }
    // The item stored second comes first, so the order is not that of insertion. The text uses
    // CRLF, one space per nesting level, raw UTF-8 for the accented letter and no line break at
    // the end. CacheTime is 1800000000 - 5 = 1799999995.
    EXPECT_EQ(ReadRaw("map.json"), "{\r\n"
                                   " \"Version\": 1,\r\n"
                                   " \"Items\": [\r\n"
                                   "  {\r\n"
                                   "   \"Url\": \"http://h/b\",\r\n"
                                   "   \"FileId\": 7,\r\n"
                                   "   \"FileSize\": 0\r\n"
                                   "  },\r\n"
                                   "  {\r\n"
                                   "   \"Url\": \"http://h/\xc3\xa9\",\r\n"
                                   "   \"FileId\": 305441741,\r\n"
                                   "   \"FileTime\": 1700000000,\r\n"
                                   "   \"FileSize\": 3,\r\n"
                                   "   \"CacheTime\": 1799999995,\r\n"
                                   "   \"Mime\": \"image/png\",\r\n"
                                   "   \"LocalTag\": \"tag\",\r\n"
                                   "   \"ErrorCode\": 304\r\n"
                                   "  }\r\n"
                                   " ]\r\n"
                                   "}");
}

TEST_F(FileCacheTest, IndexRoundTripsAndOrphanFilesAreSwept)
{
    // Kept outside the scope because the descriptor disappears with the first cache, while the
    // file name is still needed after the second one has opened.
    std::string keptName;
    {
        TOwned<TFileCache> cache = Open();
        TCacheFileDesc* item = Store(cache.get(), "http://h/a", "payload");
        // Set after the file was stored, so the tag can reach the second cache only through the
        // index written when this scope closes.
        item->LocalTag = u"v2";
        keptName = StrToUtf8(item->GetFileName()).substr(dir_.size() + 1);
    }
    // A file is swept when its name is exactly eight hex digits and no index item owns it. This
    // one meets both conditions; the next three names each break the pattern, and the stored
    // payload is protected by its index entry.
    WriteRaw("0000ABCD", "orphan");
    WriteRaw("notes.txt", "left alone");
    WriteRaw("0000ABC", "seven digits");
    WriteRaw("0000ABCG", "not hex");
    TOwned<TFileCache> cache = Open();
    ASSERT_EQ(cache->GetCount(), 1);
    // With false the lookup does not create a missing item, so a null result means that the index
    // did not hold the URL. With true it would add an empty descriptor.
    TCacheFileDesc* item = cache->GetFileDesc(u"http://h/a", false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->LocalTag, u"v2");
    EXPECT_EQ(item->CacheTime, kClockStart);
    EXPECT_EQ(FileOf(item), "payload");
    EXPECT_FALSE(UnicodeFileExists(Name("0000ABCD")));
    for (const char* kept : {"notes.txt", "0000ABC", "0000ABCG", "map.json"})
        EXPECT_TRUE(UnicodeFileExists(Name(kept))) << kept;
    EXPECT_TRUE(UnicodeFileExists(Name(keptName)));
    EXPECT_EQ(cache->GetFileDesc(u"http://h/other", false), nullptr);
}

TEST_F(FileCacheTest, SaveKeepsErrorItemsAndDropsEmptyAndOldOnes)
{
    {
        TOwned<TFileCache> cache = Open(300);
        // Creates an item that has no file. Its error code alone makes it worth saving, so a
        // remembered 404 survives a restart.
        cache->GetFileDesc(u"http://h/404", true)->SetErrorCode(404);
        cache->GetFileDesc(u"http://h/404", false)->CacheTime = kClockStart;
        // As recent as the 404 item but with neither a file nor an error code, so the save drops
        // it for being empty and not for its age.
        cache->GetFileDesc(u"http://h/nothing", true)->CacheTime = kClockStart;
        // The age limit is inclusive: with a limit of 300 an item aged exactly 300 seconds is
        // kept, and the next one, aged 301, is dropped.
        Store(cache.get(), "http://h/fresh", "x")->CacheTime = kClockStart - 300;
        Store(cache.get(), "http://h/old", "y")->CacheTime = kClockStart - 301;
    }
    const std::string index = ReadRaw("map.json");
    EXPECT_NE(index.find("\"Url\": \"http://h/404\""), std::string::npos);
    // FileSize is written even at -1, its value for an item without a file, unlike keys such as
    // Mime and LocalTag, which are left out when empty.
    EXPECT_NE(index.find("\"FileSize\": -1,\r\n   \"CacheTime\": 1800000000,\r\n   \"ErrorCode\": 404"),
              std::string::npos);
    EXPECT_NE(index.find("http://h/fresh"), std::string::npos);
    EXPECT_EQ(index.find("http://h/nothing"), std::string::npos);
    EXPECT_EQ(index.find("http://h/old"), std::string::npos);
    TOwned<TFileCache> cache = Open(300);
    EXPECT_EQ(cache->GetCount(), 2);
}

TEST_F(FileCacheTest, RepeatedUrlOrFileIdLoadsTheFirstItemOnly)
{
    WriteRaw("00000001", "one");
    WriteRaw("00000002", "two");
    // Items load in order and a clash drops the later one whole. The second repeats URL a, so its
    // id 2 is never claimed; the third repeats id 1 and goes too; the fourth can then take id 2.
    // Values of the wrong type, such as the numeric Mime, read as empty.
    WriteRaw("map.json", R"({"Version": 1, "Items": [
        {"Url": "http://h/a", "FileId": 1, "FileSize": 3},
        {"Url": "http://h/a", "FileId": 2, "FileSize": 3},
        {"Url": "http://h/b", "FileId": 1, "FileSize": 3},
        {"Url": "http://h/c", "FileId": 2, "FileSize": 3, "Mime": 5, "LocalTag": ["x"]},
        7
    ]})");
    TOwned<TFileCache> cache = Open();
    ASSERT_EQ(cache->GetCount(), 3); // a, c and the non-object element
    TCacheFileDesc* a = cache->GetFileDesc(u"http://h/a", false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FileId, 1u);
    EXPECT_EQ(cache->GetFileDesc(u"http://h/b", false), nullptr);
    TCacheFileDesc* c = cache->GetFileDesc(u"http://h/c", false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Mime, "");
    EXPECT_EQ(c->LocalTag, u"");
    // The bare number 7 in the array is not rejected: it loads as an item with default fields,
    // found under the empty URL.
    TCacheFileDesc* blank = cache->GetFileDesc(u"", false);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->FileSize, -1);
    EXPECT_TRUE(a->IsValid(false));
    // The dropped duplicate of URL a named this file as well, but item c owns id 2, so the sweep
    // must leave it alone.
    EXPECT_TRUE(UnicodeFileExists(Name("00000002")));
}

TEST_F(FileCacheTest, ValidityFollowsFileSizeAndAcceptedErrors)
{
    TOwned<TFileCache> cache = Open();
    TCacheFileDesc* stored = Store(cache.get(), "http://h/f", "12345");
    TCacheFileDesc* resized = Store(cache.get(), "http://h/r", "12345");
    // Five bytes are on disk but four are recorded. The mismatch makes the item invalid in both
    // modes and also makes CalcMD5 and LoadToStream fail below.
    resized->FileSize = 4;
    TCacheFileDesc* error404 = cache->GetFileDesc(u"http://h/404", true);
    error404->SetErrorCode(404);
    TCacheFileDesc* error403 = cache->GetFileDesc(u"http://h/403", true);
    error403->SetErrorCode(403);
    TCacheFileDesc* error500 = cache->GetFileDesc(u"http://h/500", true);
    error500->SetErrorCode(500);
    struct TCase
    {
        TCacheFileDesc* Item;
        bool Strict;
        bool Accepting;
    };
    // Strict is the result of IsValid(false), which needs a matching file. Accepting is that of
    // IsValid(true), which also takes a remembered 404 or 403 as a valid answer, but not a 500.
    const TCase cases[] = {
        {stored, true, true},    {resized, false, false},  {error404, false, true},
        {error403, false, true}, {error500, false, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.Item->IsValid(false), c.Strict) << StrToUtf8(c.Item->Url);
        EXPECT_EQ(c.Item->IsValid(true), c.Accepting) << StrToUtf8(c.Item->Url);
    }
    TMD5Digest digest{};
    ASSERT_TRUE(stored->CalcMD5(digest, 2));
    EXPECT_EQ(StrToUtf8(MD5ToHex(digest)), "827CCB0EEA8A706C4C34A16891F84E7B");
    EXPECT_FALSE(resized->CalcMD5(digest, 2));
    // Starts longer than the five stored bytes, so a load that overwrote without truncating would
    // leave a visible tail.
    TOwned<TMemoryStream> out = StreamOf("previous content that is longer");
    EXPECT_TRUE(stored->LoadToStream(out.get()));
    EXPECT_EQ(ReadStreamRest(out.get()), "12345");
    EXPECT_FALSE(resized->LoadToStream(out.get()));
    // Deleting resets FileSize to -1. No error code is set, so even the accepting check has
    // nothing to go by.
    stored->DeleteFile();
    EXPECT_EQ(stored->FileSize, -1);
    EXPECT_FALSE(stored->IsValid(true));
}

TEST_F(FileCacheTest, ImagesDecodeThroughTheDecoderAndExpire)
{
    // The image max age of 1000 is in milliseconds, whereas the stepped clock advances in seconds.
    TOwned<TFileCache> cache = New<TFileCache>(Utf8ToStr(dir_), false, nullptr, 1000, 0);
    TCacheFileDesc* still = Store(cache.get(), "http://h/still", "PIC still");
    TCacheFileDesc* moving = Store(cache.get(), "http://h/moving", "PIC moving");
    TCacheFileDesc* junk = Store(cache.get(), "http://h/junk", "not an image at all");
    TCacheFileDesc* missing = cache->GetFileDesc(u"http://h/missing", true);

    EXPECT_FALSE(still->LoadImage()); // no decoder yet
    cache->SetImageDecoder(&DecodeTestPicture);
    ASSERT_TRUE(still->LoadImage());
    EXPECT_EQ(TestPictureBytes(still->Image()), "PIC still");
    EXPECT_EQ(TestPictureName(still->Image()), u"http://h/still");
    EXPECT_NE(still->ImageTime(), 0);
    ASSERT_TRUE(moving->LoadImage());

    // A file that cannot be decoded and an item without a file both fail and leave no image
    // behind; an ImageTime of 0 goes with having no image.
    EXPECT_FALSE(junk->LoadImage());
    EXPECT_FALSE(missing->LoadImage());
    EXPECT_FALSE(junk->Image());
    EXPECT_EQ(junk->ImageTime(), 0);

    clock_.Advance(1);                 // 1000 ms: the image max age
    // Setting the same image again restarts its age. At the tick this one is 0 ms old and stays,
    // while the other is exactly 1000 ms old, which already counts as expired.
    moving->SetImage(moving->Image()); // renewed now
    cache->OnTimer(nullptr);
    EXPECT_FALSE(still->Image());
    EXPECT_EQ(still->ImageTime(), 0);
    EXPECT_EQ(TestPictureBytes(moving->Image()), "PIC moving");
}

// Adds a notifying cache with two items that have no files; notification does not depend on an
// item having content. Both pointers come from cache_ and end with it.
class NotifiedFileCacheTest : public FileCacheTest
{
protected:
    void SetUp() override
    {
        FileCacheTest::SetUp();
        cache_ = New<TNotifiedFileCache>(Utf8ToStr(dir_), true, nullptr, 0, 0);
        item_ = cache_->GetFileDesc(u"http://h/a", true);
        other_ = cache_->GetFileDesc(u"http://h/b", true);
    }
    void TearDown() override
    {
        // The cache is closed before the base class tears down the folder it was opened on.
        cache_.reset();
        FileCacheTest::TearDown();
    }

    TOwned<TNotifiedFileCache> cache_;
    TCacheFileDesc* item_ = nullptr;
    TCacheFileDesc* other_ = nullptr;
};

TEST_F(NotifiedFileCacheTest, QueuedChangesReachListenersOnTheTick)
{
    TOwned<TItemRecorder> first = New<TItemRecorder>();
    TOwned<TItemRecorder> second = New<TItemRecorder>();
    cache_->AddNotifier(first->Event());
    cache_->AddNotifier(second->Event());
    // A listener is identified by its object and method, so an equal event is ignored and first is
    // not called twice for each change.
    cache_->AddNotifier(first->Event()); // already there
    EXPECT_EQ(cache_->NotifierCount(), 2);
    cache_->NotifyChanged(item_, false);
    cache_->NotifyChanged(item_, false);
    cache_->NotifyChanged(other_, true);
    // The flag asks to skip an item that is already queued. Without it the repeated item_ is
    // queued twice; with it other_ is still added, being new, but this call adds nothing. The
    // queue is item_, item_, other_.
    cache_->NotifyChanged(item_, true); // queued already
    EXPECT_TRUE(first->Items.empty());
    cache_->OnTimer(nullptr);
    const std::vector<TCacheFileDesc*> expected = {item_, item_, other_};
    EXPECT_EQ(first->Items, expected);
    EXPECT_EQ(second->Items, expected);
    EXPECT_EQ(cache_->QueuedCount(), 0);
    cache_->OnTimer(nullptr);
    EXPECT_EQ(first->Items.size(), 3u);
}

TEST_F(NotifiedFileCacheTest, SelfRemovingListenerIsNotCalledAgain)
{
    struct TOnce : TObject
    {
        TNotifiedFileCache* Cache = nullptr;
        int Calls = 0;
        void Changed(TCacheFileDesc*)
        {
            ++Calls;
            // The event is built anew here and still matches the registered one, because equality
            // rests on object and method. The removal happens in the middle of a delivery, so the
            // notifier list has to cope with changing while it is being walked.
            Cache->RemoveNotifier(TCacheFileDescEvent(this, &TOnce::Changed));
        }
    };
    TOwned<TOnce> once = New<TOnce>();
    once->Cache = cache_.get();
    TOwned<TItemRecorder> after = New<TItemRecorder>();
    cache_->AddNotifier(TCacheFileDescEvent(once.get(), &TOnce::Changed));
    cache_->AddNotifier(after->Event());
    // Two changes are queued so that one tick offers the listener a second call after it has
    // removed itself. The listener behind it must still get both.
    cache_->NotifyChanged(item_, false);
    cache_->NotifyChanged(other_, false);
    cache_->OnTimer(nullptr);
    EXPECT_EQ(once->Calls, 1);
    EXPECT_EQ(after->Items.size(), 2u);
    EXPECT_EQ(cache_->NotifierCount(), 1); // freed when the second item reached it
}

TEST_F(NotifiedFileCacheTest, WatcherFollowsItsOneItem)
{
    TOwned<TItemRecorder> seen = New<TItemRecorder>();
    {
        TOwned<TSingleCacheFileDescWatcher> watcher = New<TSingleCacheFileDescWatcher>();
        watcher->Watch(item_, seen->Event());
        // The watcher's listener hears about each change in the cache and passes on just those of
        // its own item, so this one must not show up in seen.
        cache_->NotifyChanged(other_, false);
        cache_->NotifyChanged(item_, false);
        cache_->OnTimer(nullptr);
        EXPECT_EQ(seen->Items, std::vector<TCacheFileDesc*>{item_});
        watcher->Watch(other_, seen->Event()); // same cache: one listener still
        EXPECT_EQ(cache_->NotifierCount(), 1);
        cache_->NotifyChanged(other_, false);
        cache_->OnTimer(nullptr);
        EXPECT_EQ(seen->Items.size(), 2u);
    }
    // The watcher has left its scope and taken its listener with it. The count stays at 2, one for
    // item_ and one for other_, although other_ changes again.
    cache_->NotifyChanged(other_, false);
    cache_->OnTimer(nullptr);
    EXPECT_EQ(seen->Items.size(), 2u);
    EXPECT_EQ(cache_->NotifierCount(), 0);
}

} // namespace
