// Pages the program serves itself. A main-frame navigation is held while
// the program's resource handlers are asked for it on the IO thread; their
// body is shown in place of the navigation under the requested address (so
// the page keeps its http(s) origin and cookies), otherwise WebKit loads it.
// Responses WebKit loads itself are told to the resource request handler.
#include "WebKitBackend.h"

namespace cefstub::webkit {

namespace {

std::string SchemeOf(const std::string& url)
{
    const size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(g_ascii_tolower(c));
    return scheme;
}

// Addresses WebKit answers itself.
bool OwnScheme(const std::string& scheme)
{
    return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript" ||
           scheme == ServedScheme;
}

// Schemes WebKit loads from the network or the disk.
bool LoadableScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" || scheme == "wss";
}

// Redirects the program sends elsewhere, one after the other, before a page
// commits: more end the load as a redirect loop.
constexpr int kMaxProgramRedirects = 20;
constexpr int kTooManyRedirects = -310;

} // namespace

bool ServeNavigation(View* view, WebKitPolicyDecision* decision, const std::string& url,
                     const std::string& method, int transition, const std::string& redirectFrom,
                     int redirectStatus)
{
    const std::string scheme = SchemeOf(url);
    if (OwnScheme(scheme))
        return false;
    ServedRequest ask;
    ask.Url = url;
    ask.Method = method;
    ask.Type = RT_MAIN_FRAME;
    ask.Transition = transition;
    ask.RedirectFrom = redirectFrom;
    ask.RedirectStatus = redirectStatus;
    ask.External = !LoadableScheme(scheme);
    // A navigation decided anew (not a redirect of the load under way)
    // replaces one still held.
    if (redirectFrom.empty())
        ReplaceHeldNavigation(view);
    auto* held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    const int serial = ++view->ServedSerial;
    // An address WebKit cannot load is handed to the program and the page
    // stays: replaced, it has no load to end.
    view->HeldUri = ask.External ? std::string() : url;
    BrowserPtr browser = view->B;
    view->Owner->C().FetchServed(browser, ask, [browser, held, serial](ServedAnswer answer) {
        View* v = ViewOf(browser);
        // Closed, or a newer navigation came meanwhile (which ended this one).
        if (!v || serial != v->ServedSerial) {
            webkit_policy_decision_ignore(held);
            g_object_unref(held);
            return;
        }
        v->HeldUri.clear();
        if (!answer.Redirected.empty()) {
            // The program sent the redirect elsewhere: that address loads.
            v->StoppedUri = answer.Url;
            webkit_policy_decision_ignore(held);
            if (++v->ProgramRedirects > kMaxProgramRedirects) {
                v->ProgramRedirects = 0;
                ReportLoadError(v, answer.Redirected, kTooManyRedirects, "too many redirects");
            } else {
                v->PendingUri = answer.Redirected;
                webkit_web_view_load_uri(v->Web, answer.Redirected.c_str());
            }
        } else if (answer.External) {
            // Handed to the program: the page stays.
            v->StoppedUri = answer.Url;
            webkit_policy_decision_ignore(held);
            if (v->PendingUri == answer.Url)
                v->PendingUri.clear();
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

void ReplaceHeldNavigation(View* view)
{
    ++view->ServedSerial;
    if (view->HeldUri.empty())
        return;
    const std::string replaced = std::exchange(view->HeldUri, std::string());
    ReportLoadError(view, replaced, ERR_ABORTED, "net::ERR_ABORTED");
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
