/*
 * Sets and reads the installed popup-menu binding by passing both calls to the framework's generic
 * binding helpers.
 */
#include "ui/framework/popups/PopupMenuBinding.h"

#include "ui/framework/app/InstalledBinding.h"

TPopupMenuBinding SetPopupMenuBinding(const TPopupMenuBinding& binding)
{
    return InstallBinding(binding);
}

const TPopupMenuBinding& PopupMenuBinding()
{
    return InstalledBinding<TPopupMenuBinding>();
}
