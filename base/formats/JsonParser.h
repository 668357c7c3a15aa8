// The event-driven JSON reader. It reads UTF-8 JSON text and reports what it
// finds to a receiver object (TJsonLoader); the receiver decides what to
// build.
//
// The dialect is lenient and never rejects a text as a whole: commas between
// members and items are optional, a comma before "}" or "]" is accepted, and
// reading stops at the first byte that cannot be read, after reporting
// everything recognised before it. Values nested deeper than
// kJsonMaxNestingDepth fail at their opening bracket like any unreadable
// byte, so a hostile text cannot exhaust the stack.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <string_view>

// The kinds that EndValue and AbortValue report.
constexpr int jvkMember = 1;
constexpr int jvkObject = 2;
constexpr int jvkArray = 3;

constexpr int kJsonMaxNestingDepth = 512;

// A receiver answers each Begin operation with a handle of its choice (nil
// allowed), which the reader hands back as the Parent of what is found inside;
// the top level has the Parent nil. Positions are 1-based byte positions.
class TJsonLoader : public TObject
{
    QS_CLASS(TJsonLoader, TObject)

    // Asked after each complete top-level value; True ends the reading.
    virtual bool IsDone() { return true; }
    virtual void* BeginObject(void* parent, int64_t position) = 0;
    virtual void* BeginArray(void* parent, int64_t position) = 0;
    // After a member's name and its ":"; the position is the name's opening
    // quotation mark.
    virtual void* BeginMember(void* parent, std::string_view name, int64_t position) = 0;
    // That member, object or array ended well.
    virtual void EndValue(void* handle, int kind) = 0;
    // That member, object or array cannot be completed.
    virtual void AbortValue(void* handle, int kind) = 0;
    virtual void IntegerValue(void* parent, int64_t value) = 0;
    virtual void DoubleValue(void* parent, double value) = 0;
    virtual void BooleanValue(void* parent, bool value) = 0;
    virtual void StringValue(void* parent, std::string_view value) = 0;
    virtual void NullValue(void* parent) = 0;
    // A number that matched the grammar but does not convert (out of range,
    // or an integer written with "+").
    virtual void RawValue(void* parent, std::string_view text) = 0;
};

// Reads values from the 1-based StartPos (below 1: from the start), skipping
// a UTF-8 byte-order mark there, until the loader is done or a value cannot
// be read. True when at least one top-level value was read.
bool JSONParseText(std::string_view text, TJsonLoader* loader, int64_t startPos = 1);
