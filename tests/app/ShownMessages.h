// The message boxes an application shows, for tests that cannot include the
// boxes' header beside the desktop services' (both name the modal results).
#pragma once

#include <string>
#include <vector>

namespace qs_test {

// The texts of the OK boxes of the application that are not closed.
std::vector<std::string> ShownOkMessages();

} // namespace qs_test
