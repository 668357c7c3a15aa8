// One cache folder used by two processes: a reader never accepts a file
// another process is rewriting, and an index cut short costs no file.
#include "tests/base/TestSupport.h"
#include "tests/net/CacheTestSupport.h"
#include "tests/net/NetTestSupport.h"

#include "base/io/FileUtil.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "net/cache/FileCache.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

using namespace qs_test;

namespace {

constexpr const char* kUrl = "http://h/item";
// Big enough that one rewrite takes many reads' time.
constexpr int64_t kItemBytes = 4 * 1024 * 1024;
constexpr int kRewrites = 40;

TOwned<TMemoryStream> Filled(char byte)
{
    return StreamOf(std::string(static_cast<size_t>(kItemBytes), byte));
}

class FileCacheSharingTest : public TTempFolderTest
{
protected:
    FileCacheSharingTest() : TTempFolderTest("cacheshare") {}

    TOwned<TFileCache> Open() { return New<TFileCache>(Utf8ToStr(dir_), false, nullptr, 0, 0); }
};

TEST_F(FileCacheSharingTest, AReaderNeverAcceptsAFileBeingRewritten)
{
    {
        TOwned<TFileCache> cache = Open();
        TOwned<TMemoryStream> first = Filled('A');
        cache->StoreFile(Utf8ToStr(kUrl), first.get(), 0, "", 0);
    }
    TOwned<TFileCache> cache = Open();
    TCacheFileDesc* item = cache->GetFileDesc(Utf8ToStr(kUrl), false);
    ASSERT_NE(item, nullptr);
    const pid_t writer = SpawnSelf({"net_tests", "--gtest_filter=FileCacheSharingChild.DISABLED_Rewrite",
                                    "--gtest_also_run_disabled_tests"},
                                   {"QS_CACHE_DIR=" + dir_});
    ASSERT_GT(writer, 0);
    int accepted = 0;
    int torn = 0;
    int status = 0;
    TOwned<TMemoryStream> loaded = New<TMemoryStream>();
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        if (!item->LoadToStream(loaded.get()))
            continue;
        ++accepted;
        const std::string text = StreamText(loaded.get());
        if (text.find_first_not_of(text[0]) != std::string::npos || (text[0] != 'A' && text[0] != 'B'))
            ++torn;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(torn, 0) << "of " << accepted << " accepted loads";
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().extension(), entry.path().filename() == "map.json" ? ".json" : "")
            << entry.path();
}

// The writer of the test above: rewrites the item with whole runs of A and
// B, alternating.
TEST(FileCacheSharingChild, DISABLED_Rewrite)
{
    const char* dir = std::getenv("QS_CACHE_DIR");
    if (!dir)
        GTEST_SKIP();
    TOwned<TFileCache> cache = New<TFileCache>(Utf8ToStr(dir), true, nullptr, 0, 0);
    TCacheFileDesc* item = cache->GetFileDesc(Utf8ToStr(kUrl), false);
    if (!item)
        std::exit(10);
    TOwned<TMemoryStream> contents[] = {Filled('B'), Filled('A')};
    for (int i = 0; i < kRewrites; ++i) {
        item->StoreStream(contents[i % 2].get());
        if (item->FileSize != kItemBytes)
            std::exit(11);
    }
    cache.reset();
    std::exit(0);
}

TEST_F(FileCacheSharingTest, AnIndexCutShortSweepsNoFile)
{
    std::vector<std::string> names;
    {
        TOwned<TFileCache> cache = Open();
        for (const char* url : {"http://h/a", "http://h/b", "http://h/c"}) {
            TOwned<TMemoryStream> body = StreamOf(url);
            names.push_back(StrToUtf8(cache->StoreFile(Utf8ToStr(url), body.get(), 0, "", 0)->GetFileName()));
        }
    }
    const std::string index = ReadRaw("map.json");
    for (const size_t length : {index.size() / 2, index.size() - 1, size_t(0)}) {
        SCOPED_TRACE(length);
        TOwned<TCapturingLog> log = New<TCapturingLog>();
        WriteRaw("map.json", index.substr(0, length));
        TOwned<TFileCache> cache = New<TFileCache>(Utf8ToStr(dir_), true, nullptr, 0, 0);
        for (const std::string& name : names)
            EXPECT_TRUE(UnicodeFileExists(Utf8ToStr(name))) << name;
        EXPECT_EQ(log->CountStartingWith(ltError, "FileCache: the index " + dir_ +
                                                      "/map.json is unreadable or cut short"),
                  1);
    }
    // A whole index sweeps what it does not name, and temporary files of
    // an hour ago; a fresh temporary file may be another process's.
    WriteRaw("map.json", index);
    WriteRaw("0000ABCD", "orphan");
    WriteRaw("0000ABCD.77.tmp", "old");
    WriteRaw(".0000ABCE.0123456789abcdef.tmp", "old");
    WriteRaw("map.json.77.tmp", "new");
    WriteRaw(".map.json.0123456789abcdef.tmp", "new");
    const time_t now = ::time(nullptr);
    const struct timeval hourAgo[2] = {{now - 3700, 0}, {now - 3700, 0}};
    ASSERT_EQ(::utimes(Raw("0000ABCD.77.tmp").c_str(), hourAgo), 0);
    ASSERT_EQ(::utimes(Raw(".0000ABCE.0123456789abcdef.tmp").c_str(), hourAgo), 0);
    TSteppedClock clock(now);
    TOwned<TFileCache> cache = New<TFileCache>(Utf8ToStr(dir_), true, nullptr, 0, 0);
    EXPECT_EQ(cache->GetCount(), 3);
    EXPECT_FALSE(UnicodeFileExists(Name("0000ABCD")));
    EXPECT_FALSE(UnicodeFileExists(Name("0000ABCD.77.tmp")));
    EXPECT_FALSE(UnicodeFileExists(Name(".0000ABCE.0123456789abcdef.tmp")));
    EXPECT_TRUE(UnicodeFileExists(Name("map.json.77.tmp")));
    EXPECT_TRUE(UnicodeFileExists(Name(".map.json.0123456789abcdef.tmp")));
}

// A full disk: the index is tried again on every tick and stays as it was,
// and the failure is logged once until a save works again.
TEST_F(FileCacheSharingTest, AnIndexThatCannotBeSavedIsLoggedOncePerFailingStretch)
{
    TOwned<TFileCache> cache = New<TFileCache>(Utf8ToStr(dir_), false, nullptr, 0, 0);
    TOwned<TMemoryStream> body = StreamOf("a");
    cache->StoreFile(u"http://h/a", body.get(), 0, "", 0);
    cache->SaveIndex();
    const std::string saved = ReadRaw("map.json");
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    // The write stopped by the limit raises: one line with its stack.
    const auto failures = [&] {
        int count = 0;
        for (const TCapturingLog::TLine& line : log->Lines())
            count += line.Text.rfind("FileCache: ", 0) == 0;
        return count;
    };
    const auto failTwice = [&] {
        cache->SetModified();
        ASSERT_TRUE(WithFileSizeLimit(16, [&] {
            cache->SaveIndex();
            cache->SaveIndex();
        }));
        EXPECT_TRUE(cache->Modified());
        EXPECT_EQ(ReadRaw("map.json"), saved);
    };
    failTwice();
    EXPECT_EQ(failures(), 1);
    cache->SaveIndex(); // room again
    EXPECT_FALSE(cache->Modified());
    failTwice();
    EXPECT_EQ(failures(), 2);
}

} // namespace
