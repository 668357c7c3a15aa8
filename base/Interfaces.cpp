/*
 * Formats GUIDs as braced uppercase hex and implements reference counting: a successful
 * QueryInterface takes a reference for the caller, and the _Release that brings the count to 0
 * destroys the object.
 */
#include "base/Interfaces.h"

#include <exception>

std::string TGUID::ToString() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "{";
    auto hex = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            s += digits[(v >> (4 * i)) & 0xF];
    };
    hex(D1, 8);
    s += '-';
    hex(D2, 4);
    s += '-';
    hex(D3, 4);
    s += '-';
    hex(D4[0], 2);
    hex(D4[1], 2);
    s += '-';
    for (int i = 2; i < 8; ++i)
        hex(D4[i], 2);
    s += '}';
    return s;
}

void* TInterfacedObject::GetInterface(const TGUID& iid)
{
    if (iid == IInterface::IID)
        return static_cast<IInterface*>(this);
    return nullptr;
}

int32_t TInterfacedObject::QueryInterface(const TGUID& iid, void** obj)
{
    void* p = GetInterface(iid);
    *obj = p;
    if (!p)
        return E_NOINTERFACE;
    _AddRef();
    return S_OK;
}

int32_t TInterfacedObject::_AddRef() { return ++refCount_; }

int32_t TInterfacedObject::_Release()
{
    int32_t n = --refCount_;
    if (n == 0) {
        // An exception from BeforeDestruction is reported and goes no further, so the object is
        // still deleted.
        try {
            BeforeDestruction();
        } catch (...) {
            ReportSwallowedException("TInterfacedObject._Release", std::current_exception());
        }
        delete this;
    }
    return n;
}

// Lowers the count directly; unlike _Release, it does not delete the object when this leaves 0.
void TInterfacedObject::AfterConstruction() { --refCount_; }

void TInterfacedObject::BeforeDestruction() {}
