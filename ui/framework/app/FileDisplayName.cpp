/*
 * Asks GIO for a single attribute of a file and turns each failure into an empty string.
 */
#include "ui/framework/app/FileDisplayName.h"

#include <gio/gio.h>

#include "base/text/Utf.h"

UnicodeString GetFileDisplayName(const UnicodeString& path)
{
    GFile* file = g_file_new_for_path(StrToUtf8(path).c_str());
    if (!file)
        return {};
    UnicodeString result;
    if (GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr)) {
        // The name belongs to info, so it is copied into result before info is released.
        if (const char* name = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME))
            result = Utf8ToStr(name);
        g_object_unref(info);
    }
    g_object_unref(file);
    return result;
}
