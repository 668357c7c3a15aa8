// The files the cloud-game client stand-in leaves in its working folder.
// Each is written whole under a temporary name and renamed into place, so a
// reader never sees a partly written one.
#pragma once

#include "platform/cloudclient/CloudClientOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cloudclient {

inline constexpr const char* kResultFileName = "session_result.json";
inline constexpr const char* kLogFileName = "desktop.log";
inline constexpr const char* kLogIdFileName = "desktop.log.id";

// The text written as "session_result.json" for the kind: for Ok the
// object {"session_id", "game_id", "duration_ms", "status": "finished"};
// for Invalid a cut-off object; for None nothing.
std::string ResultText(const TOptions& options, int64_t durationMs);

// Replaces the file in the working folder with the text; false when it
// cannot be written (the reason on standard error).
bool WriteFileWhole(const std::string& name, const std::string& text);

// Appends a block to "desktop.log": "start cwd=<working folder>", then one
// line "argv[i]=<argument>" per argument; then writes the session id as
// "desktop.log.id".
bool WriteLog(const std::vector<std::string>& args, const std::string& session);

} // namespace cloudclient
