/*
 * Exercises the UTF-8 file routines on real files in a temporary folder and looks at the results
 * on disk. The central rule is that creating or renaming a file gives it mode 0755 when its new
 * name has no extension or ends in .so, unless a process-wide switch is off. Streams are owned
 * handles and are moved into the close routine when done. Failures show in the return value, with
 * the cause left in errno. The name comparison at the end touches no files and runs without the
 * fixture.
 */
#include "base/io/UpdateFileOps.h"

#include "base/io/FileUtil.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class UpdateFileOpsTest : public qs_test::TTempFolderTest
{
protected:
    UpdateFileOpsTest() : TTempFolderTest("qs-updfiles") {}
    void TearDown() override
    {
        // The switch outlives a test, so it is turned on again here; otherwise a test that turned
        // it off, or stopped early on a failed assertion, would change the results of the tests
        // after it.
        SetExecutableModeEnabled(true);
        TTempFolderTest::TearDown();
    }

    std::string Path(const std::string& leaf) const { return Raw(leaf); }

    // The permission bits, or -1 when the file is missing.
    int Mode(const std::string& leaf) const
    {
        struct stat st = {};
        if (::stat(Path(leaf).c_str(), &st) != 0)
            return -1;
        // The mask drops the file type bits and keeps the permissions with setuid, setgid and
        // sticky, so a regular file set to 0600 compares as plain 0600.
        return static_cast<int>(st.st_mode & 07777);
    }

    void Touch(const std::string& leaf, mode_t mode) const
    {
        // The temporary stream is closed at the end of this statement. The chmod after it is not
        // subject to the umask, so the file starts with exactly the given mode.
        std::ofstream(Path(leaf)) << "x";
        ::chmod(Path(leaf).c_str(), mode);
    }
};

TEST_F(UpdateFileOpsTest, CreateMakesProgramsAndLibrariesExecutable)
{
    // Only the part after the last dot of the leaf name counts: libfoo.so.1 has the extension 1
    // and stays plain, and a final dot with nothing after it is not the same as no dot.
    struct Case
    {
        const char* leaf;
        bool executable;
    } cases[] = {
        {"launcher", true},
        {"libfoo.so", true},
        {"LIBBAR.SO", true},  // the extension is lower-cased
                              // first
        {"sub.d/prog", true}, // the dot belongs to the folder
        {"libfoo.so.1", false},
        {"data.bin", false},
        {"archive.tar.gz", false},
        {"trailing.", false},
    };
    std::filesystem::create_directories(Path("sub.d"));
    for (const Case& c : cases) {
        TOwned<TUnicodeFileStream> stream = Utf8FileCreate(Path(c.leaf).c_str(), fomCreate);
        ASSERT_NE(stream, nullptr) << c.leaf;
        Utf8FileClose(std::move(stream));
        const int mode = Mode(c.leaf);
        // An executable must have exactly 0755. For the rest only the execute bits are checked, as
        // the read and write bits can depend on the umask.
        if (c.executable)
            EXPECT_EQ(mode, 0755) << c.leaf;
        else
            EXPECT_EQ(mode & 0111, 0) << c.leaf << " mode " << std::oct << mode;
    }
}

TEST_F(UpdateFileOpsTest, RenameAppliesTheRuleToTheNewName)
{
    // Starting from 0600 shows that the rename itself sets 0755.
    Touch("update.bin", 0600);
    EXPECT_TRUE(Utf8RenameFile(Path("update.bin").c_str(), Path("libnew.so").c_str()));
    EXPECT_EQ(Mode("libnew.so"), 0755);
    EXPECT_EQ(Mode("update.bin"), -1);

    Touch("other.bin", 0600);
    EXPECT_TRUE(Utf8RenameFile(Path("other.bin").c_str(), Path("other.dat").c_str()));
    EXPECT_EQ(Mode("other.dat"), 0600);

    // A failed rename answers False; the rule is applied to the new name all
    // the same.
    Touch("prog", 0600);
    EXPECT_FALSE(Utf8RenameFile(Path("missing.bin").c_str(), Path("prog").c_str()));
    EXPECT_EQ(Mode("prog"), 0755);
}

TEST_F(UpdateFileOpsTest, SwitchTurnsTheModeRuleOff)
{
    SetExecutableModeEnabled(false);
    EXPECT_FALSE(ExecutableModeEnabled());
    TOwned<TUnicodeFileStream> stream = Utf8FileCreate(Path("launcher").c_str(), fomCreate);
    ASSERT_NE(stream, nullptr);
    Utf8FileClose(std::move(stream));
    EXPECT_EQ(Mode("launcher") & 0111, 0);

    Touch("update.bin", 0600);
    EXPECT_TRUE(Utf8RenameFile(Path("update.bin").c_str(), Path("libnew.so").c_str()));
    EXPECT_EQ(Mode("libnew.so"), 0600);

    SetExecutableModeEnabled(true);
    // The rule can also be applied directly to an existing file, with no open or rename.
    SetExecutableMode(Utf8ToStr(Path("libnew.so")));
    EXPECT_EQ(Mode("libnew.so"), 0755);
}

TEST_F(UpdateFileOpsTest, CreateInMissingFolderGivesNil)
{
    EXPECT_EQ(Utf8FileCreate(Path("nowhere/prog").c_str(), fomCreate), nullptr);
    // Opening for reading does not create a missing file, even under a name the rule covers.
    EXPECT_EQ(Utf8FileCreate(Path("missing.so").c_str(), fomRead), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
    EXPECT_FALSE(std::filesystem::exists(Path("missing.so")));
}

TEST_F(UpdateFileOpsTest, StreamRoutinesReadWriteAndSize)
{
    const std::string name = Path("payload.bin");
    TOwned<TUnicodeFileStream> out = Utf8FileCreate(name.c_str(), fomCreate);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Utf8FileWrite(out.get(), "hello world", 11), 11);
    EXPECT_EQ(Utf8FileGetSize(out.get()), 11);
    Utf8FileClose(std::move(out));

    TOwned<TUnicodeFileStream> in = Utf8FileCreate(name.c_str(), fomRead);
    ASSERT_NE(in, nullptr);
    char buffer[32] = {};
    // Asking for 32 bytes when 11 are left answers 11; the next read, at the end, answers 0.
    EXPECT_EQ(Utf8FileRead(in.get(), buffer, sizeof buffer), 11);
    EXPECT_EQ(std::string(buffer, 11), "hello world");
    EXPECT_EQ(Utf8FileRead(in.get(), buffer, sizeof buffer), 0);
    // The file is open for reading only.
    EXPECT_EQ(Utf8FileWrite(in.get(), "x", 1), 0);
    Utf8FileClose(std::move(in));

    EXPECT_EQ(Utf8FileGetSize(nullptr), 0);
    EXPECT_EQ(Utf8FileRead(nullptr, buffer, 1), 0);
}

TEST_F(UpdateFileOpsTest, FileAndFolderRoutines)
{
    const std::string deep = Path("a/b/c");
    EXPECT_FALSE(Utf8CreateDirectory(deep.c_str())); // parents missing
    EXPECT_TRUE(Utf8ForceDirectories(deep.c_str()));
    EXPECT_TRUE(Utf8DirectoryExists(deep.c_str()));
    EXPECT_FALSE(Utf8FileExists(deep.c_str())); // a folder is no file
    EXPECT_TRUE(Utf8CreateDirectory(Path("a/b/d").c_str()));
    EXPECT_FALSE(Utf8CreateDirectory(Path("a/b/d").c_str())); // exists already

    Touch("a/b/c/f.txt", 0644);
    EXPECT_TRUE(Utf8FileExists(Path("a/b/c/f.txt").c_str()));
    EXPECT_FALSE(Utf8DirectoryExists(Path("a/b/c/f.txt").c_str()));
    EXPECT_FALSE(Utf8RemoveDirectory(deep.c_str())); // not empty
    EXPECT_TRUE(Utf8DeleteFile(Path("a/b/c/f.txt").c_str()));
    EXPECT_FALSE(Utf8DeleteFile(Path("a/b/c/f.txt").c_str()));
    EXPECT_TRUE(Utf8RemoveDirectory(deep.c_str()));
    EXPECT_FALSE(Utf8DirectoryExists(deep.c_str()));
}

// The host reads why a routine failed from errno: neither the mode rule run
// after a rename or an open, nor an earlier failure, hides it.
TEST_F(UpdateFileOpsTest, AFailureLeavesItsCauseInErrno)
{
    // The inner folder makes d non-empty, which the ENOTEMPTY case needs.
    ASSERT_TRUE(Utf8ForceDirectories(Path("d/sub").c_str()));
    const std::string folder = Path("d");
    const struct
    {
        const char* what;
        std::function<bool()> op; // true when the routine succeeded
        int error;
    } cases[] = {
        // The mode rule then fails on the missing name with ENOENT.
        {"folder into itself", [&] { return Utf8RenameFile(folder.c_str(), (folder + "/inside").c_str()); },
         EINVAL},
        {"folder opened as file", [&] { return Utf8FileCreate(folder.c_str(), fomRead) != nullptr; }, EISDIR},
        {"missing folder", [&] { return Utf8FileCreate(Path("nowhere/prog").c_str(), fomCreate) != nullptr; },
         ENOENT},
        {"unknown mode", [&] { return Utf8FileCreate(Path("prog").c_str(), 0x7F) != nullptr; }, EINVAL},
        {"existing folder", [&] { return Utf8CreateDirectory(folder.c_str()); }, EEXIST},
        {"folder not empty", [&] { return Utf8RemoveDirectory(folder.c_str()); }, ENOTEMPTY},
    };
    for (const auto& c : cases) {
        // EACCES is none of the expected codes, so a routine that left errno untouched would fail
        // the second check.
        errno = EACCES; // an earlier failure's code
        EXPECT_FALSE(c.op()) << c.what;
        EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
    }
    EXPECT_TRUE(Utf8DirectoryExists(Path("d/sub").c_str()));
}

TEST_F(UpdateFileOpsTest, NamesWithInvalidUtf8Survive)
{
    // 0xFF and 0xFE never occur in valid UTF-8, so a lossy conversion of the name would create a
    // different file.
    const std::string name = Path("bad\xFF\xFEname");
    TOwned<TUnicodeFileStream> stream = Utf8FileCreate(name.c_str(), fomCreate);
    ASSERT_NE(stream, nullptr);
    Utf8FileClose(std::move(stream));
    struct stat st = {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0); // the exact bytes were used
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(Utf8FileExists(name.c_str()));
}

TEST(UpdateFileCompareTest, CollationWithByteTieBreak)
{
    EXPECT_EQ(Utf8CompareFileName("lib/a.so", "lib/a.so"), 0);
    EXPECT_LT(Utf8CompareFileName("a", "b"), 0);
    EXPECT_GT(Utf8CompareFileName("b", "a"), 0);
    // By bytes, B (0x42) would come before a (0x61).
    EXPECT_LT(Utf8CompareFileName("a", "B"), 0); // locale order, not byte order
    // The collation ranks stray bytes alike; the names still differ.
    const int forward = Utf8CompareFileName("a\xFF", "a\xFE");
    const int backward = Utf8CompareFileName("a\xFE", "a\xFF");
    EXPECT_NE(forward, 0);
    // Swapping the arguments must flip the sign, or sorting with this comparison would be
    // inconsistent.
    EXPECT_EQ(forward, -backward);
}

} // namespace
