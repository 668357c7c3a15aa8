// Escaping plain text for the HTML-label markup (text/HtmlMarkup.h), which
// is XML: a stray "<" or "&" in text taken from outside (a server's reason,
// a user name) would make the reader discard the whole markup.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// The text with "&", "<", ">" and '"' replaced by their entities, so that it
// shows as written both as element text and inside a quoted attribute.
UnicodeString EscapeMarkupText(std::u16string_view text);
