// The web-process side of the program's own sub-resources: every request
// whose address starts with one of the prefixes in CEFSTUB_WEBKIT_SERVED
// (";"-separated) goes to the "cefres" scheme instead, whose handler in the
// application asks the program's resource handlers. The "cefres" address
// keeps the original one: cefres://<scheme>/<host>/<port>/<path and query>.
// Its start also chooses the process's EGL vendor (NoGlDisplay.h).
#include "NoGlDisplay.h"

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Prefixes;

void ReadPrefixes()
{
    const char* list = g_getenv("CEFSTUB_WEBKIT_SERVED");
    const std::string text = list ? list : "";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            Prefixes.push_back(text.substr(at, end - at));
        at = end + 1;
    }
}

bool Served(const std::string& uri)
{
    for (const std::string& prefix : Prefixes)
        if (uri.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// The "cefres" address of an http(s) address; empty for another scheme.
std::string Encoded(const char* uri)
{
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed)
        return {};
    std::string out;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    if (scheme && host && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"))) {
        const int port = g_uri_get_port(parsed);
        const char* path = g_uri_get_path(parsed);
        const char* query = g_uri_get_query(parsed);
        out = std::string("cefres://") + scheme + "/" + host + "/" + (port > 0 ? std::to_string(port) : "") +
              (path && *path ? path : "/") + (query ? std::string("?") + query : "");
    }
    g_uri_unref(parsed);
    return out;
}

gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer)
{
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri && Served(uri)) {
        const std::string target = Encoded(uri);
        if (!target.empty())
            webkit_uri_request_set_uri(request, target.c_str());
    }
    return FALSE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    cefstub::webext::UseNoGlDisplay();
    ReadPrefixes();
    if (!Prefixes.empty())
        g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
