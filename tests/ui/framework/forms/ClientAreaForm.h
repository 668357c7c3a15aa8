// A form that is client area everywhere: the pointer reaches its elements at
// every point, with no caption or resize edges in the way.
#pragma once

#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormHitTest.h"

namespace qs_test {

class TClientAreaForm : public TForm
{
    QS_CLASS(TClientAreaForm, TForm)
    using TForm::TForm;

    int32_t GetHitCode(const TPoint&) override { return hcClient; }
};

} // namespace qs_test
