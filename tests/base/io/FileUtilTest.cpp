/*
 * Exercises opening, locking, sizing, dating, renaming and deleting of files and the creation of
 * folders on a real disk. Tests lay out files with raw helpers, call the functions under test with
 * converted names, and often look at the disk again through raw reads or stat, so that a wrong
 * result can't hide behind the code that made it. Locking is tried both between two descriptors of
 * one process and between a parent and a forked child.
 */
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FileUtilTest : public qs_test::TTempFolderTest
{
protected:
    FileUtilTest() : TTempFolderTest("qs-files") {}
};

// Closes a descriptor at the end of a scope.
struct TFd
{
    // Negative when the open failed; such a value is held but not closed.
    int fd;
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

TEST_F(FileUtilTest, AccessKinds)
{
    WriteRaw("old", "content");
    struct Case
    {
        const char* leaf;
        int32_t mode;
        bool opens;
        const char* after; // content afterwards ("-" when the file must not exist)
    };
    // The rows run in order in one folder. The row that creates "old" afresh empties it, so it has
    // to follow the three that expect "content". The "bad" rows put a value outside the accepted
    // range into the low byte (5, where 0 to 4 open) or the next byte (3, where 0 to 2 are share
    // modes), and neither may leave a file behind.
    const Case cases[] = {
        {"missing1", fomRead, false, "-"},
        {"missing2", fomWrite, false, "-"},
        {"missing3", fomReadWrite, false, "-"},
        {"new0", fomCreate, true, ""},
        {"new4", fomOpenOrCreate, true, ""},
        {"old", fomRead, true, "content"},
        {"old", fomReadWrite, true, "content"},
        {"old", fomOpenOrCreate, true, "content"},
        {"old", fomCreate, true, ""},
        {"bad", 5, false, "-"},
        {"bad", fomCreate | (3 << 8), false, "-"},
    };
    for (const Case& c : cases) {
        // Lives for one row, so the descriptor and its lock are gone before the next row opens the
        // same file.
        TFd f{FileOpenMode(Name(c.leaf), c.mode)};
        EXPECT_EQ(f.fd >= 0, c.opens) << c.leaf << " " << c.mode;
        if (std::string(c.after) == "-")
            EXPECT_FALSE(UnicodeFileExists(Name(c.leaf))) << c.leaf;
        else {
            EXPECT_TRUE(UnicodeFileExists(Name(c.leaf))) << c.leaf;
            EXPECT_EQ(ReadRaw(c.leaf), c.after) << c.leaf << " " << c.mode;
        }
    }
}

TEST_F(FileUtilTest, FolderNeverOpens)
{
    ASSERT_TRUE(UnicodeCreateDir(Name("sub")));
    // Access sits in the low byte and sharing in the next: access 2 with share 1 gives 2 | 256 =
    // 258. The 15 combinations include creating modes, which must not replace the folder either.
    for (int32_t access = 0; access <= 4; ++access)
        for (int32_t share = 0; share <= 2; ++share) {
            TFd f{FileOpenMode(Name("sub"), access | (share << 8))};
            EXPECT_EQ(f.fd, -1) << access << "/" << share;
        }
    EXPECT_FALSE(OpenFileStream(Name("sub"), fomRead));
    EXPECT_TRUE(UnicodeDirectoryExists(Name("sub")));
}

TEST_F(FileUtilTest, EveryHandleIsCloseOnExec)
{
    WriteRaw("f", "x");
    // The file exists beforehand, so the access modes that don't create one can succeed too.
    for (int32_t access = 0; access <= 4; ++access) {
        TFd f{FileOpenMode(Name("f"), access)};
        ASSERT_GE(f.fd, 0) << access;
        // A descriptor without this flag would live on in a program started by exec, and a flock
        // lock lasts while a copy of its descriptor is open.
        EXPECT_TRUE(::fcntl(f.fd, F_GETFD) & FD_CLOEXEC) << access;
    }
    TOwned<TUnicodeFileStream> s = OpenFileStream(Name("f"), fomRead);
    ASSERT_TRUE(s);
    EXPECT_TRUE(::fcntl(s->Handle(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileUtilTest, LocksConflictLikeTwoProcesses)
{
    WriteRaw("f", "data");
    struct Case
    {
        int32_t first, second;
        bool secondOpens;
    };
    // The locks have to collide inside one process. fcntl record locks belong to the process and
    // would let the second open through; flock locks belong to each open. The last row shows that
    // fomShareDenyNone still takes a lock which an exclusive open runs into.
    const Case cases[] = {
        {fomRead, fomRead, true},
        {fomRead, fomReadWrite | fomShareDenyNone, true},
        {fomRead, fomRead | fomShareExclusive, false},
        {fomRead | fomShareExclusive, fomRead, false},
        {fomWrite | fomShareExclusive, fomRead | fomShareExclusive, false},
        {fomRead | fomShareDenyNone, fomCreate | fomShareExclusive, false},
    };
    for (const Case& c : cases) {
        TFd first{FileOpenMode(Name("f"), c.first)};
        ASSERT_GE(first.fd, 0);
        TFd second{FileOpenMode(Name("f"), c.second)};
        EXPECT_EQ(second.fd >= 0, c.secondOpens) << c.first << " then " << c.second;
        // A refused fomCreate must not have emptied the file, so truncation may only happen once
        // the lock is held.
        EXPECT_EQ(ReadRaw("f"), "data");
    }
    // Closing the holder releases its lock.
    {
        TFd holder{FileOpenMode(Name("f"), fomRead | fomShareExclusive)};
        EXPECT_FALSE(OpenFileStream(Name("f"), fomRead));
    }
    // The stream is a temporary that ends with this statement, which frees the file for the
    // exclusive holder below.
    EXPECT_TRUE(OpenFileStream(Name("f"), fomRead));

    // A file size needs a shared lock too.
    TFd holder{FileOpenMode(Name("f"), fomRead | fomShareExclusive)};
    int64_t size = 0;
    EXPECT_FALSE(TryGetFileSize(Name("f"), size));
    // -7 can't be a real size, so getting it back proves that the fallback was used.
    EXPECT_EQ(GetFileSizeDef(Name("f"), -7), -7);
}

TEST_F(FileUtilTest, CreateFailsWhileAnotherProcessHoldsTheFile)
{
    WriteRaw("locked", "precious");
    // Built before the fork, so that the child needs no allocation.
    const std::string path = Raw("locked");
    // The child writes one byte to "ready" once it has tried the lock. Nothing is written to
    // "release": closing its write end is the signal to leave.
    int ready[2], release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls in the child. Its copies of the
        // parent's pipe ends go, so that the parent's close ends the wait.
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        // LOCK_NB makes a failed lock come back as '0' instead of blocking both processes.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        // The read blocks until the parent closes its end and then returns 0. The exit after it
        // drops the lock.
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    // If the child dies early, this read meets end of file and fails the test rather than hanging,
    // because the parent has closed its own write end.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    EXPECT_EQ(FileOpenMode(Utf8ToStr(path), fomCreate), -1);
    EXPECT_EQ(FileOpenMode(Utf8ToStr(path), fomOpenOrCreate), -1);
    EXPECT_FALSE(OpenFileStream(Utf8ToStr(path), fomRead));
    EXPECT_EQ(ReadRaw("locked"), "precious");

    ::close(release[1]);
    int status = 0;
    // Once the child is reaped its descriptors are closed, so the create below can't race with the
    // lock.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);

    // With the holder gone the file is created afresh.
    TFd f{FileOpenMode(Utf8ToStr(path), fomCreate)};
    EXPECT_GE(f.fd, 0);
    EXPECT_EQ(ReadRaw("locked"), "");
}

TEST_F(FileUtilTest, FileAndFolderPrimitives)
{
    WriteRaw("file", "12345");
    ASSERT_TRUE(UnicodeCreateDir(Name("dir")));
    EXPECT_FALSE(UnicodeCreateDir(Name("dir")));
    EXPECT_TRUE(UnicodeFileExists(Name("file")));
    EXPECT_FALSE(UnicodeFileExists(Name("dir")));
    EXPECT_TRUE(UnicodeDirectoryExists(Name("dir")));
    EXPECT_FALSE(UnicodeDirectoryExists(Name("file")));
    EXPECT_FALSE(UnicodeFileExists(Name("none")));

    EXPECT_TRUE(UnicodeRenameFile(Name("file"), Name("dir/moved")));
    EXPECT_FALSE(UnicodeRemoveDir(Name("dir"))); // not empty
    EXPECT_FALSE(UnicodeDeleteFile(Name("dir")));
    EXPECT_EQ(GetFileSizeDef(Name("dir/moved"), 0, -1), 5);
    EXPECT_TRUE(ChangeFileMode(Name("dir/moved"), 0640));
    struct stat st;
    ASSERT_EQ(::stat(Raw("dir/moved").c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(UnicodeDeleteFile(Name("dir/moved")));
    EXPECT_FALSE(UnicodeDeleteFile(Name("dir/moved")));
    // The folder is empty by now. The two checks after it therefore meet a missing name.
    EXPECT_TRUE(UnicodeRemoveDir(Name("dir")));
    EXPECT_FALSE(ChangeFileMode(Name("dir"), 0644));
    EXPECT_EQ(GetFileSizeDef(Name("dir"), 0, -1), -1);
}

TEST_F(FileUtilTest, FileDatesAreUtcDays)
{
    WriteRaw("f", "x");
    // 1970-01-03 01:01:01 UTC
    const struct timeval times[2] = {{2 * 86400 + 3661, 0}, {2 * 86400 + 3661, 0}};
    ASSERT_EQ(::utimes(Raw("f").c_str(), times), 0);
    // Day 0 is 1899-12-30, which makes 1970-01-01 day 25569, and two days later is 25571. The 3661
    // seconds, or 01:01:01, are the fraction of the day.
    const TDateTime expected = 25571.0 + 3661.0 / 86400.0;
    EXPECT_DOUBLE_EQ(UnicodeFileAge(Name("f")), expected);
    TOwned<TUnicodeFileStream> s = OpenFileStream(Name("f"), fomRead);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(FileGetDate(s->Handle()), expected);
    EXPECT_DOUBLE_EQ(s->GetFileDate(), expected);
    EXPECT_EQ(UnicodeFileAge(Name("none")), 0);
    EXPECT_EQ(FileGetDate(-1), 0);
}

TEST_F(FileUtilTest, ForceDirectories)
{
    EXPECT_FALSE(UnicodeForceDirectories(u""));
    EXPECT_TRUE(UnicodeForceDirectories(u"/"));

    const UnicodeString deep = Name("a/b/c/d/");
    EXPECT_TRUE(UnicodeForceDirectories(deep));
    EXPECT_TRUE(UnicodeDirectoryExists(Name("a/b/c/d")));

    // An existing folder is left as it is.
    WriteRaw("a/b/keep", "k");
    EXPECT_TRUE(UnicodeForceDirectories(Name("a/b")));
    EXPECT_EQ(ReadRaw("a/b/keep"), "k");

    // A file in the way makes it fail.
    EXPECT_FALSE(UnicodeForceDirectories(Name("a/b/keep/x")));

    // Relative names start at the current folder, also when their first part
    // is missing.
    char cwd[4096];
    // The current folder belongs to the whole process. The results are kept in variables and
    // checked after the way back, so that a failed check can't strand later tests in the temporary
    // folder.
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const bool relative = UnicodeForceDirectories(u"rel/one");
    const bool single = UnicodeForceDirectories(u"solo");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(single);
    EXPECT_TRUE(UnicodeDirectoryExists(Name("rel/one")));
    EXPECT_TRUE(UnicodeDirectoryExists(Name("solo")));
}

TEST_F(FileUtilTest, NamesWithStrayBytes)
{
    const std::string latin1 = "caf\xE9.txt";   // not UTF-8
    const std::string broken = "x\xFF\xC3.bin"; // not UTF-8 either
    WriteRaw(latin1, "bytes");

    const UnicodeString name = Name(latin1);
    // The stray byte E9 becomes the lone surrogate DC00 + E9 = DCE9, which valid UTF-8 can't
    // yield, so the name can be turned back into the same bytes. The tail is 8 units long: "caf",
    // the surrogate and ".txt".
    EXPECT_EQ(name.substr(name.size() - 8), u"caf\xDCE9.txt");
    EXPECT_TRUE(UnicodeFileExists(name));
    EXPECT_EQ(GetFileSizeDef(name, -1), 5);

    EXPECT_TRUE(UnicodeRenameFile(name, Name(broken)));
    struct stat st;
    // stat takes the raw bytes, which shows that both stray bytes reached the disk unchanged.
    EXPECT_EQ(::stat(Raw(broken).c_str(), &st), 0);
    EXPECT_NE(::stat(Raw(latin1).c_str(), &st), 0);

    TOwned<TUnicodeFileStream> s = OpenFileStream(Name(broken), fomRead);
    ASSERT_TRUE(s);
    RawByteString text;
    ReadStreamToRawString(text, s.get());
    EXPECT_EQ(text, "bytes");
    s.reset();

    EXPECT_TRUE(UnicodeDeleteFile(Name(broken)));
    EXPECT_NE(::stat(Raw(broken).c_str(), &st), 0);
}
