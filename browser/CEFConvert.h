// The program side of the argument and result kinds of cef_capi.h: for every
// kind, the type an interface operation takes (TCefArg<K>::P) and the two
// conversions: Out, from the program to a library structure's function
// member (the wrappers of received structures), and In, from the library to
// a program operation (the entry points of implemented structures). Every
// temporary belongs to one conversion object and is freed with it, also when
// the call raises.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "browser/CEFBase.h"
#include "browser/CEFRecords.h"
#include "browser/CEFStrings.h"
#include "interfaces/cef/cef_capi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The interface of a structure; ICefBase for structures the program has no
// family interface of. Specialised in CEFInterfaces.h, which also defines
// UnWrap for the wrapped structures.
template <class S> struct TCefTraits
{
    using Intf = ICefBase;
    static TIntf<ICefBase> UnWrap(S* data);
};
template <class S> using TCefIntfOf = typename TCefTraits<S>::Intf;

// The general case: the structure is held through a plain reference object, so the program can
// keep and release it but gets no operations of its own kind.
template <class S> TIntf<ICefBase> TCefTraits<S>::UnWrap(S* data)
{
    if (!data)
        return nullptr;
    return TIntf<ICefBase>(NewIntf<TCefBaseRef>(data));
}

// The structure of an interface reference with one reference added for the
// receiver, or nil.
template <class S, class I> S* CefWrapAs(const TIntf<I>& value)
{
    // Wrap adds the reference, so a non-nil result must go to a receiver that takes it over; a
    // result that is dropped leaves the count one too high.
    return value ? static_cast<S*>(value->Wrap()) : nullptr;
}

// The structures of the elements, each with one reference added (nil for a
// nil element).
template <class S, class I> std::vector<S*> CefWrapAll(const std::vector<TIntf<I>>& items)
{
    std::vector<S*> data;
    // Nil elements keep their place, so the result has as many entries as the input and index i
    // means the same object in both.
    data.reserve(items.size());
    for (const TIntf<I>& item : items)
        data.push_back(CefWrapAs<S>(item));
    return data;
}

// Writes "Unassigned <prefix><operation> <name>" as an Error line of the
// browser layer.
void LogCefUnassigned(const char* prefix, const char* operation, const char* name);
// Logs an exception stopped at an entry point (Exception level, "CEF: ").
void LogCefEntryException();

// The record wrappers by record type.
template <class T> struct TCefRecordWrapFor;
template <> struct TCefRecordWrapFor<cef_window_info_t>
{
    using Type = TCefWindowInfoWrap;
};
template <> struct TCefRecordWrapFor<cef_browser_settings_t>
{
    using Type = TCefBrowserSettingsWrap;
};
template <> struct TCefRecordWrapFor<cef_cookie_t>
{
    using Type = TCefCookieWrap;
};

// The conversions of one argument kind. Out is built from the program's value, C gives the C
// parameters as a tuple, and Back copies results to the caller after the call. In is built from
// the C parameters; Check refuses a missing required pointer, Arg gives the operation its
// argument, and Back writes the answer out. Kinds without In can be passed to the library but not
// received in an implemented entry.
template <class K> struct TCefArg;
// The conversions of one result kind: From takes what a library call returned, To makes what an
// entry point returns, and Zero is the entry's answer when it stops early or an exception ends it.
template <class R> struct TCefRes;

// ---------------------------------------------------------------------------
// Results

template <> struct TCefRes<KVoid>
{
    using P = void;
};

template <class T> struct TCefRes<KV<T>>
{
    using P = T;
    static T From(T c) { return c; }
    static T To(T p) { return p; }
    static T Zero() { return T{}; }
};

template <> struct TCefRes<KBool>
{
    using P = bool;
    // Any nonzero int counts as true, so the library's 2 and 1 give the same answer; in the other
    // direction only 0 and 1 are produced.
    static bool From(int c) { return c != 0; }
    static int To(bool p) { return p ? 1 : 0; }
    static int Zero() { return 0; }
};

// The string belongs to the receiver, so From frees it while taking the text. There is no To or
// Zero, so this kind serves results of library calls only.
template <> struct TCefRes<KStrFree>
{
    using P = UnicodeString;
    static UnicodeString From(cef_string_userfree_t c) { return CefStringFreeAndGet(c); }
};

template <class S> struct TCefRes<KObj<S>>
{
    using P = TIntf<TCefIntfOf<S>>;
    // Takes over the reference that came with the returned structure instead of adding one.
    static P From(S* c) { return TCefTraits<S>::UnWrap(c); }
    // One reference for the library; the caller's own goes with `p`.
    static S* To(const P& p) { return CefWrapAs<S>(p); }
    static S* Zero() { return nullptr; }
};

// ---------------------------------------------------------------------------
// Arguments passed unchanged

template <class T> struct TCefArg<KV<T>>
{
    using P = T;
    struct Out
    {
        T Value;
        explicit Out(T p) : Value(p) {}
        // The tuple's length has to match the number of C types the kind declares, because the
        // entry side computes parameter positions from that number.
        std::tuple<T> C() { return {Value}; }
        void Back() {}
    };
    struct In
    {
        T Value;
        explicit In(std::tuple<T> c) : Value(std::get<0>(c)) {}
        bool Check(const char*, const char*) { return true; }
        T Arg() { return Value; }
        void Back() {}
    };
};

template <> struct TCefArg<KBool>
{
    using P = bool;
    struct Out
    {
        int Value;
        explicit Out(bool p) : Value(p ? 1 : 0) {}
        std::tuple<int> C() { return {Value}; }
        void Back() {}
    };
    struct In
    {
        bool Value;
        explicit In(std::tuple<int> c) : Value(std::get<0>(c) != 0) {}
        bool Check(const char*, const char*) { return true; }
        bool Arg() { return Value; }
        void Back() {}
    };
};

// Checks a required pointer of an implemented entry.
template <auto Name> bool CefCheckPointer(const void* ptr, const char* prefix, const char* op)
{
    // An empty name marks a pointer that may be NULL. The choice is made at compile time, so such
    // an argument has no test and no log line.
    if constexpr (Name.Empty())
        return true;
    else {
        if (ptr)
            return true;
        LogCefUnassigned(prefix, op, Name.Text);
        return false;
    }
}

// An int flag the callee may change. The C side works on an int and the program on a bool, so both
// directions go through a temporary and Back carries the change across.
template <TCefParamName Name> struct TCefArg<KBoolVar<Name>>
{
    using P = bool&;
    struct Out
    {
        bool& Ref;
        int Value;
        explicit Out(bool& p) : Ref(p), Value(p ? 1 : 0) {}
        std::tuple<int*> C() { return {&Value}; }
        void Back() { Ref = Value != 0; }
    };
    struct In
    {
        int* Ptr;
        bool Value;
        // A NULL pointer reads as false. The operation then still has a variable to write to if
        // the pointer is optional, and Back drops what was written.
        explicit In(std::tuple<int*> c) : Ptr(std::get<0>(c)), Value(Ptr && *Ptr != 0) {}
        bool Check(const char* prefix, const char* op)
        {
            return CefCheckPointer<KBoolVar<Name>::ParamName>(Ptr, prefix, op);
        }
        bool& Arg() { return Value; }
        void Back()
        {
            if (Ptr)
                *Ptr = Value ? 1 : 0;
        }
    };
};

// ---------------------------------------------------------------------------
// Texts

template <> struct TCefArg<KStr>
{
    using P = const UnicodeString&;
    struct Out
    {
        // Owns the string structure whose address C hands out, so this object has to stay alive
        // until the library call has returned.
        TOwned<TCefStringWrap> Str;
        explicit Out(const UnicodeString& p) : Str(TCefStringWrap::Create(p)) {}
        std::tuple<const cef_string_t*> C() { return {Str->StringPtr()}; }
        void Back() {}
    };
    struct In
    {
        UnicodeString Value;
        // The cast is for the wrapper's parameter type; the text is only read here, and the value
        // is a separate string that the operation can use for the whole call.
        explicit In(std::tuple<const cef_string_t*> c)
            : Value(TCefStringWrap::CreateForPointer(const_cast<cef_string_t*>(std::get<0>(c)))->GetValue())
        {
        }
        bool Check(const char*, const char*) { return true; }
        const UnicodeString& Arg() { return Value; }
        void Back() {}
    };
};

template <> struct TCefArg<KStrVar>
{
    using P = UnicodeString&;
    struct Out
    {
        UnicodeString& Ref;
        TOwned<TCefStringWrap> Str;
        explicit Out(UnicodeString& p) : Ref(p), Str(TCefStringWrap::Create(p)) {}
        std::tuple<cef_string_t*> C() { return {Str->StringPtr()}; }
        // Reads the text again from the structure passed to the library, so a text the library
        // left alone comes back as it was.
        void Back() { Ref = Str->GetValue(); }
    };
    struct In
    {
        TOwned<TCefStringWrap> Str;
        // The operation edits this separate text, not the library's structure. If the entry stops
        // early or raises, Back does not run and the library's string stays unchanged.
        UnicodeString Value;
        explicit In(std::tuple<cef_string_t*> c)
            : Str(TCefStringWrap::CreateForPointer(std::get<0>(c))), Value(Str->GetValue())
        {
        }
        bool Check(const char*, const char*) { return true; }
        UnicodeString& Arg() { return Value; }
        // SetValue writes nothing when the pointer is NULL.
        void Back() { Str->SetValue(Value); }
    };
};

// ---------------------------------------------------------------------------
// Structures

template <class S> struct TCefArg<KObj<S>>
{
    using I = TCefIntfOf<S>;
    using P = const TIntf<I>&;
    struct Out
    {
        S* Data;
        // The added reference goes to the library with the call, which is why nothing here
        // releases it afterwards.
        explicit Out(const TIntf<I>& p) : Data(CefWrapAs<S>(p)) {}
        std::tuple<S*> C() { return {Data}; }
        void Back() {}
    };
    struct In
    {
        TIntf<I> Value;
        // Takes over the reference the library passed with the argument. Value releases it on
        // destruction, so the count is also right when a later pointer check refuses the call.
        explicit In(std::tuple<S*> c) : Value(TCefTraits<S>::UnWrap(std::get<0>(c))) {}
        bool Check(const char*, const char*) { return true; }
        const TIntf<I>& Arg() { return Value; }
        void Back() {}
    };
};

// Converted exactly as KObj in both directions, including the reference that Out adds and In takes
// over.
template <class S> struct TCefArg<KScoped<S>>
{
    using I = TCefIntfOf<S>;
    using P = const TIntf<I>&;
    struct Out
    {
        S* Data;
        explicit Out(const TIntf<I>& p) : Data(p ? static_cast<S*>(p->Wrap()) : nullptr) {}
        std::tuple<S*> C() { return {Data}; }
        void Back() {}
    };
    struct In
    {
        TIntf<I> Value;
        explicit In(std::tuple<S*> c) : Value(TCefTraits<S>::UnWrap(std::get<0>(c))) {}
        bool Check(const char*, const char*) { return true; }
        const TIntf<I>& Arg() { return Value; }
        void Back() {}
    };
};

template <class S> struct TCefArg<KObjVar<S>>
{
    using I = TCefIntfOf<S>;
    using P = TIntf<I>&;
    struct Out
    {
        TIntf<I>& Ref;
        S* Data;
        explicit Out(TIntf<I>& p) : Ref(p), Data(CefWrapAs<S>(p)) {}
        std::tuple<S**> C() { return {&Data}; }
        // Data carries one reference whether the library left the pointer alone or replaced it,
        // and UnWrap takes that one over. An unchanged pointer thus gives back the reference added
        // by the constructor.
        void Back() { Ref = TCefTraits<S>::UnWrap(Data); }
    };
    // The library's pointer keeps its reference until the operation's answer
    // replaces it; the variable holds a reference of its own, so an entry
    // that stops early leaves the pointer as it was.
    struct In
    {
        S** Ptr;
        TIntf<I> Value;
        explicit In(std::tuple<S**> c) : Ptr(std::get<0>(c))
        {
            if (Ptr && *Ptr) {
                // The cast relies on the reference-count header being the first member of such a
                // structure.
                cef_base_ref_counted_t* base = reinterpret_cast<cef_base_ref_counted_t*>(*Ptr);
                // UnWrap takes over a reference, so one is added for it here. Without it, Value's
                // release would use up the reference that still belongs to the library's pointer.
                base->add_ref(base);
                Value = TCefTraits<S>::UnWrap(*Ptr);
            }
        }
        bool Check(const char*, const char*) { return true; }
        TIntf<I>& Arg() { return Value; }
        void Back()
        {
            if (!Ptr)
                return;
            // Takes the new reference before giving up the old one. If the operation left the
            // variable alone, the two steps cancel out: one is added, one released, and the
            // pointer stays the same.
            S* answer = CefWrapAs<S>(Value);
            if (*Ptr) {
                cef_base_ref_counted_t* base = reinterpret_cast<cef_base_ref_counted_t*>(*Ptr);
                base->release(base);
            }
            *Ptr = answer;
        }
    };
};

template <class S> struct TCefArg<KObjs<S>>
{
    using I = TCefIntfOf<S>;
    using P = const std::vector<TIntf<I>>&;
    struct Out
    {
        std::vector<S*> Data;
        explicit Out(const std::vector<TIntf<I>>& p) : Data(CefWrapAll<S>(p)) {}
        // An empty list is passed as 0 and NULL, not as whatever address an empty vector reports.
        std::tuple<size_t, S* const*> C() { return {Data.size(), Data.empty() ? nullptr : Data.data()}; }
        void Back() {}
    };
    struct In
    {
        std::vector<TIntf<I>> Value;
        explicit In(std::tuple<size_t, S* const*> c)
        {
            S* const* items = std::get<1>(c);
            // A NULL array counts as empty whatever the count says, so the loop below cannot read
            // through it.
            const size_t count = items ? std::get<0>(c) : 0;
            Value.reserve(count);
            for (size_t i = 0; i < count; ++i)
                Value.push_back(TCefTraits<S>::UnWrap(items[i]));
        }
        bool Check(const char*, const char*) { return true; }
        const std::vector<TIntf<I>>& Arg() { return Value; }
        void Back() {}
    };
};

// A list the library fills. The vector's size on entry is the room offered: the caller has to size
// it before the call, and an empty vector offers no room.
template <class S> struct TCefArg<KObjsVar<S>>
{
    using I = TCefIntfOf<S>;
    using P = std::vector<TIntf<I>>&;
    struct Out
    {
        std::vector<TIntf<I>>& Ref;
        size_t Count;
        std::vector<S*> Data;
        explicit Out(std::vector<TIntf<I>>& p) : Ref(p), Count(p.size()), Data(CefWrapAll<S>(p)) {}
        std::tuple<size_t*, S**> C() { return {&Count, Data.empty() ? nullptr : Data.data()}; }
        void Back()
        {
            // The reported count is limited to the room that was passed. With 3 slots, a count of
            // 5 reads 3 entries and a count of 2 shrinks the list to 2.
            const size_t count = Count < Data.size() ? Count : Data.size();
            Ref.resize(count);
            // Replaces the caller's references one by one; each UnWrap takes over the reference
            // held by the slot it reads.
            for (size_t i = 0; i < count; ++i)
                Ref[i] = TCefTraits<S>::UnWrap(Data[i]);
        }
    };
};

// ---------------------------------------------------------------------------
// Records and arrays

template <class T> struct TCefArg<KRecs<T>>
{
    using P = const std::vector<T>&;
    struct Out
    {
        // The records are not copied: the library reads the vector's own storage, so the vector
        // must not change until the call returns.
        const std::vector<T>& Ref;
        explicit Out(const std::vector<T>& p) : Ref(p) {}
        std::tuple<size_t, const T*> C() { return {Ref.size(), Ref.empty() ? nullptr : Ref.data()}; }
        void Back() {}
    };
    struct In
    {
        std::vector<T> Value;
        explicit In(std::tuple<size_t, const T*> c)
        {
            // The records are copied, so the operation's list does not depend on the library's
            // array. A NULL array leaves it empty whatever the count.
            if (const T* items = std::get<1>(c))
                Value.assign(items, items + std::get<0>(c));
        }
        bool Check(const char*, const char*) { return true; }
        const std::vector<T>& Arg() { return Value; }
        void Back() {}
    };
};

template <> struct TCefArg<KInt64sVar>
{
    using P = std::vector<int64_t>&;
    struct Out
    {
        std::vector<int64_t>& Ref;
        size_t Count;
        explicit Out(std::vector<int64_t>& p) : Ref(p), Count(p.size()) {}
        // The library writes straight into the caller's vector, whose size on entry is the room
        // offered.
        std::tuple<size_t*, int64*> C() { return {&Count, Ref.empty() ? nullptr : Ref.data()}; }
        void Back()
        {
            // Only the length is left to settle, as the values are already in place: 5 slots of
            // which the library reports 2 become a vector of 2.
            if (Count != Ref.size())
                Ref.resize(Count);
        }
    };
};

template <class T, TCefParamName Name> struct TCefArg<KRec<T, Name>>
{
    using P = const T&;
    struct Out
    {
        const T* Ptr;
        explicit Out(const T& p) : Ptr(&p) {}
        std::tuple<const T*> C() { return {Ptr}; }
        void Back() {}
    };
    struct In
    {
        const T* Ptr;
        T Empty{};
        explicit In(std::tuple<const T*> c) : Ptr(std::get<0>(c)) {}
        bool Check(const char* prefix, const char* op)
        {
            return CefCheckPointer<KRec<T, Name>::ParamName>(Ptr, prefix, op);
        }
        // The empty record is reached only when the pointer is optional; for a named one, Check
        // has already stopped the entry.
        const T& Arg() { return Ptr ? *Ptr : Empty; }
        void Back() {}
    };
};

template <class T, TCefParamName Name> struct TCefArg<KRecVar<T, Name>>
{
    using P = T&;
    struct Out
    {
        T* Ptr;
        // The library works on the caller's record itself, so changes show at once and Back has
        // nothing to copy.
        explicit Out(T& p) : Ptr(&p) {}
        std::tuple<T*> C() { return {Ptr}; }
        void Back() {}
    };
    struct In
    {
        T* Ptr;
        // Takes the operation's writes when an optional pointer is NULL; they vanish with this
        // object.
        T Spare{};
        explicit In(std::tuple<T*> c) : Ptr(std::get<0>(c)) {}
        bool Check(const char* prefix, const char* op)
        {
            return CefCheckPointer<KRecVar<T, Name>::ParamName>(Ptr, prefix, op);
        }
        // With a pointer present the operation changes the library's record directly. Unlike the
        // kinds that write in Back, changes made before an exception stay in it.
        T& Arg() { return Ptr ? *Ptr : Spare; }
        void Back() {}
    };
};

// Shared by KWrap and KWrapC, whose C pointers differ only in const. The program side sees a
// record wrapper in both cases, and nil stands for NULL.
template <class T> struct TCefArgRecordWrap
{
    using W = typename TCefRecordWrapFor<T>::Type;
    using P = W*;
    template <class CPtr> struct OutOf
    {
        CPtr Ptr;
        // The pointer is borrowed: the caller's wrapper keeps the record and has to outlive the
        // call.
        explicit OutOf(W* p) : Ptr(p ? static_cast<T*>(p->RecordPtr()) : nullptr) {}
        std::tuple<CPtr> C() { return {Ptr}; }
        void Back() {}
    };
    template <class CPtr> struct InOf
    {
        TOwned<W> Wrap;
        explicit InOf(std::tuple<CPtr> c)
        {
            // The wrapper is made around the library's record and lives as long as this conversion
            // object, so an operation must not keep the pointer it gets from Arg.
            if (std::get<0>(c))
                Wrap = W::CreateForPointer(const_cast<T*>(std::get<0>(c)));
        }
        bool Check(const char*, const char*) { return true; }
        W* Arg() { return Wrap.get(); }
        void Back() {}
    };
};
template <class T> struct TCefArg<KWrap<T>>
{
    using P = typename TCefArgRecordWrap<T>::P;
    using Out = typename TCefArgRecordWrap<T>::template OutOf<T*>;
    using In = typename TCefArgRecordWrap<T>::template InOf<T*>;
};
template <class T> struct TCefArg<KWrapC<T>>
{
    using P = typename TCefArgRecordWrap<T>::P;
    using Out = typename TCefArgRecordWrap<T>::template OutOf<const T*>;
    using In = typename TCefArgRecordWrap<T>::template InOf<const T*>;
};

template <> struct TCefArg<KList>
{
    using P = TCefStringListWrap*;
    struct Out
    {
        cef_string_list_t Handle;
        // The handle is lent to the library for the call and stays with the caller's wrapper, so
        // entries the library adds are seen there without any copying back.
        explicit Out(TCefStringListWrap* p) : Handle(p ? p->Handle() : nullptr) {}
        std::tuple<cef_string_list_t> C() { return {Handle}; }
        void Back() {}
    };
    struct In
    {
        // Freed when the entry ends, so the operation must copy the texts it wants to keep.
        TOwned<TCefStringListWrap> List;
        explicit In(std::tuple<cef_string_list_t> c)
            : List(TCefStringListWrap::CreateForHandle(std::get<0>(c)))
        {
        }
        bool Check(const char*, const char*) { return true; }
        TCefStringListWrap* Arg() { return List.get(); }
        void Back() {}
    };
};

template <> struct TCefArg<KMultimap>
{
    using P = TCefStringMultimapWrap*;
    struct Out
    {
        cef_string_multimap_t Handle;
        explicit Out(TCefStringMultimapWrap* p) : Handle(p ? p->Handle() : nullptr) {}
        std::tuple<cef_string_multimap_t> C() { return {Handle}; }
        void Back() {}
    };
};

template <class K> using TCefArgP = typename TCefArg<K>::P;
template <class R> using TCefResP = typename TCefRes<R>::P;

// ---------------------------------------------------------------------------
// Calls

template <class K> struct TCefArity;
// The number of C parameters a kind takes up: 2 for a list passed as count and array, 1 for a
// plain value.
template <class K> constexpr size_t kCefArity = TCefArity<typename K::C>::Value;
template <class... C> struct TCefArity<TCefCTypes<C...>>
{
    static constexpr size_t Value = sizeof...(C);
};

// Where the C parameters of argument I begin.
template <size_t I, class... K> constexpr size_t CefCOffset()
{
    // The closing 0 keeps the array from having no elements when the operation takes no arguments.
    // With arities 1, 2 and 1, the third argument begins at offset 0 + 1 + 2 = 3.
    constexpr size_t arities[] = {kCefArity<K>..., 0};
    size_t offset = 0;
    for (size_t i = 0; i < I; ++i)
        offset += arities[i];
    return offset;
}

template <size_t Offset, class All, size_t... J> auto CefCSlice(All& all, std::index_sequence<J...>)
{
    // Picks consecutive C parameters with their exact types, which is the tuple the In constructor
    // expects. Offset 1 and two indexes give parameters 1 and 2.
    return std::tuple<std::tuple_element_t<Offset + J, All>...>(std::get<Offset + J>(all)...);
}

// Calls a function member of a received structure: converts the arguments,
// calls with the structure first, converts the result and writes the in/out
// arguments back. The conversion objects free their temporaries on the way
// out, also when something raises.
template <class R, class... K, class S, class Fn> TCefResP<R> CefCall(S* self, Fn fn, TCefArgP<K>... args)
{
    // Holds the temporaries until the function returns. The C parameters may point into these
    // objects, so they are built in place here and passed on by reference.
    std::tuple<typename TCefArg<K>::Out...> outs{args...};
    // Joins the small tuples into one flat parameter list, with the structure itself first.
    auto cargs =
        std::apply([&](auto&... out) { return std::tuple_cat(std::tuple<S*>(self), out.C()...); }, outs);
    if constexpr (std::is_void_v<typename R::R>) {
        std::apply(fn, cargs);
        std::apply([](auto&... out) { (out.Back(), ...); }, outs);
    } else {
        // The result is converted before the in/out arguments, so a returned structure or string
        // already has an owner if writing one of them back raises.
        TCefResP<R> result = TCefRes<R>::From(std::apply(fn, cargs));
        std::apply([](auto&... out) { (out.Back(), ...); }, outs);
        return result;
    }
}

// The entry point stored in a slot of an implemented structure: finds the
// object, converts the arguments, checks the required pointers in order
// (the first NULL one is logged and the entry answers 0 or NULL), calls the
// operation, writes the answer and the in/out arguments back. No exception
// leaves it: one is logged and the entry answers 0, NULL or nothing.
template <class Own, auto Op, TCefParamName Prefix, TCefParamName OpName, class R, class... K>
struct TCefEntry
{
    using S = typename Own::Struct;
    using RC = typename R::R;

    static RC Zero()
    {
        if constexpr (!std::is_void_v<RC>)
            return TCefRes<R>::Zero();
    }

    template <class... Cs> static RC Run(S* self, Cs... cs)
    {
        // Gets the program object from the structure pointer that the library passes as first
        // parameter. Own must be the class whose slot holds this entry, because the cast is not
        // checked.
        Own* obj = static_cast<Own*>(CefBaseOwnFromData(self));
        std::tuple<Cs...> all{cs...};
        // The lambda exists to name the argument indexes I, which are expanded side by side with
        // the kinds K.
        return [&]<size_t... I>(std::index_sequence<I...>)->RC
        {
            // Converts all arguments before any is checked, so references passed by the library
            // have their owners even if the entry then stops.
            std::tuple<typename TCefArg<K>::In...> ins{
                CefCSlice<CefCOffset<I, K...>()>(all, std::make_index_sequence<kCefArity<K>>{})...};
            // The fold stops at the first false, so when several pointers are NULL just the first
            // is logged.
            const bool assigned =
                std::apply([](auto&... in) { return (in.Check(Prefix.Text, OpName.Text) && ...); }, ins);
            // Back is skipped, so no in/out argument is changed by a refused call.
            if (!assigned)
                return Zero();
            if constexpr (std::is_void_v<RC>) {
                std::apply([&](auto&... in) { (obj->*Op)(in.Arg()...); }, ins);
                std::apply([](auto&... in) { (in.Back(), ...); }, ins);
            } else {
                // Kept by value so that a returned interface stays alive until To has added the
                // library's reference.
                auto answer = std::apply([&](auto&... in) { return (obj->*Op)(in.Arg()...); }, ins);
                RC c = TCefRes<R>::To(answer);
                std::apply([](auto&... in) { (in.Back(), ...); }, ins);
                return c;
            }
        }
        (std::index_sequence_for<K...>{});
    }

    template <class L> struct Impl;
    // Unpacks the flat list of C types, giving Fn the exact parameter list that the slot's
    // function type requires.
    template <class... Cs> struct Impl<TCefCTypes<Cs...>>
    {
        // An exception must not travel into the library's C code. With noexcept, one raised by the
        // logging itself ends the program instead.
        static RC Fn(S* self, Cs... cs) noexcept
        {
            try {
                return Run(self, cs...);
            } catch (...) {
                LogCefEntryException();
                return Zero();
            }
        }
    };
    static constexpr auto Fn = &Impl<TCefCParams<K...>>::Fn;
};
