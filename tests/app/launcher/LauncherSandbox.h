// A sandbox for starting the real launcher program: a temporary folder with
// its own HOME and XDG folders, a copy of the program folder (hard links of
// the build's files, so each sandbox may change its own), and an Xvfb of its
// own, so that parallel tests never take each other's focus. The launcher
// runs with the deterministic browser stand-in, leak checks off (GTK keeps
// blocks for the process's life) and the test build's message boxes
// answered into the log.
//
// Everything the sandbox started is killed and the folder removed when it is
// destroyed. The sandbox's folder is the launchers' runtime folder
// ($XDG_RUNTIME_DIR), which holds their single-instance lock and their
// InterCom socket; a copy's start is heavy, so tests using a sandbox hold
// the ctest resource lock "launcher-instance".
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qs_test {

// Limits for what a sanitized build does at once (ms): a start up to the
// main window, and the end of a process that is ending anyway.
constexpr int kStartLimit = 60000;
constexpr int kEndLimit = 30000;
// The hand-over waits of the second copies (ms): long enough for the
// running copy's 45 ms tick, short enough for a client that waits in vain.
inline const std::string kHandOverWait = "QS_TEST_HANDOVER_WAIT=4000";
// The caption of the launcher's main window.
inline const std::string kMainWindow = "Orvel Play";

class TLauncherSandbox
{
public:
    // The program folder is "prog" in the sandbox, or the standard install
    // folder (the user data folder + "QuarrowShowcase/").
    explicit TLauncherSandbox(bool inInstallFolder = false);
    ~TLauncherSandbox();
    TLauncherSandbox(const TLauncherSandbox&) = delete;
    TLauncherSandbox& operator=(const TLauncherSandbox&) = delete;

    // False (with the reason) when the display or the copy failed.
    bool Ready() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    const std::string& ProgramDir() const { return programDir_; }
    // The launchers' $XDG_RUNTIME_DIR (the sandbox's folder).
    const std::string& RuntimeDir() const { return root_; }
    const std::string& ConfigDir() const { return configDir_; }
    const std::string& CacheDir() const { return cacheDir_; }

    // The program folder's file, removed or replaced by a copy of another.
    void RemoveProgramFile(const std::string& leaf);
    void PutProgramFile(const std::string& leaf, const std::string& source);
    // main.ini as the configuration writes it (UTF-16LE with its mark).
    void WriteMainIni(const std::string& text);

    // Another program folder in the sandbox (its own configuration folder).
    std::string AddProgramFolder(const std::string& leaf);

    // Starts the launcher (of ProgramDir, or of the program folder given)
    // with the arguments; more NAME=value entries are added to its
    // environment. Answers its process id.
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& programDir = {});
    // Waits up to limitMs for the process's end: its exit status, 128 + the
    // signal, or -1 when it still runs.
    int Wait(pid_t pid, int limitMs);
    // The standard error of the copies started from now on goes to a file
    // of the sandbox (appended to) instead of the test's; StandardError
    // answers what they wrote there.
    void CaptureStandardError();
    std::string StandardError() const;

    // main.log's text and its lines (of ProgramDir, or of the program
    // folder given).
    std::string Log(const std::string& programDir = {}) const;
    std::vector<std::string> LogLines(const std::string& programDir = {}) const;
    // Lines of main.log written by the process.
    std::vector<std::string> LinesOf(pid_t pid, const std::string& programDir = {}) const;
    // Waits up to limitMs for a line containing the text.
    bool WaitForLog(const std::string& text, int limitMs) const;

    // xdotool on the sandbox's display; answers its output.
    std::string Xdotool(const std::vector<std::string>& args) const;
    // A program (found on PATH) on the sandbox's display; its output.
    std::string RunOnDisplay(const std::string& program, const std::vector<std::string>& args) const;
    // The ids of the visible windows with the name.
    std::vector<std::string> VisibleWindows(const std::string& name) const;
    bool WaitForWindow(const std::string& name, int limitMs) const;
    // Alt+F4 to the window, as a user types it.
    void CloseWindow(const std::string& id) const;
    // Starts openbox on the sandbox's display (stopped with the sandbox);
    // false when it did not come up.
    bool StartWindowManager();
    // Ends it (its Alt+F4 closes a window as its caption button would; the
    // tests' CloseWindow wants the launcher's own keyboard close).
    void StopWindowManager();
    // The window manager's active window (_NET_ACTIVE_WINDOW), "" for none.
    std::string ActiveWindow() const;
    // Shows a window of another program (xmessage) named "Other window",
    // which the window manager makes active; answers its id ("" when it did
    // not show). It ends with the sandbox.
    std::string ShowOtherWindow();

private:
    void StartDisplay();
    // Starts the program (found on PATH) on the sandbox's display with the
    // sandbox's HOME and its output dropped; its process id.
    pid_t SpawnOnDisplay(const std::vector<std::string>& args) const;
    void LinkProgramFolder();
    void LinkProgramFolderTo(const std::string& dir);
    // The user configuration or cache folder of a program folder.
    std::string UserFolderOf(const std::string& base, const std::string& programDir) const;

    std::string error_;
    std::string root_;
    std::string home_;
    std::string programDir_;
    std::string configDir_;
    std::string cacheDir_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t windowManager_ = -1;
    std::vector<pid_t> started_;
    // The file of CaptureStandardError; empty: the test's own.
    std::string errorFile_;
};

// main.ini of a copy that logs in with the stored token (by default
// "chain-ok") against the local test server (the platform's login hosts
// rewritten there over HTTPS): [Main] DebugMode as given (by default debug
// lines (1), the InterCom message log (5), no self-update (8)); more
// [RewriteUrls] lines, each ended by a line feed, may be added.
std::string SignedInIni(const std::string& debugMode = "1;5;8", const std::string& moreRewrites = {},
                        const std::string& token = "chain-ok");

// Whether the line (of main.log) contains the text.
bool Contains(const std::string& line, const std::string& text);
// Whether main.log's line comes from the process: its thread tag is the
// process id, followed by "." and the thread once a worker thread has logged.
bool IsLineOf(const std::string& line, pid_t pid);
// The index of the first line at or after `from` holding the text, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int from = 0);

} // namespace qs_test
