// Thread events bound to a form, or to one element of a form, by object and
// serial number. They fire their work on the main thread only while the
// target still exists: a freed, replaced (same address, new serial) or
// closed target drops the event without a word. Serials are never reused
// within a run.
#pragma once

#include "base/threads/ThreadEvents.h"

#include <cstdint>

class TForm;
class TVisualElement;

class TFormThreadEvent : public TThreadEvent
{
    QS_CLASS(TFormThreadEvent, TThreadEvent)

    // Reads the form's serial: main thread, while the form surely exists.
    explicit TFormThreadEvent(TForm* form);
    // Takes a serial captured earlier on the main thread; any thread.
    TFormThreadEvent(TForm* form, int64_t formSerial);

    // Checks the form (listed, same serial, not closed), then FireForForm;
    // its exceptions are logged with the class name as prefix. The action is
    // left at 0, so the manager frees the event.
    void Fire(int32_t& action) override;
    // The work, run on the main thread for a form that still exists.
    virtual void FireForForm() = 0;

    TForm* Form;
    int64_t FormSerial;
};

class TVisualElementThreadEvent : public TFormThreadEvent
{
    QS_CLASS(TVisualElementThreadEvent, TFormThreadEvent)

    // Reads the element's serial and owner form: main thread.
    explicit TVisualElementThreadEvent(TVisualElement* element);
    // Stores the four values without reading the objects; any thread.
    TVisualElementThreadEvent(TForm* form, int64_t formSerial, TVisualElement* element,
                              int64_t elementSerial);

    // Searches the form's tree for the element with its serial and runs
    // FireForElement once when it is there.
    void FireForForm() override;
    // The work, run only for an element still in the form's tree.
    virtual void FireForElement() = 0;

    TVisualElement* Element;
    int64_t ElementSerial;
};
