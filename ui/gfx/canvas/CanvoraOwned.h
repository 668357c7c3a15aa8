// TCanvoraOwned: holds one object of the drawing library and destroys it
// through the binding's entry table when it is reset or goes away.
#pragma once

#include "ui/gfx/canvas/CanvoraLibrary.h"

template <class T, void (*TCanvoraEntries::*Destroy)(T*)> class TCanvoraOwned
{
public:
    TCanvoraOwned() = default;
    explicit TCanvoraOwned(T* object) : object_(object) {}
    ~TCanvoraOwned() { Reset(); }
    TCanvoraOwned(const TCanvoraOwned&) = delete;
    TCanvoraOwned& operator=(const TCanvoraOwned&) = delete;

    T* Get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Destroys the held object (when the library is bound) and takes object.
    void Reset(T* object = nullptr)
    {
        T* old = object_;
        object_ = object;
        if (old && CanvoraEntries.*Destroy)
            (CanvoraEntries.*Destroy)(old);
    }

private:
    T* object_ = nullptr;
};
