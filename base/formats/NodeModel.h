// The node object model: the in-memory tree that XML documents are read into
// and written from.
//
// A tree is made of elements (TNOMNode), each with a tag name, a text value,
// attributes (TNOMAttr) and child elements. A node owns its attributes and
// children; freeing the root frees the whole tree. Schemes derive typed node
// classes from TNOMNode and tell, through GetChildClass and a sorted
// TNOMNodeClassMap table, which class each child element gets.
//
// Names are compared exactly, code unit by code unit. Tag and attribute
// names are held as shared immutable strings so that a reader can give every
// node of the same name one stored instance.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/NodeBlocks.h"
#include "base/core/RootObject.h"
#include "base/core/SmallBlocks.h"
#include "base/text/FormatSettings.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A tag or attribute name: an immutable UTF-16 string that equal names may
// share. Converts to `const UnicodeString&`.
class TNOMName
{
public:
    TNOMName();
    TNOMName(const UnicodeString& name);
    TNOMName(const char16_t* name) : TNOMName(UnicodeString(name)) {}
    explicit TNOMName(std::shared_ptr<const UnicodeString> shared);

    const UnicodeString& Str() const { return *text_; }
    operator const UnicodeString&() const { return *text_; }
    bool empty() const { return text_->empty(); }
    size_t size() const { return text_->size(); }
    // Whether both names use one stored string.
    bool SharesWith(const TNOMName& other) const { return text_ == other.text_; }

    friend bool operator==(const TNOMName& a, const TNOMName& b) { return *a.text_ == *b.text_; }
    friend bool operator==(const TNOMName& a, std::u16string_view b) { return *a.text_ == b; }
    friend bool operator==(const TNOMName& a, const UnicodeString& b) { return *a.text_ == b; }
    friend bool operator==(const TNOMName& a, const char16_t* b) { return *a.text_ == b; }

private:
    std::shared_ptr<const UnicodeString> text_;
};

// The base of attributes and elements: one text value with conversions.
// Elements and attributes are carved from node blocks in the order they are
// made (NodeBlocks.h); the lists that hold them live in small blocks
// (SmallBlocks.h).
class TNOMValue : public TObject, public TNodeBlockObject
{
    QS_CLASS(TNOMValue, TObject)

    UnicodeString Value;

    void SetValue(const UnicodeString& text) { Value = text; }
    // "1" or "0".
    void SetBool(bool b);
    void SetInteger(int32_t n);
    void SetInt64(int64_t n);
    // The number of Value (TryStrToInt rules), 0 when it does not convert.
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    bool IsInt64() const;
    // True when Value is a 32-bit integer other than 0 ("true" reads false).
    bool AsBool() const;
};

class TNOMAttr : public TNOMValue
{
    QS_CLASS(TNOMAttr, TNOMValue)

    // Value and Default both become `value`.
    TNOMAttr(TNOMName name, const UnicodeString& value, bool omitWhenDefault = false);

    TNOMName Name;
    UnicodeString Default;
    // The writer leaves the attribute out while Value equals Default.
    bool OmitWhenDefault = false;

    // OmitWhenDefault is set and Value equals Default exactly.
    bool IsDefault() const { return OmitWhenDefault && Value == Default; }
};

// An owning list of attributes or elements that grows by the container rule
// (a quarter above 64 entries, 16 above 8, else 4).
template <class T> class TNOMValueList
{
public:
    TNOMValueList() = default;
    TNOMValueList(const TNOMValueList&) = delete;
    TNOMValueList& operator=(const TNOMValueList&) = delete;
    // Frees what Clear has not freed; problems of the items are reported,
    // not raised.
    ~TNOMValueList() { Init(); }

    // Empties the list and drops its storage (the items are freed).
    void Init() noexcept
    {
        while (Count_ > 0)
            Items_[static_cast<size_t>(--Count_)].reset();
        decltype(Items_)().swap(Items_);
    }

    // Stores the item at Count; the list owns it from now on.
    T* Add(TOwned<T> item)
    {
        if (Count_ == Capacity())
            Grow();
        TOwned<T>& slot = Items_[static_cast<size_t>(Count_)];
        slot = std::move(item);
        ++Count_;
        return slot.get();
    }

    // Frees the items from the last to the first; Count becomes 0 and the
    // capacity stays. Every item is freed; the first problem is raised after.
    void Clear()
    {
        std::exception_ptr first;
        while (Count_ > 0) {
            // The item after the one freed now, while this one is freed.
            if (Count_ > 1)
                __builtin_prefetch(Items_[static_cast<size_t>(Count_ - 2)].get());
            try {
                Free(Items_[static_cast<size_t>(--Count_)]);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }

    // Hands the last item over to the caller (nil when empty); the capacity
    // stays.
    TOwned<T> TakeLast()
    {
        if (Count_ == 0)
            return nullptr;
        return std::move(Items_[static_cast<size_t>(--Count_)]);
    }

    int32_t Count() const { return Count_; }
    int32_t Capacity() const { return static_cast<int32_t>(Items_.size()); }
    T* operator[](int32_t index) const { return Items_[static_cast<size_t>(index)].get(); }

    // Iterates the items as plain pointers.
    class const_iterator
    {
    public:
        explicit const_iterator(const TOwned<T>* p) : p_(p) {}
        T* operator*() const { return p_->get(); }
        const_iterator& operator++()
        {
            ++p_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const TOwned<T>* p_;
    };
    const_iterator begin() const { return const_iterator(Items_.data()); }
    const_iterator end() const { return const_iterator(Items_.data() + Count_); }

private:
    void Grow()
    {
        int32_t c = Capacity();
        Items_.resize(static_cast<size_t>(c + (c > 64 ? c / 4 : c > 8 ? 16 : 4)));
    }

    std::vector<TOwned<T>, TSmallBlockAllocator<TOwned<T>>> Items_;
    int32_t Count_ = 0;
};

class TNOMNode;
// A class derived from TNOMNode, made from a name.
using TNOMNodeClass = TClassOf<TNOMNode, TNOMName>;
using TNOMNodeDynArray = std::vector<TNOMNode*>;

// An element: Value is its text content.
class TNOMNode : public TNOMValue
{
    QS_CLASS(TNOMNode, TNOMValue)

    explicit TNOMNode(TNOMName name) : Name(std::move(name)) {}
    // Frees the attributes and children (the whole subtree, every node after
    // its descendants); a subtree of any depth is freed without recursion.
    void BeforeDestruction() override;

    TNOMName Name;
    TNOMValueList<TNOMAttr> Attributes;
    TNOMValueList<TNOMNode> Children;

    // The class a child element of that name gets; an empty class reference
    // means TNOMNode. Scheme classes answer from their class map.
    virtual TNOMNodeClass GetChildClass(const UnicodeString& name) const;
    // Appends an element to Children and takes it over; answers it.
    virtual TNOMNode* AddChild(TOwned<TNOMNode> node);
    // True when every child validates (stops at the first refusal).
    virtual bool Validate();

    // The last attribute with that name, or nil.
    TNOMAttr* FindAttr(std::u16string_view name) const;
    // The first child with that name, or nil.
    TNOMNode* FindChild(std::u16string_view name) const;
    // All children with that name in document order.
    TNOMNodeDynArray GetChildren(std::u16string_view name) const;
    // A new child of the class GetChildClass gives, added with AddChild.
    TNOMNode* AddChildNode(const TNOMName& name);
    // Appends a new attribute (Value and Default = value) and answers it.
    TNOMAttr* AddAttr(const TNOMName& name, const UnicodeString& value, bool omitWhenDefault = false);

private:
    void FreeChildren();
};

// One entry of a class table; tables are sorted by Name in the order of
// CompareNOMNames.
struct TNOMNodeClassMap
{
    UnicodeString Name;
    TNOMNodeClass NodeClass;
};
using TNOMNodeClassMapDynArray = std::vector<TNOMNodeClassMap>;

// The first differing code unit decides (a's minus b's); a prefix orders by
// the difference of the lengths; equal texts give 0.
int32_t CompareNOMNames(std::u16string_view a, std::u16string_view b);
// Binary search of a sorted table: the entry's class (empty when absent) or
// its index (-1 when absent).
TNOMNodeClass FindNOMNodeClass(std::u16string_view name, const TNOMNodeClassMap* map, int32_t count);
int32_t IndexOfNOMNodeClass(std::u16string_view name, const TNOMNodeClassMap* map, int32_t count);

// The default format settings with "." as decimal separator, taken when the
// base library starts.
extern TFormatSettings NOMFormatSettings;
