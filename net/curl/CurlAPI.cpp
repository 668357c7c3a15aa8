/*
 * Binds libcurl at run time and wraps its calls. The pointers in namespace Curl carry the
 * library's function names and are nil until LoadCurlLibrary has resolved the whole set. The order
 * is load, CurlGlobalInit, use, CurlGlobalCleanup, unload; the unload step does the cleanup itself
 * if it is still due, and a static object runs both at process end. The handle and the two flags
 * are plain variables without a lock, so loading, initialising and unloading must not overlap with
 * each other or with calls through the pointers. The text functions at the end work without a
 * library too.
 */
#include "net/curl/CurlAPI.h"

#include "base/core/RootObject.h"
#include "base/debug/BaseDebug.h"
#include "base/system/DynLoader.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <csignal>

namespace Curl {
// decltype takes each type from the curl header, so a pointer cannot drift from its prototype, and
// naming the function there does not link against it. The leading :: picks the header's function
// rather than the pointer of the same name.
decltype(&::curl_global_init) curl_global_init = nullptr;
decltype(&::curl_global_cleanup) curl_global_cleanup = nullptr;
decltype(&::curl_version) curl_version = nullptr;
decltype(&::curl_slist_append) curl_slist_append = nullptr;
decltype(&::curl_slist_free_all) curl_slist_free_all = nullptr;
decltype(&::curl_easy_init) curl_easy_init = nullptr;
decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
decltype(&::curl_easy_reset) curl_easy_reset = nullptr;
decltype(&::curl_easy_perform) curl_easy_perform = nullptr;
// The setopt and getinfo functions are variadic: the compiler does not check the last argument,
// which is why the wrappers below fix its type.
decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
decltype(&::curl_multi_init) curl_multi_init = nullptr;
decltype(&::curl_multi_add_handle) curl_multi_add_handle = nullptr;
decltype(&::curl_multi_remove_handle) curl_multi_remove_handle = nullptr;
decltype(&::curl_multi_perform) curl_multi_perform = nullptr;
decltype(&::curl_multi_cleanup) curl_multi_cleanup = nullptr;
decltype(&::curl_multi_info_read) curl_multi_info_read = nullptr;
decltype(&::curl_multi_timeout) curl_multi_timeout = nullptr;
decltype(&::curl_multi_setopt) curl_multi_setopt = nullptr;
decltype(&::curl_multi_socket_action) curl_multi_socket_action = nullptr;
decltype(&::curl_share_init) curl_share_init = nullptr;
decltype(&::curl_share_setopt) curl_share_setopt = nullptr;
decltype(&::curl_share_cleanup) curl_share_cleanup = nullptr;
decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
} // namespace Curl

namespace {

// Non-null exactly while a library with all its entry points is bound.
TLibHandle libraryHandle = nullptr;
// True only between a successful curl_global_init and its cleanup, so cleanup never runs without
// an init.
bool initialized = false;
// Read once at load; it belongs to the bound library and is reset with it.
bool threadedResolver = false;

// Whether the bound library resolves names on a thread of its own
// (CURL_VERSION_ASYNCHDNS); false when it does not say.
bool AsksThreadedResolver(TLibHandle handle)
{
    using TVersionInfo = curl_version_info_data* (*)(CURLversion);
    // Looked up directly and not through the loader, so a library without this function does not
    // make the load fail; the answer is then false.
    auto versionInfo = reinterpret_cast<TVersionInfo>(GetLibProc(handle, "curl_version_info"));
    const curl_version_info_data* info = versionInfo ? versionInfo(CURLVERSION_NOW) : nullptr;
    return info && (info->features & CURL_VERSION_ASYNCHDNS) != 0;
}

// Resolves the entry points in table order; a missing one is logged by the
// loader and leaves its entry nil.
void BindEntryPoints(TDynLoader& loader)
{
    // A new function needs its pointer above, a line here and one in ClearEntryPoints. Since one
    // failed lookup makes LoadCurlLibrary give up the library, add only functions that every
    // supported libcurl exports.
    loader.GetProc(Curl::curl_global_init, "curl_global_init", false);
    loader.GetProc(Curl::curl_global_cleanup, "curl_global_cleanup", false);
    loader.GetProc(Curl::curl_version, "curl_version", false);
    loader.GetProc(Curl::curl_slist_append, "curl_slist_append", false);
    loader.GetProc(Curl::curl_slist_free_all, "curl_slist_free_all", false);
    loader.GetProc(Curl::curl_easy_init, "curl_easy_init", false);
    loader.GetProc(Curl::curl_easy_cleanup, "curl_easy_cleanup", false);
    loader.GetProc(Curl::curl_easy_reset, "curl_easy_reset", false);
    loader.GetProc(Curl::curl_easy_perform, "curl_easy_perform", false);
    loader.GetProc(Curl::curl_easy_setopt, "curl_easy_setopt", false);
    loader.GetProc(Curl::curl_easy_getinfo, "curl_easy_getinfo", false);
    loader.GetProc(Curl::curl_multi_init, "curl_multi_init", false);
    loader.GetProc(Curl::curl_multi_add_handle, "curl_multi_add_handle", false);
    loader.GetProc(Curl::curl_multi_remove_handle, "curl_multi_remove_handle", false);
    loader.GetProc(Curl::curl_multi_perform, "curl_multi_perform", false);
    loader.GetProc(Curl::curl_multi_cleanup, "curl_multi_cleanup", false);
    loader.GetProc(Curl::curl_multi_info_read, "curl_multi_info_read", false);
    loader.GetProc(Curl::curl_multi_timeout, "curl_multi_timeout", false);
    loader.GetProc(Curl::curl_multi_setopt, "curl_multi_setopt", false);
    loader.GetProc(Curl::curl_multi_socket_action, "curl_multi_socket_action", false);
    loader.GetProc(Curl::curl_share_init, "curl_share_init", false);
    loader.GetProc(Curl::curl_share_setopt, "curl_share_setopt", false);
    loader.GetProc(Curl::curl_share_cleanup, "curl_share_cleanup", false);
    loader.GetProc(Curl::curl_easy_strerror, "curl_easy_strerror", false);
}

// Needed after a partial bind as well as on unload: a pointer left behind would lead into code
// that may no longer be mapped. CurlCodeToText also relies on the nil to skip the library's
// message.
void ClearEntryPoints()
{
    Curl::curl_global_init = nullptr;
    Curl::curl_global_cleanup = nullptr;
    Curl::curl_version = nullptr;
    Curl::curl_slist_append = nullptr;
    Curl::curl_slist_free_all = nullptr;
    Curl::curl_easy_init = nullptr;
    Curl::curl_easy_cleanup = nullptr;
    Curl::curl_easy_reset = nullptr;
    Curl::curl_easy_perform = nullptr;
    Curl::curl_easy_setopt = nullptr;
    Curl::curl_easy_getinfo = nullptr;
    Curl::curl_multi_init = nullptr;
    Curl::curl_multi_add_handle = nullptr;
    Curl::curl_multi_remove_handle = nullptr;
    Curl::curl_multi_perform = nullptr;
    Curl::curl_multi_cleanup = nullptr;
    Curl::curl_multi_info_read = nullptr;
    Curl::curl_multi_timeout = nullptr;
    Curl::curl_multi_setopt = nullptr;
    Curl::curl_multi_socket_action = nullptr;
    Curl::curl_share_init = nullptr;
    Curl::curl_share_setopt = nullptr;
    Curl::curl_share_cleanup = nullptr;
    Curl::curl_easy_strerror = nullptr;
}

// clang-format off
const char* const kCodeNames[100] = {
    "CURLE_OK", "CURLE_UNSUPPORTED_PROTOCOL", "CURLE_FAILED_INIT", "CURLE_URL_MALFORMAT",
    "CURLE_NOT_BUILT_IN", "CURLE_COULDNT_RESOLVE_PROXY", "CURLE_COULDNT_RESOLVE_HOST",
    "CURLE_COULDNT_CONNECT", "CURLE_WEIRD_SERVER_REPLY", "CURLE_REMOTE_ACCESS_DENIED",
    "CURLE_FTP_ACCEPT_FAILED", "CURLE_FTP_WEIRD_PASS_REPLY", "CURLE_FTP_ACCEPT_TIMEOUT",
    "CURLE_FTP_WEIRD_PASV_REPLY", "CURLE_FTP_WEIRD_227_FORMAT", "CURLE_FTP_CANT_GET_HOST",
    "CURLE_HTTP2", "CURLE_FTP_COULDNT_SET_TYPE", "CURLE_PARTIAL_FILE", "CURLE_FTP_COULDNT_RETR_FILE",
    "CURLE_OBSOLETE20", "CURLE_QUOTE_ERROR", "CURLE_HTTP_RETURNED_ERROR", "CURLE_WRITE_ERROR",
    "CURLE_OBSOLETE24", "CURLE_UPLOAD_FAILED", "CURLE_READ_ERROR", "CURLE_OUT_OF_MEMORY",
    "CURLE_OPERATION_TIMEDOUT", "CURLE_OBSOLETE29", "CURLE_FTP_PORT_FAILED", "CURLE_FTP_COULDNT_USE_REST",
    "CURLE_OBSOLETE32", "CURLE_RANGE_ERROR", "CURLE_HTTP_POST_ERROR", "CURLE_SSL_CONNECT_ERROR",
    "CURLE_BAD_DOWNLOAD_RESUME", "CURLE_FILE_COULDNT_READ_FILE", "CURLE_LDAP_CANNOT_BIND",
    "CURLE_LDAP_SEARCH_FAILED", "CURLE_OBSOLETE40", "CURLE_FUNCTION_NOT_FOUND", "CURLE_ABORTED_BY_CALLBACK",
    "CURLE_BAD_FUNCTION_ARGUMENT", "CURLE_OBSOLETE44", "CURLE_INTERFACE_FAILED", "CURLE_OBSOLETE46",
    "CURLE_TOO_MANY_REDIRECTS", "CURLE_UNKNOWN_OPTION", "CURLE_SETOPT_OPTION_SYNTAX", "CURLE_OBSOLETE50",
    "CURLE_OBSOLETE51", "CURLE_GOT_NOTHING", "CURLE_SSL_ENGINE_NOTFOUND", "CURLE_SSL_ENGINE_SETFAILED",
    "CURLE_SEND_ERROR", "CURLE_RECV_ERROR", "CURLE_OBSOLETE57", "CURLE_SSL_CERTPROBLEM", "CURLE_SSL_CIPHER",
    "CURLE_PEER_FAILED_VERIFICATION", "CURLE_BAD_CONTENT_ENCODING", "CURLE_OBSOLETE62",
    "CURLE_FILESIZE_EXCEEDED", "CURLE_USE_SSL_FAILED", "CURLE_SEND_FAIL_REWIND", "CURLE_SSL_ENGINE_INITFAILED",
    "CURLE_LOGIN_DENIED", "CURLE_TFTP_NOTFOUND", "CURLE_TFTP_PERM", "CURLE_REMOTE_DISK_FULL",
    "CURLE_TFTP_ILLEGAL", "CURLE_TFTP_UNKNOWNID", "CURLE_REMOTE_FILE_EXISTS", "CURLE_TFTP_NOSUCHUSER",
    "CURLE_OBSOLETE75", "CURLE_OBSOLETE76", "CURLE_SSL_CACERT_BADFILE", "CURLE_REMOTE_FILE_NOT_FOUND",
    "CURLE_SSH", "CURLE_SSL_SHUTDOWN_FAILED", "CURLE_AGAIN", "CURLE_SSL_CRL_BADFILE", "CURLE_SSL_ISSUER_ERROR",
    "CURLE_FTP_PRET_FAILED", "CURLE_RTSP_CSEQ_ERROR", "CURLE_RTSP_SESSION_ERROR", "CURLE_FTP_BAD_FILE_LIST",
    "CURLE_CHUNK_FAILED", "CURLE_NO_CONNECTION_AVAILABLE", "CURLE_SSL_PINNEDPUBKEYNOTMATCH",
    "CURLE_SSL_INVALIDCERTSTATUS", "CURLE_HTTP2_STREAM", "CURLE_RECURSIVE_API_CALL", "CURLE_AUTH_ERROR",
    "CURLE_HTTP3", "CURLE_QUIC_CONNECT_ERROR", "CURLE_PROXY", "CURLE_SSL_CLIENTCERT",
    "CURLE_UNRECOVERABLE_POLL",
};

// Indexed by libcurl's curl_infotype, the kind passed to a debug callback: 0 is text, 1 a received
// header, 4 sent data. The order must follow that enumeration.
const char* const kInfoTypeNames[7] = {
    "Info", "Header In", "Header Out", "Data In", "Data Out", "SSL Data In", "SSL Data Out",
};
// clang-format on

// Cleans up and unloads at process end.
struct TCurlFinalizer
{
    // Both calls return at once when the program has already cleaned up and unloaded, or never
    // loaded a library.
    ~TCurlFinalizer()
    {
        CurlGlobalCleanup();
        UnloadCurlLibrary();
    }
} curlFinalizer;

} // namespace

// Only binds the library; CurlGlobalInit is a separate step that has to follow before transfers.
bool LoadCurlLibrary(const UnicodeString& path, bool inFolder)
{
    // False here means that a library is already bound, which stays in use; CurlLibraryLoaded
    // tells this case from a failed load.
    if (libraryHandle)
        return false;
    TOwned<TDynLoader> loader = New<TDynLoader>(path, u"curl", inFolder);
    if (!loader->Load(0, false))
        return false;
    BindEntryPoints(*loader);
    // All or nothing: with a single entry missing, every pointer goes back to nil, so code that
    // finds a library loaded need not test the pointers one by one.
    if (loader->Failed()) {
        ClearEntryPoints();
        return false;
    }
    // Set only after the bind has succeeded. The loader object ends with this function; the handle
    // is what UnloadCurlLibrary later closes.
    libraryHandle = loader->Handle();
    threadedResolver = AsksThreadedResolver(libraryHandle);
    return true;
}

void UnloadCurlLibrary()
{
    if (!libraryHandle)
        return;
    // An initialised library is cleaned up before it goes away.
    CurlGlobalCleanup();
    // The handle is kept aside so that the shared state can be reset first; by the time the code
    // is unmapped, no pointer or flag refers to it.
    TLibHandle handle = libraryHandle;
    libraryHandle = nullptr;
    threadedResolver = false;
    ClearEntryPoints();
    UnloadSharedLibrary(handle);
}

// Says nothing about initialisation; CurlInitialized answers that.
bool CurlLibraryLoaded()
{
    return libraryHandle != nullptr;
}

// Nil when no library is bound. The handle stays owned here and is closed by UnloadCurlLibrary.
TLibHandle CurlLibraryHandle()
{
    return libraryHandle;
}

void CurlGlobalInit()
{
    // Calls are not counted: any number of them makes one init, and a single CurlGlobalCleanup
    // ends it.
    if (initialized || !libraryHandle)
        return;
    CURLcode code = Curl::curl_global_init(CURL_GLOBAL_ALL);
    // On failure the flag stays false, so a later call tries again and no cleanup is made for the
    // failed init.
    if (code == CURLE_OK)
        initialized = true;
    else
        LogError(GlobalLogger, u"curl_global_init " + IntToStr(code));
}

void CurlGlobalCleanup()
{
    if (!initialized)
        return;
    // Cleared first, so a repeated call does nothing. The pointer called next must still be bound,
    // so this has to run before ClearEntryPoints, as UnloadCurlLibrary does.
    initialized = false;
    Curl::curl_global_cleanup();
}

bool CurlInitialized()
{
    return initialized;
}

// Also false when no library is bound.
bool CurlResolvesOnThread()
{
    return threadedResolver;
}

bool CurlMayOmitSignalGuard()
{
    struct sigaction current
    {
    };
    // Both conditions are needed: a resolver on its own thread needs no alarm signal to time out a
    // lookup, and an ignored SIGPIPE cannot end the process when a peer closes its socket. A null
    // action makes sigaction only report the current handler. It is asked on each call because the
    // handler can change; a failed query gives false.
    return threadedResolver && ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// This and the wrappers below call straight through the pointers, so a library must be loaded.
CURLcode CurlEasySetOptInt(CURL* handle, CURLoption option, int32_t value)
{
    // libcurl reads a numeric option as a long. An int32_t passed through the variadic call would
    // be read with the wrong width where long has 64 bits.
    return Curl::curl_easy_setopt(handle, option, static_cast<long>(value));
}

CURLcode CurlEasySetOptLong(CURL* handle, CURLoption option, long value)
{
    return Curl::curl_easy_setopt(handle, option, value);
}

CURLcode CurlEasySetOptOffT(CURL* handle, CURLoption option, int64_t value)
{
    // For the options that take a curl_off_t, such as the _LARGE sizes. It is 64 bits wide even
    // where long has 32, so the two kinds of option must not be swapped.
    return Curl::curl_easy_setopt(handle, option, static_cast<curl_off_t>(value));
}

CURLcode CurlEasySetOptPtr(CURL* handle, CURLoption option, const void* value)
{
    // libcurl copies the text of most string options but keeps other pointers, such as header
    // lists and callback data, as they are; those must outlive the transfer.
    return Curl::curl_easy_setopt(handle, option, value);
}

CURLcode CurlEasyGetInfo(CURL* handle, CURLINFO info, void* value)
{
    // value must point to a variable of the type the info writes. CURLINFO_RESPONSE_CODE, for
    // example, stores a long, which would overrun an int32_t on a platform with 64-bit longs.
    return Curl::curl_easy_getinfo(handle, info, value);
}

CURLMcode CurlMultiSetOpt(CURLM* handle, CURLMoption option, long value)
{
    return Curl::curl_multi_setopt(handle, option, value);
}

CURLMcode CurlMultiSetOptPtr(CURLM* handle, CURLMoption option, const void* value)
{
    // For callback data and the like: the multi handle keeps the pointer, so its target has to
    // live as long as the handle uses it.
    return Curl::curl_multi_setopt(handle, option, value);
}

CURLSHcode CurlShareSetOptLong(CURLSH* handle, CURLSHoption option, long value)
{
    return Curl::curl_share_setopt(handle, option, value);
}

CURLSHcode CurlShareSetOptPtr(CURLSH* handle, CURLSHoption option, const void* value)
{
    return Curl::curl_share_setopt(handle, option, value);
}

const char* CurlCodeName(int32_t code)
{
    // The table covers the codes 0 to 99, each at its own value: 35 gives CURLE_SSL_CONNECT_ERROR.
    // A negative code, or one from a library with more codes, gives nil.
    return code >= 0 && code < 100 ? kCodeNames[code] : nullptr;
}

// Puts the library's message, if there is one, before the name and number. Without a library, 28
// becomes "[CURLE_OPERATION_TIMEDOUT(28)]" and 150 becomes "[Unknown(150)]", so the number is
// never lost.
UnicodeString CurlCodeToText(int32_t code)
{
    UnicodeString text;
    if (Curl::curl_easy_strerror) {
        // Called with a plain int: a code outside the enumeration's range is
        // no valid CURLcode value on our side.
        auto strerror = reinterpret_cast<const char* (*)(int)>(Curl::curl_easy_strerror);
        const char* message = strerror(code);
        if (message)
            text = Utf8ToStr(message) + u" ";
    }
    const char* name = CurlCodeName(code);
    text += u"[" + (name ? Utf8ToStr(name) : UnicodeString(u"Unknown")) + u"(" + IntToStr(code) + u")]";
    return text;
}

RawByteString CurlInfoTypeName(int32_t kind)
{
    // A kind outside 0 to 6 gives an empty name, so the table is never read past its end.
    return kind >= 0 && kind < 7 ? kInfoTypeNames[kind] : "";
}
