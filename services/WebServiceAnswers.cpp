#include "services/WebServiceAnswers.h"

#include "base/formats/NodeModel.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"

namespace {

UnicodeString LanguageSuffix(int32_t language)
{
    return AsciiUpperCase(I18NLanguageCodes[static_cast<size_t>(language)]);
}

int32_t ReadInteger(const TNOMNode* node, std::u16string_view name)
{
    const TNOMAttr* attr = node->FindAttr(name);
    return attr ? attr->AsInteger() : 0;
}

} // namespace

TNOMAttr* NodeAttr(TNOMNode* node, std::u16string_view name)
{
    if (TNOMAttr* attr = node->FindAttr(name))
        return attr;
    return node->AddAttr(UnicodeString(name), u"");
}

UnicodeString NodeAttrText(const TNOMNode* node, std::u16string_view name)
{
    const TNOMAttr* attr = node->FindAttr(name);
    return attr ? attr->Value : UnicodeString();
}

void ReadReasonData(TReasonData& reason, TNOMNode* node, std::u16string_view idAttr,
                    std::u16string_view textAttr)
{
    reason.Id = idAttr.empty() ? UnicodeString() : NodeAttr(node, idAttr)->Value;
    reason.Text = NodeAttr(node, textAttr)->Value;
    for (int32_t i = 0; i < kI18NLanguageCount; ++i)
        reason.Texts[static_cast<size_t>(i)] =
            NodeAttr(node, UnicodeString(textAttr) + LanguageSuffix(i))->Value;
}

void ClearReasonData(TReasonData& reason)
{
    reason = TReasonData{};
}

bool IsReasonDataEmpty(const TReasonData& reason)
{
    if (!reason.Id.empty() || !reason.Text.empty())
        return false;
    for (const UnicodeString& text : reason.Texts)
        if (!text.empty())
            return false;
    return true;
}

TReasonDataDynArray ReadReasonList(TNOMNode* node)
{
    TReasonDataDynArray result;
    TReasonData reason;
    ReadReasonData(reason, node, {}, u"Reason");
    if (!IsReasonDataEmpty(reason))
        result.push_back(reason);
    for (TNOMNode* child : node->GetChildren(u"Reason")) {
        ReadReasonData(reason, child, u"Id", u"Text");
        if (!IsReasonDataEmpty(reason))
            result.push_back(reason);
    }
    return result;
}

void InitAutoAuthData(TAutoAuthData& data)
{
    data = TAutoAuthData{};
}

void ReadAutoAuthData(TAutoAuthData& data, TNOMNode* node)
{
    data.Reasons = ReadReasonList(node);
    ReadReasonData(data.ReasonCaption, node, {}, u"ReasonCaption");
    data.Timestamp = NodeAttr(node, u"Timestamp")->AsInt64();
    ReadReasonData(data.SupportUrl, node, {}, u"SupportUrl");
    data.Rank = NodeAttr(node, u"Rank")->AsInteger();
    data.VelkanToken = NodeAttr(node, u"VelkanToken")->Value;
    data.ATToken = NodeAttr(node, u"ATToken")->Value;
}

UnicodeString GetReasonText(const TReasonData& reason)
{
    UnicodeString text = reason.Texts[static_cast<size_t>(CurrentI18NLanguage)];
    if (text.empty())
        text = reason.Text;
    if (text.empty() && !reason.Id.empty())
        text = u"(" + reason.Id + u")";
    return text;
}

UnicodeString GetAutoAuthReasonText(const TAutoAuthData& data, bool html)
{
    UnicodeString result;
    for (const TReasonData& reason : data.Reasons) {
        const UnicodeString text = GetReasonText(reason);
        if (text.empty())
            continue;
        if (!result.empty())
            result += html ? u"<br/>" : u"\r\n";
        result += text;
    }
    return result;
}

void TShardInfo::Clear()
{
    *this = TShardInfo{};
}

void TShardInfo::ReadFromNode(const TNOMNode* node)
{
    Clear();
    Id = ReadInteger(node, u"Id");
    Cli = NodeAttrText(node, u"Cli");
    Hidden = ReadInteger(node, u"Hidden") != 0;
    Default = ReadInteger(node, u"Default") != 0;
    Name = NodeAttrText(node, u"Name");
    Load = ReadInteger(node, u"Load");
    Allow = ReadInteger(node, u"Allow") != 0;
    Msg = NodeAttrText(node, u"Msg");
    Territory = NodeAttrText(node, u"Territory");
    for (int32_t i = 0; i < kI18NLanguageCount; ++i) {
        Names[static_cast<size_t>(i)] = NodeAttrText(node, u"Name" + LanguageSuffix(i));
        Msgs[static_cast<size_t>(i)] = NodeAttrText(node, u"Msg" + LanguageSuffix(i));
    }
}

UnicodeString TShardInfo::GetDisplayName() const
{
    const UnicodeString& name = Names[static_cast<size_t>(CurrentI18NLanguage)];
    return name.empty() ? Name : name;
}

bool TShardInfo::IsSelectable(std::u16string_view territory, bool showHidden) const
{
    if (Hidden && !showHidden)
        return false;
    return Territory.empty() || territory.empty() || UnicodeSameText(Territory, territory);
}

TShardInfoDynArray ReadShardList(std::u16string_view elementName, const TNOMNode* node)
{
    TShardInfoDynArray result;
    for (const TNOMNode* child : node->Children) {
        if (child->Name != elementName)
            continue;
        result.emplace_back().ReadFromNode(child);
    }
    return result;
}
