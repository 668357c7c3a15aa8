// Requests a backend's engine would load, offered to the program's resource
// handlers first, and the responses the engine loaded itself.
#pragma once

#include "StubBackend.h"

namespace cefstub {

void FetchServed(const BrowserPtr& browser, const ServedRequest& request,
                 std::function<void(ServedAnswer)> done);
void ResponseSeen(const BrowserPtr& browser, const ServedRequest& request, int status,
                  const std::string& mime);

} // namespace cefstub
