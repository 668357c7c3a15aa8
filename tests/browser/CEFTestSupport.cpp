#include "CEFTestSupport.h"

#include "StandInStart.h"

#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFAppParams.h"

#include <dlfcn.h>

#include <filesystem>

namespace qs_test {

std::string CopyStandIn(const std::string& build, const std::string& folder)
{
    const std::filesystem::path chrome = std::filesystem::path(folder) / "Chrome";
    std::filesystem::create_directories(chrome);
    std::filesystem::copy_file(build, chrome / "libcef.so",
                               std::filesystem::copy_options::overwrite_existing);
    return chrome.string();
}

bool IsMapped(const std::string& file)
{
    // RTLD_NOLOAD never loads the file, but a hit adds a reference. It is closed again, or the
    // probe itself would keep the library mapped.
    void* h = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

namespace {

template <class F> F Hook(const char* name)
{
    TCefContainer* container = CefContainer();
    void* p = container ? GetLibProc(container->Handle(), name) : nullptr;
    if (!p)
        ADD_FAILURE() << "stand-in hook missing: " << name;
    return reinterpret_cast<F>(p);
}

int CallCounter(const char* name)
{
    auto f = Hook<int (*)()>(name);
    // A missing hook yields -1, which no real count equals.
    return f ? f() : -1;
}

} // namespace

void TCefLoadedTest::SetUp()
{
    ASSERT_TRUE(LoadStandIn(kCefStandIn));
}

void TCefLoadedTest::TearDown()
{
    FreeCEF(true);
}

void TCefStartedTest::SetUp()
{
    TCefLoadedTest::SetUp();
    // An ASSERT in the base SetUp leaves only that function, so its failure is asked for here
    // before initialising.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(InitializeStandIn(MultiThreaded()));
}

void TCefStartedTest::TearDown()
{
    if (CefLoaded()) {
        if (auto clear = StandInHook<void (*)()>("cefstub_clear_cookies"))
            clear();
        if (auto knobs = StandInHook<void (*)(int, int)>("cefstub_set_cookie_knobs"))
            knobs(0, 0);
        CefShutdown();
        ExpectStandInBooksBalanced();
    }
    TCefLoadedTest::TearDown();
}

void TCefStartedTest::ClearEventLog()
{
    StandInHook<void (*)()>("cefstub_clear_event_log")();
}

int TCefLoadedTest::LiveStrings()
{
    return CallCounter("cefstub_live_strings");
}

int TCefLoadedTest::LiveLists()
{
    return CallCounter("cefstub_live_lists");
}

int TCefLoadedTest::LiveMultimaps()
{
    return CallCounter("cefstub_live_multimaps");
}

void TCefLoadedTest::SetUnreadableListIndex(cef_string_list_t list, size_t index)
{
    if (auto f = Hook<void (*)(cef_string_list_t, size_t)>("cefstub_set_unreadable_list_index"))
        f(list, index);
}

} // namespace qs_test
