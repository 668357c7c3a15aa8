// The stand-in's exports: the browser library's list, declared here once so
// that every definition is checked against its published signature, and the
// "cefstub_" hooks through which the tests look inside.
#pragma once

#include "interfaces/cef/cef_capi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#define CEFSTUB_EXPORT __attribute__((visibility("default")))

#define CEFSTUB_DECLARE(family, name, result, params) CEFSTUB_EXPORT result name params;
extern "C" {
QS_CEF_EXPORTS(CEFSTUB_DECLARE)

// Library strings (characters and user-free records) not yet freed.
CEFSTUB_EXPORT int cefstub_live_strings();
// String lists and string multimaps not yet freed.
CEFSTUB_EXPORT int cefstub_live_lists();
CEFSTUB_EXPORT int cefstub_live_multimaps();
// Makes cef_string_list_value fail for that index of the list.
CEFSTUB_EXPORT void cefstub_set_unreadable_list_index(cef_string_list_t list, size_t index);
// The event log as a JSON array, written into the buffer (cut to fit, with
// a terminator); answers the full length. It keeps the newest entries, at
// most 20,000 and 4 MiB of entry text.
CEFSTUB_EXPORT size_t cefstub_event_log_json(char* buffer, size_t capacity);
CEFSTUB_EXPORT void cefstub_clear_event_log();
// References on program objects that the stand-in holds now.
CEFSTUB_EXPORT int cefstub_held_references();
// Objects of the stand-in not yet freed.
CEFSTUB_EXPORT int cefstub_live_objects();
// Makes the next cef_initialize calls answer 0 (while set).
CEFSTUB_EXPORT void cefstub_set_fail_initialize(int fail);
// Cookie sets refused (answer 0), or completed with failure.
CEFSTUB_EXPORT void cefstub_set_cookie_knobs(int refuseSet, int failSet);
// Empties the cookie store.
CEFSTUB_EXPORT void cefstub_clear_cookies();
// Cookie visits and set completions run this many milliseconds late (0: at once).
CEFSTUB_EXPORT void cefstub_set_cookie_delay(int delayMs);
// The page registry: a page's HTML under its URL, a redirect (an empty
// target removes it), a load error code (0 removes it), and emptying all.
CEFSTUB_EXPORT void cefstub_add_page(const char* url, const char* html);
CEFSTUB_EXPORT void cefstub_set_redirect(const char* from, const char* to);
CEFSTUB_EXPORT void cefstub_set_load_error(const char* url, int error);
CEFSTUB_EXPORT void cefstub_clear_pages();
// Runs page-script lines in the browser with that id; 0 when there is none.
CEFSTUB_EXPORT int cefstub_run_script(int browserId, const char* code);
// The page functions (comma-separated "qw_" names) that count as defined.
CEFSTUB_EXPORT void cefstub_set_page_functions(const char* names);
// The colour (B, G, R, A bytes as one little-endian value) painted for a URL.
CEFSTUB_EXPORT uint32_t cefstub_paint_colour(const char* url);
// Page requests outside the page's script, which need not wait for them: a
// JavaScript dialog (type 0 alert, 1 confirm, 2 prompt) on the UI thread, a
// credentials request on the IO thread and a dialog-state reset on the UI
// thread. 0 when the browser is unknown.
CEFSTUB_EXPORT int cefstub_js_dialog(int browserId, int type, const char* message, const char* prompt);
CEFSTUB_EXPORT int cefstub_request_auth(int browserId, const char* host, int port, const char* realm,
                                        const char* scheme, int isProxy);
CEFSTUB_EXPORT int cefstub_reset_dialog_state(int browserId);
}
#undef CEFSTUB_DECLARE

namespace cefstub {

// Counters behind the hooks.
extern std::atomic<int> LiveStrings;
extern std::atomic<int> LiveLists;
extern std::atomic<int> LiveMultimaps;

// Sets a UTF-16 library string to a copy of the units (an empty run leaves
// it all zero), clearing what it held.
void SetUtf16(const char16* src, size_t length, cef_string_utf16_t* output);
void ClearUtf16(cef_string_utf16_t* str);

} // namespace cefstub
