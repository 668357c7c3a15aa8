/*
 * Copies text in one pass, swapping four markup characters for entities. An ampersand written here
 * is not escaped again, but one in the input always is, even within "&lt;".
 */
#include "ui/widgets/text/MarkupEscape.h"

UnicodeString EscapeMarkupText(std::u16string_view text)
{
    UnicodeString result;
    result.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            result += u"&amp;";
            break;
        case u'<':
            result += u"&lt;";
            break;
        case u'>':
            result += u"&gt;";
            break;
        case u'"':
            result += u"&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}
