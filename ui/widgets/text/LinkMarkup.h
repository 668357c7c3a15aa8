// Builders of link markup for HTML labels.
#pragma once

#include "base/core/CoreTypes.h"
#include "texts/I18N.h"

// The XML text of one element "a" holding the text, with "href" and, only
// for a title that is not empty, "title"; the writer does the escaping.
UnicodeString MakeHtmlLink(const UnicodeString& text, const UnicodeString& href, const UnicodeString& title);
// The url as both address and title.
UnicodeString MakeHtmlLink(const UnicodeString& text, const UnicodeString& url);
// The text between the first two markers becomes a link; the markers go.
// With fewer than two markers the text comes back unchanged.
UnicodeString ReplaceLinkSpan(const UnicodeString& text, const UnicodeString& marker,
                              const UnicodeString& href, const UnicodeString& title);
// The localized text (which holds two %s around the words of the link) with
// those words made a link.
UnicodeString FormatI18NWithLink(TI18N id, const UnicodeString& href, const UnicodeString& title);
