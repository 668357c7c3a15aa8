/*
 * Converts between UTF-8 and UTF-32 by giving the lenient converter a buffer large enough for the
 * longest result and keeping only the part it filled.
 */
#include "updatelib/WideText.h"

#include "updatelib/ConvertUTF.h"

#include <vector>

Widestring Utf8ToWidestring(const std::string& text)
{
    if (text.empty())
        return {};
    // One code unit per byte is always enough.
    std::vector<UTF32> buffer(text.size());
    const auto* source = reinterpret_cast<const UTF8*>(text.data());
    UTF32* target = buffer.data();
    ConvertUTF8toUTF32(&source, source + text.size(), &target, buffer.data() + buffer.size(),
                       lenientConversion);
    // The converter moved target past the last unit it wrote, so this keeps the converted part
    // even when the input was ill-formed further on.
    return Widestring(buffer.data(), target);
}

std::string WidestringToUtf8(const Widestring& text)
{
    if (text.empty())
        return {};
    std::vector<UTF32> source32(text.begin(), text.end());
    // UTF-8 needs at most 4 bytes for a value up to U+10FFFF, so 6 per unit cannot run out.
    std::string buffer(text.size() * 6, '\0');
    const UTF32* source = source32.data();
    auto* start = reinterpret_cast<UTF8*>(buffer.data());
    UTF8* target = start;
    ConversionResult result = ConvertUTF32toUTF8(&source, source + source32.size(), &target,
                                                 start + buffer.size(), lenientConversion);
    if (result != conversionOK)
        return {};
    buffer.resize(size_t(target - start));
    return buffer;
}
