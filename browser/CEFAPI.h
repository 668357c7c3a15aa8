// The process-wide table of the browser library's entry points, filled by
// BindCEFAPI from a loaded library (CEFUtil), and the error log line of the
// browser layer.
//
// Every export has one function pointer named exactly as the export; the
// eleven generic string operations point at the UTF-16 forms once bound.
// The table is written only while the library is bound or unbound on the
// main thread and read from any thread afterwards.
#pragma once

#include "base/system/ProcessUtil.h"
#include "interfaces/cef/cef_capi.h"

#include <string_view>

// Function-pointer types of the exports: TCefProc_<export name>.
#define QS_CEF_PROC_TYPE(family, name, result, params) using TCefProc_##name = result(*) params;
QS_CEF_EXPORTS(QS_CEF_PROC_TYPE)
#undef QS_CEF_PROC_TYPE

// The entry points; nil while the library is not bound.
#define QS_CEF_PROC_DECL(family, name, result, params) extern TCefProc_##name name;
QS_CEF_EXPORTS(QS_CEF_PROC_DECL)
#undef QS_CEF_PROC_DECL

// The generic string operations, set to the UTF-16 forms after binding.
using TCefStringConvertProc = int (*)(const char16* src, size_t src_len, cef_string_utf16_t* output);
extern TCefProc_cef_string_utf16_set cef_string_set;
extern TCefProc_cef_string_utf16_clear cef_string_clear;
extern TCefProc_cef_string_userfree_utf16_alloc cef_string_userfree_alloc;
extern TCefProc_cef_string_userfree_utf16_free cef_string_userfree_free;
extern TCefProc_cef_string_ascii_to_utf16 cef_string_from_ascii;
extern TCefProc_cef_string_utf16_to_utf8 cef_string_to_utf8;
extern TCefProc_cef_string_utf8_to_utf16 cef_string_from_utf8;
extern TCefStringConvertProc cef_string_to_utf16;
extern TCefStringConvertProc cef_string_from_utf16;
extern TCefProc_cef_string_utf16_to_wide cef_string_to_wide;
extern TCefProc_cef_string_wide_to_utf16 cef_string_from_wide;

// One look-up of an export through GetLibProc. A missing name logs the Error
// "Unable to resolve <name>" (LogCEFError), sets `failed` and answers nil.
void* ResolveCEFExport(TLibHandle handle, const char* name, bool& failed);
// Looks every export up in binding order, all of them even after a miss,
// then sets the generic string operations. True when none was missing.
bool BindCEFAPI(TLibHandle handle);
// Sets every entry point and generic string operation back to nil.
void UnbindCEFAPI();

// The module tag of the browser layer's own log lines.
inline constexpr std::u16string_view kCEFLogTag = u"CEF:";

// An Error line of the process log with the module tag "CEF: ".
void LogCEFError(std::u16string_view text);
