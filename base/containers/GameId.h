// How a game is identified throughout the program: the id record with its
// two text forms and parser, a set of ids with fast lookup, the table of
// registered custom URL schemes, and the small enumerations shared by the
// game model and the user interface.
#pragma once

#include "base/containers/OrderedLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

struct TGameId
{
    int32_t Id = 0;     // the project id
    int32_t TypeId = 0; // the project type

    bool operator==(const TGameId&) const = default;
};
using TGameIdDynArray = std::vector<TGameId>;

// The zero id; in a TGameIdSet it stands for every game.
constexpr TGameId ZeroGameId{0, 0};

// "13.1177" for type 13, id 1177.
UnicodeString GameIdToStr(const TGameId& id);
// "13_1177".
UnicodeString GameIdToUnderscoreStr(const TGameId& id);
// "type.id", or a bare id with type 0. A part that is not a number reads as
// 0; the parser never fails.
TGameId StrToGameId(std::u16string_view s);
bool GameIdInArray(const TGameId& id, const TGameIdDynArray& items);

// Ids mapped to 32-bit values, kept in the order of TypeId (unsigned) and
// then Id (signed). Adding a key that is present already is ignored.
using TGameIdOrderedListBase = TOrderedListGen<TGameId, int32_t>;
class TGameIdOrderedList : public TGameIdOrderedListBase
{
    QS_CLASS(TGameIdOrderedList, TGameIdOrderedListBase)

    int Compare(const TGameId& a, const TGameId& b) const override { return CompareGameIds(a, b); }
    static int CompareGameIds(const TGameId& a, const TGameId& b);
};

// A set of ids in insertion order with a sorted index that is rebuilt lazily
// when it has fallen behind. A set that holds the zero id matches every id
// whose Id is not 0.
class TGameIdSet : public TObject
{
    QS_CLASS(TGameIdSet, TObject)

    TGameIdSet();

    // False when the id is already in the set.
    bool Add(const TGameId& id);
    // The position in Items, or -1.
    int32_t IndexOf(const TGameId& id);
    bool Contains(const TGameId& id) { return IndexOf(id) >= 0; }
    // Contains the id, or holds the zero id and the id's Id is not 0.
    bool Matches(const TGameId& id);
    // Empties a non-empty set; an empty set stays unchanged.
    void Clear();

    const TGameIdDynArray& Items() const { return items_; }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t Version() const { return version_; }

private:
    void RebuildIndex();

    TGameIdDynArray items_;
    TOwned<TGameIdOrderedList> index_;
    int32_t version_ = 0;
    int32_t indexVersion_ = -1;
};

// A registered custom URL scheme.
struct TProtocolDesc
{
    UnicodeString Scheme; // without "://"
    UnicodeString DisplayName;
    bool Flag = false;
};
using TProtocolDescDynArray = std::vector<TProtocolDesc>;

void AddProtocolDesc(TProtocolDescDynArray& table, const UnicodeString& scheme,
                     const UnicodeString& displayName, bool flag);
// False for an empty scheme; otherwise an exact, case-sensitive match.
bool IsKnownProtocol(const TProtocolDescDynArray& table, std::u16string_view scheme);
// True, with `rest` the text after "://", when the link starts with a known
// scheme and "://"; otherwise false and `rest` empty.
bool SplitProtocolLink(const TProtocolDescDynArray& table, std::u16string_view link, UnicodeString& rest);

// Age rating.
enum TRugi : uint8_t { rugiNone, rugi0, rugi6, rugi12, rugi16, rugi18 };

enum TAdBreakStatus : uint8_t { adsContinue, adsAfterBreak, adsDismissed, adsError };

enum THotKeyType : uint8_t {
    hktScreenShot,
    hktCaptureWindow,
    hktVideoCapture,
    hktInstantRec,
    hktInstantRecSave,
    hktVideoStreaming,
    hktMicMute,
    hktCameraToggle,
    hktOverlayForm,
    hktHardwareMonitor,
    hktImitateUpdate,
};

// The platform edition a build serves.
enum TLauncherPlatform : uint8_t { lpOrvel, lpSolvane };

enum TGameGenre : uint8_t {
    ggOther,
    ggCard,
    ggLogic,
    ggTable,
    ggArcade,
    ggMmo,
    ggAction,
    ggStrategy,
    ggFight,
    ggSport,
    ggKids,
    ggPuzzle,
    ggRpg,
    ggCasino,
    ggAdventure,
    ggShooter,
    ggMoba,
    ggQuest,
    ggSimulator,
    ggRacing,
    ggRussian,
    ggFarms,
    ggThree,
    ggFlash,
    ggIndie,
    ggMilitary,
    ggFantasy,
    ggAnime,
    ggTowerDefense,
    ggChess,
    ggSurvival,
    ggHorror,
    ggVisualNovel,
    ggDotio,
    ggBubble,
    ggQuizzes,
    ggMahjong,
    ggSocial,
    ggMetroidvania,
    ggRoguelike,
};
constexpr int kGameGenreCount = ggRoguelike + 1;

// The texts by which game descriptions name the genres, in enumeration order.
extern const std::array<const char16_t*, kGameGenreCount> GameGenreTexts;
inline UnicodeString GameGenreText(TGameGenre genre)
{
    return GameGenreTexts[genre];
}
