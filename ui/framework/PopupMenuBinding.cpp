#include "ui/framework/PopupMenuBinding.h"

namespace {

TPopupMenuBinding& Installed()
{
    static TPopupMenuBinding binding;
    return binding;
}

} // namespace

TPopupMenuBinding SetPopupMenuBinding(const TPopupMenuBinding& binding)
{
    TPopupMenuBinding previous = Installed();
    Installed() = binding;
    return previous;
}

const TPopupMenuBinding& PopupMenuBinding()
{
    return Installed();
}
