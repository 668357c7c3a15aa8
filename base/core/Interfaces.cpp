/*
 * Formats GUIDs and gives counted objects their interface look-up and lifetime.
 */
#include "base/core/Interfaces.h"

#include "base/text/Format.h"

#include <exception>

std::string TGUID::ToString() const
{
    return Format("{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}",
                  {D1, D2, D3, D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]});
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
    // This reference belongs to the caller, which is why TIntf::Query wraps the pointer without
    // adding another.
    _AddRef();
    return S_OK;
}

int32_t TInterfacedObject::_AddRef()
{
    return ++refCount_;
}

int32_t TInterfacedObject::_Release()
{
    // The result is kept in a local because the member is gone after the delete.
    int32_t n = --refCount_;
    if (n == 0) {
        try {
            BeforeDestruction();
        } catch (...) {
            ReportSwallowedException("TInterfacedObject._Release", std::current_exception());
        }
        delete this;
    }
    return n;
}

void TInterfacedObject::AfterConstruction()
{
    // A plain decrement, not _Release: the count normally reaches 0 here, and the object must
    // survive until its first TIntf raises it to 1.
    --refCount_;
}

void TInterfacedObject::BeforeDestruction() {}
