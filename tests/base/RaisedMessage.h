// The message of the Exception an action raises, for tests that compare
// failure texts.
#pragma once

#include "base/core/Exceptions.h"

#include <functional>
#include <string>

namespace qs_test {

// "" when the action raises nothing.
inline std::string RaisedMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

} // namespace qs_test
