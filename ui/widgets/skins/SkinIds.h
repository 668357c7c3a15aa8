// Skin ids and their classes: the generated skin kinds, named skins and
// skin-class table (SkinGen.h), and the look-ups over them.
#pragma once

#include "base/core/CoreTypes.h"
#include "ui/widgets/SkinGen.h"

#include <string_view>

// The first skin id (1 up) whose class name is the kind's class name
// followed by "_": the default named skin of that kind. siNull when the kind
// has no named skin of its own (a descendant kind's skins do not count).
TSkinId FindDefaultSkinId(std::string_view kindClassName);
// The id as decimal text.
UnicodeString GetSkinIdText(TSkinId id);
