/*
 * Builds, searches and frees a tree of named elements whose attributes and text are held as
 * strings and converted to numbers on request. AddChildNode asks the virtual GetChildClass for a
 * class and hands the new node to the virtual AddChild, so derived classes can step in at both
 * points. Freeing starts in BeforeDestruction, which empties the attributes and then the children
 * and raises the first problem only at the end. The class table look-ups need tables sorted by
 * CompareNOMNames.
 */
#include "base/formats/NodeModel.h"

#include "base/core/BaseLibrary.h"
#include "base/text/FormatSettings.h"
#include "base/text/NumberUtil.h"

TFormatSettings NOMFormatSettings;

namespace {

const std::shared_ptr<const UnicodeString>& EmptyName()
{
    // One shared empty string keeps text_ from ever being null. As a local static it is made on
    // first use, so names constructed during static initialization can already use it.
    static const auto empty = std::make_shared<const UnicodeString>();
    return empty;
}

void InitNOMFormatSettings()
{
    NOMFormatSettings = GetDefaultFormatSettings();
    // Has to follow the copy, which would overwrite the separator.
    NOMFormatSettings.DecimalSeparator = u'.';
}

[[maybe_unused]] const bool registered = RegisterBaseLibraryInitHook(InitNOMFormatSettings);

} // namespace

TNOMName::TNOMName() : text_(EmptyName()) {}

TNOMName::TNOMName(const UnicodeString& name)
    : text_(name.empty() ? EmptyName() : std::make_shared<const UnicodeString>(name))
{
}

TNOMName::TNOMName(std::shared_ptr<const UnicodeString> shared)
    : text_(shared ? std::move(shared) : EmptyName())
{
}

void TNOMValue::SetBool(bool b)
{
    Value = b ? u"1" : u"0";
}
void TNOMValue::SetInteger(int32_t n)
{
    Value = IntToStr(n);
}
void TNOMValue::SetInt64(int64_t n)
{
    Value = Int64ToStr(n);
}

int32_t TNOMValue::AsInteger() const
{
    int32_t n;
    // A result of 0 can mean either "0" or a text that does not convert.
    return TryStrToInt(Value, n) ? n : 0;
}

int64_t TNOMValue::AsInt64() const
{
    int64_t n;
    return TryStrToInt64(Value, n) ? n : 0;
}

bool TNOMValue::IsInt64() const
{
    int64_t n;
    return TryStrToInt64(Value, n);
}

bool TNOMValue::AsBool() const
{
    return AsInteger() != 0;
}

TNOMAttr::TNOMAttr(TNOMName name, const UnicodeString& value, bool omitWhenDefault)
    : Name(std::move(name)), Default(value), OmitWhenDefault(omitWhenDefault)
{
    // Equal to Default from the start, so with omitWhenDefault set IsDefault holds until Value is
    // changed.
    Value = value;
}

void TNOMNode::BeforeDestruction()
{
    // Held back so that a failing attribute stops neither the freeing of the children nor the
    // inherited step.
    std::exception_ptr first;
    try {
        Attributes.Clear();
    } catch (...) {
        first = std::current_exception();
    }
    try {
        FreeChildren();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    TNOMValue::BeforeDestruction();
    if (first)
        std::rethrow_exception(first);
}

void TNOMNode::FreeChildren()
{
    // A deep tree freed child by child would recurse once per level and
    // could exhaust the stack: the path from here down through last
    // children is walked instead, and its end, a node without children,
    // freed (so every node is freed after its descendants, in reverse
    // document order). The path holds one entry per level, not per node.
    if (Children.Count() == 0)
        return;
    // With children A and B, and C under B, the path grows to this, B, C; then C, B and A are
    // freed in that order.
    std::vector<TNOMNode*> path{this};
    std::exception_ptr first;
    while (!path.empty()) {
        TNOMNode* node = path.back();
        const int32_t count = node->Children.Count();
        if (count > 0) {
            // The child visited after this one, while this one is freed.
            if (count > 1)
                __builtin_prefetch(node->Children[count - 2]);
            path.push_back(node->Children[count - 1]);
            continue;
        }
        path.pop_back();
        // The node just popped was this one, which its own owner frees.
        if (path.empty())
            break;
        // The popped node is the last child of the new path end, so TakeLast yields exactly that
        // node. It has no children left, so its own FreeChildren returns at once. Being detached
        // first, it is not met again if Free raises.
        TOwned<TNOMNode> child = path.back()->Children.TakeLast();
        try {
            Free(child);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

TNOMNodeClass TNOMNode::GetChildClass(const UnicodeString& /*name*/) const
{
    return {};
}

TNOMNode* TNOMNode::AddChild(TOwned<TNOMNode> node)
{
    return Children.Add(std::move(node));
}

bool TNOMNode::Validate()
{
    // Recurses one call per tree level; a node without children is valid.
    for (TNOMNode* child : Children)
        if (!child->Validate())
            return false;
    return true;
}

TNOMAttr* TNOMNode::FindAttr(std::u16string_view name) const
{
    for (int32_t i = Attributes.Count() - 1; i >= 0; --i)
        if (Attributes[i]->Name == name)
            return Attributes[i];
    return nullptr;
}

TNOMNode* TNOMNode::FindChild(std::u16string_view name) const
{
    for (TNOMNode* child : Children)
        if (child->Name == name)
            return child;
    return nullptr;
}

TNOMNodeDynArray TNOMNode::GetChildren(std::u16string_view name) const
{
    // The pointers are borrowed: the nodes still belong to Children.
    TNOMNodeDynArray result;
    for (TNOMNode* child : Children)
        if (child->Name == name)
            result.push_back(child);
    return result;
}

TNOMNode* TNOMNode::AddChildNode(const TNOMName& name)
{
    TNOMNodeClass cls = GetChildClass(name);
    return AddChild(cls ? cls.Create(name) : New<TNOMNode>(name));
}

TNOMAttr* TNOMNode::AddAttr(const TNOMName& name, const UnicodeString& value, bool omitWhenDefault)
{
    // Duplicates are not checked: a second attribute of the same name is appended, and FindAttr
    // then finds that one.
    return Attributes.Add(New<TNOMAttr>(name, value, omitWhenDefault));
}

int32_t CompareNOMNames(std::u16string_view a, std::u16string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
    // Reached when one text is a prefix of the other: "ab" against "abc" gives 2 - 3 = -1.
    return static_cast<int32_t>(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

int32_t IndexOfNOMNodeClass(std::u16string_view name, const TNOMNodeClassMap* map, int32_t count)
{
    int32_t lo = 0;
    // An empty table gives hi = -1, so the loop is skipped and the answer is -1.
    int32_t hi = count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int32_t r = CompareNOMNames(map[mid].Name, name);
        if (r == 0)
            return mid;
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

TNOMNodeClass FindNOMNodeClass(std::u16string_view name, const TNOMNodeClassMap* map, int32_t count)
{
    int32_t i = IndexOfNOMNodeClass(name, map, count);
    return i >= 0 ? map[i].NodeClass : TNOMNodeClass();
}
