// The thumbnail loader, alone and behind a files view: what a load refuses
// before opening or decoding, newest-first service, failed loads that wait
// for the next listing, stale results of a left folder, repaints as thread
// events, shutdown in the middle of a decode and an idle thread that does
// not wake. These tests are also run under ThreadSanitizer
// (scripts/tsan-thumbnails.sh).
#include "ui/widgets/panels/ImageLoadingThread.h"

#include "base/io/PathUtil.h"
#include "base/threads/ThreadEvents.h"
#include "tests/ui/widgets/FilesViewFixture.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/FormThreadEvents.h"
#include "ui/widgets/filechooser/FolderFilesView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>

using namespace qs_test;

namespace {

// A files view that records the order in which results arrive and can hold
// the loader at the door of ThumbnailReady.
class TRecordingFilesView : public TFolderFilesView
{
    QS_CLASS(TRecordingFilesView, TFolderFilesView)
    using TFolderFilesView::TFolderFilesView;

    void ThumbnailReady(const UnicodeString& path, TOwned<TImage> image, uint64_t tag) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            Arrivals.push_back(ExtractFileName(path));
            holding_ = gateClosed_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !gateClosed_; });
            holding_ = false;
        }
        TFolderFilesView::ThumbnailReady(path, std::move(image), tag);
    }

    void CloseGate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gateClosed_ = true;
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gateClosed_ = false;
        changed_.notify_all();
    }
    // Waits until the loader stands at the closed gate.
    void WaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return holding_; });
    }
    std::vector<UnicodeString> TakeArrivals()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(Arrivals, {});
    }
    size_t ArrivalCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return Arrivals.size();
    }

    std::vector<UnicodeString> Arrivals;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool gateClosed_ = false;
    bool holding_ = false;
};

class ImageLoadingThreadTest : public FilesViewFixture
{
protected:
    // n real PNG files named prefix0.png, prefix1.png, ... in the folder.
    TListingEntries WriteImages(const std::string& folder, const std::string& prefix, int n,
                                int32_t width = 64, int32_t height = 48)
    {
        TListingEntries entries;
        for (int i = 0; i < n; ++i) {
            const std::string name = prefix + std::to_string(i) + ".png";
            WritePng(folder + "/" + name, width, height);
            entries.push_back({name, false});
        }
        return entries;
    }

    // The loader has nothing queued and sleeps on its wake-up event.
    static bool LoaderIdle(TFolderFilesView* view)
    {
        TImageLoadingThread* loader = view->Loader.get();
        return loader && loader->QueueCount() == 0 && loader->WakeUpEvent()->WaiterCount() == 1;
    }

    static int32_t CountFlag(TFolderFilesView* view, uint32_t flag)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < view->ItemCount(); ++i)
            n += (view->GetItemFlags(i) & flag) != 0;
        return n;
    }

    static int32_t IndexOfName(const TListingEntries& entries, const UnicodeString& name)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (Utf8ToStr(entries[i].first) == name)
                return int32_t(i);
        return -1;
    }

    static std::set<std::string> ThreadIds()
    {
        std::set<std::string> ids;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    ids.insert(e->d_name);
            closedir(d);
        }
        return ids;
    }

    static long VoluntarySwitches(const std::string& tid)
    {
        std::ifstream status("/proc/self/task/" + tid + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stol(line.substr(line.find(':') + 1));
        return -1;
    }
};

TEST_F(ImageLoadingThreadTest, LoadThumbnailRefusesBeforeOpeningOrDecoding)
{
    WritePng(Path("photo.png"), 400, 200);
    WritePng(Path("tiny.png"), 10, 5);
    {
        TOwned<TImage> source = New<TImage>(300, 150, UnicodeString(), 0);
        source->Fill(0xFF204060);
        for (auto [name, format] : {std::pair{"photo.webp", ifWebp}, std::pair{"photo.jpg", ifJpg}}) {
            TOwned<TMemoryStream> stream = New<TMemoryStream>();
            ASSERT_TRUE(source->SaveToStream(stream.get(), format, TImageSaveOptions{}));
            WriteBytes(Path(name),
                       std::string(static_cast<const char*>(stream->Memory()), size_t(stream->GetSize())));
        }
    }
    WriteBytes(Path("corrupt.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'x'));
    WritePngHeaderOnly(Path("bomb.png"), 60000, 60000);
    // 56,000,000 pixels: within the codec's own limits (its data could hold
    // the 7,000 rows of 32,001 bytes), above the loader's.
    WritePngHeaderOnly(Path("wide.png"), 8000, 7000, 7000 * 32001 / 1032 + 1);
    WriteSparse(Path("big.png"), 31u * 1000 * 1000);
    ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("dir.png"));
    ASSERT_LT(std::filesystem::file_size(Path("bomb.png")), 1000u);

    struct TCase
    {
        const char* Name;
        TThumbnailLoadStatus Status;
        TPoint Size;
        bool Opened;
        bool Decoded;
    };
    // clang-format off
    const TCase cases[] = {
        {"photo.png", tlsOk, {100, 50}, true, true},
        {"tiny.png", tlsOk, {20, 10}, true, true}, // enlarged at most twice
        {"photo.webp", tlsOk, {100, 50}, true, true},
        {"photo.jpg", tlsOk, {100, 50}, true, true},
        {"corrupt.png", tlsUndecodable, {}, true, false},
        {"wide.png", tlsTooManyPixels, {}, true, false},
        {"big.png", tlsFileTooLarge, {}, false, false},
        {"pipe.png", tlsUnreadable, {}, false, false},
        {"dir.png", tlsUnreadable, {}, false, false},
        {"missing.png", tlsUnreadable, {}, false, false},
    };
    // clang-format on
    for (const TCase& c : cases) {
        const TThumbnailLoadCounters before = ThumbnailLoadCounters();
        TThumbnailLoadStatus status = tlsOk;
        TOwned<TImage> thumbnail =
            TImageLoadingThread::LoadThumbnail(Utf8ToStr(Path(c.Name)), TPoint{100, 75}, status);
        const TThumbnailLoadCounters after = ThumbnailLoadCounters();
        EXPECT_EQ(status, c.Status) << c.Name;
        EXPECT_EQ(thumbnail != nullptr, c.Status == tlsOk) << c.Name;
        if (thumbnail) {
            EXPECT_EQ((TPoint{thumbnail->Width(), thumbnail->Height()}), c.Size) << c.Name;
        }
        EXPECT_EQ(after.Opened - before.Opened, c.Opened ? 1 : 0) << c.Name;
        EXPECT_EQ(after.Decoded - before.Decoded, c.Decoded ? 1 : 0) << c.Name;
    }
    // The 60,000 × 60,000 header: refused by the codec or by the pixel cap,
    // never decoded.
    const TThumbnailLoadCounters before = ThumbnailLoadCounters();
    TThumbnailLoadStatus status = tlsOk;
    EXPECT_FALSE(TImageLoadingThread::LoadThumbnail(Utf8ToStr(Path("bomb.png")), TPoint{100, 75}, status));
    EXPECT_TRUE(status == tlsTooManyPixels || status == tlsUndecodable) << int(status);
    EXPECT_EQ(ThumbnailLoadCounters().Decoded, before.Decoded);
}

TEST_F(ImageLoadingThreadTest, RequestsAreServedNewestFirstAndRepaintThroughThreadEvents)
{
    const TListingEntries entries = WriteImages(dir_, "p", 6);
    auto* view = MakeView<TRecordingFilesView>(kFilesViewMedium, TRect{0, 0, 400, 300});
    List(view, entries);
    view->CloseGate();
    DrawAllCells(view);
    ASSERT_EQ(CountFlag(view, kFileItemThumbnailRequested), 6);
    // Every request is queued; the loader holds the one it took first.
    view->WaitHeld();
    view->OpenGate();
    ASSERT_TRUE(WaitUntil([&] { return view->ArrivalCount() == 6; }));
    const std::vector<UnicodeString> arrivals = view->TakeArrivals();
    std::vector<int32_t> rest;
    for (size_t i = 1; i < arrivals.size(); ++i)
        rest.push_back(IndexOfName(entries, arrivals[i]));
    EXPECT_TRUE(std::is_sorted(rest.rbegin(), rest.rend())) << "later results must come newest first";
    ASSERT_TRUE(WaitUntil([&] { return CountFlag(view, kFileItemThumbnailDone) == 6; }));
    EXPECT_EQ(view->Thumbnails->Count(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_NE(view->Thumbnails->GetObject(i), nullptr);

    // The repaint reaches the main thread as a thread event bound to the
    // view, one at a time.
    TThreadEventManager* events = Application->ThreadEventManager();
    EXPECT_TRUE(events->HasEventOfClass<TVisualElementThreadEvent>());
    events->ProcessEvents();
    EXPECT_FALSE(events->HasEventOfClass<TVisualElementThreadEvent>());
    // Drawn again, the cells take the stored thumbnails and ask for nothing.
    DrawAllCells(view);
    EXPECT_EQ(view->Loader->QueueCount(), 0);
}

TEST_F(ImageLoadingThreadTest, AFailedImageIsNotAskedAgainUntilTheNextListing)
{
    WriteBytes(Path("bad.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "broken");
    WritePng(Path("good.png"), 30, 30);
    const TListingEntries entries = {{"bad.png", false}, {"good.png", false}};
    auto* view = MakeView<TRecordingFilesView>(kFilesViewList, TRect{0, 0, 400, 300});
    List(view, entries);
    DrawAllCells(view);
    ASSERT_TRUE(WaitUntil([&] { return CountFlag(view, kFileItemThumbnailDone) == 2 && LoaderIdle(view); }));
    int32_t at = -1;
    ASSERT_TRUE(view->Thumbnails->Find(u"bad.png", at));
    EXPECT_EQ(view->Thumbnails->GetObject(at), nullptr);
    EXPECT_NE(view->Thumbnails->FindObject(u"good.png"), nullptr);
    EXPECT_EQ(view->TakeArrivals().size(), 2u);

    for (int pass = 0; pass < 3; ++pass)
        DrawAllCells(view);
    ASSERT_TRUE(WaitUntil([&] { return LoaderIdle(view); }));
    EXPECT_TRUE(view->TakeArrivals().empty());

    // The next listing asks again.
    List(view, entries, true);
    EXPECT_EQ(CountFlag(view, kFileItemThumbnailDone | kFileItemThumbnailRequested), 0);
    DrawAllCells(view);
    ASSERT_TRUE(WaitUntil([&] { return view->ArrivalCount() == 2; }));
}

TEST_F(ImageLoadingThreadTest, SwitchingFoldersDiscardsLateResults)
{
    std::filesystem::create_directory(Path("a"));
    std::filesystem::create_directory(Path("b"));
    // The same names in both folders: only the folder tells them apart.
    const TListingEntries entries = WriteImages(Path("a"), "same", 4);
    WriteImages(Path("b"), "same", 4);
    auto* view = MakeView<TRecordingFilesView>(kFilesViewMedium, TRect{0, 0, 400, 300});
    List(view, entries, false, "a");
    view->CloseGate();
    DrawAllCells(view);
    view->WaitHeld();
    // The loader holds a result for "a" while the view moves on to "b".
    List(view, entries, false, "b");
    view->OpenGate();
    ASSERT_TRUE(WaitUntil([&] { return LoaderIdle(view); }));
    EXPECT_GE(view->TakeArrivals().size(), 1u);
    EXPECT_EQ(CountFlag(view, kFileItemThumbnailDone), 0);
    EXPECT_EQ(view->Thumbnails->Count(), 0);

    DrawAllCells(view);
    ASSERT_TRUE(WaitUntil([&] { return CountFlag(view, kFileItemThumbnailDone) == 4; }));
    EXPECT_EQ(view->Thumbnails->Count(), 4);

    // A new view mode is a new thumbnail size: results of the old one are
    // stale as well.
    view->CloseGate();
    SetMode(view, kFilesViewList);
    DrawAllCells(view);
    view->WaitHeld();
    SetMode(view, kFilesViewLarge);
    view->OpenGate();
    ASSERT_TRUE(WaitUntil([&] { return LoaderIdle(view); }));
    EXPECT_EQ(view->Thumbnails->Count(), 0);
}

TEST_F(ImageLoadingThreadTest, RapidFolderSwitchesAndAViewFreedMidDecodeRunClean)
{
    std::filesystem::create_directory(Path("a"));
    std::filesystem::create_directory(Path("b"));
    const TListingEntries a = WriteImages(Path("a"), "a", 3, 40, 30);
    const TListingEntries b = WriteImages(Path("b"), "b", 3, 40, 30);
    auto* view = MakeView(kFilesViewMedium, TRect{0, 0, 400, 300});
    for (int i = 0; i < 1000; ++i) {
        if (i % 2)
            List(view, a, false, "a");
        else
            List(view, b, false, "b");
        DrawAllCells(view);
    }
    // Whatever arrived belongs to the folder shown last ("a").
    ASSERT_TRUE(WaitUntil([&] { return LoaderIdle(view); }));
    for (int32_t i = 0; i < view->Thumbnails->Count(); ++i)
        EXPECT_EQ(view->Thumbnails->Get(i).substr(0, 1), u"a");

    // A view freed while its loader decodes a large image.
    WritePng(Path("large.png"), 3000, 2000);
    List(view, {{"large.png", false}});
    DrawAllCells(view);
    ASSERT_TRUE(WaitUntil([&] { return view->Loader->QueueCount() == 0; }));
    Free(view);
    // Repaint events queued for it find no element.
    Application->ThreadEventManager()->ProcessEvents();
    EXPECT_EQ(TBaseThread::LeakedThreadCount(), 0);
}

TEST_F(ImageLoadingThreadTest, AnIdleLoaderSleepsWithoutWaking)
{
    WritePng(Path("one.png"), 20, 20);
    auto* view = MakeView(kFilesViewList, TRect{0, 0, 400, 300});
    List(view, {{"one.png", false}});
    const std::set<std::string> before = ThreadIds();
    DrawAllCells(view);
    std::set<std::string> added;
    for (const std::string& id : ThreadIds())
        if (!before.count(id))
            added.insert(id);
    ASSERT_EQ(added.size(), 1u);
    const std::string tid = *added.begin();
    ASSERT_TRUE(WaitUntil([&] { return CountFlag(view, kFileItemThumbnailDone) == 1 && LoaderIdle(view); }));
    // The loader reports idle just before it blocks: wait until its switch
    // count holds still before measuring.
    long first = -1;
    ASSERT_TRUE(WaitUntil([&] {
        const long a = VoluntarySwitches(tid);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first = VoluntarySwitches(tid);
        return a >= 0 && a == first;
    }));
    // A quarter of a second of idleness: a polling loop would switch about a
    // hundred times.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(VoluntarySwitches(tid), first);
    // And a request still wakes it.
    List(view, {{"one.png", false}});
    DrawAllCells(view);
    ASSERT_TRUE(WaitUntil([&] { return CountFlag(view, kFileItemThumbnailDone) == 1; }));
}

} // namespace
