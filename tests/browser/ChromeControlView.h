// The browser element's view in tests with the stand-in: a pixel of the view
// image, and a stand-in page loaded into the element.
#pragma once

#include "base/text/Utf.h"
#include "browser/CEFUtil.h"
#include "browser/ChromeControl.h"
#include "ui/gfx/images/Images.h"

namespace qs_test {

// The pixel of the element's view image; 0 outside it.
inline TBGRAColor ViewPixelOf(TChromeControl* control, int x, int y)
{
    TCriticalSectionGuard guard(control->Lock.get());
    const TImage* image = control->ViewImage.get();
    if (x >= image->Width() || y >= image->Height())
        return 0;
    return image->GetPixel(x, y);
}

// Adds a page to the stand-in's registry; answers the colour it paints.
inline TBGRAColor LoadStandInPageColour(const char* url, const char* html)
{
    void* handle = CefContainer()->Handle();
    reinterpret_cast<void (*)(const char*, const char*)>(GetLibProc(handle, "cefstub_add_page"))(url, html);
    return reinterpret_cast<uint32_t (*)(const char*)>(GetLibProc(handle, "cefstub_paint_colour"))(url);
}

// Gives the stand-in a page at the address and loads it into the element;
// answers the colour the stand-in paints the page with.
inline TBGRAColor LoadStandInPage(TChromeControl* control, const char* url, const char* html)
{
    const TBGRAColor colour = LoadStandInPageColour(url, html);
    control->ChromiumClient->LoadURL(Utf8ToStr(url));
    return colour;
}

} // namespace qs_test
