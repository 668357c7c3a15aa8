// The reference-counted object layer over the browser library's structures.
//
// TCefBaseRef wraps a structure received from the library and takes over
// the one reference it carries: it releases it exactly once, when the
// wrapper's own count falls to zero. TCefBaseScopedRef wraps a scoped
// structure lent for one call and never releases it. TCefBaseOwn is a
// structure that the program implements and hands to the library: the
// structure lives in one block after a pointer to its object, and the
// library's add_ref and release move the object's own count, so the object
// lives as long as the program's and the library's references together.
#pragma once

#include "base/core/Interfaces.h"
#include "interfaces/cef/cef_capi.h"

#include <cstdint>

// The counted interface of an object that stands for a library structure.
struct ICefBase : public virtual IInterface
{
    static constexpr TGUID IID{0x1F9A4C52, 0x3B7E, 0x4D10, {0x9C, 0x21, 0x6E, 0x5A, 0x80, 0x33, 0x17, 0xB4}};
    // The structure, with one reference added for the receiver.
    virtual void* Wrap() = 0;
};

// The same for scoped structures; Wrap adds nothing.
struct ICefBaseScoped : public virtual IInterface
{
    static constexpr TGUID IID{0x7C0D2E91, 0x5A43, 0x4F6B, {0xA8, 0x12, 0x3D, 0xE4, 0x09, 0x7B, 0xC5, 0x60}};
    virtual void* Wrap() = 0;
};

class TCefBaseRef : public TInterfacedObject, public ICefBase
{
    QS_CLASS(TCefBaseRef, TInterfacedObject)

    // Stores the pointer (never nil) without adding a reference.
    explicit TCefBaseRef(void* data);
    // Releases the structure's one reference.
    void BeforeDestruction() override;

    void* Wrap() override;
    void* Data() const { return data_; }

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    void* data_;
};

class TCefBaseScopedRef : public TInterfacedObject, public ICefBaseScoped
{
    QS_CLASS(TCefBaseScopedRef, TInterfacedObject)

    explicit TCefBaseScopedRef(void* data);

    void* Wrap() override { return data_; }
    void* Data() const { return data_; }

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    void* data_;
};

class TCefBaseOwn : public TInterfacedObject, public ICefBase
{
    QS_CLASS(TCefBaseOwn, TInterfacedObject)

    // Allocates the block for a structure of `size` bytes (at least the
    // reference-counted base), zeroed, with its size and the four reference
    // callbacks set. Descendants fill their own function pointers after it.
    explicit TCefBaseOwn(uint32_t size);
    ~TCefBaseOwn() override;
    TCefBaseOwn(const TCefBaseOwn&) = delete;
    TCefBaseOwn& operator=(const TCefBaseOwn&) = delete;

    void* Wrap() override;
    void* Data() const { return data_; }

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    void* data_;
};

// The reference callbacks of implemented structures, as the library calls
// them.
extern "C" {
void CefBaseOwnAddRef(cef_base_ref_counted_t* self);
// 1 when this released the last reference (the object is gone), else 0.
int CefBaseOwnRelease(cef_base_ref_counted_t* self);
int CefBaseOwnHasOneRef(cef_base_ref_counted_t* self);
int CefBaseOwnHasAtLeastOneRef(cef_base_ref_counted_t* self);
}
// The object that implements the structure (the pointer just before it).
TCefBaseOwn* CefBaseOwnFromData(void* data);
