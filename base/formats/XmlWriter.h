// Writes node trees (NodeModel.h) as UTF-8 XML.
//
// Flags choose a byte-order mark, the declaration, line breaks with TAB
// indentation and a few layout variants; without XMLF_LF or XMLF_CRLF the
// document has no line breaks and no indentation at all. Nothing is
// validated: names are written as they are.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>

class TStream;
class TNOMNode;

// The UTF-8 byte-order mark EF BB BF first.
constexpr int32_t XMLF_BOM = 1;
// Line breaks are LF, with indentation.
constexpr int32_t XMLF_LF = 2;
// The declaration <?xml version="1.0" encoding="UTF-8"?> and a line break
// before the root.
constexpr int32_t XMLF_DECLARATION = 4;
// An element without text and children gets a start and an end tag.
constexpr int32_t XMLF_FULL_END_TAG = 8;
// Line breaks are CR LF, with indentation (outranks XMLF_LF).
constexpr int32_t XMLF_CRLF = 16;
// One attribute per line, children not indented.
constexpr int32_t XMLF_ATTR_PER_LINE = 32;
// Only "&", "<" and ">" in text become entity references.
constexpr int32_t XMLF_REDUCED_ENTITIES = 64;

// Writes the tree rooted at `node`. Errors of the target are its stream
// exceptions (EWriteError).
void SaveNOMToStream(TStream* stream, const TNOMNode* node, int32_t flags);
// The same document as a byte string.
RawByteString NOMToXMLString(const TNOMNode* node, int32_t flags);
