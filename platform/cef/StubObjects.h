// What the stand-in's parts share: reference-counted structures of its own
// with every function slot filled, the references it holds on program
// objects, text conversions and the event log that the tests read.
#pragma once

#include "StubExports.h"

#include <atomic>
#include <string>
#include <type_traits>
#include <utility>

namespace cefstub {

// Stand-in objects not yet freed, and program references held.
extern std::atomic<int> LiveObjects;
extern std::atomic<int> HeldReferences;

// A slot that nobody is expected to call: it answers 0 or nil.
template <class F> struct TZeroSlot;
template <class R, class... A> struct TZeroSlot<R (*)(A...)>
{
    static R Call(A...)
    {
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

#define CEFSTUB_ZERO_SLOT(member, ...) Target.member = ::cefstub::TZeroSlot<decltype(Target.member)>::Call;
// Fills every function slot of structure `name` held in `target` with a
// zero answer; the members the stand-in serves are set afterwards.
#define CEFSTUB_FILL_ZERO(name, target)                                                                      \
    do {                                                                                                     \
        auto& Target = (target);                                                                             \
        QS_CEF_MEMBERS_##name(CEFSTUB_ZERO_SLOT)                                                             \
    } while (0)

// A counted structure S of the stand-in inside its owner T, which starts
// with it (member `C`). The owner is deleted with its last reference.
template <class T, class S> struct TRefCounted
{
    static void Init(T* owner)
    {
        S& c = owner->C;
        c.base.size = sizeof(S);
        c.base.add_ref = AddRef;
        c.base.release = Release;
        c.base.has_one_ref = HasOneRef;
        c.base.has_at_least_one_ref = HasAtLeastOneRef;
        ++LiveObjects;
    }
    static T* Of(void* self) { return reinterpret_cast<T*>(self); }
    static void AddRef(cef_base_ref_counted_t* self) { ++Of(self)->Refs; }
    static int Release(cef_base_ref_counted_t* self)
    {
        T* owner = Of(self);
        if (--owner->Refs != 0)
            return 0;
        delete owner;
        --LiveObjects;
        return 1;
    }
    static int HasOneRef(cef_base_ref_counted_t* self) { return Of(self)->Refs == 1; }
    static int HasAtLeastOneRef(cef_base_ref_counted_t* self) { return Of(self)->Refs >= 1; }
};

// One reference on a program object, taken over from whoever gave it and
// released with the holder.
template <class S> class THeld
{
public:
    THeld() = default;
    // Takes over the reference that came with `p`.
    explicit THeld(S* p) : P(p)
    {
        if (P)
            ++HeldReferences;
    }
    // Adds a reference of its own.
    static THeld AddRef(S* p)
    {
        if (p)
            BaseOf(p)->add_ref(BaseOf(p));
        return THeld(p);
    }
    THeld(const THeld& other) : THeld(AddRef(other.P).Take()) {}
    THeld(THeld&& other) noexcept : P(std::exchange(other.P, nullptr)) {}
    THeld& operator=(THeld other) noexcept
    {
        std::swap(P, other.P);
        return *this;
    }
    ~THeld() { Reset(); }
    void Reset()
    {
        if (S* p = std::exchange(P, nullptr)) {
            --HeldReferences;
            BaseOf(p)->release(BaseOf(p));
        }
    }
    S* Take()
    {
        if (P)
            --HeldReferences;
        return std::exchange(P, nullptr);
    }
    // A new reference for a callee that takes one over.
    S* Give() const
    {
        if (P)
            BaseOf(P)->add_ref(BaseOf(P));
        return P;
    }
    S* Get() const { return P; }
    S* operator->() const { return P; }
    explicit operator bool() const { return P != nullptr; }

private:
    // Every counted structure starts with its base (also those declared
    // only by name).
    static cef_base_ref_counted_t* BaseOf(S* p) { return reinterpret_cast<cef_base_ref_counted_t*>(p); }
    S* P = nullptr;
};

// Text between the library's strings and UTF-8.
std::string Utf8(const cef_string_t* text);
void SetText(const std::string& text, cef_string_t* output);
cef_string_userfree_t UserFreeText(const std::string& text);
// A JSON string literal of the text.
std::string JsonQuoted(const std::string& text);
// The decimal digits of a number, as the event log's fields write it.
std::string Num(long long v);
// The text without its leading and trailing spaces, tabs and CRs.
std::string Trim(const std::string& s);

// The event log: one JSON object per entry, with the thread it was
// recorded on ("UI", "IO" or "other") added.
void Record(const std::string& event, const std::string& fields = {});

} // namespace cefstub
