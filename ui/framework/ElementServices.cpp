/*
 * Keeps one process-wide set of service routines and the counter behind element serial numbers.
 * The set starts with harmless defaults, and SetElementServices swaps in the caller's routines, so
 * the entries it writes are not nil and callers can invoke them without a check.
 */
#include "ui/framework/ElementServices.h"

#include "base/text/NumberUtil.h"

namespace {

TSkin* NoSharedSkin(int32_t)
{
    return nullptr;
}

UnicodeString DecimalSkinIdText(int32_t skinId)
{
    return IntToStr(skinId);
}

TCursor NoSkinCursor(TSkin*)
{
    return crDefault;
}

void NoHoverHint(TVisualElement*) {}

TElementServices Defaults()
{
    TElementServices s;
    s.GetSharedSkin = NoSharedSkin;
    s.GetSkinIdText = DecimalSkinIdText;
    s.GetSkinCursor = NoSkinCursor;
    s.ElementHoverChanged = NoHoverHint;
    return s;
}

TElementServices& Current()
{
    // Built on first use, so it is ready even for a caller that runs during static initialization.
    static TElementServices services = Defaults();
    return services;
}

// Main thread only, like the elements that take them.
int64_t serialCounter = 0;

} // namespace

TElementServices SetElementServices(const TElementServices& services)
{
    // Must be a copy: Current() answers a reference, and the assignments below overwrite what it
    // refers to.
    const TElementServices previous = Current();
    const TElementServices defaults = Defaults();
    TElementServices& s = Current();
    s.GetSharedSkin = services.GetSharedSkin ? services.GetSharedSkin : defaults.GetSharedSkin;
    s.GetSkinIdText = services.GetSkinIdText ? services.GetSkinIdText : defaults.GetSkinIdText;
    s.GetSkinCursor = services.GetSkinCursor ? services.GetSkinCursor : defaults.GetSkinCursor;
    s.ElementHoverChanged =
        services.ElementHoverChanged ? services.ElementHoverChanged : defaults.ElementHoverChanged;
    return previous;
}

const TElementServices& ElementServices()
{
    return Current();
}

int64_t NextElementSerial()
{
    return ++serialCounter;
}
