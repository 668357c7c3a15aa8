#include "ui/widgets/text/Clipboard.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
// How long the rest of a transfer beyond the bound may take to drain.
constexpr int kDrainMs = 10000;
// The property of our window that the owner's answers arrive in.
constexpr const char* kPasteProperty = "QS_CLIPBOARD_PASTE";

// What a bounded read of another program's selection gave.
enum class TForeignRead {
    frText,    // the bytes read
    frNoText,  // no owner
    frElsewise // not read here: GTK's reading takes it
};

// One conversion of the CLIPBOARD selection to UTF8_STRING asked of another
// program, answered into a window of its own. The transfer is driven by a
// GDK filter of that window's events and by timers, so it goes on whichever
// main loop runs (the reader's wait, or a paste's wait nested in it).
//
// The bytes are kept up to the bound; the chunks of an incremental
// transfer (INCR) beyond it are acknowledged (their property deleted)
// without being read, so that the owner finishes its transfer: an owner
// that serves one requestor at a time (xclip) answers nobody else until
// then, and does not notice a requestor that left. A transfer ends with
// its last chunk, or is abandoned when the owner takes longer than
// kOwnerAnswerMs for a step or the drain longer than kDrainMs: the
// property is deleted and the window destroyed, so that an owner still
// sending fails on the window instead of waiting for us.
class TForeignTransfer : public std::enable_shared_from_this<TForeignTransfer>
{
public:
    // Asks the owner of the selection for its text, keeping up to maxBytes.
    static std::shared_ptr<TForeignTransfer> Start(Display* x, Atom selection, size_t maxBytes)
    {
        GdkDisplay* display = gdk_display_get_default();
        auto transfer = std::make_shared<TForeignTransfer>(TPrivate(), x, selection, maxBytes);
        transfer->utf8_ = gdk_x11_get_xatom_by_name_for_display(display, "UTF8_STRING");
        transfer->incr_ = gdk_x11_get_xatom_by_name_for_display(display, "INCR");
        transfer->property_ = gdk_x11_get_xatom_by_name_for_display(display, kPasteProperty);
        Running().push_back(transfer);
        transfer->window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(x, transfer->window_, PropertyChangeMask);
        gdk_window_add_filter(nullptr, &Filter, transfer.get());
        XConvertSelection(x, selection, transfer->utf8_, transfer->property_, transfer->window_, CurrentTime);
        XFlush(x);
        transfer->RestartAnswerTimer();
        return transfer;
    }

    // Whether a transfer of ours has not ended yet.
    static bool AnyRunning() { return !Running().empty(); }

    // Whether the reader still has bytes to wait for.
    bool Reading() const { return state_ != TState::tsDone && keeping_; }
    TForeignRead Result() const { return result_; }
    // The bytes kept; the rest of the transfer is drained.
    std::string TakeBytes()
    {
        StopKeeping();
        return std::move(bytes_);
    }

    struct TPrivate
    {
    };
    TForeignTransfer(TPrivate, Display* x, Atom selection, size_t maxBytes)
        : x_(x), selection_(selection), maxBytes_(maxBytes)
    {
    }
    TForeignTransfer(const TForeignTransfer&) = delete;
    TForeignTransfer& operator=(const TForeignTransfer&) = delete;

private:
    enum class TState {
        tsAsked, // waiting for the owner's SelectionNotify
        tsIncr,  // waiting for the next chunk
        tsDone
    };

    // The transfers not ended yet, in the order they started.
    static std::vector<std::shared_ptr<TForeignTransfer>>& Running()
    {
        static std::vector<std::shared_ptr<TForeignTransfer>> running;
        return running;
    }

    static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<TForeignTransfer*>(data);
        const XEvent* e = static_cast<const XEvent*>(xevent);
        if (e->xany.window != self->window_ || (e->type != SelectionNotify && e->type != PropertyNotify))
            return GDK_FILTER_CONTINUE;
        // Ending the transfer drops it from Running().
        std::shared_ptr<TForeignTransfer> keep;
        try {
            keep = self->shared_from_this();
            if (e->type == SelectionNotify)
                self->Answered(e->xselection);
            else if (e->xproperty.atom == self->property_ && e->xproperty.state == PropertyNewValue)
                self->ChunkCame();
        } catch (...) {
            LogError(GlobalLogger.load(), u"Clipboard transfer failed", kLogPrefix);
            self->Finish();
        }
        return GDK_FILTER_REMOVE;
    }

    // The owner took too long for a step, or the drain for the rest.
    static gboolean TimedOut(gpointer data, guint TForeignTransfer::*timer)
    {
        auto* self = static_cast<TForeignTransfer*>(data);
        self->*timer = 0;
        try {
            const std::shared_ptr<TForeignTransfer> keep = self->shared_from_this();
            self->Finish();
        } catch (...) {
            LogError(GlobalLogger.load(), u"Clipboard transfer failed", kLogPrefix);
        }
        return G_SOURCE_REMOVE;
    }
    static gboolean AnswerTimedOut(gpointer data) { return TimedOut(data, &TForeignTransfer::answerTimer_); }
    static gboolean DrainTimedOut(gpointer data) { return TimedOut(data, &TForeignTransfer::drainTimer_); }

    void RestartTimer(guint& timer, int ms, GSourceFunc timedOut)
    {
        if (timer)
            g_source_remove(timer);
        timer = g_timeout_add(guint(ms), timedOut, this);
    }
    void RestartAnswerTimer() { RestartTimer(answerTimer_, kOwnerAnswerMs, &AnswerTimedOut); }

    // The owner's answer to the conversion: the text, the start of an
    // incremental transfer, or a refusal.
    void Answered(const XSelectionEvent& e)
    {
        if (state_ != TState::tsAsked || e.selection != selection_)
            return;
        if (e.property == None) {
            Finish();
            return;
        }
        unsigned long length = 0;
        const Atom type = ReadProperty(false, length);
        if (type == incr_) {
            // Deleting the property asks for each next chunk. The notice
            // of the INCR property itself, queued before the selection's,
            // came while the state was tsAsked.
            result_ = TForeignRead::frText;
            state_ = TState::tsIncr;
            XDeleteProperty(x_, window_, property_);
            XFlush(x_);
            RestartAnswerTimer();
            return;
        }
        if (type == utf8_) {
            ReadProperty(keeping_, length);
            result_ = TForeignRead::frText;
        }
        Finish();
    }

    // A chunk of an incremental transfer: kept while below the bound, then
    // only acknowledged; an empty one ends the text.
    void ChunkCame()
    {
        if (state_ != TState::tsIncr)
            return;
        unsigned long length = 0;
        ReadProperty(keeping_, length);
        if (length == 0) {
            Finish();
            return;
        }
        XDeleteProperty(x_, window_, property_);
        XFlush(x_);
        RestartAnswerTimer();
    }

    // Reads the property: with keep, appends its UTF-8 data to the bytes
    // kept, up to the bound (data of another kind stops the keeping);
    // answers its type and the bytes it holds (not 0 when it could not be
    // read).
    Atom ReadProperty(bool keep, unsigned long& length)
    {
        const size_t room = keep ? maxBytes_ - std::min(maxBytes_, bytes_.size()) : 0;
        const long longs = long(std::min<size_t>((room + 3) / 4, LONG_MAX / 4));
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(x_, window_, property_, 0, longs, False, AnyPropertyType, &type,
                                             &format, &count, &after, &data) == Success;
        length = read ? count * unsigned(std::max(format, 8) / 8) + after : 1;
        bool kept = false;
        if (keep && read && format == 8 && type == utf8_) {
            try {
                bytes_.append(reinterpret_cast<const char*>(data), std::min<size_t>(count, room));
                kept = true;
            } catch (...) {
                LogError(GlobalLogger.load(), u"Clipboard text dropped", kLogPrefix);
            }
        }
        if (data)
            XFree(data);
        if (keep && (!kept || bytes_.size() >= maxBytes_))
            StopKeeping();
        return read ? type : None;
    }

    // The reader takes no more bytes: what is left of the transfer drains
    // within kDrainMs.
    void StopKeeping()
    {
        if (!keeping_)
            return;
        keeping_ = false;
        if (state_ != TState::tsDone)
            RestartTimer(drainTimer_, kDrainMs, &DrainTimedOut);
    }

    // Ends the transfer, complete or not: an owner that still sends fails
    // on our window instead of waiting for us to delete the property.
    void Finish()
    {
        if (state_ == TState::tsDone)
            return;
        state_ = TState::tsDone;
        for (guint* timer : {&answerTimer_, &drainTimer_}) {
            if (*timer)
                g_source_remove(*timer);
            *timer = 0;
        }
        gdk_window_remove_filter(nullptr, &Filter, this);
        XDeleteProperty(x_, window_, property_);
        XDestroyWindow(x_, window_);
        XFlush(x_);
        auto& running = Running();
        running.erase(std::remove(running.begin(), running.end(), shared_from_this()), running.end());
    }

    Display* x_;
    Atom selection_;
    Atom utf8_ = None, incr_ = None, property_ = None;
    Window window_ = None;
    size_t maxBytes_;
    std::string bytes_;
    TState state_ = TState::tsAsked;
    // Whether the reader takes further bytes.
    bool keeping_ = true;
    TForeignRead result_ = TForeignRead::frElsewise;
    guint answerTimer_ = 0, drainTimer_ = 0;
};

// Runs the main loop until every transfer of ours has ended: an owner that
// serves one requestor at a time would not answer a request meanwhile.
// Each transfer ends within its time bounds.
void WaitForForeignTransfers()
{
    while (TForeignTransfer::AnyRunning())
        g_main_context_iteration(nullptr, TRUE);
}

// Reads the UTF-8 text of the CLIPBOARD selection from another program's
// X11 window, up to maxBytes bytes: a property is read no further than
// that, and the chunks of an incremental transfer (INCR, how large texts
// come) beyond it are acknowledged unread, after this returns. The waits
// run GTK's main loop, as GTK's own clipboard waits do (other events,
// timers and repaints go on). Our own selection and an owner without
// UTF8_STRING are left to GTK.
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
    if (XGetSelectionOwner(x, selection) == None)
        return TForeignRead::frNoText;
    // A paste nested in GTK's wait for the targets may have left a drain.
    WaitForForeignTransfers();
    const std::shared_ptr<TForeignTransfer> transfer = TForeignTransfer::Start(x, selection, maxBytes);
    while (transfer->Reading())
        g_main_context_iteration(nullptr, TRUE);
    out = transfer->TakeBytes();
    return transfer->Result();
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
    if (!board)
        return UnicodeString();
    // The owner of a transfer of ours that is still draining may answer
    // nobody else until it ends.
    WaitForForeignTransfers();
    if (!gtk_clipboard_wait_is_text_available(board))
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
