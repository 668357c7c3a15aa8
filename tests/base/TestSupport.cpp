/*
 * Gives tests throwaway folders, a log they can read back, child processes, altered file rights
 * and limits, and bounded waits. Most helpers change state of the whole process or thread
 * (environment variables, the file-size limit, the file-system user id), and those that lower a
 * limit or switch a user put the old value back when they end. The child helpers meet in
 * WaitExitStatus: SpawnSelf leaves that call to the test, while RunOnPrivateTmpfs makes it itself
 * once it has read the child's answer from a pipe.
 */
#include "TestSupport.h"
#include "tests/PrivateTestFolder.h"

#include <glib.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qs_test {

// ---------------------------------------------------------------------------
// TTempFolderTest

std::string MakeTempFolder(const std::string& prefix)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place with a unique ending, so tmpl holds the real path only
    // after the call succeeded.
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

std::string MakeTestHome(const char* variable, const std::string& prefix)
{
    std::string home;
    if (const char* given = std::getenv(variable))
        home = given;
    else {
        // The four folders below are only named here, not created. Because the variable is set as
        // well, a later call with the same name takes the first branch and keeps this folder.
        home = MakeTempFolder(prefix);
        ::setenv(variable, home.c_str(), 1);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    return home;
}

void TTempFolderTest::SetUp()
{
    dir_ = MakeTempFolder(prefix_);
    ASSERT_FALSE(dir_.empty());
}

void TTempFolderTest::TearDown()
{
    std::filesystem::remove_all(dir_);
}

void TTempFolderTest::WriteRaw(const std::string& leaf, const std::string& content) const
{
    // The stream is a temporary that closes at the end of the statement, so the content is in the
    // file before the test goes on.
    std::ofstream(Raw(leaf), std::ios::binary) << content;
}

std::string TTempFolderTest::ReadRaw(const std::string& leaf) const
{
    std::ifstream in(Raw(leaf), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------------------
// TCapturingLog

void TCapturingLog::DoLog(TLogType level, const UnicodeString& text, const UnicodeString&, TDateTime)
{
    std::lock_guard<std::mutex> g(mutex_);
    lines_.push_back({level, StrToUtf8(text)});
}

std::vector<std::string> TCapturingLog::TextsAt(TLogType level)
{
    std::vector<std::string> texts;
    for (const TLine& l : Lines())
        if (l.Level == level)
            texts.push_back(l.Text);
    return texts;
}

std::vector<TCapturingLog::TLine> TCapturingLog::Lines()
{
    std::lock_guard<std::mutex> g(mutex_);
    // The copy is made under the lock, so TextsAt and CountStartingWith walk their own snapshot
    // while other threads keep logging. They must not hold mutex_ themselves when they call this,
    // as it is not recursive.
    return lines_;
}

int TCapturingLog::CountStartingWith(TLogType level, const std::string& prefix)
{
    int n = 0;
    for (const TLine& l : Lines())
        if (l.Level == level && l.Text.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Child processes

pid_t FindChildProcess(pid_t parent, const std::string& stem)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The name may itself contain parentheses, hence the last ')' and not the first. In "42
        // (base_tests) S 7 ..." close is 14, the state stands at 16 and the parent's id starts at
        // 18. A process that ended since the folder was listed gives an empty text and is skipped,
        // and so is a zombie (state Z).
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size())
            continue;
        // After the name: the state, then the parent's id.
        if (text[close + 2] != 'Z' && std::strtol(text.c_str() + close + 4, nullptr, 10) == parent &&
            text.compare(open + 1, stem.size(), stem) == 0)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

pid_t SpawnSelf(std::vector<std::string> args, std::vector<std::string> env)
{
    // The child works in this process's private folder, unless the test
    // places it elsewhere.
    for (const char* name : kPrivateFolderVariables) {
        const std::string prefix = std::string(name) + "=";
        const char* value = std::getenv(name);
        // An entry the test gave counts even when its value is empty, which is how a test starts a
        // child with no folder. Apart from these variables the child gets only what is in env,
        // nothing else of this process's environment.
        if (value && std::none_of(env.begin(), env.end(),
                                  [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }))
            env.push_back(prefix + value);
    }
    // The pointers are taken only now that env has stopped growing: a push_back could move the
    // strings and leave earlier pointers dangling.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

namespace {

bool WriteWhole(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The text goes out in a single write, since the kernel accepts an id map only once and whole.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In the child: a mount namespace of its own (a user namespace first when
// the caller is not privileged), nothing shared back, the tmpfs mounted.
std::string EnterPrivateTmpfs(const std::string& folder, const std::string& options)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // The ids are read before unshare, because in a new user namespace without a map they read
        // as the overflow id. For user 1000 the map is "0 1000 1": root inside is 1000 outside,
        // for one id. An unprivileged process may write gid_map only after setgroups is denied.
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteWhole("/proc/self/setgroups", "deny") ||
            !WriteWhole("/proc/self/uid_map", "0 " + uid + " 1") ||
            !WriteWhole("/proc/self/gid_map", "0 " + gid + " 1"))
            return std::string(kNoPrivateMount) + "unshare: " + std::strerror(errno);
    }
    // Mounts are made private first, or on a system with a shared root the tmpfs could spread back
    // to the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string(kNoPrivateMount) + "mount: " + std::strerror(errno);
    return "";
}

} // namespace

std::string RunOnPrivateTmpfs(const std::string& folder, const std::string& options,
                              const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::string(kNoPrivateMount) + "pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string answer = EnterPrivateTmpfs(folder, options);
        try {
            if (answer.empty())
                answer = body();
        } catch (const std::exception& e) {
            answer = std::string("exception: ") + e.what();
        }
        // _exit skips the exit handlers and static destructors this copy inherited from the test
        // process, which would otherwise run a second time here.
        const bool sent =
            ::write(pipeFds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char block[4096];
    // Reads to the end before waiting: a child with an answer larger than the pipe holds would
    // block in write and never exit. The end comes only because the parent closed its own writing
    // side above. After a failed fork the loop ends at once and the status is -1.
    for (ssize_t n; (n = ::read(pipeFds[0], block, sizeof(block))) > 0;)
        answer.append(block, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    const int status = pid < 0 ? -1 : WaitExitStatus(pid);
    return status == 0 ? answer : "the child ended with status " + std::to_string(status) + ": " + answer;
}

// setfsuid answers the previous id whether or not the change was allowed, so a failure does not
// show here; a test asks Taken before relying on it.
TOrdinaryFileUser::TOrdinaryFileUser() : previous_(static_cast<uid_t>(::setfsuid(kUser))) {}

TOrdinaryFileUser::~TOrdinaryFileUser()
{
    ::setfsuid(previous_);
}

bool TOrdinaryFileUser::Taken() const
{
    // An invalid id changes nothing and answers the current one.
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kUser;
}

bool WithFileSizeLimit(uint64_t bytes, const std::function<void()>& work)
{
    struct rlimit saved;
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    struct rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    // The signal is ignored before the limit drops, as its default action would kill the process
    // at the first write beyond it. Only the soft limit is lowered, so it can be raised again
    // without privilege.
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        ::signal(SIGXFSZ, oldHandler);
        return false;
    }
    try {
        work();
    } catch (...) {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
        // An exception from work reaches the caller only after the limit and the signal handler
        // are back.
        throw;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    return true;
}

int WaitExitStatus(pid_t pid)
{
    int status = 0;
    // The guard on pid matters because waitpid takes -1 as any child, and a failed SpawnSelf
    // answers just that. A child killed by a signal also gives -1.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int BindUnopenableName(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte must stay zero to end the path, so with Linux's 108
    // bytes the longest path is 107.
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---------------------------------------------------------------------------
// Waits

bool WaitUntil(const std::function<bool()>& condition, const std::function<void()>& pump)
{
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
        // The clock is read only after the condition failed, so a condition that came true during
        // the last pump still counts, even past the limit.
        if (std::chrono::steady_clock::now() > limit)
            return false;
        if (pump)
            pump();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void IterateMainContext()
{
    // FALSE keeps the pass from blocking when nothing is ready, so WaitUntil gets back to its
    // clock; the sleep then keeps its loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE))
        g_usleep(1000);
}

TDrawingTurns::TDrawingTurns()
    : source_(g_idle_add_full(
          G_PRIORITY_HIGH_IDLE + 20,
          [](gpointer count) -> gboolean {
              // Staying installed, the source is ready on every pass but runs only when nothing
              // more urgent is: GLib's 100 + 20 gives priority 120, and lower numbers go first.
              ++*static_cast<int*>(count);
              return G_SOURCE_CONTINUE;
          },
          &count_, nullptr))
{
}

TDrawingTurns::~TDrawingTurns()
{
    // The source holds the address of count_, so it has to go before the object does.
    g_source_remove(source_);
}

} // namespace qs_test
