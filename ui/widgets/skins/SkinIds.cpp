/*
 * Finds a kind's default skin by scanning the generated class names in id order.
 */
#include "ui/widgets/skins/SkinIds.h"

#include "base/text/NumberUtil.h"

TSkinId FindDefaultSkinId(std::string_view kindClassName)
{
    for (int id = 1; id < kSkinIdCount; ++id) {
        const std::string_view name = SkinClassName(static_cast<TSkinId>(id));
        // The size test comes first, keeping the index into name within range.
        if (name.size() > kindClassName.size() && name.starts_with(kindClassName) &&
            name[kindClassName.size()] == '_')
            return static_cast<TSkinId>(id);
    }
    return siNull;
}

UnicodeString GetSkinIdText(TSkinId id)
{
    return IntToStr(id);
}
