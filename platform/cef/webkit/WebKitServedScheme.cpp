// The "cefres" scheme: sub-resources that the web-process extension sent
// here from the served prefixes, answered through the program's resource
// handlers with their status, type and headers, and readable by the page's
// own origin. A request the program does not serve fails with 404.
#include "WebKitBackend.h"
#include "platform/cef/webkit/ModuleFolder.h"

namespace cefstub::webkit {

namespace {

// The original address of a "cefres" one
// (cefres://<scheme>/<host>/<port>/<path and query>); empty when malformed.
std::string Decoded(const std::string& uri)
{
    const std::string head = std::string(ServedScheme) + "://";
    if (uri.compare(0, head.size(), head) != 0)
        return {};
    // Each search starts past the slash found before, and a missing slash passes npos on to
    // portEnd, so the one test below catches an address cut short at any of the three places.
    const size_t schemeEnd = uri.find('/', head.size());
    const size_t hostEnd = schemeEnd == std::string::npos ? schemeEnd : uri.find('/', schemeEnd + 1);
    const size_t portEnd = hostEnd == std::string::npos ? hostEnd : uri.find('/', hostEnd + 1);
    if (portEnd == std::string::npos)
        return {};
    const std::string scheme = uri.substr(head.size(), schemeEnd - head.size());
    const std::string host = uri.substr(schemeEnd + 1, hostEnd - schemeEnd - 1);
    const std::string port = uri.substr(hostEnd + 1, portEnd - hostEnd - 1);
    // An empty port passes, since it means the address named none; a port with anything but digits
    // makes the whole address malformed.
    if ((scheme != "http" && scheme != "https") || host.empty() ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return scheme + "://" + host + (port.empty() ? "" : ":" + port) + uri.substr(portEnd);
}

// scheme://host[:port] of the page showing in the view.
std::string PageOrigin(WebKitWebView* web)
{
    const char* uri = web ? webkit_web_view_get_uri(web) : nullptr;
    if (!uri)
        return "null";
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return "null";
    std::string origin = "null";
    if (g_uri_get_scheme(parsed) && g_uri_get_host(parsed)) {
        origin = std::string(g_uri_get_scheme(parsed)) + "://" + g_uri_get_host(parsed);
        // GLib gives -1 when the address names no port, and the origin then goes without one.
        if (g_uri_get_port(parsed) > 0)
            origin += ":" + std::to_string(g_uri_get_port(parsed));
    }
    g_uri_unref(parsed);
    return origin;
}

void Finish(WebKitURISchemeRequest* request, const ServedAnswer& answer, const std::string& origin)
{
    const bool served = answer.Served;
    // The bytes are copied here, so the stream stays valid after the answer is gone. An answer
    // that was not served gets an empty body to go with its 404.
    GBytes* body = g_bytes_new(answer.Body.data(), served ? answer.Body.size() : 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, served ? static_cast<gint64>(answer.Body.size()) : 0);
    webkit_uri_scheme_response_set_status(response, served ? static_cast<guint>(answer.Status) : 404,
                                          nullptr);
    if (served && !answer.Mime.empty())
        webkit_uri_scheme_response_set_content_type(response, answer.Mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending keeps headers that repeat a name as separate entries.
    for (const auto& [name, value] : answer.Headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Set after the program's own headers, so that this value replaces any they carried; the page
    // could not read the response under another origin.
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.c_str());
    // The response takes over the headers, which is why they are not released below with the other
    // objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

void OnServedRequest(WebKitURISchemeRequest* request, gpointer)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string original = Decoded(uri ? uri : "");
    WebKitWebView* web = webkit_uri_scheme_request_get_web_view(request);
    auto* view = web ? static_cast<View*>(g_object_get_data(G_OBJECT(web), ViewKey)) : nullptr;
    const std::string origin = PageOrigin(web);
    if (original.empty() || !view) {
        Finish(request, ServedAnswer{}, origin);
        return;
    }
    ServedRequest ask;
    ask.Url = original;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    ask.Method = method ? method : "GET";
    ask.Type = RT_SCRIPT;
    ask.Navigation = false;
    // The answer may come after this handler has returned, so the request is kept by a reference
    // that the callback drops once it has finished it. The origin is captured as it was when the
    // request came, whatever the view shows by then.
    auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    view->Owner->C().FetchServed(view->B, ask, [held, origin](ServedAnswer answer) {
        Finish(held, answer, origin);
        g_object_unref(held);
    });
}

} // namespace

void RegisterServedScheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, ServedScheme, OnServedRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Without this, a page served over https would have these sub-resources blocked as mixed
    // content.
    webkit_security_manager_register_uri_scheme_as_secure(security, ServedScheme);
    // Lets pages of another origin make CORS requests to the scheme; the header set in Finish then
    // decides who may read the answer.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ServedScheme);
    // The address of this very function tells which module it was loaded from, so the extension
    // folder is found beside that module and not beside the program. WebKit needs the folder
    // before it starts a web process for the context.
    const std::string folder =
        ModuleFolderOf(reinterpret_cast<const void*>(&RegisterServedScheme)) + "webext";
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

} // namespace cefstub::webkit
