// The process-wide services elements use besides their form: serial
// numbers, the shared skins of the skin library, the cursor a skin names and
// the hint state of the application. Each service is a replaceable routine;
// the application and the skin library install theirs at start.
#pragma once

#include "base/core/CoreTypes.h"
#include "ui/framework/Cursors.h"

#include <cstdint>

class TSkin;
class TVisualElement;

struct TElementServices
{
    // The shared skin of an id, nil when the library has none.
    TSkin* (*GetSharedSkin)(int32_t skinId) = nullptr;
    // The text of a skin id in messages (its decimal number by default).
    UnicodeString (*GetSkinIdText)(int32_t skinId) = nullptr;
    // The cursor field of a control skin; crDefault for other skins.
    TCursor (*GetSkinCursor)(TSkin* skin) = nullptr;
    // Called by HoverChanged of an element: the application hides a hint of
    // another element and resets a crNoChange pointer.
    void (*ElementHoverChanged)(TVisualElement* element) = nullptr;
};

// Installs the services (nil entries keep the defaults) and answers the
// previous set.
TElementServices SetElementServices(const TElementServices& services);
const TElementServices& ElementServices();

// The next serial number of the run: the first is 1, each later one is one
// more.
int64_t NextElementSerial();
