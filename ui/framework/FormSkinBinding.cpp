#include "ui/framework/FormSkinBinding.h"

namespace {

TFormSkinBinding& Current()
{
    static TFormSkinBinding binding;
    return binding;
}

} // namespace

TFormSkinBinding SetFormSkinBinding(const TFormSkinBinding& binding)
{
    TFormSkinBinding previous = Current();
    Current() = binding;
    return previous;
}

const TFormSkinBinding& FormSkinBinding()
{
    return Current();
}
