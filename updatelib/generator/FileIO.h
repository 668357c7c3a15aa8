// Whole-file reads and writes of the generator; failures raise
// std::runtime_error with the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using CBytes = std::vector<uint8_t>;

CBytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);
