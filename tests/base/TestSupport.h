// Helpers shared by the base library tests: a fixture with a fresh temporary
// folder, a capturing process logger, an object that records its destruction,
// running a disabled child test of this binary, racing two threads, and
// the one bounded wait every test uses.
#pragma once

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs_test {

// Makes a fresh folder named from the prefix in the system's temporary
// folder; answers its path, or "" when it cannot be made.
std::string MakeTempFolder(const std::string& prefix);

// The user folders of a test program in one temporary folder (HOME and the
// XDG config, data and cache folders point into it), made before anything
// reads them: GLib and the configuration keep them for the whole process.
// The folder's path is kept in the environment variable, so a child started
// by a test finds the same one. Answers the folder.
std::string MakeTestHome(const char* variable, const std::string& prefix);

// A fixture working in a fresh temporary folder, dir_, named from the prefix
// and removed after each test.
class TTempFolderTest : public ::testing::Test
{
protected:
    explicit TTempFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override;
    void TearDown() override;

    std::string Raw(const std::string& leaf) const { return dir_ + "/" + leaf; }
    UnicodeString Name(const std::string& leaf) const { return Utf8ToStr(Raw(leaf)); }
    void WriteRaw(const std::string& leaf, const std::string& content) const;
    std::string ReadRaw(const std::string& leaf) const;

    std::string dir_;

private:
    std::string prefix_;
};

// The process logger for one test, keeping every line it is given.
class TCapturingLog : public TBaseDebug
{
    QS_CLASS(TCapturingLog, TBaseDebug)

    TCapturingLog() : TBaseDebug(u"", true, false) {}

    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString&, TDateTime) override;

    struct TLine
    {
        TLogType Level;
        std::string Text;
    };
    std::vector<TLine> Lines();
    // The texts of the lines at the level, in order.
    std::vector<std::string> TextsAt(TLogType level);
    // The number of lines at the level whose text starts with the prefix.
    int CountStartingWith(TLogType level, const std::string& prefix);

private:
    std::mutex mutex_;
    std::vector<TLine> lines_;
};

// Appends its tag to a shared trace when destroyed.
class TTagged : public TObject
{
    QS_CLASS(TTagged, TObject)
    TTagged(std::vector<int>* trace, int tag) : trace_(trace), tag_(tag) {}
    ~TTagged() override { trace_->push_back(tag_); }

private:
    std::vector<int>* trace_;
    int tag_;
};

// A live child process of the parent whose name (/proc's, at most 15
// characters) begins with the stem; 0 when there is none.
pid_t FindChildProcess(pid_t parent, const std::string& stem);

// Starts this test binary again with the arguments (args[0] is the program
// name) and the environment; answers the child's id, or -1.
pid_t SpawnSelf(std::vector<std::string> args, std::vector<std::string> env);
// Waits for the child and answers its exit status (-1 when pid is not a
// child's id or it did not exit normally).
int WaitExitStatus(pid_t pid);

// Runs body in a child process that sees a fresh tmpfs mounted on the
// folder (mount options such as "size=16k,nr_inodes=6") in a private mount
// namespace, made with a user namespace where the caller has no privilege;
// nobody else sees that file system, and it is gone when the child ends.
// Answers what body answered ("" for success), or a text starting with
// kNoPrivateMount when the namespace or the mount could not be made (the
// caller skips then). The body runs in a forked copy of the test: it checks
// and answers, and never uses gtest assertions.
inline constexpr char kNoPrivateMount[] = "no private mount: ";
std::string RunOnPrivateTmpfs(const std::string& folder, const std::string& options,
                              const std::function<std::string()>& body);

// Runs work with this process's file-size limit lowered to `bytes`, so
// that writes beyond it fail as on a full disk (SIGXFSZ is ignored
// meanwhile), then restores the limit and the signal. The limit holds for
// every thread of the process. False, without running work, when the limit
// could not be set.
bool WithFileSizeLimit(uint64_t bytes, const std::function<void()>& work);

// While it lives, the calling thread's file operations are checked as those
// of the ordinary user 65534, without root's override of file modes (the
// thread's file-system user id; the other threads keep theirs).
class TOrdinaryFileUser
{
public:
    static constexpr uid_t kUser = 65534;
    TOrdinaryFileUser();
    ~TOrdinaryFileUser();
    TOrdinaryFileUser(const TOrdinaryFileUser&) = delete;
    TOrdinaryFileUser& operator=(const TOrdinaryFileUser&) = delete;
    // Whether the calling thread's file operations are the user's now.
    bool Taken() const;

private:
    uid_t previous_;
};

// Binds a Unix socket at the path: a name that exists but cannot be opened
// as a file, also not by root. Answers the socket (closing it leaves the
// name), or -1 when the path is too long or the bind failed.
int BindUnopenableName(const std::string& path);

// Calls work(i) on two threads for i = 0 and 1, released at the same moment,
// and waits for both.
template <class F> void RunOnTwoThreadsAtOnce(F work)
{
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            work(i);
        });
    for (std::thread& t : threads)
        t.join();
}

// The bound of every wait in the tests: far beyond any healthy wait on a
// loaded machine, so only a hang reaches it. Never a timing expectation.
inline constexpr std::chrono::seconds kWaitLimit{60};

// Checks the condition until it holds, running the pump between checks (a
// 1 ms sleep when there is none); False when it still does not hold after
// kWaitLimit. The pump must not block for long (IterateMainContext does not).
bool WaitUntil(const std::function<bool()>& condition, const std::function<void()>& pump = {});

// A pump for WaitUntil: one pass of the default main context, sleeping 1 ms
// when nothing was ready.
void IterateMainContext();

// Counts, while it lives, the passes of the default main context that got
// as far as GTK's drawing priority (GDK_PRIORITY_REDRAW): what a window
// would have been drawn in.
class TDrawingTurns
{
public:
    TDrawingTurns();
    ~TDrawingTurns();
    TDrawingTurns(const TDrawingTurns&) = delete;
    TDrawingTurns& operator=(const TDrawingTurns&) = delete;
    int Count() const { return count_; }

private:
    int count_ = 0;
    unsigned source_ = 0;
};

} // namespace qs_test
