// The form's count of running realign passes.
#include "ui/framework/forms/Form.h"

#include "base/debug/BaseDebug.h"

void TForm::BeginRealign()
{
    ++RealignLevel;
}

void TForm::EndRealign()
{
    if (RealignLevel <= 0) {
        LogError(GlobalLogger.load(), u"RealignLevel count error");
        RealignLevel = 0;
        return;
    }
    --RealignLevel;
}
