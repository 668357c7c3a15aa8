// The process-wide services elements use besides their form and the
// application: serial numbers, and two readers that classes above the
// framework install (the control skins' cursor field, the element whose
// hint a hint form shows).
#pragma once

#include "ui/framework/app/Cursors.h"

#include <cstdint>

class TSkin;
class THintForm;
class TVisualElement;

struct TElementServices
{
    // The cursor field of a control skin; crDefault for other skins.
    TCursor (*GetSkinCursor)(TSkin* skin) = nullptr;
    // The element whose hint the hint form shows; nil when none (the default
    // reads the form's HintElement).
    TVisualElement* (*GetHintFormElement)(THintForm* hintForm) = nullptr;
};

// Installs the services (nil entries keep the defaults) and answers the
// previous set.
TElementServices SetElementServices(const TElementServices& services);
const TElementServices& ElementServices();

// The next serial number of the run from the application's counter: the
// first is 1, each later one is one more. Without an application (tools and
// tests) a counter of its own continues the numbering, so serials never
// repeat within a run.
int64_t NextElementSerial();
