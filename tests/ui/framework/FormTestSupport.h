// Forms in tests: one shared form skin object (skin id 1), a skin library
// that makes images for the texts a test registers (and records every text
// it is asked for), and an application that uses that library on one fixed
// monitor.
#pragma once

#include "tests/base/TestSupport.h"
#include "tests/ui/framework/TestApplication.h"
#include "ui/framework/SkinKinds.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/FontSpec.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <map>
#include <string>
#include <vector>

namespace qs_test {

// Images by value text; other texts give a 1 x 1 opaque image, the empty
// text raises (as the real library does).
class TFormTestSkinLibrary : public TTestSkinLibrary
{
    QS_CLASS(TFormTestSkinLibrary, TTestSkinLibrary)
    using TTestSkinLibrary::TTestSkinLibrary;

    TSkin* GetSkin(TSkinId id) override;

    TImage* GetTransformedImage(const UnicodeString& text, int32_t, int32_t, TSkinScaleFunction,
                                void*) override
    {
        Requests.push_back(StrToUtf8(text));
        if (text.empty())
            throw Exception("empty image value");
        auto it = Images.find(StrToUtf8(text));
        if (it != Images.end())
            return it->second.get();
        Made.push_back(New<TImage>(1, 1, u"made", 0));
        Made.back()->Fill(kColorWhite);
        return Made.back().get();
    }

    // Fonts from the fonts library when one is set, at the form's scale.
    TDrawingFont* GetFont(const UnicodeString& fontText, int32_t roundMode, TSkinScaleFunction scale,
                          void* form) override
    {
        if (!FontsLibrary)
            return nullptr;
        TRasterFontParams params = ParseFontSpec(fontText);
        params.Size = static_cast<uint16_t>(scale(form, params.Size, roundMode));
        return FontsLibrary->GetFont(params);
    }

    std::map<std::string, TOwned<TImage>> Images;
    std::vector<TOwned<TImage>> Made;
    std::vector<std::string> Requests;
};

class TFormTestApplication : public TTestApplication
{
    QS_CLASS(TFormTestApplication, TTestApplication)
    using TTestApplication::TTestApplication;

    TSkinLibraryClass GetSkinLibraryClass() override { return TSkinLibraryClass::Of<TFormTestSkinLibrary>(); }
};

class TOneMonitor : public TMonitorSource
{
public:
    std::vector<TMonitorInfo> GetMonitors() override
    {
        return {TMonitorInfo{TRect{0, 0, 1280, 1024}, TRect{0, 0, 1280, 1000}}};
    }
};

// The shared skin of id 1, made fresh for each test.
inline TFormSkin*& SharedFormSkin()
{
    static TFormSkin* skin = nullptr;
    return skin;
}

inline TSkin* FindSharedFormSkin(int32_t id)
{
    return id == 1 ? SharedFormSkin() : nullptr;
}

constexpr TSkinId kSharedFormSkin = static_cast<TSkinId>(1);

inline TSkin* TFormTestSkinLibrary::GetSkin(TSkinId id)
{
    return FindSharedFormSkin(id);
}

} // namespace qs_test
