// Library structures made by the tests: the structure first, then counters
// of its add_ref and release calls. Function members are set by each test.
#pragma once

#include "interfaces/cef/cef_capi.h"

#include <cstring>

namespace qs_test {

template <class S> struct TFakeStruct
{
    S Struct;
    int AddRefs = 0;
    int Releases = 0;

    TFakeStruct()
    {
        std::memset(&Struct, 0, sizeof(Struct));
        Base()->size = sizeof(S);
        Base()->add_ref = [](cef_base_ref_counted_t* self) { ++Of(self)->AddRefs; };
        Base()->release = [](cef_base_ref_counted_t* self) {
            ++Of(self)->Releases;
            return 0;
        };
    }
    TFakeStruct(const TFakeStruct&) = delete;
    TFakeStruct& operator=(const TFakeStruct&) = delete;

    S* Ptr() { return &Struct; }
    cef_base_ref_counted_t* Base() { return reinterpret_cast<cef_base_ref_counted_t*>(&Struct); }
    // References the program holds: added minus released, starting from the
    // one that came with the pointer.
    int Held() const { return 1 + AddRefs - Releases; }

    template <class P> static TFakeStruct* Of(P* self) { return reinterpret_cast<TFakeStruct*>(self); }
};

} // namespace qs_test
