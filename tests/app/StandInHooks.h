// The browser-library stand-in beside the test program, reached through its
// exported hooks (page registry, scripts, dialogs and its event log), and a
// launcher browser form around a test's element.
#pragma once

#include "app/AppUtil.h"
#include "app/ChromeControlForm.h"
#include "app/MainChromeControl.h"
#include "browser/CEFUtil.h"
#include "tests/base/TestSupport.h"
#include "ui/gfx/images/Images.h"

#include <dlfcn.h>

#include <functional>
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

// Readies the stand-in for a test: its initialization succeeds and no page
// an earlier test added is left. False when it cannot be loaded.
inline bool ResetStandIn()
{
    if (!StandIn())
        return false;
    Hook<void (*)(int)>("cefstub_set_fail_initialize")(0);
    Hook<void (*)()>("cefstub_clear_pages")();
    return true;
}

// The stand-in's event log as its JSON text.
inline std::string EventLog()
{
    auto read = Hook<size_t (*)(char*, size_t)>("cefstub_event_log_json");
    std::string text(read(nullptr, 0) + 1, '\0');
    text.resize(read(text.data(), text.size()));
    return text;
}

// How often the text occurs in the event log.
inline int CountInLog(const std::string& text)
{
    const std::string log = EventLog();
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// The text as the event log quotes it in a JSON string (scripts, URLs).
inline std::string Quoted(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// One pass of the loops while a browser form is open: the stand-in's
// queued events, the application's events, the forms (the stepped clock
// stands still), the GLib sources.
inline void PumpForms(TMainApplication* app)
{
    CEFMainThreadFireEvents();
    app->ProcessThreadEvents();
    app->Tick(true);
    IterateMainContext();
}

// A launcher browser form whose element the test sets.
class TTestBrowserForm : public TQuarrowShowcaseChromeControlForm
{
    QS_CLASS(TTestBrowserForm, TQuarrowShowcaseChromeControlForm)
    using TQuarrowShowcaseChromeControlForm::TQuarrowShowcaseChromeControlForm;
    TChromeControl* GetChromeControl() override { return Element; }
    TChromeControl* Element = nullptr;
};

// A shown test browser form at the position and size (96 dpi) holding a
// launcher browser element at the bounds, with its browser made; the
// element, or nullptr when the browser did not come while `turn` ran the
// loops. The form owns the element.
inline TMainChromeControl* OpenBrowserElement(TTestBrowserForm*& form, TPoint position, TPoint size,
                                              const TRect& bounds, const std::function<void()>& turn)
{
    form = New<TTestBrowserForm>(siMainFormLinux, nullptr).release();
    form->SetWindowPlacement(&position, &size);
    form->ApplyDPI(96, false);
    auto* element = New<TMainChromeControl>(form).release();
    form->Element = element;
    element->SetBounds(bounds);
    form->ShowNormal();
    if (!element->CreateBrowser() ||
        !WaitUntil([&] { return element->ChromiumClient->Browser != nullptr; }, turn))
        return nullptr;
    return element;
}

} // namespace qs_test
