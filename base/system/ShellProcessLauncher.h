// Starts one external program without waiting for it and notices its end on
// the GLib main loop (default main context). The owner polls IsRunning and
// reads ExitCode once it turned false. Main thread only.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <glib.h>

#include <cstdint>

class TShellProcessLauncher : public TObject
{
    QS_CLASS(TShellProcessLauncher, TObject)

    // ExitCode of an end that was neither an exit nor a signal.
    static constexpr int32_t OtherEndExitCode = -3;

    // The launch flag is kept for the owner; the launcher does not read it.
    explicit TShellProcessLauncher(bool launchFlag);
    ~TShellProcessLauncher() override;
    TShellProcessLauncher(const TShellProcessLauncher&) = delete;
    TShellProcessLauncher& operator=(const TShellProcessLauncher&) = delete;

    // Forgets the child. A child still running is neither waited for nor
    // killed: its watch is handed over with no launcher behind it, so GLib
    // still reaps the child when it ends and no zombie is left.
    void BeforeDestruction() override;

    // Starts the program (a name without "/" is looked up in PATH) with the
    // arguments split from the parameter text by the command-line tokenizer
    // (double quotes group blanks), in the working folder. No shell is
    // involved. False when a child is already held, or when the program
    // cannot be started (logged as an Error line). Never raises.
    bool Launch(const UnicodeString& program, const UnicodeString& params,
                const UnicodeString& workingFolder);
    // Whether a child is held: from a successful Launch until its end was
    // handled on the main loop.
    bool IsRunning() const { return pid_ != 0; }

    // 0 from Launch until the end is seen; then the exit status, the number
    // of the signal that ended the child, or OtherEndExitCode.
    int32_t ExitCode() const { return exitCode_; }
    bool LaunchFlag() const { return launchFlag_; }
    // The held child's process id; 0 when none.
    GPid Pid() const { return pid_; }
    // The child-watch source id; 0 when none.
    guint WatchId() const { return watchId_; }

    // Records how the child ended (a wait status) and forgets it.
    void ChildExited(int waitStatus);
    // The child-watch callback; userData is the launcher (nothing happens
    // when it is nil). Never raises.
    static void OnChildWatch(GPid pid, gint waitStatus, gpointer userData);
    // Releases the held pid.
    void ClosePid();

private:
    // Leaves a pending child watch to reap the child alone, then forgets pid
    // and watch.
    void ReleaseChild();

    int32_t exitCode_ = 0;
    bool launchFlag_;
    GPid pid_ = 0;
    guint watchId_ = 0;
};
