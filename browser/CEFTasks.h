// The library task that the browser layer posts to the library's threads.
#pragma once

#include "browser/CEFHandlers.h"

class TCefContainer;

using TCEFNotifyEventProc = void (*)(TCefContainer* container, void* data);

// The library task that calls a procedure with a container and a pointer.
class TCEFNotifyEventTask : public TCefTaskOwn
{
    QS_CLASS(TCEFNotifyEventTask, TCefTaskOwn)

    TCEFNotifyEventTask(TCEFNotifyEventProc proc, TCefContainer* container, void* data)
        : proc_(proc), container_(container), data_(data)
    {
    }
    void Execute() override;

private:
    TCEFNotifyEventProc proc_;
    TCefContainer* container_;
    void* data_;
};
