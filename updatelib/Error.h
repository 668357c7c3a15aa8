// Internal failures of the update library. They are raised as plain texts
// ("Read error", "Corrupt patch", "Mem", ...) and turned into result codes at
// the container, delta and blob level; none leaves the library.
#pragma once

#include <exception>

class CError : public std::exception
{
public:
    explicit CError(const char* text) noexcept : FText(text) {}
    const char* what() const noexcept override { return FText; }

private:
    const char* FText;
};
