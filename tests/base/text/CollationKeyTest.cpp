// Sort keys of the fixed locale order texts as the collation does.
#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::string_literals;

// Comparisons promise only the sign of their result, not its size, so both sides are reduced to
// -1, 0 or 1: -3 gives 0 - 1 = -1.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(CollationKeyTest, KeysOrderAsTheCollation)
{
    // The s suffix keeps the NUL inside a text, which would otherwise end at "a".
    const std::vector<UnicodeString> texts = {u"",      u"a",    u"A",      u"b",      u"ab",      u".a",
                                              u"a.b",   u"a b",  u"\u00e9", u"e",      u"E",       u"10",
                                              u"9",     u"_",    u"z",      u"\u0436", u"Zz",      u"a\0b"s,
                                              u"a\0c"s, u"a\0"s, u"photo",  u"Photo",  u"photo 2", u"photo2"};
    // Each text meets every other in both orders and also itself, where both sides must give 0.
    for (const UnicodeString& a : texts)
        for (const UnicodeString& b : texts)
            EXPECT_EQ(Sign(UnicodeCollationKey(a).compare(UnicodeCollationKey(b))),
                      Sign(UnicodeCompareStr(a, b)))
                << StrToUtf8(a) << " / " << StrToUtf8(b);
}

} // namespace
