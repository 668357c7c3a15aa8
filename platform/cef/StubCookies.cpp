// The cookie store behind the global manager: domain and path matching,
// HttpOnly, Secure (https only) and expiry. Visits and completions run on
// the UI thread; visitors and callbacks are released when done.
#include "StubBackend.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace cefstub {

namespace {

// Keeps cookies in memory and answers the manager's visit and set calls, or hands them to the
// active backend when there is one. A set parses the URL, normalises the cookie, checks it against
// host and scheme, and replaces an equal one in the store. A visit collects the matching cookies
// under the store's lock, then calls the visitor without it. Results reach the program later, in
// tasks posted to the UI thread. A stored cookie carries its C form in Raw, filled before it
// enters the store, so visits can pass pointers to it.
struct Cookie
{
    std::string Name, Value, Domain, Path;
    // Set when the cookie came without a domain: it then matches its exact host and no
    // sub-domains.
    bool HostOnly = false;
    bool Secure = false;
    bool HttpOnly = false;
    bool HasExpires = false;
    int64_t Expires = 0;
    // Starts zeroed because a cookie that is turned down is destroyed without FillRaw, and the
    // destructor clears these strings all the same.
    cef_cookie_t Raw{};

    Cookie() = default;
    // Raw owns its strings, so a copy would have them cleared twice; the store and the visits
    // share cookies through shared_ptr instead.
    Cookie(const Cookie&) = delete;
    Cookie& operator=(const Cookie&) = delete;
    ~Cookie()
    {
        ClearUtf16(&Raw.name);
        ClearUtf16(&Raw.value);
        ClearUtf16(&Raw.domain);
        ClearUtf16(&Raw.path);
    }
};

struct Url
{
    std::string Scheme, Host, Path;
};

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// scheme "://" host [":" port] [path]; false for anything else.
bool ParseUrl(const std::string& text, Url& url)
{
    const size_t sep = text.find("://");
    if (sep == std::string::npos || sep == 0)
        return false;
    url.Scheme = Lower(text.substr(0, sep));
    for (char c : url.Scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    const size_t hostStart = sep + 3;
    const size_t hostEnd = text.find_first_of("/?#", hostStart);
    std::string authority =
        text.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (authority.find('@') != std::string::npos)
        authority = authority.substr(authority.rfind('@') + 1);
    url.Host = Lower(authority.substr(0, authority.find(':')));
    if (url.Host.empty())
        return false;
    url.Path = "/";
    if (hostEnd != std::string::npos && text[hostEnd] == '/')
        url.Path = text.substr(hostEnd, text.find_first_of("?#", hostEnd) - hostEnd);
    return true;
}

// The host equals the domain or ends with "." and the domain.
bool DomainMatches(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    // The dot check keeps "badexample.com" out of "example.com", while "a.example.com" passes. The
    // size test comes first and keeps the subtractions from wrapping.
    return host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // The prefix matched and the paths differ, so the request path is longer and the index is
    // valid. "/docs" covers "/docs/a" but not "/docsearch". The cookie path must not be empty
    // here; SetCookie sees to that.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The directory part of the request path.
std::string DefaultPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a", and "/a" gives "/", so the result is never empty.
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

int64_t NowBaseTime()
{
    using namespace std::chrono;
    const int64_t unixMicros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Moves the count from the 1970 epoch to the 1601 one that CEF's base time uses, in
    // microseconds, so it can be compared with Expires.
    return unixMicros + 11644473600LL * 1000000;
}

// The mutex guards the cookies and the test knobs alike. It is not recursive, so no code may call
// the program or CallbackDelay while holding it.
struct Store
{
    std::mutex Mutex;
    std::vector<std::shared_ptr<Cookie>> Cookies;
    bool RefuseSet = false;
    bool FailSet = false;
    int DelayMs = 0;
};

Store& TheStore()
{
    static Store store;
    return store;
}

// Visits and completions come this late when the tests ask for it.
int CallbackDelay()
{
    std::lock_guard lock(TheStore().Mutex);
    return TheStore().DelayMs;
}

void FillRaw(Cookie& c)
{
    ClearUtf16(&c.Raw.name);
    ClearUtf16(&c.Raw.value);
    ClearUtf16(&c.Raw.domain);
    ClearUtf16(&c.Raw.path);
    SetText(c.Name, &c.Raw.name);
    SetText(c.Value, &c.Raw.value);
    // Domain is kept without a leading dot; the dot is put back here for domain cookies, so the
    // program can tell ".example.com" from the host-only "example.com".
    SetText(c.HostOnly ? c.Domain : "." + c.Domain, &c.Raw.domain);
    SetText(c.Path, &c.Raw.path);
    c.Raw.secure = c.Secure;
    c.Raw.httponly = c.HttpOnly;
    c.Raw.has_expires = c.HasExpires;
    c.Raw.expires.val = c.Expires;
}

struct Manager
{
    cef_cookie_manager_t C;
    std::atomic<int> Refs{1};
};

using ManagerRef = TRefCounted<Manager, cef_cookie_manager_t>;

int VisitUrlCookies(cef_cookie_manager_t*, const cef_string_t* urlText, int includeHttpOnly,
                    cef_cookie_visitor_t* visitorIn)
{
    // Takes over the caller's reference at once, so it is released on the early returns too.
    THeld<cef_cookie_visitor_t> visitor(visitorIn);
    if (Backend* backend = ActiveBackend())
        return visitor && backend->VisitCookies(Utf8(urlText), includeHttpOnly != 0, visitor.Take()) ? 1 : 0;
    Url url;
    if (!visitor || !ParseUrl(Utf8(urlText), url))
        return 0;
    // Copies of the task share this one reference, and the Reset at its end releases it on the UI
    // thread.
    auto held = std::make_shared<THeld<cef_cookie_visitor_t>>(std::move(visitor));
    return UiThread().Post(
               [held, url, includeHttpOnly] {
                   Store& store = TheStore();
                   std::vector<std::shared_ptr<Cookie>> matched;
                   {
                       std::lock_guard lock(store.Mutex);
                       const int64_t now = NowBaseTime();
                       for (const auto& c : store.Cookies) {
                           // Expired cookies are skipped, not removed: they stay in the store
                           // until replaced or cleared.
                           if (c->HasExpires && c->Expires <= now)
                               continue;
                           if (c->HostOnly ? url.Host != c->Domain : !DomainMatches(url.Host, c->Domain))
                               continue;
                           if (!PathMatches(url.Path, c->Path) || (c->Secure && url.Scheme != "https") ||
                               (c->HttpOnly && !includeHttpOnly))
                               continue;
                           // Sharing ownership keeps the cookie and its Raw strings alive during
                           // the visit, even if it is replaced or deleted in the meantime.
                           matched.push_back(c);
                       }
                   }
                   Record("visit_url_cookies", "\"host\":" + JsonQuoted(url.Host) +
                                                   ",\"total\":" + std::to_string(matched.size()));
                   cef_cookie_visitor_t* v = held->Get();
                   const int total = static_cast<int>(matched.size());
                   for (int i = 0; i < total; ++i) {
                       int deleteCookie = 0;
                       // Runs without the lock, so the visitor may set cookies itself. The list
                       // and its total were fixed beforehand, and such changes do not show in this
                       // visit. With no match, visit is not called at all.
                       const int goOn = v->visit(v, &matched[i]->Raw, i, total, &deleteCookie);
                       // Handled before goOn, so a visitor can delete a cookie and stop in the
                       // same call. The erase compares pointers, so a newer cookie of the same
                       // name that has replaced this one stays.
                       if (deleteCookie) {
                           std::lock_guard lock(store.Mutex);
                           std::erase(store.Cookies, matched[i]);
                       }
                       if (!goOn)
                           break;
                   }
                   held->Reset();
               },
               CallbackDelay())
               ? 1
               : 0;
}

int SetCookie(cef_cookie_manager_t*, const cef_string_t* urlText, const cef_cookie_t* raw,
              cef_set_cookie_callback_t* callbackIn)
{
    THeld<cef_set_cookie_callback_t> callback(callbackIn);
    if (Backend* backend = ActiveBackend())
        return raw && backend->SetCookie(Utf8(urlText), *raw, callback.Take()) ? 1 : 0;
    Store& store = TheStore();
    Url url;
    bool refuse = false, fail = false;
    {
        std::lock_guard lock(store.Mutex);
        refuse = store.RefuseSet;
        fail = store.FailSet;
    }
    // A refusal answers 0 right away and the callback is only released, not called. The failures
    // found further down answer 1 and report 0 through the callback.
    if (refuse || !raw || !ParseUrl(Utf8(urlText), url))
        return 0;
    auto cookie = std::make_shared<Cookie>();
    cookie->Name = Utf8(&raw->name);
    cookie->Value = Utf8(&raw->value);
    std::string domain = Lower(Utf8(&raw->domain));
    // ".Example.com" and "example.com" both end up as "example.com", so they count as the same
    // domain when an older cookie is replaced.
    if (!domain.empty() && domain.front() == '.')
        domain.erase(0, 1);
    cookie->HostOnly = domain.empty();
    cookie->Domain = domain.empty() ? url.Host : domain;
    cookie->Path = Utf8(&raw->path);
    // A missing or relative path falls back to the directory of the URL, which also keeps the
    // stored path from being empty.
    if (cookie->Path.empty() || cookie->Path.front() != '/')
        cookie->Path = DefaultPath(url.Path);
    cookie->Secure = raw->secure != 0;
    cookie->HttpOnly = raw->httponly != 0;
    cookie->HasExpires = raw->has_expires != 0;
    cookie->Expires = raw->expires.val;
    // The host must lie inside the cookie's domain; Secure needs https.
    const bool stored = !fail && !cookie->Name.empty() && DomainMatches(url.Host, cookie->Domain) &&
                        (!cookie->Secure || url.Scheme == "https");
    if (stored) {
        // Done before the cookie enters the store, since visits read Raw without the lock.
        FillRaw(*cookie);
        std::lock_guard lock(store.Mutex);
        // Name, domain, path and the host-only flag together identify a cookie. The new one goes
        // to the end of the visiting order. Setting it with a past expiry hides the old one, since
        // visits skip expired cookies.
        std::erase_if(store.Cookies, [&](const std::shared_ptr<Cookie>& c) {
            return c->Name == cookie->Name && c->Domain == cookie->Domain && c->Path == cookie->Path &&
                   c->HostOnly == cookie->HostOnly;
        });
        store.Cookies.push_back(cookie);
    }
    Record("set_cookie", "\"host\":" + JsonQuoted(url.Host) + ",\"name\":" + JsonQuoted(cookie->Name) +
                             ",\"stored\":" + (stored ? "1" : "0"));
    auto held = std::make_shared<THeld<cef_set_cookie_callback_t>>(std::move(callback));
    UiThread().Post(
        [held, stored] {
            // The callback is optional: without one, the cookie is stored just the same.
            if (cef_set_cookie_callback_t* cb = held->Get())
                cb->on_complete(cb, stored ? 1 : 0);
            held->Reset();
        },
        CallbackDelay());
    return 1;
}

} // namespace

} // namespace cefstub

using namespace cefstub;

extern "C" {

// Each call makes a new manager object with one reference for the caller, but all of them work on
// the same store, so cookies outlast any manager.
cef_cookie_manager_t* cef_cookie_manager_get_global_manager(cef_completion_callback_t* callback)
{
    // The completion callback is not called back: the store is ready at once.
    THeld<cef_completion_callback_t> released(callback);
    auto* manager = new Manager;
    ManagerRef::Init(manager);
    CEFSTUB_FILL_ZERO(cef_cookie_manager_t, manager->C);
    manager->C.visit_url_cookies = VisitUrlCookies;
    manager->C.set_cookie = SetCookie;
    return &manager->C;
}

// refuseSet makes set_cookie answer 0 at once; failSet lets it answer 1 and then report failure to
// the callback. With both set, the refusal wins. An active backend is asked before either is
// looked at.
void cefstub_set_cookie_knobs(int refuseSet, int failSet)
{
    std::lock_guard lock(TheStore().Mutex);
    TheStore().RefuseSet = refuseSet != 0;
    TheStore().FailSet = failSet != 0;
}

void cefstub_set_cookie_delay(int delayMs)
{
    std::lock_guard lock(TheStore().Mutex);
    // The delay is read when a task is posted, so a change does not move the tasks already queued.
    TheStore().DelayMs = delayMs < 0 ? 0 : delayMs;
}

void cefstub_clear_cookies()
{
    std::vector<std::shared_ptr<Cookie>> cookies;
    {
        std::lock_guard lock(TheStore().Mutex);
        // The swap empties the store under the lock, and the cookies are released after it is let
        // go. Those a running visit has collected live on until it ends.
        cookies.swap(TheStore().Cookies);
    }
}

} // extern "C"
