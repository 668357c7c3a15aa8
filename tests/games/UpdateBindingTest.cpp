// The binding of libmendra: which libraries it refuses, the start record it
// hands over, and the file callbacks' work, log lines and failure answers.
#ifdef QS_MENDRA_DIR // built with the update library
#include "games/UpdateBinding.h"

#include "base/io/UpdateFileOps.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using qs_test::TCapturingLog;

namespace {

// Result callbacks that do nothing; the library takes no record without them.
void NoCheck(int32_t, const SVerInfo*, int32_t) {}
void NoFinish(int32_t) {}
void NoUpdated(const SVerInfo*) {}
uint8_t NoDownload(const char*)
{
    return 0;
}

// The loader is given a folder while the fakes are named by file, so the last component is cut
// off: "/x/fake/lib.so" gives "/x/fake".
std::string FolderOf(const char* file)
{
    return std::filesystem::path(file).parent_path().string();
}

// The bound library and ExtLogHook belong to the whole process, so both are reset before and after
// each test. Otherwise a binding left by one test would make the next test's load answer false.
class UpdateBindingTest : public qs_test::TTempFolderTest
{
protected:
    UpdateBindingTest() : TTempFolderTest("qs-updbinding") {}
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        UnloadUpdateLibrary();
        ExtLogHook = {};
    }
    void TearDown() override
    {
        // The hook may still hold the address of a vector local to the test body, which is gone by
        // now, so it is dropped before anything else runs.
        ExtLogHook = {};
        UnloadUpdateLibrary();
        TTempFolderTest::TearDown();
    }

    // Collects the hook's lines.
    static void Collect(void* context, const UnicodeString& line)
    {
        // The context must be the vector that HookInto stored; the cast has no way to check it.
        static_cast<std::vector<std::string>*>(context)->push_back(StrToUtf8(line));
    }
    // Only the address is kept, so the vector must live for as long as the hook is set.
    void HookInto(std::vector<std::string>* lines) { ExtLogHook = {&Collect, lines}; }

    // The start calls a stand-in counted.
    static int StartCalls(const char* file)
    {
        // RTLD_NOLOAD gives a handle only for a library that is already mapped, so -1 means "not
        // mapped" and stays distinct from 0, "mapped but never started". The handle counts as one
        // more reference, hence the dlclose once the count has been copied out.
        void* handle = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return -1;
        const int calls = *static_cast<int32_t*>(::dlsym(handle, "FakeMendraStartCalls"));
        ::dlclose(handle);
        return calls;
    }
};

// Nothing is unloaded between the two fakes, so each refused load must itself leave the binding
// empty. Starting and checking for a version then have to answer with a refusal rather than call
// through an unbound function.
TEST_F(UpdateBindingTest, RefusedLibrariesStayUnbound)
{
    for (const char* fake : {QS_FAKE_MENDRA_apiver1_PATH, QS_FAKE_MENDRA_nodownload_PATH}) {
        EXPECT_FALSE(LoadUpdateLibrary(Utf8ToStr(FolderOf(fake)), true)) << fake;
        EXPECT_FALSE(IsUpdateLibraryLoaded()) << fake;
        EXPECT_FALSE(StartUpdateLibrary(u"/tmp/", nullptr, nullptr, nullptr, nullptr)) << fake;
    }
    // The wrong version stays mapped but is never started.
    EXPECT_EQ(StartCalls(QS_FAKE_MENDRA_apiver1_PATH), 0);
    // The ".invalid" domain is reserved and never resolves, so no real host could be reached even
    // if a request went out.
    EXPECT_EQ(UpdateLibCheckVersion("https://x.invalid/"), MENDRA_REQUEST_REFUSED);
    EXPECT_FALSE(LoadUpdateLibrary(Name("no-such-folder"), true));
}

TEST_F(UpdateBindingTest, SecondLoadKeepsTheFirstBinding)
{
    ASSERT_TRUE(LoadUpdateLibrary(Utf8ToStr(QS_MENDRA_DIR), true));
    // A first load of this fake is answered with false as well. That the earlier binding survives
    // shows in the checks that follow: it still counts as loaded and can still be started.
    EXPECT_FALSE(LoadUpdateLibrary(Utf8ToStr(FolderOf(QS_FAKE_MENDRA_nodownload_PATH)), true));
    EXPECT_TRUE(IsUpdateLibraryLoaded());
    // The real library takes the record: an empty root arrives as an empty
    // text, which it accepts (it refuses a nil one).
    EXPECT_TRUE(StartUpdateLibrary(u"", NoCheck, NoFinish, NoUpdated, NoDownload));
    // The start that has just succeeded must fail once the library is unloaded, which shows that
    // the binding is dropped and not merely marked.
    UnloadUpdateLibrary();
    EXPECT_FALSE(IsUpdateLibraryLoaded());
    EXPECT_FALSE(StartUpdateLibrary(u"", NoCheck, NoFinish, NoUpdated, NoDownload));
}

TEST_F(UpdateBindingTest, AmendHookSeesTheRecordBeforeStart)
{
    ASSERT_TRUE(LoadUpdateLibrary(Utf8ToStr(QS_MENDRA_DIR), true));
    struct TSeen
    {
        uint32_t size = 0;
        std::string root;
        bool fileCallbacks = false;
    } seen;
    // The lambda captures nothing and reaches "seen" through the context pointer. It copies what
    // it needs, the root text included, while the record is at hand, and only then spoils the
    // size.
    auto amend = [](void* context, SStartParams* p) {
        auto* s = static_cast<TSeen*>(context);
        s->size = p->Size;
        s->root = p->Root;
        s->fileCallbacks = p->FileCreate == UpdFileCreate && p->CompareFileName == UpdCompareFileName;
        p->Size = 147; // the library refuses the changed record
    };
    // The false answer shows that the hook worked on the very record the library reads: a size one
    // below the usual 148 is enough to be refused. "seen" still holds 148 because it was copied
    // before the change.
    EXPECT_FALSE(StartUpdateLibrary(Name("root/"), NoCheck, NoFinish, NoUpdated, NoDownload, amend, &seen));
    EXPECT_EQ(seen.size, 148u);
    EXPECT_EQ(seen.root, Raw("root/"));
    EXPECT_TRUE(seen.fileCallbacks);
}

TEST_F(UpdateBindingTest, FileCallbacksWorkAndLogOnlyWithTheHook)
{
    const std::string file = Raw("prog");
    // Without the hook nothing is passed on.
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    // The folder "missing" does not exist, so the open fails and answers the handle 0. An ordinary
    // failure like this must not reach the log as an exception either.
    EXPECT_EQ(UpdFileCreate(Raw("missing/x").c_str(), MENDRA_FILE_OPEN_READ), 0u);
    EXPECT_TRUE(log->Lines().empty());

    std::vector<std::string> lines;
    HookInto(&lines);
    EXPECT_EQ(UpdFileCreate(Raw("missing/x").c_str(), MENDRA_FILE_OPEN_READ), 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "FileCreate " + Raw("missing/x") + " Mode: 1 Res: 0000000000000000");

    // Dropping the failed open's line makes the successful create below lines[0].
    lines.clear();
    TMendraHandle h = UpdFileCreate(file.c_str(), MENDRA_FILE_CREATE_WRITE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(UpdFileWrite(h, "hello", 5), 5u);
    UpdFileClose(h);
    h = UpdFileCreate(file.c_str(), MENDRA_FILE_OPEN_READ);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(UpdFileGetSize(h), 5);
    // The zeroed buffer is longer than the file, so the three bytes left after "hello" end the
    // text when it is turned into a string below.
    char buffer[8] = {};
    // Asking for 8 bytes of a 5-byte file answers 5: a short read at the end of the file is not a
    // failure.
    EXPECT_EQ(UpdFileRead(h, buffer, 8), 5u);
    UpdFileClose(h);
    EXPECT_EQ(std::string(buffer), "hello");
    EXPECT_TRUE(UpdRenameFile(file.c_str(), Raw("lib.so").c_str()));
    EXPECT_TRUE(UpdFileExists(Raw("lib.so").c_str()));
    // "a" does not exist yet and CreateDirectory makes one level only, so it fails here, while
    // ForceDirectories makes the parent too.
    EXPECT_FALSE(UpdCreateDirectory(Raw("a/b").c_str()));
    EXPECT_TRUE(UpdForceDirectories(Raw("a/b").c_str()));
    EXPECT_TRUE(UpdDirectoryExists(Raw("a/b").c_str()));
    EXPECT_TRUE(UpdRemoveDirectory(Raw("a/b").c_str()));
    EXPECT_EQ(UpdCompareFileName(Raw("a").c_str(), Raw("a").c_str()), 0);
    EXPECT_TRUE(UpdDeleteFile(Raw("lib.so").c_str()));

    // Two FileCreate lines and the 13 lines expected below make 15. The test stops here if there
    // are fewer, before lines[0] is read.
    ASSERT_GE(lines.size(), 15u);
    // The handle's value is not known beforehand, so only the text before it and its width, 16
    // digits, are checked.
    EXPECT_TRUE(lines[0].starts_with("FileCreate " + file + " Mode: 0 Res: ")) << lines[0];
    EXPECT_EQ(lines[0].size(), ("FileCreate " + file + " Mode: 0 Res: ").size() + 16);
    const std::vector<std::string> expected = {
        "FileWrite Size: 5 Res: 5",
        "FileClose",
        "FileGetSize Res: 5",
        "FileRead Size: 8 Res: 5",
        "FileClose",
        "RenameFile " + file + "->" + Raw("lib.so") + " Res: True",
        "FileExists " + Raw("lib.so") + " Res: True",
        "CreateDirectory " + Raw("a/b") + " Res: False",
        "ForceDirectories " + Raw("a/b") + " Res: True",
        "DirectoryExists " + Raw("a/b") + " Res: True",
        "RemoveDirectory " + Raw("a/b") + " Res: True",
        "CompareFileName " + Raw("a") + " | " + Raw("a") + " Res: 0",
        "DeleteFile " + Raw("lib.so") + " Res: True",
    };
    std::vector<std::string> rest;
    // The FileCreate lines are left out because of their handles. The others are compared as one
    // list, so a missing, extra or misplaced line fails the test.
    for (const std::string& line : lines)
        if (!line.starts_with("FileCreate "))
            rest.push_back(line);
    EXPECT_EQ(rest, expected);
}

TEST_F(UpdateBindingTest, RenameMakesProgramsAndLibrariesExecutable)
{
    // The target's name decides the mode: no extension or ".so" turns 0600 into 0755, while a
    // ".txt" file keeps the 0600 it had.
    const struct
    {
        const char* target;
        unsigned mode;
    } cases[] = {{"program", 0755}, {"libx.so", 0755}, {"notes.txt", 0600}};
    for (const auto& c : cases) {
        // Each round writes the source anew, because the round before renamed it away. The chmod
        // then fixes its mode whatever the umask is.
        WriteRaw("source.bin", "x");
        ASSERT_EQ(::chmod(Raw("source.bin").c_str(), 0600), 0);
        ASSERT_TRUE(UpdRenameFile(Raw("source.bin").c_str(), Raw(c.target).c_str()));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(Raw(c.target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.target;
    }
}

TEST_F(UpdateBindingTest, RaisingCallbackAnswersItsFailureValue)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    // The hook throws from inside the callback's own logging. The exception must end there and
    // become the failure value, since the library calling these functions expects a plain answer.
    ExtLogHook = {[](void*, const UnicodeString&) { throw std::runtime_error("hook failed"); }, nullptr};
    WriteRaw("present", "x");
    EXPECT_EQ(UpdFileCreate(Raw("present").c_str(), MENDRA_FILE_OPEN_READ), 0u);
    EXPECT_EQ(UpdFileExists(Raw("present").c_str()), 0);
    // Equal names would compare as 0, so -1 can only come from the failure path.
    EXPECT_EQ(UpdCompareFileName(Raw("a").c_str(), Raw("a").c_str()), -1);
    EXPECT_EQ(UpdFileGetSize(0), 0);
    // Four callbacks were called and each leaves one exception line.
    EXPECT_EQ(log->CountStartingWith(ltException, "UpdateBinding:"), 4);
}

// The first change under the root that the system refuses because the
// folder cannot be changed there is kept; failures for other causes, refusals
// outside the root and later refusals are not, and a new start forgets it.
TEST_F(UpdateBindingTest, TheFirstRefusedChangeUnderTheRootIsKept)
{
    ASSERT_TRUE(LoadUpdateLibrary(Utf8ToStr(QS_MENDRA_DIR), true));
    for (const char* folder : {"root/lib/empty", "outside/locked"})
        std::filesystem::create_directories(Raw(folder));
    WriteRaw("root/lib/old.so", "old");
    WriteRaw("root/new.bin", "new");
    WriteRaw("outside/locked/x", "x");
    // The ordinary user may change the root, not "lib" nor "outside/locked".
    for (const char* folder : {"", "root"})
        ASSERT_EQ(::chmod(Raw(folder).c_str(), 0777), 0);
    // 0555 allows reading and searching but no adding, removing or renaming of entries. It is set
    // last, after the files inside have been written.
    for (const char* folder : {"root/lib", "outside/locked"})
        ASSERT_EQ(::chmod(Raw(folder).c_str(), 0555), 0);
    const std::string lib = Raw("root/lib/");
    // Each case runs after a start of its own, so none sees another's fault. The kept text names
    // the operation, the path and the error; for a rename the path is the target, as that is where
    // the change was refused.
    const struct
    {
        std::function<bool()> op; // true when the operation succeeded
        std::string kept;         // the fault text, "" none
    } cases[] = {
        // Other causes.
        {[&] { return UpdCreateDirectory(Raw("root/lib").c_str()) != 0; }, ""},
        {[&] { return UpdRenameFile(Raw("root/missing").c_str(), Raw("root/x").c_str()) != 0; }, ""},
        {[&] { return UpdFileCreate(Raw("root/missing/x").c_str(), MENDRA_FILE_OPEN_READ) != 0; }, ""},
        {[&] { return UpdFileCreate(Raw("root/lib").c_str(), MENDRA_FILE_OPEN_READ) != 0; }, ""},
        // Outside the root.
        {[&] { return UpdDeleteFile(Raw("outside/locked/x").c_str()) != 0; }, ""},
        // Refused under the root.
        {[&] { return UpdFileCreate((lib + "new.so").c_str(), MENDRA_FILE_CREATE_WRITE) != 0; },
         "FileCreate " + lib + "new.so (EACCES)"},
        {[&] { return UpdRenameFile(Raw("root/new.bin").c_str(), (lib + "new.bin").c_str()) != 0; },
         "RenameFile " + lib + "new.bin (EACCES)"},
        {[&] { return UpdDeleteFile((lib + "old.so").c_str()) != 0; },
         "DeleteFile " + lib + "old.so (EACCES)"},
        {[&] { return UpdCreateDirectory((lib + "sub").c_str()) != 0; },
         "CreateDirectory " + lib + "sub (EACCES)"},
        {[&] { return UpdForceDirectories((lib + "sub/deeper").c_str()) != 0; },
         "ForceDirectories " + lib + "sub/deeper (EACCES)"},
        {[&] { return UpdRemoveDirectory((lib + "empty").c_str()) != 0; },
         "RemoveDirectory " + lib + "empty (EACCES)"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(StartUpdateLibrary(Name("root"), NoCheck, NoFinish, NoUpdated, NoDownload));
        bool done = true;
        {
            // Permission bits do not stop a privileged process, so the operation runs as an
            // ordinary user. The scope ends before the results are checked.
            qs_test::TOrdinaryFileUser user;
            ASSERT_TRUE(user.Taken());
            // The extra rename below is made only where a fault is expected; in the other cases it
            // would be the first refusal itself and leave a fault.
            done = c.op();
            // A second refusal does not replace the first.
            if (!c.kept.empty())
                UpdRenameFile(Raw("root/new.bin").c_str(), (lib + "second.bin").c_str());
        }
        EXPECT_FALSE(done) << c.kept;
        EXPECT_EQ(StrToUtf8(UpdateWriteFaultText()), c.kept.empty() ? "" : c.kept);
        if (!c.kept.empty()) {
            EXPECT_EQ(UpdateWriteFault().Error, EACCES);
            ClearUpdateWriteFault();
            EXPECT_EQ(UpdateWriteFault().Error, 0);
        }
    }
    // A new start forgets the fault.
    {
        qs_test::TOrdinaryFileUser user;
        UpdDeleteFile((lib + "old.so").c_str());
    }
    EXPECT_NE(UpdateWriteFault().Error, 0);
    // The root is given with a trailing slash this time and without one in the loop above; both
    // forms must be accepted.
    ASSERT_TRUE(StartUpdateLibrary(Name("root/"), NoCheck, NoFinish, NoUpdated, NoDownload));
    EXPECT_EQ(UpdateWriteFault().Error, 0);
    // None of the refused operations may have touched the files.
    EXPECT_EQ(ReadRaw("root/lib/old.so"), "old");
    EXPECT_EQ(ReadRaw("root/new.bin"), "new");
}

// On a read-only mount under the root: a file created there is refused with
// EROFS, and a file renamed in from elsewhere in the root with EXDEV (it is
// another file system), which counts for a rename only.
TEST_F(UpdateBindingTest, AReadOnlyMountUnderTheRootIsAWriteFault)
{
    ASSERT_TRUE(LoadUpdateLibrary(Utf8ToStr(QS_MENDRA_DIR), true));
    std::filesystem::create_directories(Raw("root/lib"));
    WriteRaw("root/new.bin", "new");
    const std::string lib = Raw("root/lib");
    // The body gathers its findings as text and returns them, so an empty answer means that
    // everything held.
    const std::string answer = qs_test::RunOnPrivateTmpfs(lib, "size=16k", [&]() -> std::string {
        // The fresh tmpfs is turned read-only in place; a remount needs neither a source nor a
        // file system type.
        if (::mount(nullptr, lib.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("remount: ") + std::strerror(errno);
        std::string problems;
        // Clearing the fault at the end lets the next operation's refusal be the first again, as
        // only the first is kept.
        const auto expect = [&](bool done, const std::string& kept) {
            if (done)
                problems += kept + ": the operation succeeded\n";
            if (StrToUtf8(UpdateWriteFaultText()) != kept)
                problems += "kept \"" + StrToUtf8(UpdateWriteFaultText()) + "\", not \"" + kept + "\"\n";
            ClearUpdateWriteFault();
        };
        if (!StartUpdateLibrary(Name("root"), NoCheck, NoFinish, NoUpdated, NoDownload))
            return "not started";
        // A read-only mount refuses writes whoever asks, so no change of user is needed here.
        expect(UpdFileCreate((lib + "/a.so").c_str(), MENDRA_FILE_CREATE_WRITE) != 0,
               "FileCreate " + lib + "/a.so (EROFS)");
        expect(UpdRenameFile(Raw("root/new.bin").c_str(), (lib + "/new.bin").c_str()) != 0,
               "RenameFile " + lib + "/new.bin (EXDEV)");
        return problems;
    });
    // Where no private mount can be made the test is skipped, not failed.
    if (answer.starts_with(qs_test::kNoPrivateMount))
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "");
    EXPECT_EQ(ReadRaw("root/new.bin"), "new");
}

} // namespace

#endif // QS_MENDRA_DIR
