// A fixture with the form test application in the form test environment
// (one fixed monitor, the shared test form skin and a capturing log): forms
// made here belong to the application's forms list.
#pragma once

#include "tests/ui/framework/FormTestEnvironment.h"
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
        environment_.Start();
        TTestOptions options;
        options.UsesScreenResolution = true;
        app_ = CreateApplication<TFormTestApplication>(options);
    }

    void TearDown() override { environment_.Stop(); }

    template <class T = TForm> T* MakeForm(TForm* owner = nullptr, const char16_t* name = nullptr)
    {
        T* form = New<T>(kSharedFormSkin, owner).release();
        if (name)
            form->Name = name;
        return form;
    }

    // Lines at the level containing the text.
    int LoggedCount(TLogType level, const std::string& text) { return environment_.LoggedCount(level, text); }

    TFormTestEnvironment environment_;
    // The environment's parts, under the names the tests use.
    TOwned<TCapturingLog>& log_ = environment_.Log;
    TOneMonitor& monitors_ = environment_.Monitors;
    TOwned<TFormSkin>& shared_ = environment_.Skin;
    TFormTestApplication* app_ = nullptr;
};

} // namespace qs_test
