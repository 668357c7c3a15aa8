/*
 * Sorts one line of text into empty, number, name or unusable by parsing its leading decimal
 * integer first and looking for control bytes only when the low 32 bits of that integer are 0.
 */
#include "updatelib/DescriptionLine.h"

#include <limits>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

} // namespace

int64_t ReadLeadingDecimal(std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude is gathered unsigned and held at the limit of its sign.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = unsigned(text[i] - '0');
        // Tests magnitude * 10 + digit > limit without overflowing: with the positive limit
        // 9223372036854775807, a magnitude of 922337203685477580 still accepts the digit 7 but
        // clamps on 8.
        if (clamped || magnitude > (limit - digit) / 10) {
            clamped = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (clamped)
        magnitude = limit;
    if (!negative)
        return int64_t(magnitude);
    // The smallest int64_t has no positive counterpart, so it is returned directly instead of by
    // negation.
    return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

SDescriptionLine ClassifyDescriptionLine(std::string_view line) noexcept
{
    SDescriptionLine result;
    if (line.empty())
        return result;
    // Just the low 32 bits decide: "12abc" gives 12, while 4294967296 gives 0 and goes on to the
    // name check.
    auto low = int32_t(uint32_t(uint64_t(ReadLeadingDecimal(line))));
    if (low != 0) {
        result.Kind = EDescriptionLine::Number;
        result.Number = low;
        return result;
    }
    result.Kind = EDescriptionLine::Name;
    for (unsigned char c : line)
        if (IsControl(c))
            result.Kind = EDescriptionLine::Unusable;
    return result;
}
