// The launcher's main routine: the whole life of a QuarrowShowcase process.
//
// RunMainApplication, in order: configuration and log ("main.log"); the
// restart request reset; a browser sub-process ("--type=...") runs only its
// sub-process entry and ends; otherwise libcurl ("libcurl.so.4", with the C
// heap set up for transfers: net/curl/TransferHeap.h), the update
// library and the drawing library are bound from the program folder (a
// library that cannot be bound shows iDllLoadError naming "curl",
// "libmendra.so" or "libcanvora.so" and ends the process); the one-time
// tables; the command line (ParseCommandLine); with a protocol command while
// another copy holds the lock, the hand-over (MainInterComUtil) and the end;
// the application object and the single-instance lock (a copy that does not
// get it frees the application object and ends without a window); the start
// lines "Start PID=...", the parameters and "curl: ..."; the first-start key;
// the dialogs' skins (SetFormSkins); the self-update check; "-clearcache";
// the browser ("Unable to init chrome" ends it); the services; the main
// window and the main loop until the main window closes; the application's
// shutdown. Always last: the restart's line when one was asked for
// (RestartLine), "Finish PID=...", the configuration and log freed, and the
// restart (SelfRestart). An Exception between
// the command line and the main loop's end is logged and ends the run there.
//
// The process's exit status: a browser sub-process's from the library; 1
// when the launcher could not start (a configuration that cannot be read, a
// library that cannot be bound, the browser; after the message box told the
// user) or an Exception ended its run (no display, for one); else 0 (a
// second copy that handed its command over or found the running one
// included). A restart that could not be started makes it 1 as well, its
// reason on standard error: a launcher that vanishes after "Restart" never
// reads as a success.
//
// Main thread only.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <vector>

class TMainApplication;

struct TRestartState;

// The build reported in the start line, the statistics and the reports.
inline constexpr int32_t kBuildId = 19;
inline constexpr int32_t kRevisionId = 71539;
inline constexpr std::u16string_view kSourcePath = u"master";

// The only call of the program's main block; answers the exit status.
int RunMainApplication();

// After the start-up ended (normally, or by an exception) and before the
// application object is finalized: when the services never ran (a restart
// from the self-update check or the relocation, the browser failing, an
// exception), the commands other copies handed over meanwhile are passed on
// to the restarted copy or each logged as not passed on
// (TMainApplication::PassOnHandedOverCommands); none is dropped without a
// line. Nothing once the services ran: the queue took them. Never raises.
void PassOnCommandsOfAnUnstartedRun(TMainApplication* application);

// The parameter a restart puts right before the command another copy handed
// over to the process that restarts (RestartArguments): in the new process
// that command keeps the source Interprocess.
inline constexpr std::u16string_view kPassedOnParam = u"-passedon";

// From the process parameters: PendingProtocolCommand is the last parameter
// that is a link of a registered scheme (empty without one), and
// ClearCacheRequested is set by a parameter that is exactly "-clearcache".
// PendingProtocolCommandSource is csInterprocess when the parameter right
// before that link is kPassedOnParam, else csCommandLine.
void ParseCommandLine();
// The same over the given parameters (without the program name).
void ParseCommandLine(const std::vector<UnicodeString>& params);

// The fatal start-up message for a library that cannot be bound: the
// localized iDllLoadError with the component under iAppTitle; waits until
// the user closes it.
void ShowStartupError(const UnicodeString& component);

// The start-up step of the dialogs' skins, with the Linux look (which the
// configuration always selects): the web forms, the selection dialogs and
// the update window take siSimpleFormLinux, the update window the caption iAppTitle + " - " +
// iUpdating. GlobalConfig must exist.
void SetFormSkins();

// The start line: "Start PID=<pid> BuildId=19 Revision=71539 Path=master
// OS=<system> CPU=<brand> <micro-architecture>,<features>".
UnicodeString StartLine();

// A text that holds an authorization code by the log's rule (LaunchLinkLogText
// shows it otherwise): a sign-in link, written any way. A process's command
// line is readable by every local user, so such a text never goes on a
// restarted copy's.
bool CarriesSignInCode(const UnicodeString& text);
// What a restarted copy can be given as a command another copy handed over:
// a link of a registered scheme (the configuration's table, as
// ParseCommandLine reads it) whose command parses (TLaunchParams), that is
// no "authcode" and carries no code (CarriesSignInCode). A sign-in link
// would be refused there anyway: the login it answers belongs to this
// process.
bool CanPassOnToRestart(const UnicodeString& text);

// The new process's arguments after the program name: this process's own
// parameters, each one argument whatever it holds, but none that carries a
// sign-in code (unless WithoutOwnParams), then the request's Params split as
// a command line (blanks separate, a double quote at the start of a piece
// runs to the next one), then kPassedOnParam and the request's Command as
// one argument when CanPassOnToRestart takes it.
std::vector<UnicodeString> RestartArguments(const TRestartState& state,
                                            const std::vector<UnicodeString>& own);
// The program a restart starts: the request's FileName, else the running
// executable.
UnicodeString RestartProgram(const TRestartState& state);
// The log line of a restart, written before the log closes: "Restart: " +
// RestartProgram + ", parameters: " + RestartArguments joined with blanks,
// each as the log shows links (LaunchLinkLogText) and quoted when it holds a
// blank or "&" (QuoteParamIfNeeded); ", no parameters" without any.
UnicodeString RestartLine(const TRestartState& state, const std::vector<UnicodeString>& own);
// Starts RestartProgram with RestartArguments and does not wait for it; no
// shell is involved. The new process is started by a child that ends at
// once, so it is not this process's child (it belongs to the nearest
// subreaper, else to init). True when it started; otherwise reason (when
// given) holds why, in the system library's words (UTF-8).
bool StartRestart(const TRestartState& state, const std::vector<UnicodeString>& own,
                  RawByteString* reason = nullptr);

enum TRestartResult {
    rrNotRequested,
    rrStarted,
    // The program could not be started: said on standard error.
    rrFailed
};
// PendingRestart with this process's parameters when a restart was asked
// for. It runs after the log is closed, so a start that fails is said on
// standard error: "QuarrowShowcase: the restart of <program> could not be
// started: <reason>". Never raises.
TRestartResult SelfRestart();

// This process's parameters after the program name.
std::vector<UnicodeString> OwnParams();
