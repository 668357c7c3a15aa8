// Text dumps of what the JSON and XML readers make of a document: every
// event the reader reports (with the XML reader's line and column), the tree
// built from them and the error texts. The reader corpus test compares them
// with the dumps stored beside each document.
#pragma once

#include <string>
#include <string_view>

namespace qs_test {

// The JSON reader's events, its answer and the tree of JSONParse.
std::string DumpJsonReading(std::string_view text);

// The XML reader's events and the node trees read from the bytes (plain,
// refusing repeated attributes and keeping bad references); the bytes are
// also read through a stream that delivers a few bytes per read, which must
// give the same.
std::string DumpXmlReading(const std::string& bytes);

} // namespace qs_test
