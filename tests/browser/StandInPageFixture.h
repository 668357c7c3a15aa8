// Browser elements in forms of the real skin library with the stand-in
// started on its own UI thread (multi-threaded loop): its hooks and event
// log, the captured log lines, and a loop that keeps the main thread's work
// going until a condition holds. A derived fixture frees its elements before
// calling TearDown, so that they close their browsers before the library
// ends.
#pragma once

#include "CEFTestSupport.h"
#include "base/text/Utf.h"
#include "browser/CEFAppParams.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/widgets/DialogFormFixture.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace qs_test {

class StandInPageFixture : public DialogFormFixture
{
protected:
    void SetUp() override
    {
        DialogFormFixture::SetUp();
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        TAppParams params;
        params.ChromePath = Utf8ToStr(std::filesystem::path(kCefStandIn).parent_path().string());
        ASSERT_TRUE(LoadCEF(params));
        TOwned<TCefSettingsWrap> settings = TCefSettingsWrap::Create();
        settings->Record()->size = sizeof(cef_settings_t);
        settings->Record()->windowless_rendering_enabled = 1;
        settings->Record()->multi_threaded_message_loop = 1;
        settings->Record()->command_line_args_disabled = 1;
        ASSERT_TRUE(CefInitialize(cef_main_args_t{}, settings.get(), nullptr, nullptr));
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) {
            Hook<void (*)()>("cefstub_clear_pages")();
            CefShutdown();
        }
        if (CefLoaded())
            FreeCEF(true);
        log_.reset();
        DialogFormFixture::TearDown();
    }

    template <class F> static F Hook(const char* name)
    {
        return reinterpret_cast<F>(GetLibProc(CefContainer()->Handle(), name));
    }
    static std::string EventLog()
    {
        auto log = Hook<size_t (*)(char*, size_t)>("cefstub_event_log_json");
        std::string json(log(nullptr, 0), '\0');
        log(json.data(), json.size() + 1);
        return json;
    }
    static int CountInLog(const std::string& text)
    {
        const std::string log = EventLog();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    // Lines at the level containing the text.
    int LoggedCount(TLogType level, const std::string& text)
    {
        int count = 0;
        for (const std::string& line : log_->TextsAt(level))
            if (line.find(text) != std::string::npos)
                ++count;
        return count;
    }
    // Keeps the main thread's work going until the condition holds; the
    // limit only ends a hang.
    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            CEFMainThreadFireEvents();
            app_->ProcessThreadEvents();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TOwned<TCapturingLog> log_;
    bool started_ = false;
};

} // namespace qs_test
