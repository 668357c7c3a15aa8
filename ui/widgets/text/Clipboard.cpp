#include "ui/widgets/text/Clipboard.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

constexpr std::u16string_view kLogPrefix = u"Clipboard:";

bool HasKind(int32_t kinds, TClipboardKind kind)
{
    return (kinds & (1 << kind)) != 0;
}

struct TGFree
{
    void operator()(gchar* p) const { g_free(p); }
};

struct TSelectionDataFree
{
    void operator()(GtkSelectionData* p) const { gtk_selection_data_free(p); }
};

// The bytes of the characters that fit in maxUnits UTF-16 units: four-byte
// sequences are pairs.
std::string_view Utf8Prefix(std::string_view bytes, size_t maxUnits)
{
    size_t end = 0, units = 0;
    while (end < bytes.size()) {
        const uint8_t lead = uint8_t(bytes[end]);
        const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t count = length == 4 ? 2 : 1;
        if (units + count > maxUnits)
            break;
        units += count;
        end = std::min(bytes.size(), end + length);
    }
    return bytes.substr(0, end);
}

// The text as strict UTF-8 for other programs: every surrogate that is not
// half of a pair (also the escaped stray bytes of the lossless form, which
// stays inside this program) becomes U+FFFD.
RawByteString ToDesktopUtf8(const UnicodeString& text)
{
    UnicodeString valid = text;
    const size_t n = valid.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = valid[i];
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        if (c <= 0xDBFF && i + 1 < n && valid[i + 1] >= 0xDC00 && valid[i + 1] <= 0xDFFF)
            ++i;
        else
            valid[i] = 0xFFFD;
    }
    return StrToUtf8(valid);
}

// CR LF as LF, as GTK's conversion of text gives it.
UnicodeString WithLineFeeds(UnicodeString text)
{
    size_t to = 0;
    for (size_t from = 0; from < text.size(); ++from)
        if (!(text[from] == u'\r' && from + 1 < text.size() && text[from + 1] == u'\n'))
            text[to++] = text[from];
    text.resize(to);
    return text;
}

} // namespace

void TClipboardData::SetText(const UnicodeString& s)
{
    Text = s;
    Kinds |= 1 << ckText;
}

bool TClipboardData::PutOnClipboard()
{
    GtkClipboard* board = GetDesktopClipboard();
    if (!board)
        return false;
    for (TClipboardKind kind : {ckText, ckReserved1, ckReserved2}) {
        if (!HasKind(Kinds, kind))
            continue;
        if (kind == ckText) {
            const RawByteString utf8 = ToDesktopUtf8(Text);
            gtk_clipboard_set_text(board, utf8.c_str(), -1);
            // The desktop's clipboard manager keeps a copy for after we exit.
            gtk_clipboard_store(board);
        } else {
            LogError(GlobalLogger.load(), u"Unsupported kind", kLogPrefix);
        }
    }
    return true;
}

GtkClipboard* GetDesktopClipboard()
{
    GdkAtom atom = gdk_atom_intern("CLIPBOARD", FALSE);
    if (atom == GDK_NONE)
        return nullptr;
    // gtk_clipboard_get on the default display, which is nil when GTK has
    // no display.
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* board = display ? gtk_clipboard_get_for_display(display, atom) : nullptr;
    if (!board)
        LogError(GlobalLogger.load(), u"Unable to gtk_clipboard_get", kLogPrefix);
    return board;
}

bool ClipboardSetText(const UnicodeString& s)
{
    auto data = New<TClipboardData>();
    data->SetText(s);
    return data->PutOnClipboard();
}

UnicodeString ClipboardGetText(size_t maxUnits)
{
    GtkClipboard* board = GetDesktopClipboard();
    if (!board || !gtk_clipboard_wait_is_text_available(board))
        return UnicodeString();
    // UTF-8 is taken as it came, up to its first NUL as GTK reads it: only
    // the bytes of what is kept are converted, whatever the transfer's size.
    const GdkAtom utf8 = gdk_atom_intern_static_string("UTF8_STRING");
    std::unique_ptr<GtkSelectionData, TSelectionDataFree> data(gtk_clipboard_wait_for_contents(board, utf8));
    if (data && gtk_selection_data_get_data_type(data.get()) == utf8 &&
        gtk_selection_data_get_format(data.get()) == 8 && gtk_selection_data_get_length(data.get()) >= 0) {
        const std::string_view bytes(reinterpret_cast<const char*>(gtk_selection_data_get_data(data.get())),
                                     size_t(gtk_selection_data_get_length(data.get())));
        return WithLineFeeds(Utf8ToStr(Utf8Prefix(bytes.substr(0, bytes.find('\0')), maxUnits)));
    }
    // Other encodings (Latin-1, compound text) through GTK's conversion.
    std::unique_ptr<gchar, TGFree> text(gtk_clipboard_wait_for_text(board));
    if (!text)
        return UnicodeString();
    return Utf8ToStr(Utf8Prefix(text.get(), maxUnits));
}
