// The private folder of a test program: everything a test process leaves
// behind (temporary files, per-user locks and sockets, the user's folders)
// lands in one folder of its own, which is removed when the program ends,
// so that a test run leaves nothing in the machine's temporary folder or
// the user's home.
//
// The first test process (kPrivateFolderVariable unset or empty) makes the
// folder in $TMPDIR (else /tmp) with three folders inside: TMPDIR (and TMP
// and TEMP where they were set) points at "tmp" (mode 1777 like /tmp),
// XDG_RUNTIME_DIR at "run" (0700, so that per-user locks use it) and HOME
// at "home" (0700); the XDG config, data, cache and state variables are
// dropped so that they follow HOME. Its children inherit these variables
// (SpawnSelf passes them on unless a test gives its own) and share the
// folder. The process that made the folder removes it, with all that is in
// it, when it exits normally (also through exit()); a process forked from
// it does not. Entered before the program's static initialisers run (some
// make folders then), so before anything reads the environment: linking this
// file is enough (the update library's tests, with GoogleTest's own main);
// the shared test main calls it again, which only answers the folder.
//
// The local test server is a process of its own, outside any test's
// folder: what it serves from files lives in its folder (UpdateSiteSupport.h).
#pragma once

#include <string>

namespace qs_test {

// Names the private folder; set by the process that made it.
inline constexpr char kPrivateFolderVariable[] = "QS_TEST_PRIVATE_FOLDER";

// The variables that place a test process in the private folder, passed on
// to its children.
inline constexpr const char* kPrivateFolderVariables[] = {kPrivateFolderVariable, "TMPDIR", "TMP", "TEMP",
                                                          "XDG_RUNTIME_DIR",      "HOME"};

// Makes the folder and sets the variables, or joins the folder that the
// environment names. Answers the folder, "" when it could not be made (the
// process then runs in the environment it was given).
std::string EnterPrivateTestFolder();

} // namespace qs_test
