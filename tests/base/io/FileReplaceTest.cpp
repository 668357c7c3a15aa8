// Saving a file whole or not at all: what is on disk after a save that
// worked and after each way a save can fail.
#include "base/io/FileReplace.h"

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class FileReplaceTest : public qs_test::TTempFolderTest
{
protected:
    FileReplaceTest() : TTempFolderTest("qs-replace") {}

    uint32_t ModeOf(const std::string& leaf) const
    {
        struct stat st;
        return ::stat(Raw(leaf).c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
    }
    // The names in the folder, sorted.
    std::vector<std::string> Entries(const std::string& sub = "") const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Raw(sub)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileReplaceTest, SavesTheWholeContentAndKeepsModeAndLink)
{
    WriteRaw("main.ini", "old content that is longer than the new one");
    ASSERT_EQ(::chmod(Raw("main.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("main.ini", Raw("link.ini"));
    EXPECT_EQ(ReplaceFileBytes(Name("link.ini"), "new"), frSaved);
    EXPECT_EQ(ReadRaw("main.ini"), "new");
    EXPECT_EQ(ModeOf("main.ini"), 0600u);
    EXPECT_TRUE(std::filesystem::is_symlink(Raw("link.ini")));
    // A new file gets the creation mode; an empty content is a real file.
    EXPECT_EQ(ReplaceFileBytes(Name("secret"), "", 0600), frSaved);
    EXPECT_EQ(ModeOf("secret"), 0600u);
    EXPECT_EQ(ReadRaw("secret"), "");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"link.ini", "main.ini", "secret"}));
}

TEST_F(FileReplaceTest, AFailedWriterLeavesTheOldFile)
{
    WriteRaw("data", "old");
    const auto halfThenFalse = [](TStream* stream) {
        stream->WriteBuffer("ne", 2);
        return false;
    };
    EXPECT_EQ(ReplaceFileWith(Name("data"), 0666, halfThenFalse), frFailed);
    EXPECT_EQ(ReadRaw("data"), "old");
    const auto halfThenRaise = [](TStream* stream) -> bool {
        stream->WriteBuffer("ne", 2);
        throw Exception("stopped");
    };
    EXPECT_THROW(ReplaceFileWith(Name("data"), 0666, halfThenRaise), Exception);
    EXPECT_EQ(ReadRaw("data"), "old");
    // A folder in the file's place stays a folder.
    std::filesystem::create_directory(Raw("folder"));
    EXPECT_EQ(ReplaceFileBytes(Name("folder"), "new"), frFailed);
    EXPECT_TRUE(std::filesystem::is_directory(Raw("folder")));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"data", "folder"}));
}

// What saves cut off by a crash left beside a file goes once it is older
// than the given age; anything else in the folder stays.
TEST_F(FileReplaceTest, StaleTemporaryFilesOfTheNameAreRemoved)
{
    WriteRaw("main.ini", "[Login]\r\n");
    const std::string hex = "0123456789abcdef";
    const auto age = [&](const std::string& leaf, int seconds) {
        const std::filesystem::path path = Raw(leaf);
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::seconds(seconds));
    };
    struct Case
    {
        std::string leaf;
        int ageSeconds;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".main.ini." + hex + ".tmp", 700, true},       {".main.ini.fedcba9876543210.tmp", 601, true},
        {".main.ini.00000000000000ff.tmp", 30, false},  // a save under way elsewhere
        {".main.ini.0123456789ABCDEF.tmp", 700, false}, // not a name we make
        {".main.ini.0123456789abcde.tmp", 700, false},  {".main.ini." + hex + ".tmp.bak", 700, false},
        {".other.ini." + hex + ".tmp", 700, false},     {"main.ini." + hex + ".tmp", 700, false},
    };
    for (const Case& c : cases) {
        WriteRaw(c.leaf, "half");
        age(c.leaf, c.ageSeconds);
    }
    // A folder of that form is not ours either.
    std::filesystem::create_directory(Raw(".main.ini.aaaaaaaaaaaaaaaa.tmp"));
    age(".main.ini.aaaaaaaaaaaaaaaa.tmp", 700);

    EXPECT_EQ(RemoveStaleReplaceTemps(Name("main.ini"), 600), 2);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(Raw(c.leaf)), !c.removed) << c.leaf;
    EXPECT_TRUE(std::filesystem::is_directory(Raw(".main.ini.aaaaaaaaaaaaaaaa.tmp")));
    EXPECT_EQ(ReadRaw("main.ini"), "[Login]\r\n");
    EXPECT_EQ(RemoveStaleReplaceTemps(Name("missing/main.ini")), 0);
}

// A full file system, one without a free entry and a read-only one: each
// save fails, says so, and leaves the old bytes and nothing else.
TEST_F(FileReplaceTest, FullOrReadOnlyFileSystemLeavesTheOldFile)
{
    std::filesystem::create_directory(Raw("mnt"));
    const std::string mnt = Raw("mnt");
    const std::string answer = qs_test::RunOnPrivateTmpfs(mnt, "size=16k,nr_inodes=8", [&]() -> std::string {
        const std::string old = "[Login]\r\nToken=abc\r\n";
        const UnicodeString name = Utf8ToStr(mnt + "/main.ini");
        if (ReplaceFileBytes(name, old, 0600) != frSaved)
            return "the first save failed";
        std::string problems;
        const auto check = [&](const char* what, TReplaceFileResult got, TReplaceFileResult expected,
                               int expectedErrno) {
            const int error = errno;
            if (got != expected || (expectedErrno != 0 && error != expectedErrno))
                problems += std::string(what) + ": result " + std::to_string(got) + " errno " +
                            std::strerror(error) + "\n";
            if (ReadRaw("mnt/main.ini") != old)
                problems += std::string(what) + ": the old file changed\n";
            for (const std::string& entry : Entries("mnt"))
                if (entry.find(".tmp") != std::string::npos)
                    problems += std::string(what) + ": " + entry + " left beside it\n";
        };
        check("full", ReplaceFileBytes(name, std::string(64 * 1024, 'x')), frFailed, ENOSPC);
        // Use up every entry: the next save takes no temporary file.
        std::vector<std::string> fillers;
        for (int i = 0; i < 16; ++i) {
            const std::string filler = mnt + "/f" + std::to_string(i);
            std::error_code error;
            if (!std::filesystem::create_directory(filler, error))
                break;
            fillers.push_back(filler);
        }
        check("no entry", ReplaceFileBytes(name, "new"), frNoTempFile, ENOSPC);
        if (fillers.empty() || fillers.size() == 16)
            problems += "the entries were not used up\n";
        for (const std::string& filler : fillers)
            std::filesystem::remove(filler);
        if (::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return problems + "remount: " + std::strerror(errno);
        check("read-only", ReplaceFileBytes(name, "new"), frNoTempFile, EROFS);
        return problems;
    });
    if (answer.rfind(qs_test::kNoPrivateMount, 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "");
}

} // namespace
