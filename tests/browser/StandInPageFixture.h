// Browser elements in forms of the real skin library with the stand-in
// started on its own UI thread (multi-threaded loop, unless a derived fixture
// turns the library's loop on the main thread): its hooks and event log, the captured log lines, and a loop
// that keeps the main thread's work going until a condition holds. A derived fixture frees its elements
// before calling TearDown, so that they close their browsers before the library ends.
#pragma once

#include "CEFTestSupport.h"
#include "StandInStart.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/widgets/DialogFormFixture.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace qs_test {

// The captured lines at the level containing the text.
inline int LinesWith(TCapturingLog& log, TLogType level, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log.TextsAt(level))
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

class StandInPageFixture : public DialogFormFixture
{
protected:
    void SetUp() override
    {
        DialogFormFixture::SetUp();
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        ASSERT_TRUE(LoadStandIn(kCefStandIn));
        ASSERT_TRUE(InitializeStandIn(MultiThreadedLoop()));
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) {
            Hook<void (*)()>("cefstub_clear_pages")();
            CefShutdown();
            ExpectStandInBooksBalanced();
        }
        if (CefLoaded())
            FreeCEF(true);
        log_.reset();
        DialogFormFixture::TearDown();
    }

    // The stand-in's UI thread its own, or this thread's loop turns.
    virtual bool MultiThreadedLoop() const { return true; }

    template <class F> static F Hook(const char* name)
    {
        return reinterpret_cast<F>(GetLibProc(CefContainer()->Handle(), name));
    }
    static std::string EventLog() { return StandInEventLog(); }
    static void ClearEventLog() { Hook<void (*)()>("cefstub_clear_event_log")(); }
    static int CountInLog(const std::string& text) { return Occurrences(EventLog(), text); }
    int LoggedCount(TLogType level, const std::string& text) { return LinesWith(*log_, level, text); }
    // Keeps the main thread's work going until the condition holds; the
    // limit only ends a hang.
    bool RunUntil(const std::function<bool()>& condition)
    {
        return WaitUntil(condition, [this] {
            if (!MultiThreadedLoop())
                CefDoMessageLoopWork();
            CEFMainThreadFireEvents();
            app_->ProcessThreadEvents();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }

    TOwned<TCapturingLog> log_;
    bool started_ = false;
};

} // namespace qs_test
