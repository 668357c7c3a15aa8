// File extensions of the common MIME types; the other coding entries are
// not served and answer nil.
#include "StubObjects.h"

#include <cstring>

using namespace cefstub;

extern "C" {

// Looks up a MIME type in a small fixed table and appends its file extensions to the caller's
// list, in table order. An unlisted type leaves the list as it was. The entry points below it
// ignore their arguments and answer nullptr at once, so a caller has to be ready for a null result
// from them.
void cef_get_extensions_for_mime_type(const cef_string_t* mime_type, cef_string_list_t extensions)
{
    struct Entry
    {
        const char* type;
        // Unused slots are null and end the loop below early. The JPEG row fills all four slots,
        // so there the array's bound ends it; a fifth extension needs a larger array.
        const char* extensions[4];
    };
    static const Entry kTypes[] = {
        {"image/jpeg", {"jpg", "jpeg", "jpe", "jfif"}},
        {"image/png", {"png"}},
        {"image/gif", {"gif"}},
        {"image/webp", {"webp"}},
        {"image/bmp", {"bmp"}},
        {"image/svg+xml", {"svg", "svgz"}},
        {"text/plain", {"txt", "text"}},
        {"text/html", {"html", "htm", "shtml"}},
        {"text/css", {"css"}},
        {"text/csv", {"csv"}},
        {"application/json", {"json"}},
        {"application/pdf", {"pdf"}},
        {"application/zip", {"zip"}},
        {"application/javascript", {"js"}},
    };
    std::string type = Utf8(mime_type);
    // The table is in lower case and compared exactly, so "Image/PNG" has to become "image/png"
    // first. Only ASCII letters change.
    for (char& c : type)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const Entry& entry : kTypes) {
        if (type != entry.type)
            continue;
        for (const char* extension : entry.extensions) {
            if (!extension)
                break;
            cef_string_t text{};
            SetText(extension, &text);
            cef_string_list_append(extensions, &text);
            cef_string_utf16_clear(&text);
        }
    }
}

cef_string_userfree_t cef_base64encode(const void*, size_t)
{
    return nullptr;
}

cef_binary_value_t* cef_base64decode(const cef_string_t*)
{
    return nullptr;
}

cef_string_userfree_t cef_uriencode(const cef_string_t*, int)
{
    return nullptr;
}

cef_string_userfree_t cef_uridecode(const cef_string_t*, int, cef_uri_unescape_rule_t)
{
    return nullptr;
}

cef_value_t* cef_parse_json(const cef_string_t*, cef_json_parser_options_t)
{
    return nullptr;
}

cef_value_t* cef_parse_json_buffer(const void*, size_t, cef_json_parser_options_t)
{
    return nullptr;
}

cef_value_t* cef_parse_jsonand_return_error(const cef_string_t*, cef_json_parser_options_t, cef_string_t*)
{
    return nullptr;
}

cef_string_userfree_t cef_write_json(cef_value_t*, cef_json_writer_options_t)
{
    return nullptr;
}

} // extern "C"
