/*
 * Runs the launcher in a throwaway home folder on its own virtual X display and lets tests follow
 * it through exit codes, its log and its windows. The constructor goes from folders to program
 * files to display and stops at a failed step, leaving the reason in error_. Start builds a
 * closed-in environment and forks; started_ holds the pid until Wait has collected the exit code.
 * Settings written by WriteMainIni and stderr capture have to be in place before the Start they
 * are meant for. Log and window checks work by polling, as the launcher runs as a separate
 * process.
 */
#include "LauncherSandbox.h"
#include "NetTestSupport.h"

#include "base/text/Utf.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"

#include <glib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qs_test {

namespace {

// How long the display may take to come up (ms).
constexpr int kDisplayStartLimit = 10000;

// A file that does not exist reads as an empty string, so the log can be polled before the
// launcher has created it.
std::string ReadAll(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& fileName, const std::string& text)
{
    fs::create_directories(fs::path(fileName).parent_path());
    std::ofstream(fileName, std::ios::binary | std::ios::trunc) << text;
}

// Hard links (copies across file systems) of every file of the folder.
void LinkTree(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    // The iterator yields a folder before its contents, so the target folder exists by the time
    // its files are linked. An entry from/a/b.pak becomes to/a/b.pak.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
            continue;
        }
        std::error_code error;
        fs::create_hard_link(entry.path(), target, error);
        if (error)
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

// The pointers of an argument vector, ended by nil (valid while args lives).
std::vector<char*> ArgvPointers(std::vector<std::string>& args)
{
    std::vector<char*> pointers;
    // The pointers lead into the strings themselves, so args must not grow or be changed before
    // the exec or spawn that uses them.
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Builds main.ini text that sends the platform's hosts to the local test server and stores a login
// token. The token is passed in raw; it is encoded here.
std::string SignedInIni(const std::string& debugMode, const std::string& moreRewrites,
                        const std::string& token)
{
    const std::string base = TestServer().Https("/");
    const std::string domain = StrToUtf8(UnicodeString(kPlatformDomain));
    std::string ini = "[Main]\nDebugMode=" + debugMode + "\n[RewriteUrls]\n";
    for (const char* host : {"authdl", "auth", "api"})
        ini += "https://" + std::string(host) + "." + domain + "/=" + base +
               (std::string(host) == "auth" ? "authac" : host) + "/\n";
    ini += "https://oauth." + domain + "/=" + base + "oauth/\n";
    ini += "https://oauth-ext." + domain + "/=" + base + "oauthext/\n";
    // Still inside [RewriteUrls], so these must be whole lines ending in a newline; otherwise the
    // [Login] header would be glued to the last of them.
    ini += moreRewrites;
    ini += "[Login]\nTolvaUserMagic=" + StrToUtf8(TConfig::EncodeStoredValue(Utf8ToStr(token))) + "\n";
    return ini;
}

bool Contains(const std::string& line, const std::string& text)
{
    return line.find(text) != std::string::npos;
}

// The pid must stand between a space and a space or dot, so 123 matches " 123 " and " 123.7" but
// not " 1234 " or " 5123 ".
bool IsLineOf(const std::string& line, pid_t pid)
{
    const std::string id = " " + std::to_string(pid);
    return Contains(line, id + " ") || Contains(line, id + ".");
}

// Returns an index into the full list, or -1. Pass the result + 1 to look for the next match, but
// only after checking for -1, which would restart the search at 0. from must not be negative.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int from)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (Contains(lines[i], text))
            return i;
    return -1;
}

TLauncherSandbox::TLauncherSandbox(bool inInstallFolder)
{
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = std::string(g_get_tmp_dir()) + "/qs-launcher-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error_ = "no temporary folder";
        return;
    }
    // Links in the temporary path are resolved once here, so the paths built from root_ are real
    // ones. root_ stays empty if mkdtemp failed, which the destructor checks.
    root_ = fs::canonical(pattern).string();
    home_ = root_ + "/home";
    const std::string data = home_ + "/.local/share";
    // The first choice is the same folder that UserFolderOf passes to InstallKindOf as the install
    // location.
    programDir_ = inInstallFolder ? data + "/QuarrowShowcase" : root_ + "/prog";
    fs::create_directories(data);
    try {
        LinkProgramFolder();
    } catch (const std::exception& e) {
        error_ = std::string("program folder: ") + e.what();
        return;
    }
    // Needs home_ and programDir_, so it comes after both are set.
    configDir_ = UserFolderOf(".config", programDir_);
    cacheDir_ = UserFolderOf(".cache", programDir_);
    StartDisplay();
}

TLauncherSandbox::~TLauncherSandbox()
{
    for (pid_t pid : started_)
        if (Wait(pid, 0) < 0) {
            ::kill(pid, SIGKILL);
            Wait(pid, 5000);
        }
    // The window manager is a client of the display, so it goes before Xvfb does.
    StopWindowManager();
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal.
    if (xvfb_ > 0) {
        ::kill(xvfb_, SIGTERM);
        ::waitpid(xvfb_, nullptr, 0);
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!root_.empty())
        fs::remove_all(root_, ignored);
}

// The result ends in a slash, and callers append file names such as "main.log" directly.
std::string TLauncherSandbox::UserFolderOf(const std::string& base, const std::string& programDir) const
{
    const UnicodeString kind = TConfig::InstallKindOf(Utf8ToStr(programDir + "/"),
                                                      Utf8ToStr(home_ + "/.local/share/QuarrowShowcase/"));
    return home_ + "/" + base + "/QuarrowShowcase/" + StrToUtf8(kind) + "/";
}

void TLauncherSandbox::LinkProgramFolder()
{
    LinkProgramFolderTo(programDir_);
}

void TLauncherSandbox::LinkProgramFolderTo(const std::string& dir)
{
    const fs::path bin = QS_LAUNCHER_BIN_DIR;
    fs::create_directories(dir);
    // A hard link resolves to its own path in dir, where a symbolic link would resolve back to the
    // build folder. The fallback copy does not overwrite, so linking into the same dir twice
    // throws.
    for (const char* leaf : {"QuarrowShowcase", "libmendra.so", "libcanvora.so"}) {
        std::error_code error;
        fs::create_hard_link(bin / leaf, fs::path(dir) / leaf, error);
        if (error)
            fs::copy_file(bin / leaf, fs::path(dir) / leaf);
    }
    LinkTree(bin / "Chrome", fs::path(dir) / "Chrome");
}

// The folder lies under root_ and is removed with it. Hand the returned path to Start, Log or
// LinesOf to work with this second copy.
std::string TLauncherSandbox::AddProgramFolder(const std::string& leaf)
{
    const std::string dir = root_ + "/" + leaf;
    LinkProgramFolderTo(dir);
    return dir;
}

void TLauncherSandbox::StartDisplay()
{
    int pipeFds[2];
    // Xvfb picks a free display number itself and reports it through this pipe, so sandboxes
    // running side by side do not collide.
    if (::pipe(pipeFds) != 0) {
        error_ = "no pipe";
        return;
    }
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
        // The write end becomes descriptor 3, the only one left open.
        const int writer = ::dup(pipeFds[1]);
        ::dup2(writer, 3);
        for (int fd = 4; fd < 1024; ++fd)
            ::close(fd);
        // An X server resets when its last client leaves and drops every
        // connection still being set up; the launcher and the xdotool calls
        // come and go one after another, so without -noreset a launcher
        // started as the previous client ends may find no display.
        const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                              "1280x1024x24", "-nolisten",  "tcp", "-noreset", nullptr};
        ::execvp("Xvfb", const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // With the parent's write end closed, read returns 0 once the child is gone, so a missing Xvfb
    // ends the loop. The bytes "99" and a newline give the display ":99".
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayStartLimit);
    char c = 0;
    while (std::chrono::steady_clock::now() < end && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipeFds[0]);
    if (number.empty())
        error_ = "Xvfb did not start";
    else
        display_ = ":" + number;
}

// Removes only this folder's name for the file; the build's own copy stays.
void TLauncherSandbox::RemoveProgramFile(const std::string& leaf)
{
    fs::remove(fs::path(programDir_) / leaf);
}

void TLauncherSandbox::PutProgramFile(const std::string& leaf, const std::string& source)
{
    const fs::path target = fs::path(programDir_) / leaf;
    // The target may be a hard link to the build output. Copying over it would write into the
    // shared file, so the name is removed first.
    fs::remove(target);
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target);
}

// Writes UTF-16, low byte first, after a byte order mark: U+0416 becomes the bytes 16 04.
// Characters beyond 16 bits arrive as two units and are written as such. The previous file is
// replaced whole.
void TLauncherSandbox::WriteMainIni(const std::string& text)
{
    const UnicodeString wide = Utf8ToStr(text);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    WriteAll(configDir_ + "main.ini", bytes);
}

// Returns the child's pid, or -1 if fork failed. A program that cannot be executed still gets a
// pid and shows up as exit code 127 in Wait.
pid_t TLauncherSandbox::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              const std::string& programDir)
{
    gchar** environment = g_get_environ();
    // The XDG folders match the ones UserFolderOf computes, so the tests and the launcher look at
    // the same files. Leak detection is off because a report could change the exit code.
    const std::vector<std::pair<const char*, std::string>> values = {
        {"HOME", home_},
        {"XDG_CONFIG_HOME", home_ + "/.config"},
        {"XDG_CACHE_HOME", home_ + "/.cache"},
        {"XDG_DATA_HOME", home_ + "/.local/share"},
        {"XDG_RUNTIME_DIR", root_},
        {"DISPLAY", display_},
        {"CEFSTUB_BACKEND", "deterministic"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"NO_AT_BRIDGE", "1"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
        {"QS_TEST_MESSAGE_BOXES", "1"},
    };
    // g_environ_setenv takes over the array and may move it, so the result must be stored back
    // each time.
    for (const auto& value : values)
        environment = g_environ_setenv(environment, value.first, value.second.c_str(), TRUE);
    // Applied after the defaults, so callers can override them. Entries have the form NAME=value
    // and split at the first "=": "A=b=c" sets A to "b=c".
    for (const std::string& entry : env) {
        const size_t eq = entry.find('=');
        environment =
            g_environ_setenv(environment, entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), TRUE);
    }
    // Removed last, so not even env can bring them back. With WAYLAND_DISPLAY set, a toolkit could
    // open its windows on the desktop's compositor rather than on Xvfb.
    for (const char* name :
         {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "WAYLAND_DISPLAY"})
        environment = g_environ_unsetenv(environment, name);
    // The argument strings and environment are made before the fork: in the child another thread's
    // heap lock may stay held forever, so it must not allocate before execve.
    std::vector<std::string> argv = {(programDir.empty() ? programDir_ : programDir) + "/QuarrowShowcase"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers = ArgvPointers(argv);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!errorFile_.empty()) {
            // Appending lets several launchers share the file without overwriting each other. The
            // copy made by dup2 does not inherit O_CLOEXEC, so stderr survives the exec.
            const int fd = ::open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
                ::_exit(127);
        }
        // Keeps the launcher from holding the test's own pipes and sockets open.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ::execve(pointers[0], pointers.data(), environment);
        ::_exit(127);
    }
    g_strfreev(environment);
    if (pid > 0)
        started_.push_back(pid);
    return pid;
}

// Returns the exit code, 128 plus the signal number for a killed process (SIGKILL gives 137), -1
// when the time is up, or -2 when there is no such child, as on a second Wait after success. A
// limit of 0 looks exactly once.
int TLauncherSandbox::Wait(pid_t pid, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Once reaped, the number may be given to another process, so it must not be signalled
            // later.
            std::erase(started_, pid);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0)
            return -2;
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Affects only launchers started after this call.
void TLauncherSandbox::CaptureStandardError()
{
    errorFile_ = root_ + "/stderr.txt";
}

std::string TLauncherSandbox::StandardError() const
{
    return errorFile_.empty() ? std::string() : ReadAll(errorFile_);
}

// The folder depends on the install kind, so program folders of the same kind share one log;
// LinesOf tells their processes apart by pid.
std::string TLauncherSandbox::Log(const std::string& programDir) const
{
    return ReadAll((programDir.empty() ? configDir_ : UserFolderOf(".config", programDir)) + "main.log");
}

std::vector<std::string> TLauncherSandbox::LogLines(const std::string& programDir) const
{
    std::vector<std::string> lines;
    std::istringstream in(Log(programDir));
    for (std::string line; std::getline(in, line);) {
        // Drops the carriage return of CRLF line ends. Empty lines are kept.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Indexes into this result count only the lines of pid, so they do not fit the list from LogLines.
std::vector<std::string> TLauncherSandbox::LinesOf(pid_t pid, const std::string& programDir) const
{
    std::vector<std::string> lines;
    for (const std::string& line : LogLines(programDir))
        if (IsLineOf(line, pid))
            lines.push_back(line);
    return lines;
}

// Searches the whole log of the default program folder, so text left by an earlier run matches at
// once.
bool TLauncherSandbox::WaitForLog(const std::string& text, int limitMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!Contains(Log(), text)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string TLauncherSandbox::Xdotool(const std::vector<std::string>& args) const
{
    return RunOnDisplay("xdotool", args);
}

// Blocks until the program ends and returns its standard output. The exit status is not looked at.
std::string TLauncherSandbox::RunOnDisplay(const std::string& program,
                                           const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers = ArgvPointers(argv);
    gchar** environment = g_environ_setenv(g_get_environ(), "DISPLAY", display_.c_str(), TRUE);
    // Stays null if the program could not be started, which then reads as an empty result, the
    // same as no output.
    gchar* output = nullptr;
    g_spawn_sync(nullptr, pointers.data(), environment,
                 static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                 &output, nullptr, nullptr, nullptr);
    g_strfreev(environment);
    std::string result = output ? output : "";
    g_free(output);
    return result;
}

// xdotool takes the name as a regular expression. The anchors demand the whole title, and special
// characters in name keep their pattern meaning.
std::vector<std::string> TLauncherSandbox::VisibleWindows(const std::string& name) const
{
    std::vector<std::string> ids;
    std::istringstream in(Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}));
    for (std::string id; std::getline(in, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

bool TLauncherSandbox::WaitForWindow(const std::string& name, int limitMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (VisibleWindows(name).empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The pid is not recorded here; the caller has to keep it so that the child can be reaped.
pid_t TLauncherSandbox::SpawnOnDisplay(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = args;
    std::vector<char*> pointers = ArgvPointers(argv);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!errorFile_.empty()) {
            const int fd = ::open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
                ::_exit(127);
        }
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("HOME", home_.c_str(), 1);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    return pid;
}

bool TLauncherSandbox::StartWindowManager()
{
    windowManager_ = SpawnOnDisplay({"openbox", "--sm-disable"});
    if (windowManager_ < 0)
        return false;
    // Up once it has named itself on the root window.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayStartLimit);
    while (std::chrono::steady_clock::now() < end) {
        // An exit this early means it could not run. The child is reaped by this call, so the pid
        // is cleared to keep StopWindowManager from signalling it.
        if (::waitpid(windowManager_, nullptr, WNOHANG) == windowManager_) {
            windowManager_ = -1;
            return false;
        }
        // xprop prints "window id" only when the property is set; otherwise it reports that it was
        // not found.
        if (Contains(RunOnDisplay("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}), "window id"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // windowManager_ keeps the pid after a timeout, so StopWindowManager can still end the
    // process.
    return false;
}

void TLauncherSandbox::StopWindowManager()
{
    if (windowManager_ <= 0)
        return;
    ::kill(windowManager_, SIGTERM);
    ::waitpid(windowManager_, nullptr, 0);
    windowManager_ = -1;
}

// Opens a second window to compete with the launcher's and returns its id, or an empty string on
// failure.
std::string TLauncherSandbox::ShowOtherWindow()
{
    const pid_t pid = SpawnOnDisplay({"xmessage", "-title", "Other window", "other"});
    if (pid < 0)
        return {};
    // The caller gets only the window id, so the pid has to be remembered here.
    started_.push_back(pid);
    if (!WaitForWindow("Other window", kDisplayStartLimit))
        return {};
    const std::vector<std::string> ids = VisibleWindows("Other window");
    // The window may have gone between the wait and this second search.
    return ids.empty() ? std::string() : ids.front();
}

// Relies on a window manager that publishes the active window. The trailing newline is cut so the
// id compares equal to those from VisibleWindows.
std::string TLauncherSandbox::ActiveWindow() const
{
    std::string id = Xdotool({"getactivewindow"});
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

// The key goes to whichever window has the focus, so --sync waits for the focus to arrive first.
// Alt+F4 is handled by the window manager, so StartWindowManager must have succeeded. The window
// may still be open on return.
void TLauncherSandbox::CloseWindow(const std::string& id) const
{
    Xdotool({"windowfocus", "--sync", id});
    Xdotool({"key", "alt+F4"});
}

} // namespace qs_test
