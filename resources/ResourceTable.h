// The resources compiled into the program: a table sorted by name (upper
// case, byte order), generated at build time from manifest.txt.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

struct TEmbeddedResource
{
    const char* Name;
    const unsigned char* Begin;
    const unsigned char* End;

    std::string_view NameView() const { return Name; }
    size_t Size() const { return static_cast<size_t>(End - Begin); }
};

// Every embedded resource, sorted by name.
std::span<const TEmbeddedResource> EmbeddedResources();

// The entry whose name equals the given one without regard to the case of
// the letters a to z; nullptr when there is none (the empty name included).
const TEmbeddedResource* FindEmbeddedResource(std::string_view name);
