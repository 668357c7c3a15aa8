// The browser-library stand-in beside the test program, reached through its
// exported hooks (page registry, scripts, dialogs and its event log), and a
// launcher browser form around a test's element.
#pragma once

#include "app/ChromeControlForm.h"

#include <dlfcn.h>

#include <string>

namespace qs_test {

inline void* StandIn()
{
    static void* handle = ::dlopen(QS_CEF_BESIDE_TESTS, RTLD_NOW);
    return handle;
}

template <class F> F Hook(const char* name)
{
    return reinterpret_cast<F>(::dlsym(StandIn(), name));
}

// The stand-in's event log as its JSON text.
inline std::string EventLog()
{
    auto read = Hook<size_t (*)(char*, size_t)>("cefstub_event_log_json");
    std::string text(read(nullptr, 0) + 1, '\0');
    text.resize(read(text.data(), text.size()));
    return text;
}

// A launcher browser form whose element the test sets.
class TTestBrowserForm : public TQuarrowShowcaseChromeControlForm
{
    QS_CLASS(TTestBrowserForm, TQuarrowShowcaseChromeControlForm)
    using TQuarrowShowcaseChromeControlForm::TQuarrowShowcaseChromeControlForm;
    TChromeControl* GetChromeControl() override { return Element; }
    TChromeControl* Element = nullptr;
};

} // namespace qs_test
