/*
 * Keeps reference counts right between the program's objects and the library's C structures. For a
 * structure made here, the four C callbacks step back one pointer from the structure to its
 * TCefBaseOwn and work on that object's count. For a structure received from the library, the
 * calls go the other way, through the function pointers stored in it. Both directions share one
 * add_ref helper, so whoever takes a pointer from a counting Wrap owes one release.
 */
#include "browser/CEFBase.h"

#include "base/debug/BaseDebug.h"

#include <cstdlib>
#include <exception>
#include <new>

namespace {

cef_base_ref_counted_t* Base(void* data)
{
    return static_cast<cef_base_ref_counted_t*>(data);
}

// Adds the receiver's reference through the structure's own add_ref.
void* AddRefAndAnswer(void* data)
{
    // A null pointer or a structure without add_ref comes back uncounted, instead of being called
    // through null.
    if (data && Base(data)->add_ref)
        Base(data)->add_ref(Base(data));
    return data;
}

// No exception leaves a library callback.
template <class F> int Guarded(const char* where, F f) noexcept
{
    try {
        return f();
    } catch (...) {
        ReportSwallowedException(where, std::current_exception());
        // In the release callback this 0 reads as "not the last reference".
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TCefBaseRef

TCefBaseRef::TCefBaseRef(void* data) : data_(data) {}

void TCefBaseRef::BeforeDestruction()
{
    TInterfacedObject::BeforeDestruction();
    if (data_ && Base(data_)->release)
        Base(data_)->release(Base(data_));
}

void* TCefBaseRef::Wrap()
{
    return AddRefAndAnswer(data_);
}

void* TCefBaseRef::GetInterface(const TGUID& iid)
{
    if (iid == ICefBase::IID)
        return static_cast<ICefBase*>(this);
    return TInterfacedObject::GetInterface(iid);
}

// ---------------------------------------------------------------------------
// TCefBaseScopedRef

TCefBaseScopedRef::TCefBaseScopedRef(void* data) : data_(data) {}

void* TCefBaseScopedRef::GetInterface(const TGUID& iid)
{
    if (iid == ICefBaseScoped::IID)
        return static_cast<ICefBaseScoped*>(this);
    return TInterfacedObject::GetInterface(iid);
}

// ---------------------------------------------------------------------------
// TCefBaseOwn

TCefBaseOwn::TCefBaseOwn(uint32_t size)
{
    // A size of 0 is raised too, so that the callback writes below stay inside the block.
    if (size < sizeof(cef_base_ref_counted_t))
        size = sizeof(cef_base_ref_counted_t);
    void* block = std::calloc(1, sizeof(void*) + size);
    if (!block)
        throw std::bad_alloc();
    *static_cast<TCefBaseOwn**>(block) = this;
    // With 8-byte pointers the structure starts 8 bytes into the block.
    data_ = static_cast<uint8_t*>(block) + sizeof(void*);
    cef_base_ref_counted_t* base = Base(data_);
    base->size = size;
    base->add_ref = CefBaseOwnAddRef;
    base->release = CefBaseOwnRelease;
    base->has_one_ref = CefBaseOwnHasOneRef;
    base->has_at_least_one_ref = CefBaseOwnHasAtLeastOneRef;
}

TCefBaseOwn::~TCefBaseOwn()
{
    // The block begins at the back pointer, so free needs that address and not data_.
    std::free(static_cast<uint8_t*>(data_) - sizeof(void*));
}

void* TCefBaseOwn::Wrap()
{
    return AddRefAndAnswer(data_);
}

void* TCefBaseOwn::GetInterface(const TGUID& iid)
{
    if (iid == ICefBase::IID)
        return static_cast<ICefBase*>(this);
    return TInterfacedObject::GetInterface(iid);
}

TCefBaseOwn* CefBaseOwnFromData(void* data)
{
    // Valid only for structures allocated by TCefBaseOwn; others have no object pointer in front.
    return *reinterpret_cast<TCefBaseOwn**>(static_cast<uint8_t*>(data) - sizeof(void*));
}

extern "C" {

void CefBaseOwnAddRef(cef_base_ref_counted_t* self)
{
    Guarded("CefBaseOwnAddRef", [&] { return CefBaseOwnFromData(self)->_AddRef(); });
}

int CefBaseOwnRelease(cef_base_ref_counted_t* self)
{
    // The last _Release also frees the block that holds self, so nothing may read self afterwards.
    return Guarded("CefBaseOwnRelease", [&] { return CefBaseOwnFromData(self)->_Release() == 0 ? 1 : 0; });
}

int CefBaseOwnHasOneRef(cef_base_ref_counted_t* self)
{
    return Guarded("CefBaseOwnHasOneRef", [&] { return CefBaseOwnFromData(self)->RefCount() == 1 ? 1 : 0; });
}

int CefBaseOwnHasAtLeastOneRef(cef_base_ref_counted_t* self)
{
    return Guarded("CefBaseOwnHasAtLeastOneRef",
                   [&] { return CefBaseOwnFromData(self)->RefCount() >= 1 ? 1 : 0; });
}

} // extern "C"
