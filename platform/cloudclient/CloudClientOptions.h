// The command line of the cloud-game client stand-in. Every option is
// optional; an unknown option, a missing value or a value out of range
// makes the program print the usage line on standard error and exit with 2.
//
//   --session ID              the session id written to the result
//   --game T.I                the game written to the result and the window title
//   --exit N                  the exit status, 0..255 (default 0)
//   --run-ms N                how long the session lasts (default 300; with
//                             --window the window stays until it is closed
//                             unless --run-ms is given)
//   --result ok|invalid|none  ok (default): a JSON object in
//                             "session_result.json"; invalid: text that is
//                             not JSON under that name; none: no file
//   --signal                  ends the program by SIGABRT instead of exiting
//   --log                     appends the arguments to "desktop.log" and
//                             writes the session id to "desktop.log.id"
//   --window                  a window "Cloud session: " + game with an
//                             "End session" button
#pragma once

#include <string>
#include <vector>

namespace cloudclient {

enum class TResultKind { Ok, Invalid, None };

struct TOptions
{
    std::string Session;
    std::string Game;
    int ExitCode = 0;
    int RunMs = 300;
    bool RunMsGiven = false;
    TResultKind Result = TResultKind::Ok;
    bool Signal = false;
    bool Log = false;
    bool Window = false;
};

inline constexpr int kUsageExitCode = 2;
inline constexpr const char* kUsage =
    "usage: diduvidovizudi [--session ID] [--game T.I] [--exit N] [--run-ms N] "
    "[--result ok|invalid|none] [--signal] [--log] [--window]";

// Reads the arguments (without the program name); false with the reason in
// error when they are not understood.
bool ParseOptions(const std::vector<std::string>& args, TOptions& options, std::string& error);

} // namespace cloudclient
