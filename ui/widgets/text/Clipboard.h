// The desktop clipboard: the X11 selection "CLIPBOARD" through GTK 3. Text
// can be put on it and read from it. Main thread only (GTK's thread).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstddef>
#include <cstdint>

typedef struct _GtkClipboard GtkClipboard;

// Payload kinds of TClipboardData, as bits 1 << kind of its Kinds set.
enum TClipboardKind : int32_t {
    ckText = 0,
    // Kinds the set can hold but nothing can put on the clipboard.
    ckReserved1 = 1,
    ckReserved2 = 2,
};

// One clipboard payload, made for a single put and freed right after it.
class TClipboardData : public TObject
{
    QS_CLASS(TClipboardData, TObject)

    // Sets Text and adds ckText to Kinds.
    void SetText(const UnicodeString& s);
    // Puts every payload present on the clipboard; answers false when the
    // desktop clipboard is not available. Text goes out as strict UTF-8: a
    // surrogate that is not half of a pair (a stray byte of a file name read
    // from disk) is written as U+FFFD.
    bool PutOnClipboard();

    // The set of TClipboardKind present.
    int32_t Kinds = 0;
    UnicodeString Text;
    // A further payload, owned; no operation fills it.
    TOwned<TObject> Data;
};

// The GTK clipboard of the "CLIPBOARD" selection, or nil (logged as
// "Clipboard: Unable to gtk_clipboard_get" when GTK has none).
GtkClipboard* GetDesktopClipboard();
// Puts the text on the clipboard and asks the desktop's clipboard manager to
// keep a copy; answers whether the clipboard was available.
bool ClipboardSetText(const UnicodeString& s);
// The clipboard's text; empty when there is no clipboard or it holds no
// text. Blocks until the clipboard's owner has answered (GTK's main loop
// runs meanwhile, so a paste may start inside another: it waits until the
// transfers of the earlier ones have ended). With maxUnits, only the
// characters of the first maxUnits UTF-16 units are converted (a pair is
// never split), and another program's UTF-8 text is read from its X11
// transfer no further than 3 bytes a unit: the rest of an incremental
// transfer is acknowledged chunk by chunk without being read, after the
// call returned, so that the owner finishes it (an owner that serves one
// requestor at a time, as xclip does, answers nobody else until then); a
// later call waits for that first. The transfer waits at most 5 s for each
// answer of the owner and drains for at most 10 s; a transfer given up
// ends with its window destroyed, so that an owner still sending fails on
// it. UTF-8 text (UTF8_STRING, as GTK programs offer it) is read up to its
// first NUL, CR LF read as LF, bytes that are not UTF-8 kept as the
// program's lossless form has them; other encodings go through GTK's
// conversion of the whole.
UnicodeString ClipboardGetText(size_t maxUnits = SIZE_MAX);
