// The named skins of the generated skin code (SkinGen.h): the tables that
// describe them and the class template they are made from. A named skin runs
// its kind's AfterConstruction and then its own assignments in order.
#pragma once

#include "base/core/RootObject.h"
#include "ui/framework/skins/SkinBase.h"
#include "ui/framework/skins/SkinFields.h"

#include <span>

// Generated: the kinds in declaration order (every base before its
// descendants); the class name and class information of each skin id (""
// and nil for siNull); the assignments of each named skin in order (none
// for siNull).
std::span<const TSkinKindInfo> SkinKinds();
const char* SkinClassName(TSkinId id);
TClass NamedSkinClassInfo(TSkinId id);
std::span<const TSkinAssignment> NamedSkinAssignments(TSkinId id);

// An object of a named skin: its kind's values, then the named skin's
// assignments. A named skin is a class described by the tables (its class
// information, kind "_" skin name, has the kind as its parent) rather than
// a C++ type of its own, so that the 248 of them cost one instantiation per
// kind; ClassType answers the named class.
template <class Kind> class TNamedSkin final : public Kind
{
public:
    TNamedSkin(bool shared, TSkinId id) : Kind(shared), id_(id) {}
    TClass ClassType() const override { return NamedSkinClassInfo(id_); }
    void AfterConstruction() override
    {
        Kind::AfterConstruction();
        AssignSkinValues(*this, NamedSkinAssignments(id_));
    }

private:
    TSkinId id_;
};
