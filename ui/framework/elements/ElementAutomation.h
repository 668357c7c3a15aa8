// Automation objects: small counted objects that name an element and carry
// a process-wide running number, one class per element kind so that a
// client can tell the kinds apart. An element hands out a new one from
// GetAutomation; the object never frees its element, and Detach lets it
// outlive the element.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"

#include <cstdint>

class TVisualElement;

struct IElementAutomation : public virtual IInterface
{
    static constexpr TGUID IID{0x783A655B, 0x5F6A, 0x4C5B, {0x89, 0x08, 0xF5, 0x96, 0x32, 0x97, 0x4D, 0xB4}};
    // Forgets the element.
    virtual void Detach() = 0;
};

class TVisualElementAutomation : public TInterfacedObject, public IElementAutomation
{
    QS_CLASS(TVisualElementAutomation, TInterfacedObject)

    // Takes the next automation id (the first object of the run gets 1).
    explicit TVisualElementAutomation(TVisualElement* element);

    // The element's name; the object must not be detached.
    virtual UnicodeString GetName();
    void Detach() override;

    TVisualElement* Element() const { return element_; }
    int32_t AutomationId() const { return automationId_; }

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    TVisualElement* element_;
    int32_t automationId_;
};

class TFormAutomation : public TVisualElementAutomation
{
    QS_CLASS(TFormAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};

class TMenuItemElementAutomation : public TVisualElementAutomation
{
    QS_CLASS(TMenuItemElementAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
