/*
 * Builds a tree of JSON nodes from parser callbacks and answers typed lookups in it.
 * JSONLoadFromStream reads the text and JSONParse runs the parser over it with a
 * TSimpleJsonLoader, whose Begin methods return handles that come back as the parent of what is
 * nested inside. Objects and arrays are both TJSONObject, with named members in one list and array
 * items in another. Each node owns what hangs below it, so freeing the root frees the tree, and
 * pointers returned by lookups are borrowed from it.
 */
#include "base/formats/Json.h"

#include "base/core/Exceptions.h"
#include "base/io/Streams.h"
#include "base/text/Format.h"
#include "base/text/Utf.h"

#include <limits>

namespace {
// Room a member or item list starts with: most objects have a few.
constexpr size_t kFirstMemberRoom = 4;
} // namespace

UnicodeString TJSONstring::GetUnicode() const
{
    return Utf8ToStr(Value);
}

// A member holds a single value. A second one raises and is freed with the parameter, while the
// first stays in place.
void TJSONobjectMethod::Add(TOwned<TJSONbase> value)
{
    if (Value)
        throw Exception("TJSONobjectmethod.Add is called repeatedly");
    Value = std::move(value);
}

TJSONObject::~TJSONObject()
{
    // The lists hold plain pointers that this object owns, so they are released by hand: items
    // first, then members, each from the newest to the oldest.
    TObjectDeleter release;
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        release(*it);
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        release(*it);
}

void TJSONObject::Add(TOwned<TJSONbase> value)
{
    if (!value)
        return;
    if (items_.empty())
        items_.reserve(kFirstMemberRoom);
    // The pointer is stored before ownership is given up. If push_back throws, value still owns
    // the node and frees it; the other order would leak it.
    items_.push_back(value.get());
    value.release();
}

void TJSONObject::AddMember(TOwned<TJSONobjectMethod> member)
{
    if (!member)
        return;
    if (members_.empty())
        members_.reserve(kFirstMemberRoom);
    // Stored first and released second, for the same reason as in Add.
    members_.push_back(member.get());
    member.release();
}

TJSONbase* TJSONObject::FindMember(std::string_view name) const
{
    // A linear search in the order of adding, so the first of several equal names wins:
    // {"a":1,"a":2} answers 1. A member that has no value yet answers null, just like a missing
    // one.
    for (TJSONobjectMethod* m : members_)
        if (m->Name == name)
            return m->Value.get();
    return nullptr;
}

TJSONObject* TJSONObject::GetObject(std::string_view name) const
{
    TJSONbase* node = FindMember(name);
    // Arrays are TJSONObject too, so a member holding an array is also returned here; other kinds
    // give null.
    return node && node->Is<TJSONObject>() ? static_cast<TJSONObject*>(node) : nullptr;
}

namespace {
// The kind is tested before the cast, so a null object, a missing name and a value of another kind
// all end in null, which the getters turn into their default. A string "5" is therefore not read
// as a number.
template <class T> const T* FindAs(const TJSONObject* obj, std::string_view name)
{
    TJSONbase* node = obj ? obj->FindMember(name) : nullptr;
    return node && node->Is<T>() ? static_cast<const T*>(node) : nullptr;
}
} // namespace

bool TJSONObject::GetBool(std::string_view name, bool def) const
{
    auto* node = FindAs<TJSONboolean>(this, name);
    return node ? node->Value : def;
}

int32_t TJSONObject::GetInteger(std::string_view name, int32_t def) const
{
    auto* node = FindAs<TJSONInteger>(this, name);
    // Keeps the low 32 bits instead of clamping or using the default: 4294967297 (2^32 + 1) reads
    // as 1, and 3000000000 as -1294967296. Use GetInt64 where larger values can occur.
    return node ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(node->Value))) : def;
}

int64_t TJSONObject::GetInt64(std::string_view name, int64_t def) const
{
    auto* node = FindAs<TJSONInteger>(this, name);
    return node ? node->Value : def;
}

double TJSONObject::GetDouble(std::string_view name, bool acceptInteger, double def) const
{
    if (auto* d = FindAs<TJSONDouble>(this, name))
        return d->Value;
    // Whole numbers are stored as TJSONInteger, so without acceptInteger a value such as 3 gives
    // the default. Beyond 2^53 the conversion may round.
    if (acceptInteger)
        if (auto* i = FindAs<TJSONInteger>(this, name))
            return static_cast<double>(i->Value);
    return def;
}

RawByteString TJSONObject::GetRawString(std::string_view name, const RawByteString& def) const
{
    auto* node = FindAs<TJSONstring>(this, name);
    return node ? node->Value : def;
}

UnicodeString TJSONObject::GetString(std::string_view name, const UnicodeString& def) const
{
    auto* node = FindAs<TJSONstring>(this, name);
    return node ? node->GetUnicode() : def;
}

TJSONbase* TJSONObject::GetItem(int32_t index) const
{
    // An empty list answers null for any index, while a filled one raises outside its range: with
    // three items index 3 raises, with none it gives null.
    if (items_.empty())
        return nullptr;
    if (index < 0 || index >= GetCount())
        RaiseListIndexError(index);
    return items_[static_cast<size_t>(index)];
}

TJSONObject* TJSONObject::GetObjectAt(int32_t index) const
{
    TJSONbase* node = GetItem(index);
    return node && node->Is<TJSONObject>() ? static_cast<TJSONObject*>(node) : nullptr;
}

TJSONobjectMethod* TJSONObject::MemberAt(int32_t index) const
{
    // Follows the rule of GetItem: null when there are no members, an exception for a bad index
    // otherwise. The callers turn that null into an empty name or a null value.
    if (members_.empty())
        return nullptr;
    if (index < 0 || index >= GetMemberCount())
        throw EStringListError(Format("List index (%d) out of bounds", {index}));
    return members_[static_cast<size_t>(index)];
}

RawByteString TJSONObject::GetMemberName(int32_t index) const
{
    TJSONobjectMethod* m = MemberAt(index);
    return m ? m->Name : RawByteString();
}

TJSONbase* TJSONObject::GetMemberValue(int32_t index) const
{
    TJSONobjectMethod* m = MemberAt(index);
    return m ? m->Value.get() : nullptr;
}

// These functions accept a null object, so lookups can be chained without tests:
// JSONGetInteger(JSONGetObject(root, "a"), "b", 5) gives 5 when "a" is missing.
TJSONObject* JSONGetObject(const TJSONObject* obj, std::string_view name)
{
    return obj ? obj->GetObject(name) : nullptr;
}
bool JSONGetBool(const TJSONObject* obj, std::string_view name, bool def)
{
    return obj ? obj->GetBool(name, def) : def;
}
int32_t JSONGetInteger(const TJSONObject* obj, std::string_view name, int32_t def)
{
    return obj ? obj->GetInteger(name, def) : def;
}
int64_t JSONGetInt64(const TJSONObject* obj, std::string_view name, int64_t def)
{
    return obj ? obj->GetInt64(name, def) : def;
}
double JSONGetDouble(const TJSONObject* obj, std::string_view name, bool acceptInteger, double def)
{
    return obj ? obj->GetDouble(name, acceptInteger, def) : def;
}
RawByteString JSONGetRawString(const TJSONObject* obj, std::string_view name, const RawByteString& def)
{
    return obj ? obj->GetRawString(name, def) : def;
}
UnicodeString JSONGetString(const TJSONObject* obj, std::string_view name, const UnicodeString& def)
{
    return obj ? obj->GetString(name, def) : def;
}

// Handles are TJSONStruct pointers: the root or a new object for objects and
// arrays, a TJSONobjectMethod for members.
namespace {
// Handles must be made from a TJSONStruct pointer, because FromHandle casts back to exactly that
// type. Turning a derived pointer straight into void* would skip the conversion to the base that
// the cast back relies on.
void* ToHandle(TJSONStruct* s)
{
    return s;
}
TJSONStruct* FromHandle(void* h)
{
    return static_cast<TJSONStruct*>(h);
}
} // namespace

TSimpleJsonLoader::TSimpleJsonLoader() : root_(New<TJSONObject>()) {}

void* TSimpleJsonLoader::BeginObject(void* parent, int64_t)
{
    // No parent means the outermost value, which is the root made in the constructor. An outermost
    // array thus fills the items of the same root object.
    if (!parent)
        return ToHandle(root_.get());
    auto node = New<TJSONObject>();
    // Taken before the move, which leaves node empty; the parent owns the object from then on and
    // the handle only refers to it.
    TJSONObject* result = node.get();
    FromHandle(parent)->Add(std::move(node));
    return ToHandle(result);
}

void* TSimpleJsonLoader::BeginArray(void* parent, int64_t position)
{
    return BeginObject(parent, position);
}

void* TSimpleJsonLoader::BeginMember(void* parent, std::string_view name, int64_t)
{
    auto member = New<TJSONobjectMethod>(name);
    TJSONobjectMethod* result = member.get();
    // The parent must be a handle from BeginObject or BeginArray, since a member's handle does not
    // refer to a TJSONObject.
    static_cast<TJSONObject*>(FromHandle(parent))->AddMember(std::move(member));
    return ToHandle(result);
}

void TSimpleJsonLoader::AddTo(void* parent, TOwned<TJSONbase> node)
{
    // The parent's own Add decides where the node goes: a member takes it as its one value, an
    // object or array appends it to its items.
    if (parent)
        FromHandle(parent)->Add(std::move(node));
}

void TSimpleJsonLoader::IntegerValue(void* parent, int64_t value)
{
    // A value reported without a parent is dropped, here before a node is made for it. The other
    // value callbacks do the same.
    if (parent)
        AddTo(parent, New<TJSONInteger>(value));
}
void TSimpleJsonLoader::DoubleValue(void* parent, double value)
{
    if (parent)
        AddTo(parent, New<TJSONDouble>(value));
}
void TSimpleJsonLoader::BooleanValue(void* parent, bool value)
{
    if (parent)
        AddTo(parent, New<TJSONboolean>(value));
}
void TSimpleJsonLoader::StringValue(void* parent, std::string_view value)
{
    if (parent)
        AddTo(parent, New<TJSONstring>(value));
}
void TSimpleJsonLoader::NullValue(void* parent)
{
    if (parent)
        AddTo(parent, New<TJSONnull>());
}

TOwned<TJSONObject> JSONParse(std::string_view text)
{
    auto loader = New<TSimpleJsonLoader>();
    JSONParseText(text, loader.get(), 1);
    // The tree leaves the loader here and outlives it. If parsing throws, the loader still owns
    // the partly built tree and frees it.
    return loader->TakeRoot();
}

TOwned<TJSONObject> JSONLoadFromStream(TStream* stream)
{
    if (!stream)
        return nullptr;
    // Only the part from the current position to the end is parsed. Nothing left, or more than
    // Read's 32-bit count can express, answers null.
    int64_t n = stream->GetSize() - stream->GetPosition();
    if (n <= 0 || n > std::numeric_limits<int32_t>::max())
        return nullptr;
    RawByteString text(static_cast<size_t>(n), '\0');
    // A short read answers null, so a text that was cut off is never parsed.
    if (stream->Read(text.data(), static_cast<int32_t>(n)) != n)
        return nullptr;
    return JSONParse(text);
}
