/*
 * Keeps the installed popup menu binding in the shared InstalledBinding templates, selected by its
 * type.
 */
#include "ui/framework/PopupMenuBinding.h"

#include "ui/framework/InstalledBinding.h"

TPopupMenuBinding SetPopupMenuBinding(const TPopupMenuBinding& binding)
{
    return InstallBinding(binding);
}

const TPopupMenuBinding& PopupMenuBinding()
{
    return InstalledBinding<TPopupMenuBinding>();
}
