// The JSON object tree, the loader that builds it from the event reader, and
// the typed getters with defaults.
//
// A node owns its children; whoever owns the root frees the whole tree. A
// TJSONObject serves both as an object (its Members are filled) and as an
// array (its Items are filled). Texts are held as UTF-8 byte strings.
//
// JSONParse never answers nil: it answers whatever the first top-level value
// yielded, an empty object for text that holds nothing readable, so callers
// judge a document by the members they find.
#pragma once

#include "base/containers/Lists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/core/SmallBlocks.h"
#include "base/formats/JsonParser.h"

#include <string_view>
#include <vector>

class TStream;

// Nodes live in small blocks (SmallBlocks.h).
class TJSONbase : public TObject, public TSmallBlockObject
{
    QS_CLASS(TJSONbase, TObject)
};

// A number written without fraction and exponent.
class TJSONInteger : public TJSONbase
{
    QS_CLASS(TJSONInteger, TJSONbase)
    explicit TJSONInteger(int64_t value) : Value(value) {}
    int64_t Value;
};

// A number with a fraction or an exponent.
class TJSONDouble : public TJSONbase
{
    QS_CLASS(TJSONDouble, TJSONbase)
    explicit TJSONDouble(double value) : Value(value) {}
    double Value;
};

class TJSONstring : public TJSONbase
{
    QS_CLASS(TJSONstring, TJSONbase)
    explicit TJSONstring(std::string_view utf8) : Value(utf8) {}
    UnicodeString GetUnicode() const;
    RawByteString Value; // UTF-8, escapes resolved
};

class TJSONboolean : public TJSONbase
{
    QS_CLASS(TJSONboolean, TJSONbase)
    explicit TJSONboolean(bool value) : Value(value) {}
    bool Value;
};

class TJSONnull : public TJSONbase
{
    QS_CLASS(TJSONnull, TJSONbase)
};

// A node that takes children.
class TJSONStruct : public TJSONbase
{
    QS_CLASS(TJSONStruct, TJSONbase)
    virtual void Add(TOwned<TJSONbase> value) = 0;
};

// One named member of an object.
class TJSONobjectMethod : public TJSONStruct
{
    QS_CLASS(TJSONobjectMethod, TJSONStruct)

    explicit TJSONobjectMethod(std::string_view name) : Name(name) {}
    // Sets the value; raises Exception when it is set already.
    void Add(TOwned<TJSONbase> value) override;

    TOwned<TJSONbase> Value;
    RawByteString Name; // UTF-8
};

class TJSONObject : public TJSONStruct
{
    QS_CLASS(TJSONObject, TJSONStruct)

    TJSONObject() = default;
    // Frees the items from the last to the first, then the members likewise.
    ~TJSONObject() override;
    TJSONObject(const TJSONObject&) = delete;
    TJSONObject& operator=(const TJSONObject&) = delete;

    // Appends an item; nil is ignored.
    void Add(TOwned<TJSONbase> value) override;
    // Appends a member under its name.
    void AddMember(TOwned<TJSONobjectMethod> member);

    // Getters by member name, matched byte for byte against the first member
    // of that name. No getter converts between kinds other than GetDouble's
    // integer.
    TJSONbase* FindMember(std::string_view name) const;
    // A member of that name exists and holds a value.
    bool Has(std::string_view name) const { return FindMember(name) != nullptr; }
    TJSONObject* GetObject(std::string_view name) const;
    bool GetBool(std::string_view name, bool def) const;
    // The low 32 bits of an integer.
    int32_t GetInteger(std::string_view name, int32_t def) const;
    int64_t GetInt64(std::string_view name, int64_t def) const;
    double GetDouble(std::string_view name, bool acceptInteger, double def) const;
    RawByteString GetRawString(std::string_view name, const RawByteString& def) const;
    UnicodeString GetString(std::string_view name, const UnicodeString& def) const;

    // Items by position. GetItem answers nil when there are no items; an
    // index outside an existing list raises the list's index error.
    int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    TJSONbase* GetItem(int32_t index) const;
    TJSONObject* GetObjectAt(int32_t index) const;

    // Members by position; an index outside an existing list raises
    // EStringListError. Without members: 0, "" and nil.
    int32_t GetMemberCount() const { return static_cast<int32_t>(members_.size()); }
    RawByteString GetMemberName(int32_t index) const;
    TJSONbase* GetMemberValue(int32_t index) const;

private:
    using TMemberList = std::vector<TJSONobjectMethod*, TSmallBlockAllocator<TJSONobjectMethod*>>;
    using TItemList = std::vector<TJSONbase*, TSmallBlockAllocator<TJSONbase*>>;
    TJSONobjectMethod* MemberAt(int32_t index) const;

    TItemList items_;     // owned
    TMemberList members_; // owned
};

// The getters above for an object that may be nil.
TJSONObject* JSONGetObject(const TJSONObject* obj, std::string_view name);
bool JSONGetBool(const TJSONObject* obj, std::string_view name, bool def);
int32_t JSONGetInteger(const TJSONObject* obj, std::string_view name, int32_t def);
int64_t JSONGetInt64(const TJSONObject* obj, std::string_view name, int64_t def);
double JSONGetDouble(const TJSONObject* obj, std::string_view name, bool acceptInteger, double def);
RawByteString JSONGetRawString(const TJSONObject* obj, std::string_view name, const RawByteString& def);
UnicodeString JSONGetString(const TJSONObject* obj, std::string_view name, const UnicodeString& def);

// Builds a tree from the reader's events. Every top-level object or array is
// given Root as its handle, so the members of a top-level object, or the
// items of a top-level array, land directly in Root; a top-level string,
// number, boolean or null is dropped. Only the first top-level value is read.
class TSimpleJsonLoader : public TJsonLoader
{
    QS_CLASS(TSimpleJsonLoader, TJsonLoader)

    TSimpleJsonLoader();

    TJSONObject* Root() const { return root_.get(); }
    // Hands the root over to the caller.
    TOwned<TJSONObject> TakeRoot() { return std::move(root_); }

    void* BeginObject(void* parent, int64_t position) override;
    void* BeginArray(void* parent, int64_t position) override;
    void* BeginMember(void* parent, std::string_view name, int64_t position) override;
    void EndValue(void*, int) override {}
    // What was added stays.
    void AbortValue(void*, int) override {}
    void IntegerValue(void* parent, int64_t value) override;
    void DoubleValue(void* parent, double value) override;
    void BooleanValue(void* parent, bool value) override;
    void StringValue(void* parent, std::string_view value) override;
    void NullValue(void* parent) override;
    // The value is dropped.
    void RawValue(void*, std::string_view) override {}

private:
    void AddTo(void* parent, TOwned<TJSONbase> node);

    TOwned<TJSONObject> root_;
};

// The tree of the first top-level value of the UTF-8 text; never nil.
TOwned<TJSONObject> JSONParse(std::string_view text);
// JSONParse of the rest of the stream from its position; nil when nothing is
// left, more than 2,147,483,647 bytes are left, or one read does not deliver
// them all.
TOwned<TJSONObject> JSONLoadFromStream(TStream* stream);
