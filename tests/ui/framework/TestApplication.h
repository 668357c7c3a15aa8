// A test application and skin library: the application answers its own
// library class, records the hooks it is given and steers DPI, liveness and
// commands from the test.
#pragma once

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"

#include <string>
#include <vector>

namespace qs_test {

// What happened, in order, across the test application and its library.
inline std::vector<std::string> Trace;

// A library with nothing behind it: skin, image, font and icon lookups answer null, and a derived
// library overrides the ones its tests need, as TFormTestSkinLibrary does. Its making and freeing
// go into Trace beside the application's hooks, so their order can be checked. Trace outlives
// both, so earlier entries stay until something clears it.
class TTestSkinLibrary : public TCustomSkinLibrary
{
    QS_CLASS(TTestSkinLibrary, TCustomSkinLibrary)

    explicit TTestSkinLibrary(const UnicodeString& path) : Path(path) { Trace.push_back("library made"); }
    ~TTestSkinLibrary() override { Trace.push_back("library freed"); }

    TSkin* GetSkin(TSkinId) override { return nullptr; }
    UnicodeString GetSkinIdText(TSkinId id) const override { return Utf8ToStr(std::to_string(id)); }
    TImage* GetTransformedImage(const UnicodeString&, int32_t, int32_t, TSkinScaleFunction, void*) override
    {
        return nullptr;
    }
    TDrawingFont* GetFont(const UnicodeString&, int32_t, TSkinScaleFunction, void*) override
    {
        return nullptr;
    }
    TIconImage* GetIcon(const UnicodeString&) override { return nullptr; }

    UnicodeString Path;
};

struct TTestOptions
{
    bool UsesScreenResolution = false;
    // AdjustDPI multiplies by this percentage.
    int32_t DpiPercent = 100;
    UnicodeString CustomSkinPath;
};

class TTestApplication : public TApplication
{
    QS_CLASS(TTestApplication, TApplication)

    explicit TTestApplication(TTestOptions options = {}) : options_(std::move(options)) {}

    // Answers a class, not an object, so a derived application swaps the library by overriding
    // this alone.
    TSkinLibraryClass GetSkinLibraryClass() override { return TSkinLibraryClass::Of<TTestSkinLibrary>(); }
    UnicodeString GetProductName() override { return u"TestProduct"; }
    UnicodeString GetCustomSkinPath() override { return options_.CustomSkinPath; }
    void BeforeCreateSkinLibrary() override { Trace.push_back("before library"); }
    bool UsesScreenResolution() override { return options_.UsesScreenResolution; }
    void AdjustDPI(int32_t& dpi, int32_t baseDpi, const TRect& workArea) override
    {
        // Recorded before the scaling, so Dpi in the record is the value passed in, not the one
        // handed back.
        AdjustCalls.push_back({dpi, baseDpi, workArea});
        // Multiplies first because the division is whole: 96 at 150 percent gives 14400 / 100 =
        // 144, and 97 gives 145, the fraction dropped.
        dpi = dpi * options_.DpiPercent / 100;
    }
    void BeforeTick() override { ++Passes; }
    void ClockJumped(int64_t delta) override { Jumps.push_back(delta); }
    bool IsAlive() override { return Alive; }
    bool ProcessCommand(const UnicodeString& command, int32_t number) override
    {
        // Throws before the command is recorded, so Commands lists just those that were answered
        // with true; "open" with 3 would be kept as "open/3".
        if (command == u"raise")
            throw Exception("command failed");
        Commands.push_back(StrToUtf8(command) + "/" + std::to_string(number));
        return true;
    }
    void BeforeDestroy() override { Trace.push_back("before destroy"); }

    struct TAdjustCall
    {
        int32_t Dpi, BaseDpi;
        TRect WorkArea;
    };
    std::vector<TAdjustCall> AdjustCalls;
    int Passes = 0;
    std::vector<int64_t> Jumps;
    bool Alive = true;
    std::vector<std::string> Commands;

private:
    TTestOptions options_;
};

} // namespace qs_test
