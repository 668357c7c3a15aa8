/*
 * Holds the function pointers through which the program calls the CEF library, fills them from a
 * loaded library and clears them again. One list, QS_CEF_EXPORTS, is expanded with a different
 * macro to define, resolve and null the pointers, so the three steps cover the same names. The
 * generic string names are copies of the UTF-16 entries and are therefore set after them.
 * BindCEFAPI has to run before a call is made through a pointer.
 */
#include "browser/CEFAPI.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#define QS_CEF_PROC_DEF(family, name, result, params) TCefProc_##name name = nullptr;
QS_CEF_EXPORTS(QS_CEF_PROC_DEF)
#undef QS_CEF_PROC_DEF

TCefProc_cef_string_utf16_set cef_string_set = nullptr;
TCefProc_cef_string_utf16_clear cef_string_clear = nullptr;
TCefProc_cef_string_userfree_utf16_alloc cef_string_userfree_alloc = nullptr;
TCefProc_cef_string_userfree_utf16_free cef_string_userfree_free = nullptr;
TCefProc_cef_string_ascii_to_utf16 cef_string_from_ascii = nullptr;
TCefProc_cef_string_utf16_to_utf8 cef_string_to_utf8 = nullptr;
TCefProc_cef_string_utf8_to_utf16 cef_string_from_utf8 = nullptr;
// Both directions share one type because source and target are UTF-16 alike; CopyUtf16String
// serves both.
TCefStringConvertProc cef_string_to_utf16 = nullptr;
TCefStringConvertProc cef_string_from_utf16 = nullptr;
TCefProc_cef_string_utf16_to_wide cef_string_to_wide = nullptr;
TCefProc_cef_string_wide_to_utf16 cef_string_from_wide = nullptr;

namespace {

// UTF-16 to UTF-16 is a copy into a library string.
int CopyUtf16String(const char16* src, size_t srcLen, cef_string_utf16_t* output)
{
    // The final 1 asks CEF to copy the characters, so output owns its buffer and src may be
    // released afterwards.
    return cef_string_utf16_set(src, srcLen, output, 1);
}

// Copies the current pointer values, so a missing export leaves its generic name null too. The two
// CopyUtf16String entries are non-null whenever bound is true.
void SetGenericStringOperations(bool bound)
{
    cef_string_set = bound ? cef_string_utf16_set : nullptr;
    cef_string_clear = bound ? cef_string_utf16_clear : nullptr;
    cef_string_userfree_alloc = bound ? cef_string_userfree_utf16_alloc : nullptr;
    cef_string_userfree_free = bound ? cef_string_userfree_utf16_free : nullptr;
    cef_string_from_ascii = bound ? cef_string_ascii_to_utf16 : nullptr;
    cef_string_to_utf8 = bound ? cef_string_utf16_to_utf8 : nullptr;
    cef_string_from_utf8 = bound ? cef_string_utf8_to_utf16 : nullptr;
    cef_string_to_utf16 = bound ? CopyUtf16String : nullptr;
    cef_string_from_utf16 = bound ? CopyUtf16String : nullptr;
    cef_string_to_wide = bound ? cef_string_utf16_to_wide : nullptr;
    cef_string_from_wide = bound ? cef_string_wide_to_utf16 : nullptr;
}

} // namespace

// Only ever sets failed to true, so one flag can gather the result of many calls; the caller must
// start it at false.
void* ResolveCEFExport(TLibHandle handle, const char* name, bool& failed)
{
    void* proc = GetLibProc(handle, name);
    if (!proc) {
        LogCEFError(u"Unable to resolve " + Utf8ToStr(name));
        failed = true;
    }
    return proc;
}

bool BindCEFAPI(TLibHandle handle)
{
    // A missing export does not stop the loop: two missing names give two log lines and one false
    // result, with the other pointers left set.
    bool failed = false;
// #name is the symbol looked up, so each pointer must be spelled exactly like its export.
#define QS_CEF_PROC_BIND(family, name, result, params)                                                       \
    name = reinterpret_cast<TCefProc_##name>(ResolveCEFExport(handle, #name, failed));
    QS_CEF_EXPORTS(QS_CEF_PROC_BIND)
#undef QS_CEF_PROC_BIND
    SetGenericStringOperations(true);
    return !failed;
}

// The generic names hold their own copies and need separate clearing. The library itself is not
// unloaded here.
void UnbindCEFAPI()
{
#define QS_CEF_PROC_CLEAR(family, name, result, params) name = nullptr;
    QS_CEF_EXPORTS(QS_CEF_PROC_CLEAR)
#undef QS_CEF_PROC_CLEAR
    SetGenericStringOperations(false);
}

void LogCEFError(std::u16string_view text)
{
    LogError(GlobalLogger.load(), text, u"CEF: ");
}
