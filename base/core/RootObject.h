// The root object class of the whole program and its life-cycle helpers.
//
// Objects are made with New<T>(...), which runs AfterConstruction once the
// most-derived constructor has finished, and freed with Free()/FreeAndNil()
// or an owning TOwned<T>, which run BeforeDestruction before any destructor.
// Cleanup that may throw or call virtual methods belongs in BeforeDestruction;
// destructors never throw.
#pragma once

#include "base/core/ThreadKill.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

class TObject;

// Run-time class information: the declared class name and the parent class.
struct TClassInfo
{
    const char* Name;
    const TClassInfo* Parent;

    bool InheritsFrom(const TClassInfo* ancestor) const
    {
        for (const TClassInfo* c = this; c; c = c->Parent)
            if (c == ancestor)
                return true;
        return false;
    }
};
using TClass = const TClassInfo*;

// Declares the class information of a class derived from TObject. Put it at
// the top of the class body; it leaves the access at "public".
#define QS_CLASS(Name, ParentClass)                                                                          \
public:                                                                                                      \
    static TClass StaticClass()                                                                              \
    {                                                                                                        \
        static const TClassInfo info{#Name, ParentClass::StaticClass()};                                     \
        return &info;                                                                                        \
    }                                                                                                        \
    TClass ClassType() const override                                                                        \
    {                                                                                                        \
        return StaticClass();                                                                                \
    }

class TObject
{
public:
    TObject() = default;
    virtual ~TObject() = default;

    static TClass StaticClass()
    {
        static const TClassInfo info{"TObject", nullptr};
        return &info;
    }
    virtual TClass ClassType() const { return StaticClass(); }
    std::string ClassName() const { return ClassType()->Name; }
    bool InheritsFrom(TClass ancestor) const { return ClassType()->InheritsFrom(ancestor); }
    template <class T> bool Is() const { return InheritsFrom(T::StaticClass()); }

    // Runs after the most-derived constructor (from New<T>).
    virtual void AfterConstruction() {}
    // Runs before any destructor (from Free, FreeAndNil and TOwned).
    virtual void BeforeDestruction() {}

protected:
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
};

// Where an exception swallowed by an owning pointer is reported. The process
// log replaces the default, which writes to standard error.
using TSwallowedExceptionHandler = void (*)(const char* where, std::exception_ptr e) noexcept;
// Installs a handler (nullptr: the default) and answers the previous one.
TSwallowedExceptionHandler SetSwallowedExceptionHandler(TSwallowedExceptionHandler h) noexcept;
void ReportSwallowedException(const char* where, std::exception_ptr e) noexcept;

// Deleter of TOwned: runs BeforeDestruction, reports and swallows its
// exception, then deletes. A kill of a worker that frees waits until the
// object is gone (ThreadKill.h): no unwind may leave a deleter.
struct TObjectDeleter
{
    void operator()(TObject* p) const noexcept
    {
        TKillDeferral deferral;
        try {
            p->BeforeDestruction();
        } catch (...) {
            ReportSwallowedException("BeforeDestruction", std::current_exception());
        }
        delete p;
    }
};

template <class T> using TOwned = std::unique_ptr<T, TObjectDeleter>;

// Makes an object: constructor, then AfterConstruction. When AfterConstruction
// raises, the object is freed and the exception reaches the caller.
template <class T, class... Args> TOwned<T> New(Args&&... args)
{
    T* p = new T(std::forward<Args>(args)...);
    try {
        p->AfterConstruction();
    } catch (...) {
        {
            TKillDeferral deferral;
            delete p;
        }
        throw;
    }
    return TOwned<T>(p);
}

// Frees an object: BeforeDestruction, then delete. An exception of
// BeforeDestruction is raised again after the object was deleted. A kill of
// a worker that frees waits until the object is gone, as in TObjectDeleter.
inline void Free(TObject* p)
{
    if (!p)
        return;
    std::exception_ptr error;
    {
        TKillDeferral deferral;
        try {
            p->BeforeDestruction();
        } catch (...) {
            error = std::current_exception();
        }
        delete p;
    }
    if (error)
        std::rethrow_exception(error);
}

template <class T> void Free(TOwned<T>& p)
{
    Free(static_cast<TObject*>(p.release()));
}

template <class T> void FreeAndNil(T*& p)
{
    T* q = p;
    p = nullptr;
    Free(q);
}
template <class T> void FreeAndNil(TOwned<T>& p)
{
    Free(static_cast<TObject*>(p.release()));
}

// A typed class reference with a virtual constructor: holds a class derived
// from Base and makes objects of it.
template <class Base, class... Args> class TClassOf
{
public:
    using Factory = TOwned<Base> (*)(Args...);

    TClassOf() = default;
    template <class Derived> static TClassOf Of()
    {
        static_assert(std::is_base_of_v<Base, Derived>);
        return TClassOf(Derived::StaticClass(), [](Args... args) -> TOwned<Base> {
            return TOwned<Base>(New<Derived>(args...).release());
        });
    }

    // A class described by a table rather than by its own C++ type: its class
    // information and a factory that makes objects answering that information.
    static TClassOf FromFactory(TClass info, Factory factory) { return TClassOf(info, factory); }

    TOwned<Base> Create(Args... args) const { return factory_(args...); }
    TClass Info() const { return info_; }
    std::string ClassName() const { return info_ ? info_->Name : ""; }
    bool InheritsFrom(TClass ancestor) const { return info_ && info_->InheritsFrom(ancestor); }
    explicit operator bool() const { return info_ != nullptr; }
    bool operator==(const TClassOf& other) const { return info_ == other.info_; }

private:
    TClassOf(TClass info, Factory f) : info_(info), factory_(f) {}
    TClass info_ = nullptr;
    Factory factory_ = nullptr;
};
