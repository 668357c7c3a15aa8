/*
 * Keeps the installed form skin binding in the shared InstalledBinding templates, selected by its
 * type.
 */
#include "ui/framework/FormSkinBinding.h"

#include "ui/framework/InstalledBinding.h"

TFormSkinBinding SetFormSkinBinding(const TFormSkinBinding& binding)
{
    return InstallBinding(binding);
}

const TFormSkinBinding& FormSkinBinding()
{
    return InstalledBinding<TFormSkinBinding>();
}
