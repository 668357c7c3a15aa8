// Page-script directives kept outside the script runner: each file of the
// stand-in that serves a kind of page request adds its directives to the
// runner's table (StubScripts.cpp), tried in order before a line counts as
// ignored.
#pragma once

#include "StubBrowser.h"

#include <string>
#include <vector>

namespace cefstub {

// Answers whether the line (trimmed, without its final ";") is the
// directive's; `go` false makes the script wait until the program answers
// (the directive resumes it then with ResumeScript).
using ScriptDirective = bool (*)(const BrowserPtr& browser, const std::string& line, bool& go);

// The arguments of "name(...)" split at the commas outside string literals:
// a literal ("..." or '...', with \n, \r and \t escapes) comes unquoted, any
// other argument trimmed. False when the line is not a call of that name.
bool ScriptCall(const std::string& line, const char* name, std::vector<std::string>& args);
// Lets a waiting script go on (UI thread) unless another page was loaded
// since `loadSerial`.
void ResumeScript(const BrowserPtr& browser, uint64_t loadSerial);
// The browser's current URL and load serial.
std::string PageUrl(const BrowserPtr& browser, uint64_t* loadSerial = nullptr);

// ---- Dialog requests (StubPageDialogs.cpp) ----
//   showFileChooser(mode, "title", "default path", "accept", ...)
//       on_file_dialog; waits for the answer ("file_dialog_answer" with the
//       files, "file_dialog_cancel" or "file_dialog_unanswered")
//   requestAuth("host", port, "realm", "scheme", isProxy)
//       get_auth_credentials on the IO thread; waits for the answer
//       ("auth_answer" with user and password, "auth_cancel",
//       "auth_unanswered"; "auth_unhandled" when the program declines)
//   resetDialogState()
//       on_reset_dialog_state
bool FileChooserDirective(const BrowserPtr& browser, const std::string& line, bool& go);
bool AuthRequestDirective(const BrowserPtr& browser, const std::string& line, bool& go);
bool ResetDialogStateDirective(const BrowserPtr& browser, const std::string& line, bool& go);

} // namespace cefstub
