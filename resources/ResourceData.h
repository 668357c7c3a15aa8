// Named resources as read-only streams: the run-time overrides first, then
// the resources compiled into the program.
#pragma once

#include "base/core/RootObject.h"
#include "base/io/Streams.h"

#include <cstdint>
#include <string_view>

// A read-only stream over a resource's bytes, which stay valid for the life
// of the process. Writing writes nothing and answers -1.
class TResourceData : public TCustomMemoryStream
{
    QS_CLASS(TResourceData, TCustomMemoryStream)

    TResourceData(const void* data, int64_t size);

    int32_t Write(const void* buffer, int32_t count) override;

protected:
    TResourceData() = default;
};

// A resource stream over a private heap copy of its bytes, allocated with
// the size it is created with.
class TCustomResourceData : public TResourceData
{
    QS_CLASS(TCustomResourceData, TResourceData)

    explicit TCustomResourceData(int64_t size);
    ~TCustomResourceData() override;
    TCustomResourceData(const TCustomResourceData&) = delete;
    TCustomResourceData& operator=(const TCustomResourceData&) = delete;
};

// The resource of that name, or nullptr. Names match without regard to the
// case of the letters a to z. The caller owns the stream.
TOwned<TResourceData> LoadResourceData(std::u16string_view name);

// The override of that name (matched on the locale upper case of the name)
// as a new stream over a copy of its bytes; nullptr when there is none.
TOwned<TResourceData> FindResourceOverride(std::u16string_view name);

// The program never registers overrides. Tests register them to try what
// only an override can bring (a custom skin); the list is made on the first
// registration, a second registration of a name replaces the first.
void RegisterResourceOverrideForTests(std::u16string_view name, std::string_view bytes);
// Frees the override list (also done at program end).
void FreeResourceOverrides();
