// Pages the program serves itself. A main-frame navigation is held while
// the program's resource handlers are asked for it on the IO thread; their
// body is shown in place of the navigation under the requested address (so
// the page keeps its http(s) origin and cookies), otherwise WebKit loads it.
// Responses WebKit loads itself are told to the resource request handler.
#include "WebKitBackend.h"

namespace cefstub::webkit {

namespace {

// Addresses WebKit answers itself.
bool OwnScheme(const std::string& url)
{
    const std::string scheme = url.substr(0, url.find(':'));
    return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript" ||
           scheme == ServedScheme;
}

} // namespace

bool ServeNavigation(View* view, WebKitPolicyDecision* decision, const std::string& url,
                     const std::string& method, int transition)
{
    if (OwnScheme(url))
        return false;
    ServedRequest ask;
    ask.Url = url;
    ask.Method = method;
    ask.Type = RT_MAIN_FRAME;
    ask.Transition = transition;
    auto* held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    const int serial = ++view->ServedSerial;
    BrowserPtr browser = view->B;
    view->Owner->C().FetchServed(browser, ask, [browser, held, serial](ServedAnswer answer) {
        View* v = ViewOf(browser);
        // Closed, or a newer navigation came meanwhile.
        if (!v || serial != v->ServedSerial) {
            webkit_policy_decision_ignore(held);
        } else if (answer.Served) {
            webkit_policy_decision_ignore(held);
            v->ServedUri = answer.Url;
            v->Owner->C().Record("served_page", BrowserField(v) + ",\"url\":" + JsonQuotedText(answer.Url) +
                                                    ",\"status\":" + std::to_string(answer.Status));
            webkit_web_view_load_alternate_html(v->Web, answer.Body.c_str(), answer.Url.c_str(),
                                                answer.Url.c_str());
        } else if (answer.Cancelled || answer.Error) {
            webkit_policy_decision_ignore(held);
        } else {
            webkit_policy_decision_use(held);
        }
        g_object_unref(held);
    });
    return true;
}

void ResponseDecided(View* view, WebKitResponsePolicyDecision* decision)
{
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = webkit_uri_response_get_uri(response);
    const char* mime = webkit_uri_response_get_mime_type(response);
    ServedRequest seen;
    seen.Url = uri ? uri : "";
    seen.Type =
        webkit_response_policy_decision_is_main_frame_main_resource(decision) ? RT_MAIN_FRAME : RT_SUB_FRAME;
    view->Owner->C().ResponseSeen(
        view->B, seen, static_cast<int>(webkit_uri_response_get_status_code(response)), mime ? mime : "");
}

} // namespace cefstub::webkit
