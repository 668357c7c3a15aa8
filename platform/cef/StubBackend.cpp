// Choosing and loading the backend, and the core's services that a backend
// module uses.
#include "StubBackend.h"
#include "StubRequests.h"
#include "StubServed.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace cefstub {

namespace {

// Picks the page backend from the CEFSTUB_BACKEND environment variable, loads it from a shared
// library when one is named, and lends it the core's functions. SelectBackend gives the module's
// factory a pointer to TheCore, whose methods forward to the core, so the module reaches the core
// by virtual calls without linking to it. On success the new backend becomes Active, which
// ActiveBackend hands to the rest of the core; a null Active means that the core serves the pages
// itself. SelectBackend has to run before browsers are made, and DropBackend once nothing calls
// the backend any more.
class CoreServices final : public Core
{
public:
    // The cefstub:: prefix is needed: inside the class the plain name finds this method, which
    // would then call itself without end.
    cef_browser_t* NewBrowser(const BrowserPtr& browser) override { return cefstub::NewBrowser(browser); }
    cef_frame_t* NewFrame(const BrowserPtr& browser) override { return cefstub::NewFrame(browser); }
    cef_request_t* NewRequest(const std::string& url, int transition) override
    {
        return cefstub::NewRequest(url, RT_MAIN_FRAME, transition);
    }
    cef_client_t* ClientOf(const BrowserPtr& browser) override { return browser->ClientRef().Take(); }
    void Record(const std::string& event, const std::string& fields) override
    {
        cefstub::Record(event, fields);
    }
    std::string Utf8(const cef_string_t* text) override { return cefstub::Utf8(text); }
    std::string Quoted(const std::string& text) override { return JsonQuoted(text); }
    void SetText(const std::string& text, cef_string_t* output) override { cefstub::SetText(text, output); }
    void ClearText(cef_string_t* text) override { cef_string_utf16_clear(text); }
    void RunUiTasks() override { UiThread().RunDue(); }
    int64_t NextUiTaskMs() override { return UiThread().NextDueMs(); }
    cef_browser_t* CreatePopup(const cef_window_info_t& info, cef_client_t* client, const std::string& url,
                               cef_dictionary_value_t* extraInfo) override
    {
        return CreateBrowser(&info, THeld<cef_client_t>(client), url,
                             THeld<cef_dictionary_value_t>(extraInfo), {}, true);
    }
    void FetchServed(const BrowserPtr& browser, const ServedRequest& request,
                     std::function<void(ServedAnswer)> done) override
    {
        cefstub::FetchServed(browser, request, std::move(done));
    }
    void ResponseSeen(const BrowserPtr& browser, const ServedRequest& request, int status,
                      const std::string& mime) override
    {
        cefstub::ResponseSeen(browser, request, status, mime);
    }
    cef_string_list_t NewList(const std::vector<std::string>& items) override
    {
        cef_string_list_t list = cef_string_list_alloc();
        for (const std::string& item : items) {
            cef_string_t text{};
            cefstub::SetText(item, &text);
            cef_string_list_append(list, &text);
            // The list keeps its own copy of the text, so the temporary is cleared after each
            // item.
            cef_string_utf16_clear(&text);
        }
        return list;
    }
    std::vector<std::string> ListItems(cef_string_list_t list) override
    {
        std::vector<std::string> items;
        // A null list counts as empty and gives an empty vector.
        for (size_t i = 0, n = list ? cef_string_list_size(list) : 0; i < n; ++i) {
            cef_string_t text{};
            cef_string_list_value(list, i, &text);
            items.push_back(cefstub::Utf8(&text));
            cef_string_utf16_clear(&text);
        }
        return items;
    }
    void FreeList(cef_string_list_t list) override { cef_string_list_free(list); }
    void ContextMenu(const BrowserPtr& browser, const ContextMenuInfo& info) override
    {
        cefstub::ContextMenu(browser, info);
    }
};

CoreServices TheCore;
Backend* Active = nullptr;
void* Module = nullptr;

const char* const ModuleFile = "libcefstub-webkit.so";

// The folder this library was loaded from, with a final slash.
std::string OwnFolder()
{
    // dladdr maps this function's address to the shared object that holds it. When it fails, the
    // empty result leaves SelectBackend with a bare file name, which dlopen looks up on its usual
    // search path.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    // The slash is kept: "/opt/app/libcef.so" has its last one at index 8, so the first 9
    // characters, "/opt/app/", are returned.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WantedName()
{
    const char* name = std::getenv("CEFSTUB_BACKEND");
    return name ? name : "";
}

} // namespace

Backend* ActiveBackend()
{
    return Active;
}

bool ModuleBackendWanted()
{
    return WantedName() == "webkit";
}

bool SelectBackend()
{
    const std::string name = WantedName();
    if (name.empty() || name == "deterministic")
        return true;
    if (name != "webkit") {
        std::fprintf(stderr, "cefstub: unknown backend \"%s\" in CEFSTUB_BACKEND\n", name.c_str());
        return false;
    }
    const std::string path = OwnFolder() + ModuleFile;
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
    // later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto factory =
        module ? reinterpret_cast<BackendFactory>(dlsym(module, CEFSTUB_BACKEND_FACTORY)) : nullptr;
    Backend* backend = factory ? factory(&TheCore) : nullptr;
    // A failed dlopen, a missing factory symbol and a factory that returns null all end here. In
    // the last case dlerror may have nothing to say, hence the null check on the reason.
    if (!backend) {
        const char* why = dlerror();
        std::fprintf(stderr, "cefstub: cannot load the backend module %s%s%s\n", path.c_str(),
                     why ? ": " : "", why ? why : "");
        if (module)
            dlclose(module);
        return false;
    }
    Module = module;
    Active = backend;
    return true;
}

void DropBackend()
{
    // Active is cleared before the destructor runs, so code that asks for ActiveBackend meanwhile
    // gets null. Without a backend this deletes null, which does nothing.
    delete std::exchange(Active, nullptr);
    // The module stays loaded: GTK and WebKit cannot be unloaded safely.
    Module = nullptr;
}

} // namespace cefstub
