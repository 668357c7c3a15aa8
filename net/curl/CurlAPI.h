// The run-time binding of libcurl ("libcurl.so.4"), which is never linked:
// a process-wide table of its 24 entry points, the library's process-wide
// initialisation state, typed wrappers over its variadic calls and the name
// tables that turn result codes and debug kinds into log text.
//
// The constants and types are those of libcurl's public header. Every other
// curl call of the program goes through this table.
#pragma once
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include "base/core/CoreTypes.h"
#include "base/system/ProcessUtil.h"
#include <cstdint>
#include <curl/curl.h>

// The entry points, named as the library's exports; nil while unbound.
namespace Curl {
extern decltype(&::curl_global_init) curl_global_init;
extern decltype(&::curl_global_cleanup) curl_global_cleanup;
extern decltype(&::curl_version) curl_version;
extern decltype(&::curl_slist_append) curl_slist_append;
extern decltype(&::curl_slist_free_all) curl_slist_free_all;
extern decltype(&::curl_easy_init) curl_easy_init;
extern decltype(&::curl_easy_cleanup) curl_easy_cleanup;
extern decltype(&::curl_easy_reset) curl_easy_reset;
extern decltype(&::curl_easy_perform) curl_easy_perform;
extern decltype(&::curl_easy_setopt) curl_easy_setopt;
extern decltype(&::curl_easy_getinfo) curl_easy_getinfo;
extern decltype(&::curl_multi_init) curl_multi_init;
extern decltype(&::curl_multi_add_handle) curl_multi_add_handle;
extern decltype(&::curl_multi_remove_handle) curl_multi_remove_handle;
extern decltype(&::curl_multi_perform) curl_multi_perform;
extern decltype(&::curl_multi_cleanup) curl_multi_cleanup;
extern decltype(&::curl_multi_info_read) curl_multi_info_read;
extern decltype(&::curl_multi_timeout) curl_multi_timeout;
extern decltype(&::curl_multi_setopt) curl_multi_setopt;
extern decltype(&::curl_multi_socket_action) curl_multi_socket_action;
extern decltype(&::curl_share_init) curl_share_init;
extern decltype(&::curl_share_setopt) curl_share_setopt;
extern decltype(&::curl_share_cleanup) curl_share_cleanup;
extern decltype(&::curl_easy_strerror) curl_easy_strerror;
} // namespace Curl

// The number of entry points bound.
constexpr int kCurlEntryPointCount = 24;

// Loads the library (a folder holding "curl" with inFolder, else the file
// itself; "curl" for an empty path) and binds every entry point. True only
// when all of them resolved; a library with a missing one is unloaded again.
// Answers false without doing anything while a library is bound.
bool LoadCurlLibrary(const UnicodeString& path, bool inFolder);
// Clears the table and unloads a bound library.
void UnloadCurlLibrary();
bool CurlLibraryLoaded();
// The handle of the bound library; nil while unbound.
TLibHandle CurlLibraryHandle();

// curl_global_init(CURL_GLOBAL_ALL) once; the flag is set when it answers 0.
void CurlGlobalInit();
// curl_global_cleanup once after a successful CurlGlobalInit.
void CurlGlobalCleanup();
bool CurlInitialized();
// The bound library resolves host names on a thread of its own
// (curl_version_info's CURL_VERSION_ASYNCHDNS), so its DNS time-outs need no
// SIGALRM; false while unbound or when the library cannot say.
bool CurlResolvesOnThread();
// True when libcurl may be told CURLOPT_NOSIGNAL: the process ignores
// SIGPIPE now (as every GTK program does once GTK started) and the library
// resolves on a thread. libcurl otherwise ignores SIGPIPE itself around
// its calls that may write to a socket, at two sigaction calls each.
bool CurlMayOmitSignalGuard();

// Typed forms of the variadic calls. Every integer travels as long, the type
// libcurl reads for its integer options.
CURLcode CurlEasySetOptInt(CURL* handle, CURLoption option, int32_t value);
CURLcode CurlEasySetOptLong(CURL* handle, CURLoption option, long value);
CURLcode CurlEasySetOptOffT(CURL* handle, CURLoption option, int64_t value);
CURLcode CurlEasySetOptPtr(CURL* handle, CURLoption option, const void* value);
// Callbacks travel as function pointers.
template <class F> CURLcode CurlEasySetOptFunc(CURL* handle, CURLoption option, F* function)
{
    return Curl::curl_easy_setopt(handle, option, function);
}
CURLcode CurlEasyGetInfo(CURL* handle, CURLINFO info, void* value);
CURLMcode CurlMultiSetOpt(CURLM* handle, CURLMoption option, long value);
CURLMcode CurlMultiSetOptPtr(CURLM* handle, CURLMoption option, const void* value);
template <class F> CURLMcode CurlMultiSetOptFunc(CURLM* handle, CURLMoption option, F* function)
{
    return Curl::curl_multi_setopt(handle, option, function);
}
CURLSHcode CurlShareSetOptLong(CURLSH* handle, CURLSHoption option, long value);
CURLSHcode CurlShareSetOptPtr(CURLSH* handle, CURLSHoption option, const void* value);
template <class F> CURLSHcode CurlShareSetOptFunc(CURLSH* handle, CURLSHoption option, F* function)
{
    return Curl::curl_share_setopt(handle, option, function);
}

// The enumerator name of a result code 0..99; nil outside.
const char* CurlCodeName(int32_t code);
// The library's message, a blank, then "[" name "(" code ")]" ("Unknown"
// outside 0..99); without a message only the bracket part.
UnicodeString CurlCodeToText(int32_t code);
// "Info", "Header In", "Header Out", "Data In", "Data Out", "SSL Data In",
// "SSL Data Out" for the debug kinds 0..6; empty otherwise.
RawByteString CurlInfoTypeName(int32_t kind);
