// Requests a backend's engine would load, offered to the program's resource
// handlers first, and the responses the engine loaded itself.
#pragma once

#include "StubBackend.h"

namespace cefstub {

void FetchServed(const BrowserPtr& browser, const ServedRequest& request,
                 std::function<void(ServedAnswer)> done);
void ResponseSeen(const BrowserPtr& browser, const ServedRequest& request, int status,
                  const std::string& mime);

// Reads a program's resource handler into `body` through `buffer`, on the IO
// thread. Returns true at the body's end (or when the handler has no read);
// false when the handler answers a read later through its callback, which
// posts `later(bytesRead)` to the IO thread: its owner appends with
// AppendRead and reads on, or stops at the end (0) or an error (below 0).
bool ReadHandlerBody(cef_resource_handler_t* handler, std::vector<char>& buffer, std::string& body,
                     std::function<void(int)> later);
// Asks a program's resource handler for its response headers into `response`
// (and the body's `length`); answers the redirect it names, empty for none.
std::string AskResponseHeaders(cef_resource_handler_t* handler, const THeld<cef_response_t>& response,
                               int64& length);
// Appends the `bytesRead` bytes a read left in `buffer` (never more than it holds).
void AppendRead(std::string& body, const std::vector<char>& buffer, int bytesRead);

} // namespace cefstub
