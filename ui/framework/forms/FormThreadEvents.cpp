/*
 * Runs queued work for a form or an element after finding the target again. Fire looks the stored
 * pointer up in Application->Forms before it reads the object, and the element variant then walks
 * that form's tree. Exceptions from the work end in the log.
 */
#include "ui/framework/forms/FormThreadEvents.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"

#include <algorithm>
#include <exception>

namespace {

void LogEventException(TThreadEvent* event)
{
    LogException(GlobalLogger.load(), std::current_exception(), U(event->ClassName()));
}

struct TElementSearch
{
    TVisualElementThreadEvent* Event;
    bool Found = false;
};

// Compares the stored pointer by value only; Serial is read from the element the walk hands over,
// so a stale Event->Element is not dereferenced.
bool VisitElement(void* data, TVisualElement* element, void*)
{
    auto* search = static_cast<TElementSearch*>(data);
    if (element != search->Event->Element || element->Serial != search->Event->ElementSerial)
        return false;
    search->Found = true;
    try {
        // Caught here, so an exception does not unwind through ForEachElement.
        search->Event->FireForElement();
    } catch (...) {
        LogEventException(search->Event);
    }
    return true;
}

} // namespace

// A nil form gets serial 0, and Fire drops the event on the nil pointer.
TFormThreadEvent::TFormThreadEvent(TForm* form) : Form(form), FormSerial(form ? form->Serial : 0) {}

TFormThreadEvent::TFormThreadEvent(TForm* form, int64_t formSerial) : Form(form), FormSerial(formSerial) {}

void TFormThreadEvent::Fire(int32_t&)
{
    if (!Application || !Form)
        return;
    const std::vector<TForm*>& forms = Application->Forms;
    // The form is read only once it is known to be listed, so a freed one is
    // never touched.
    if (std::find(forms.begin(), forms.end(), Form) == forms.end())
        return;
    if (Form->Serial != FormSerial || Form->Closed)
        return;
    try {
        FireForForm();
    } catch (...) {
        LogEventException(this);
    }
}

TVisualElementThreadEvent::TVisualElementThreadEvent(TVisualElement* element)
    : TFormThreadEvent(element ? element->OwnerForm : nullptr), Element(element),
      ElementSerial(element ? element->Serial : 0)
{
}

TVisualElementThreadEvent::TVisualElementThreadEvent(TForm* form, int64_t formSerial, TVisualElement* element,
                                                     int64_t elementSerial)
    : TFormThreadEvent(form, formSerial), Element(element), ElementSerial(elementSerial)
{
}

void TVisualElementThreadEvent::FireForForm()
{
    // Holds the form for the whole walk, since FireForElement may close it.
    TFormInUse inUse(Form);
    TElementSearch search{this};
    Form->ForEachElement(&VisitElement, &search, nullptr);
}
