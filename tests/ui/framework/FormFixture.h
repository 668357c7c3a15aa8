// A fixture with the form test application on one fixed monitor, the
// shared test form skin and a capturing log: forms made here belong to the
// application's forms list.
#pragma once

#include "tests/ui/framework/FormTestSupport.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace qs_test {

// A fonts library of the test's own, the process's one while it lives; the
// one before comes back when it goes.
class TScopedFontsLibrary
{
public:
    TScopedFontsLibrary() : fonts_(New<TFontsLibrary>()), previous_(FontsLibrary)
    {
        FontsLibrary = fonts_.get();
    }
    ~TScopedFontsLibrary() { FontsLibrary = previous_; }
    TScopedFontsLibrary(const TScopedFontsLibrary&) = delete;
    TScopedFontsLibrary& operator=(const TScopedFontsLibrary&) = delete;
    TFontsLibrary* operator->() const { return fonts_.get(); }

private:
    TOwned<TFontsLibrary> fonts_;
    TFontsLibrary* previous_;
};

class FormFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        previousMonitors_ = SetMonitorSource(&monitors_);
        shared_ = New<TFormSkin>(true);
        SharedFormSkin() = shared_.get();
        TTestOptions options;
        options.UsesScreenResolution = true;
        app_ = CreateApplication<TFormTestApplication>(options);
    }

    void TearDown() override
    {
        if (Application)
            FinalizeApplication();
        SharedFormSkin() = nullptr;
        shared_.reset();
        SetMonitorSource(previousMonitors_ == &monitors_ ? nullptr : previousMonitors_);
        log_.reset();
    }

    template <class T = TForm> T* MakeForm(TForm* owner = nullptr, const char16_t* name = nullptr)
    {
        T* form = New<T>(kSharedFormSkin, owner).release();
        if (name)
            form->Name = name;
        return form;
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

    TOwned<TCapturingLog> log_;
    TOneMonitor monitors_;
    TMonitorSource* previousMonitors_ = nullptr;
    TOwned<TFormSkin> shared_;
    TFormTestApplication* app_ = nullptr;
};

} // namespace qs_test
