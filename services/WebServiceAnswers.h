// The records that the platform's XML answers are read into (reasons,
// characters, shards, game-login answers) and their readers. Per-language
// texts are indexed by TI18NLanguage; their attribute names are the base name
// and the upper-cased language code (TextRU, NameEN, MsgDE).
#pragma once

#include "base/core/CoreTypes.h"
#include "services/PersInfo.h"
#include "texts/I18N.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class TNOMNode;
class TNOMAttr;

using TLanguageTexts = std::array<UnicodeString, kI18NLanguageCount>;

// The node's last attribute of the name; a missing one is added with an empty
// value (answer documents are thrown away after reading).
TNOMAttr* NodeAttr(TNOMNode* node, std::u16string_view name);
// The attribute's value, or empty when missing (the node is not changed).
UnicodeString NodeAttrText(const TNOMNode* node, std::u16string_view name);

struct TReasonData
{
    UnicodeString Id;
    UnicodeString Text;
    TLanguageTexts Texts;
};
using TReasonDataDynArray = std::vector<TReasonData>;

struct TShardInfo
{
    int32_t Id = 0;
    UnicodeString Name;
    TLanguageTexts Names;
    int32_t Load = 0;
    bool Allow = false;
    bool Hidden = false;
    bool Default = false;
    UnicodeString Cli;
    UnicodeString Msg;
    UnicodeString Territory;
    TLanguageTexts Msgs;

    void Clear();
    // Missing attributes are not added.
    void ReadFromNode(const TNOMNode* node);
    // The name of the current language, else Name.
    UnicodeString GetDisplayName() const;
    // False for a hidden shard unless showHidden, or when both territories
    // are set and differ ignoring letter case.
    bool IsSelectable(std::u16string_view territory, bool showHidden) const;
};
using TShardInfoDynArray = std::vector<TShardInfo>;

// A game-login answer.
struct TAutoAuthData
{
    UnicodeString LoginKey;
    UnicodeString PersId;
    UnicodeString Reserved1;
    int64_t Timestamp = 0;
    TReasonData SupportUrl;
    UnicodeString Reserved2;
    int32_t Rank = -1;
    TReasonDataDynArray Reasons;
    TReasonData ReasonCaption;
    UnicodeString GameAccount;
    UnicodeString VelkanToken;
    UnicodeString ATToken;
};

// Id from the id attribute (when a name is given), Text and the per-language
// texts from the text attribute; missing attributes are added.
void ReadReasonData(TReasonData& reason, TNOMNode* node, std::u16string_view idAttr,
                    std::u16string_view textAttr);
void ClearReasonData(TReasonData& reason);
bool IsReasonDataEmpty(const TReasonData& reason);
// The node as a reason ("Reason"), then each "Reason" child ("Id", "Text");
// empty reasons are left out.
TReasonDataDynArray ReadReasonList(TNOMNode* node);
void InitAutoAuthData(TAutoAuthData& data);
void ReadAutoAuthData(TAutoAuthData& data, TNOMNode* node);
// The current language's text, else Text; "(" + Id + ")" when both are empty
// and Id is not.
UnicodeString GetReasonText(const TReasonData& reason);
// The non-empty reason texts joined by "<br/>" (html) or CR LF.
UnicodeString GetAutoAuthReasonText(const TAutoAuthData& data, bool html);
// One record per child of the element name, in document order.
TShardInfoDynArray ReadShardList(std::u16string_view elementName, const TNOMNode* node);
