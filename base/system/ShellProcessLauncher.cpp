/*
 * Starts a child program through GLib directly from an argument vector and learns of its end from
 * a child watch on the default main context. Launch fills the pid and the watch id together; when
 * the child ends, OnChildWatch passes the wait status to ChildExited, which stores the exit code
 * and clears both. Giving up a child early goes through ReleaseChild, from BeforeDestruction and
 * again from the destructor. These fields have no lock, so calls and the main loop must share one
 * thread.
 */
#include "base/system/ShellProcessLauncher.h"

#include "base/debug/BaseDebug.h"
#include "base/system/CommandLine.h"
#include "base/text/Utf.h"

#include <sys/wait.h>

#include <string>
#include <vector>

TShellProcessLauncher::TShellProcessLauncher(bool launchFlag) : launchFlag_(launchFlag) {}

TShellProcessLauncher::~TShellProcessLauncher()
{
    // Normally done in BeforeDestruction: the watch must never call into a
    // freed launcher.
    ReleaseChild();
}

void TShellProcessLauncher::BeforeDestruction()
{
    ReleaseChild();
    TObject::BeforeDestruction();
}

void TShellProcessLauncher::ReleaseChild()
{
    if (watchId_ != 0) {
        // Removing the watch would leave a zombie behind: nobody else waits
        // for our child. The watch stays and reaps the child when it ends;
        // its callback, given no launcher, does nothing. The pid stays valid
        // for the watch, so it is not closed.
        if (GSource* watch = g_main_context_find_source_by_id(nullptr, watchId_)) {
            g_source_set_callback(watch, G_SOURCE_FUNC(&TShellProcessLauncher::OnChildWatch), nullptr,
                                  nullptr);
            // Cleared fields make the second ReleaseChild, the one from the destructor, find
            // nothing to do.
            watchId_ = 0;
            pid_ = 0;
            return;
        }
        // GLib no longer knows the source, so no callback will come and the pid can be closed
        // below.
        watchId_ = 0;
    }
    ClosePid();
}

bool TShellProcessLauncher::Launch(const UnicodeString& program, const UnicodeString& params,
                                   const UnicodeString& workingFolder)
{
    // One child at a time: overwriting the pid would lose track of the running one. The previous
    // exit code stays untouched on this refusal.
    if (pid_ != 0)
        return false;
    exitCode_ = 0;
    try {
        std::vector<std::string> args;
        args.push_back(StrToUtf8(program));
        if (!params.empty()) {
            UnicodeString token;
            // The tokenizer returns where to go on and hands out one token per call; the first
            // empty token ends the list.
            for (const char16_t* p = NextCmdLineParam(params.c_str(), token); !token.empty();
                 p = NextCmdLineParam(p, token))
                args.push_back(StrToUtf8(token));
        }
        // The pointers lead into the strings of args, so args must be complete before this point
        // and outlive the spawn call.
        std::vector<gchar*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args)
            argv.push_back(a.data());
        // GLib finds the end of the vector by this null entry.
        argv.push_back(nullptr);
        const std::string folder = StrToUtf8(workingFolder);

        GPid pid = 0;
        GError* error = nullptr;
        // DO_NOT_REAP_CHILD is needed for the child watch: without it GLib reaps the child itself
        // and its status is lost.
        const gboolean ok =
            g_spawn_async(folder.c_str(), argv.data(), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                          nullptr, &pid, &error);
        if (!ok) {
            if (error) {
                LogError(GlobalLogger.load(),
                         u"Unable spawn" + program + u" : " + Utf8ToStr(error->message ? error->message : ""),
                         Utf8ToStr(ClassName()));
                g_error_free(error);
            }
            return false;
        }
        pid_ = pid;
        watchId_ = g_child_watch_add(pid_, &TShellProcessLauncher::OnChildWatch, this);
        return true;
    } catch (...) {
        // Text conversion or memory: nothing was started.
        try {
            LogException(GlobalLogger.load(), std::current_exception(), Utf8ToStr(ClassName()));
        } catch (...) {
        }
        return false;
    }
}

void TShellProcessLauncher::ChildExited(int waitStatus)
{
    // An exit(3) is recorded as 3, an end by SIGKILL as 9.
    if (WIFEXITED(waitStatus))
        exitCode_ = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        exitCode_ = WTERMSIG(waitStatus);
    else
        exitCode_ = OtherEndExitCode;
    // GLib removes the source after this call.
    watchId_ = 0;
    // Clearing the pid turns IsRunning false, so the exit code is set before it.
    ClosePid();
}

void TShellProcessLauncher::OnChildWatch(GPid, gint waitStatus, gpointer userData)
{
    auto* launcher = static_cast<TShellProcessLauncher*>(userData);
    if (!launcher)
        return;
    // No exception may pass through GLib's C frames, hence the second guard around the logging
    // too.
    try {
        launcher->ChildExited(waitStatus);
    } catch (...) {
        try {
            LogException(GlobalLogger.load(), std::current_exception(), u"TShellProcessLauncher");
        } catch (...) {
        }
    }
}

void TShellProcessLauncher::ClosePid()
{
    if (pid_ != 0) {
        g_spawn_close_pid(pid_);
        pid_ = 0;
    }
}
