// The library's cookie calls over the cookie manager of the web context's
// website data manager. WebKit answers on the main thread, which is the UI
// thread here.
#include "WebKitBackend.h"

namespace cefstub::webkit {

namespace {

// Microseconds since 1601 (the library's base time) and Unix seconds.
constexpr int64_t BaseTimeToUnix = 11644473600LL;

// One visit under way: VisitCookies allocates it and GotCookies deletes it. It carries its own
// reference to the manager and holds the visitor, since both are needed after VisitCookies has
// returned.
struct CookieVisit
{
    Core* TheCore;
    WebKitCookieManager* Manager;
    bool IncludeHttpOnly;
    THeld<cef_cookie_visitor_t> Visitor;
};

// Expects a zeroed cookie: has_expires is written only when there is an expiry, so a session
// cookie keeps the 0. The caller pairs each call with Clear for the four texts.
void Fill(Core& core, SoupCookie* soup, cef_cookie_t& out)
{
    core.SetText(soup_cookie_get_name(soup), &out.name);
    core.SetText(soup_cookie_get_value(soup), &out.value);
    core.SetText(soup_cookie_get_domain(soup), &out.domain);
    core.SetText(soup_cookie_get_path(soup), &out.path);
    out.secure = soup_cookie_get_secure(soup);
    out.httponly = soup_cookie_get_http_only(soup);
    if (GDateTime* expires = soup_cookie_get_expires(soup)) {
        out.has_expires = 1;
        // Whole seconds since 1970 are moved to the 1601 base and then scaled: Unix second 60
        // gives 11644473660 seconds, stored as 11644473660000000.
        out.expires.val = (g_date_time_to_unix(expires) + BaseTimeToUnix) * 1000000;
    }
}

void Clear(Core& core, cef_cookie_t& c)
{
    core.ClearText(&c.name);
    core.ClearText(&c.value);
    core.ClearText(&c.domain);
    core.ClearText(&c.path);
}

// Runs from the main loop once WebKit has read the store. A failed read yields a null list, so it
// is recorded as a total of 0 and the visitor is not called.
void GotCookies(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* job = static_cast<CookieVisit*>(data);
    Core& core = *job->TheCore;
    GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    // Filtering comes before the visits so that index and total count only what the visitor may
    // see: three cookies, one of them HttpOnly and not asked for, give indexes 0 and 1 of 2. The
    // pointers are borrowed from the list.
    std::vector<SoupCookie*> cookies;
    for (GList* item = list; item; item = item->next) {
        auto* soup = static_cast<SoupCookie*>(item->data);
        if (job->IncludeHttpOnly || !soup_cookie_get_http_only(soup))
            cookies.push_back(soup);
    }
    core.Record("visit_url_cookies", "\"total\":" + std::to_string(cookies.size()));
    const int total = static_cast<int>(cookies.size());
    for (int i = 0; i < total && job->Visitor->visit; ++i) {
        cef_cookie_t cookie{};
        Fill(core, cookies[static_cast<size_t>(i)], cookie);
        int deleteCookie = 0;
        const int goOn = job->Visitor->visit(job->Visitor.Get(), &cookie, i, total, &deleteCookie);
        Clear(core, cookie);
        // Handled before the stop below, so a visitor that deletes a cookie and ends the visit in
        // the same call still gets the deletion.
        if (deleteCookie)
            webkit_cookie_manager_delete_cookie(job->Manager, cookies[static_cast<size_t>(i)], nullptr,
                                                nullptr, nullptr);
        if (!goOn)
            break;
    }
    // Frees the cookies along with the list, so it must come after the last use of the borrowed
    // pointers.
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    g_object_unref(job->Manager);
    delete job;
}

struct CookieSet
{
    THeld<cef_set_cookie_callback_t> Callback;
};

// Ends what SetCookie began: passes WebKit's result to the callback, if there is one, and frees
// the job.
void CookieAdded(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* job = static_cast<CookieSet*>(data);
    const gboolean ok =
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    if (job->Callback && job->Callback->on_complete)
        job->Callback->on_complete(job->Callback.Get(), ok ? 1 : 0);
    delete job;
}

} // namespace

// True means the visit was answered or started, not that cookies were found; the visitor's calls
// come later, from GotCookies.
bool WebKitBackend::VisitCookies(const std::string& url, bool includeHttpOnly, cef_cookie_visitor_t* visitor)
{
    THeld<cef_cookie_visitor_t> held(visitor);
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri)
        g_uri_unref(uri);
    // The address was parsed only to check it; the pointer is already released and serves here as
    // a yes or no.
    if (!uri || !DataManager)
        return false;
    // Before any page and any cookie of this run, with no cookie file on
    // disk, the store is empty: the answer needs no network process of
    // WebKit (its start is what a first read would wait for).
    if (!CookiesMayExist && (CookieFile.empty() || !g_file_test(CookieFile.c_str(), G_FILE_TEST_EXISTS))) {
        C().Record("visit_url_cookies", "\"total\":0");
        return true;
    }
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(DataManager);
    auto* job =
        new CookieVisit{&C(), WEBKIT_COOKIE_MANAGER(g_object_ref(manager)), includeHttpOnly, std::move(held)};
    webkit_cookie_manager_get_cookies(manager, url.c_str(), nullptr, GotCookies, job);
    return true;
}

// On false the callback is not called; on true the outcome reaches it later through CookieAdded.
bool WebKitBackend::SetCookie(const std::string& url, const cef_cookie_t& raw,
                              cef_set_cookie_callback_t* callback)
{
    THeld<cef_set_cookie_callback_t> held(callback);
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri || !g_uri_get_host(uri) || !DataManager) {
        if (uri)
            g_uri_unref(uri);
        return false;
    }
    const std::string name = C().Utf8(&raw.name);
    std::string domain = C().Utf8(&raw.domain);
    // The host belongs to the parsed address, so it is copied before that is released.
    if (domain.empty())
        domain = g_uri_get_host(uri);
    std::string path = C().Utf8(&raw.path);
    if (path.empty() || path.front() != '/')
        path = "/";
    const bool secureScheme = g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
    g_uri_unref(uri);
    // A cookie without a name, or a Secure one over plain HTTP, is refused.
    if (name.empty() || (raw.secure && !secureScheme))
        return false;
    // The age of -1 makes a session cookie, which it stays unless an expiry is set below.
    SoupCookie* cookie =
        soup_cookie_new(name.c_str(), C().Utf8(&raw.value).c_str(), domain.c_str(), path.c_str(), -1);
    soup_cookie_set_secure(cookie, raw.secure != 0);
    soup_cookie_set_http_only(cookie, raw.httponly != 0);
    if (raw.has_expires) {
        // The reverse of the sum in Fill: 11644473660000000 becomes Unix second 60, and any
        // fraction of a second is dropped.
        GDateTime* expires = g_date_time_new_from_unix_utc(raw.expires.val / 1000000 - BaseTimeToUnix);
        soup_cookie_set_expires(cookie, expires);
        g_date_time_unref(expires);
    }
    C().Record("set_cookie", "\"name\":" + JsonQuotedText(name));
    // Set before WebKit answers, so that a visit made right after this call reads the store
    // instead of taking the empty shortcut.
    CookiesMayExist = true;
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(DataManager);
    webkit_cookie_manager_add_cookie(manager, cookie, nullptr, CookieAdded, new CookieSet{std::move(held)});
    soup_cookie_free(cookie);
    return true;
}

} // namespace cefstub::webkit
