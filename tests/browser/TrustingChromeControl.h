// The launcher's kind of browser element for the page-command tests: its own
// alert prefix, trusting pages of one test host only.
#pragma once

#include "browser/ChromeControl.h"

namespace qs_test {

class TTrustingChromeControl : public TChromeControl
{
    QS_CLASS(TTrustingChromeControl, TChromeControl)
    using TChromeControl::TChromeControl;

    UnicodeString GetAlertPrefix() override { return u"ClientAlert:"; }
    bool IsTrustedCommandOrigin(const UnicodeString& url) override
    {
        return url.starts_with(u"https://trusted.test/");
    }
};

} // namespace qs_test
