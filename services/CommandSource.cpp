/*
 * Turns a command source number into its log name through a table indexed by that number: 3 gives
 * "History", while 8 or -1 stays a number.
 */
#include "services/CommandSource.h"

#include "base/text/NumberUtil.h"

#include <array>
#include <string_view>

UnicodeString CommandSourceToStr(int32_t source)
{
    static constexpr std::array<std::u16string_view, 8> kNames = {
        u"Unknown", u"Browser",       u"Interprocess", u"History",
        u"Balloon", u"ShadowBalloon", u"Detector",     u"CommandLine",
    };
    if (source >= 0 && static_cast<size_t>(source) < kNames.size())
        return UnicodeString(kNames[static_cast<size_t>(source)]);
    return IntToStr(source);
}
