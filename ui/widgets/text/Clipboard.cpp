#include "ui/widgets/text/Clipboard.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <memory>
#include <string>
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

// A bounded read from another program: at most this many bytes of UTF-8
// make one UTF-16 unit (a character of three bytes; CR LF gives one unit
// of two).
constexpr size_t kUtf8BytesPerUnit = 3;
// How long the owner may take to answer each step of a transfer.
constexpr int kOwnerAnswerMs = 5000;
// The property of our window that the owner's answers arrive in.
constexpr const char* kPasteProperty = "QS_CLIPBOARD_PASTE";

// What a bounded read of another program's selection gave.
enum class TForeignRead {
    frText,    // the bytes read
    frNoText,  // no owner
    frElsewise // not read here: GTK's reading takes it
};

// The events of one window of ours, taken from GDK's stream by a filter
// while a transfer runs; the waits run GTK's main loop meanwhile, as GTK's
// own clipboard waits do (other events, timers and repaints go on).
class TWindowEvents
{
public:
    explicit TWindowEvents(Window window) : window_(window)
    {
        gdk_window_add_filter(nullptr, &Capture, this);
    }
    ~TWindowEvents() { gdk_window_remove_filter(nullptr, &Capture, this); }
    TWindowEvents(const TWindowEvents&) = delete;
    TWindowEvents& operator=(const TWindowEvents&) = delete;

    // Waits up to kOwnerAnswerMs for an event of the type that matches;
    // events of the type that do not match are dropped.
    template <class TMatch> bool WaitFor(int type, XEvent& event, TMatch match)
    {
        bool timedOut = false;
        const guint timer = g_timeout_add(
            kOwnerAnswerMs,
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut);
        bool found = false;
        while (!found && !timedOut) {
            while (!found && !events_.empty()) {
                event = events_.front();
                events_.pop_front();
                found = event.type == type && match(event);
            }
            if (!found && !timedOut)
                g_main_context_iteration(nullptr, TRUE);
        }
        if (!timedOut)
            g_source_remove(timer);
        return found;
    }
    // Drops the events taken so far.
    void Forget() { events_.clear(); }

private:
    static GdkFilterReturn Capture(GdkXEvent* xevent, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<TWindowEvents*>(data);
        const XEvent* e = static_cast<const XEvent*>(xevent);
        if (e->xany.window != self->window_ || (e->type != SelectionNotify && e->type != PropertyNotify))
            return GDK_FILTER_CONTINUE;
        try {
            self->events_.push_back(*e);
        } catch (...) {
            LogError(GlobalLogger.load(), u"Clipboard event lost", kLogPrefix);
        }
        return GDK_FILTER_REMOVE;
    }

    Window window_;
    std::deque<XEvent> events_;
};

// Appends to out the 8-bit data of the property, at most up to maxBytes in
// all; answers the length of the data the property held.
size_t TakeProperty(Display* x, Window window, Atom property, size_t maxBytes, std::string& out)
{
    const long longs = long(std::min<size_t>((maxBytes - out.size() + 3) / 4, LONG_MAX / 4));
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, property, 0, longs, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
        return 0;
    const size_t length = format == 8 ? size_t(count) + size_t(after) : 0;
    if (format == 8)
        out.append(reinterpret_cast<const char*>(data), std::min<size_t>(count, maxBytes - out.size()));
    if (data)
        XFree(data);
    return length;
}

// Reads the UTF-8 text of the CLIPBOARD selection from another program's
// X11 window, up to maxBytes bytes: a property is read no further than
// that, and an incremental transfer (INCR, how large texts come) is left
// once that many bytes have come, so that the owner sends no more. Our own
// selection and an owner without UTF8_STRING are left to GTK.
TForeignRead ReadForeignUtf8(size_t maxBytes, std::string& out)
{
    GdkDisplay* display = gdk_display_get_default();
    const GdkAtom clipboard = gdk_atom_intern_static_string("CLIPBOARD");
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return TForeignRead::frElsewise;
    // GDK also answers its wrapper of another program's window that it met
    // before (and X reuses the ids of windows gone).
    GdkWindow* ours = gdk_selection_owner_get_for_display(display, clipboard);
    if (ours && gdk_window_get_window_type(ours) != GDK_WINDOW_FOREIGN)
        return TForeignRead::frElsewise;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Atom selection = gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD");
    const Atom utf8 = gdk_x11_get_xatom_by_name_for_display(display, "UTF8_STRING");
    const Atom incr = gdk_x11_get_xatom_by_name_for_display(display, "INCR");
    const Atom property = gdk_x11_get_xatom_by_name_for_display(display, kPasteProperty);
    if (XGetSelectionOwner(x, selection) == None)
        return TForeignRead::frNoText;
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(x, window, PropertyChangeMask);
    auto events = std::make_unique<TWindowEvents>(window);
    XConvertSelection(x, selection, utf8, property, window, CurrentTime);
    XFlush(x);
    XEvent event;
    TForeignRead result = TForeignRead::frElsewise;
    if (events->WaitFor(SelectionNotify, event,
                        [&](const XEvent& e) { return e.xselection.selection == selection; }) &&
        event.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data)
            XFree(data);
        if (type == incr) {
            // Deleting the property asks for each next chunk; an empty one
            // ends the text. The notice of the INCR property itself, queued
            // before the selection's, is no chunk.
            events->Forget();
            XDeleteProperty(x, window, property);
            XFlush(x);
            result = TForeignRead::frText;
            while (out.size() < maxBytes && events->WaitFor(PropertyNotify, event, [&](const XEvent& e) {
                return e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            })) {
                if (TakeProperty(x, window, property, maxBytes, out) == 0)
                    break;
                if (out.size() < maxBytes) {
                    XDeleteProperty(x, window, property);
                    XFlush(x);
                }
            }
        } else if (type == utf8) {
            TakeProperty(x, window, property, maxBytes, out);
            result = TForeignRead::frText;
        }
    }
    // The owner of an unfinished transfer sees its requestor go.
    XDestroyWindow(x, window);
    XFlush(x);
    events.reset();
    return result;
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
    // Another program's text is read no further than the bound needs.
    if (maxUnits <= (SIZE_MAX - kUtf8BytesPerUnit) / kUtf8BytesPerUnit) {
        std::string bytes;
        switch (ReadForeignUtf8(maxUnits * kUtf8BytesPerUnit + kUtf8BytesPerUnit, bytes)) {
        case TForeignRead::frText:
            return WithLineFeeds(
                Utf8ToStr(Utf8Prefix(std::string_view(bytes).substr(0, bytes.find('\0')), maxUnits)));
        case TForeignRead::frNoText:
            return UnicodeString();
        case TForeignRead::frElsewise:
            break;
        }
    }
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
