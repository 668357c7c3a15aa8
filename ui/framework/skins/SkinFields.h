// What the generated skin kinds are built from (SkinKinds.h here and the
// widgets' SkinGen.h, made at build time from the data files in
// ui/widgets/skingen/): the description of a skin field and the literal
// values that kinds and named skins assign.
//
// Every skin kind lists its own fields in declaration order, each with its
// type, its member and its default; a kind's AfterConstruction runs its
// base's and then assigns its defaults, then the inherited defaults it
// changes.
#pragma once

#include "base/core/RootObject.h"
#include "ui/framework/app/Cursors.h"
#include "ui/framework/skins/SkinBase.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/text/TextFormat.h"

#include <cstdint>
#include <span>

// The skin ids (siNull and one per named skin) are generated.
enum TSkinId : int32_t;

enum TSkinFieldType : int32_t {
    sftInt32,
    sftBool,
    sftColor,      // TBGRAColor
    sftTextFormat, // TTextDrawFormat
    sftSkinId,
    sftCursor,
    sftImage, // TSkinImage
    sftFont,  // TSkinFont
    sftRect,  // TSkinRect
    sftSize,  // TSkinSize
};

// A colour computed when the skin is made, through the skin library's
// transitions (SkinColorShifts.h).
enum TSkinColorTransition : int32_t {
    sctNone,
    sctActive,
    sctActiveDark,
    sctPressed,
    sctPressedDark,
};

// A literal skin value. Text: the image or font text (never null). Number:
// the plain value, or an image's scale kind. Edges: a rect's left, top,
// right and bottom, or a size in Edges[0]. Unscaled: a rect or size in
// pixels. Transition: a colour computed from Number.
struct TSkinValue
{
    const char16_t* Text = u"";
    int64_t Number = 0;
    double Edges[4] = {0, 0, 0, 0};
    bool Unscaled = false;
    TSkinColorTransition Transition = sctNone;
};

// The member of a field, as a member of TSkin (the field's kind is always in
// the object's class chain); the field's type says which one is set.
union TSkinMember {
    int32_t TSkin::*Int32;
    bool TSkin::*Bool;
    TBGRAColor TSkin::*Color;
    TSkinId TSkin::*SkinId;
    TCursor TSkin::*Cursor;
    TSkinImage TSkin::*Image;
    TSkinFont TSkin::*Font;
    TSkinRect TSkin::*Rect;
    TSkinSize TSkin::*Size;
};

template <class Kind> constexpr TSkinMember SkinMember(int32_t Kind::*m)
{
    return {.Int32 = static_cast<int32_t TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(bool Kind::*m)
{
    return {.Bool = static_cast<bool TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(TBGRAColor Kind::*m)
{
    return {.Color = static_cast<TBGRAColor TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(TSkinId Kind::*m)
{
    return {.SkinId = static_cast<TSkinId TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(TCursor Kind::*m)
{
    return {.Cursor = static_cast<TCursor TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(TSkinImage Kind::*m)
{
    return {.Image = static_cast<TSkinImage TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(TSkinFont Kind::*m)
{
    return {.Font = static_cast<TSkinFont TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(TSkinRect Kind::*m)
{
    return {.Rect = static_cast<TSkinRect TSkin::*>(m)};
}
template <class Kind> constexpr TSkinMember SkinMember(TSkinSize Kind::*m)
{
    return {.Size = static_cast<TSkinSize TSkin::*>(m)};
}

// One field of a skin kind.
struct TSkinField
{
    const char* Name;
    TSkinFieldType Type;
    TSkinMember Member;
    TSkinValue Default;
};

// One assignment of a kind or a named skin: the field (of the kind or of one
// of its bases) and its value.
struct TSkinAssignment
{
    const TSkinField* Field;
    TSkinValue Value;
};

// Sets the field of the skin to the value; a value record gets its numbers
// and an empty cache (DPI -1), a computed colour goes through its transition.
void AssignSkinValue(TSkin& skin, const TSkinField& field, const TSkinValue& value);
// Sets every field to its default, in order.
void AssignSkinDefaults(TSkin& skin, std::span<const TSkinField> fields);
// The assignments, in order.
void AssignSkinValues(TSkin& skin, std::span<const TSkinAssignment> assignments);

// A skin kind: its class and its own fields in declaration order (the
// fields of its bases belong to the bases).
struct TSkinKindInfo
{
    TSkinClass Class;
    std::span<const TSkinField> Fields;
};
