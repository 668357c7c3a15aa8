// Conversion between "DIFFDIFF" deltas and the BSDIFF40 layout of Debian's
// bsdiff: the same header fields, but K and D are the lengths of the
// bzip2-compressed control and diff blocks, and each of the three blocks is
// a bzip2 stream of its own.
#pragma once

#include <cstdint>
#include <vector>

using CBytes = std::vector<uint8_t>;

// Both raise std::runtime_error on malformed input.
CBytes DiffDiffToBsdiff(const CBytes& delta);
CBytes BsdiffToDiffDiff(const CBytes& patch);
