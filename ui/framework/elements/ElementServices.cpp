#include "ui/framework/elements/ElementServices.h"

#include "ui/framework/app/Application.h"
#include "ui/framework/popups/HintForm.h"

namespace {

TCursor NoSkinCursor(TSkin*)
{
    return crDefault;
}

TVisualElement* NoHintFormElement(THintForm* hintForm)
{
    return hintForm ? hintForm->HintElement : nullptr;
}

TElementServices& Current()
{
    static TElementServices services{NoSkinCursor, NoHintFormElement};
    return services;
}

// Main thread only, like the elements that take them.
int64_t lastSerial = 0;

} // namespace

TElementServices SetElementServices(const TElementServices& services)
{
    TElementServices& s = Current();
    const TElementServices previous = s;
    s.GetSkinCursor = services.GetSkinCursor ? services.GetSkinCursor : NoSkinCursor;
    s.GetHintFormElement = services.GetHintFormElement ? services.GetHintFormElement : NoHintFormElement;
    return previous;
}

const TElementServices& ElementServices()
{
    return Current();
}

int64_t NextElementSerial()
{
    int64_t serial = lastSerial + 1;
    if (Application) {
        // The application's counter may start behind serials given before it
        // existed; it is moved past them.
        do
            serial = static_cast<int64_t>(Application->NextElementSerial());
        while (serial <= lastSerial);
    }
    lastSerial = serial;
    return serial;
}
