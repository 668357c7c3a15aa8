/*
 * Gives an element a numbered automation object that reads the element's name on request. After
 * Detach the element pointer is nil and GetName raises an exception.
 */
#include "ui/framework/elements/ElementAutomation.h"

#include "base/core/Exceptions.h"
#include "ui/framework/elements/VisualElement.h"

namespace {
// Main thread only.
int32_t automationCounter = 0;
} // namespace

TVisualElementAutomation::TVisualElementAutomation(TVisualElement* element)
    : element_(element), automationId_(++automationCounter)
{
}

UnicodeString TVisualElementAutomation::GetName()
{
    if (!element_)
        throw Exception("Automation object is detached");
    return element_->Name;
}

void TVisualElementAutomation::Detach()
{
    element_ = nullptr;
}

void* TVisualElementAutomation::GetInterface(const TGUID& iid)
{
    // Only this interface is answered here; other ids go to the base class.
    if (iid == IElementAutomation::IID)
        return static_cast<IElementAutomation*>(this);
    return TInterfacedObject::GetInterface(iid);
}
