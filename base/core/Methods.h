// Method pointers: an object together with one of its methods, stored in
// fields as events. Two bindings of the same object and method compare equal.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

// Binds an object to a member function behind one type per signature. Bind copies the member
// pointer's bytes into code_ and picks a thunk that knows the class; a call hands data_ and code_
// to that thunk, which rebuilds the pointer and calls through it. The object is held by plain
// pointer, so it must outlive the calls.
class TObject;

// The raw pair behind a method pointer.
struct TMethod
{
    const void* Code = nullptr;
    void* Data = nullptr;
};

template <class Sig> class TMethodPtr;

template <class R, class... A> class TMethodPtr<R(A...)>
{
    using Thunk = R (*)(void* obj, const unsigned char* code, A... args);
    static constexpr size_t kCodeSize = 2 * sizeof(void*);

public:
    TMethodPtr() = default;
    TMethodPtr(std::nullptr_t) {}

    template <class C> TMethodPtr(C* obj, R (C::*method)(A...)) { Bind(obj, method); }
    template <class C> TMethodPtr(const C* obj, R (C::*method)(A...) const)
    {
        Bind(const_cast<C*>(obj), method);
    }

    // An empty pointer has a null thunk, so callers test it before calling.
    R operator()(A... args) const { return thunk_(data_, code_.data(), std::forward<A>(args)...); }
    explicit operator bool() const { return thunk_ != nullptr; }

    bool operator==(const TMethodPtr& o) const
    {
        // code_ starts zeroed and is filled just once, at construction, so bytes the method
        // pointer leaves unused compare equal.
        return data_ == o.data_ && thunk_ == o.thunk_ && code_ == o.code_;
    }
    bool operator==(std::nullptr_t) const { return thunk_ == nullptr; }

    // Code is the thunk's address, which methods of the same class and signature share.
    TMethod Raw() const { return TMethod{reinterpret_cast<const void*>(thunk_), data_}; }
    void* Data() const { return data_; }

private:
    template <class C, class M> void Bind(C* obj, M method)
    {
        static_assert(sizeof(M) <= kCodeSize, "method pointer too large");
        data_ = obj;
        std::memcpy(code_.data(), &method, sizeof(M));
        // Without captures the lambda converts to a plain function pointer; C and M are fixed in
        // its type.
        thunk_ = [](void* o, const unsigned char* code, A... args) -> R {
            M m;
            std::memcpy(&m, code, sizeof(M));
            return (static_cast<C*>(o)->*m)(std::forward<A>(args)...);
        };
    }

    void* data_ = nullptr;
    Thunk thunk_ = nullptr;
    std::array<unsigned char, kCodeSize> code_{};
};

using TNotifyEvent = TMethodPtr<void(TObject* Sender)>;
