// The project's own values that the game model compares descriptions with.
// The publisher names and the legacy installed name are neutral
// placeholders of this build: no real description carries them.
#pragma once

#include "base/containers/GameId.h"

#include <array>
#include <string_view>

// The publishers of the partner edition (IsSolvaneCopyrighter); compared
// exactly.
constexpr std::array<std::u16string_view, 3> kSolvanePublisherNames = {
    u"Solvane Publishing",
    u"Solvane Games",
    u"Solvane Studio",
};

// An installed name of older descriptions (a title followed by the maker's
// former brand) and the bare title that replaces it in edition 1.
constexpr std::u16string_view kLegacyInstalledName = u"Example Saga (Former Brand)";
constexpr std::u16string_view kLegacyInstalledTitle = u"Example Saga";
constexpr int32_t kLegacyInstalledNameEdition = 1;

// A base game and one of its components, whose component parent is always
// that base game.
constexpr TGameId kBuiltinBaseGame{1177, 0};
constexpr TGameId kBuiltinComponentGame{2027965, 0};
