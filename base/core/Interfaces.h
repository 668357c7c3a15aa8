// Reference-counted interfaces: IInterface, TInterfacedObject and the smart
// reference TIntf<I>.
#pragma once

#include "base/core/RootObject.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

struct TGUID
{
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    bool operator==(const TGUID& o) const = default;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    std::string ToString() const;
};

constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

struct IInterface
{
    static constexpr TGUID IID{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual int32_t QueryInterface(const TGUID& iid, void** obj) = 0;
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;

protected:
    virtual ~IInterface() = default;
};

// Counted object. The count starts at 1 while the object is constructed and
// drops back in AfterConstruction, so references taken in a constructor do
// not free it early. Reaching 0 runs BeforeDestruction and deletes.
class TInterfacedObject : public TObject, public virtual IInterface
{
    QS_CLASS(TInterfacedObject, TObject)

    int32_t QueryInterface(const TGUID& iid, void** obj) override;
    int32_t _AddRef() override;
    int32_t _Release() override;
    int32_t RefCount() const { return refCount_.load(); }

    void AfterConstruction() override;
    void BeforeDestruction() override;

protected:
    // Answers the interface pointer for iid, or nullptr. Derived classes add
    // their own interfaces and call the inherited version.
    virtual void* GetInterface(const TGUID& iid);

private:
    std::atomic<int32_t> refCount_{1};
};

// A counted reference to an interface (or to a TInterfacedObject class).
template <class I> class TIntf
{
public:
    TIntf() = default;
    TIntf(std::nullptr_t) {}
    explicit TIntf(I* p, bool addRef = true) : p_(p)
    {
        if (p_ && addRef)
            p_->_AddRef();
    }
    TIntf(const TIntf& o) : TIntf(o.p_) {}
    TIntf(TIntf&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
    TIntf(const TIntf<J>& o) : TIntf(static_cast<I*>(o.Get()))
    {
    }
    ~TIntf() { Reset(); }

    TIntf& operator=(TIntf o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }

    void Reset() noexcept
    {
        if (I* p = std::exchange(p_, nullptr))
            p->_Release();
    }
    I* Get() const { return p_; }
    I* operator->() const { return p_; }
    I& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const TIntf& o) const { return p_ == o.p_; }

    // The interface J of this object, or an empty reference (QueryInterface).
    template <class J> TIntf<J> Query() const
    {
        void* obj = nullptr;
        if (p_ && p_->QueryInterface(J::IID, &obj) == S_OK)
            return TIntf<J>(static_cast<J*>(obj), false);
        return {};
    }

private:
    I* p_ = nullptr;
};

// Makes a counted object and answers the first reference to it.
template <class T, class... Args> TIntf<T> NewIntf(Args&&... args)
{
    TOwned<T> obj = New<T>(std::forward<Args>(args)...);
    return TIntf<T>(obj.release());
}
