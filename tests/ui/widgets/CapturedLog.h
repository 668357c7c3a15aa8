// A process logger for tests that keeps the lines written through it.
#pragma once

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <string>
#include <utility>
#include <vector>

namespace qs_test {

// Becomes the process logger while it lives; writes no file.
class TCapturedLog : public TBaseDebug
{
    QS_CLASS(TCapturedLog, TBaseDebug)

    TCapturedLog() : TBaseDebug(u"", true, false) {}

    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString&, TDateTime) override
    {
        Lines.emplace_back(level, StrToUtf8(text));
    }

    // Level and text of every line, in order.
    std::vector<std::pair<TLogType, std::string>> Lines;
};

} // namespace qs_test
