// TBaseGame: the attribution values a link carries, their hand-over to the
// ad-attribution store, and game URLs decorated with the attribution query.
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/UrlUtil.h"
#include "base/time/ProcessClock.h"
#include "games/BaseGamesUtil.h"
#include "net/http/QueryParams.h"
#include "services/AdIniScheme.h"
#include "services/BaseAdUtil.h"
#include "services/WebServiceUtil.h"

namespace {

// How long stored attribution values last.
constexpr int64_t kSiteIdLifetime = 86400;

// The parameters the launcher itself puts on a game's address (the game and
// the user): no attribution pair replaces them.
constexpr std::u16string_view kLauncherParams[] = {u"id", u"mcid"};

bool IsLauncherParam(std::u16string_view name)
{
    for (std::u16string_view own : kLauncherParams)
        if (name == own)
            return true;
    return false;
}

// The text after the first occurrence of the marker up to the next "&" or
// the end; false when the marker does not occur.
bool MarkerValue(std::u16string_view link, std::u16string_view marker, UnicodeString& value)
{
    // With the link "x?ql_link_id=77&b=1" and the marker "ql_link_id=" the match is at 2, the
    // value starts at 13 and the "&" at 15 ends it: "77". The text is taken as written, without
    // URL decoding. A miss leaves value untouched, so SetSiteIdsFromUrl clears the numbered subs
    // and the UTM fields before it asks.
    const size_t at = link.find(marker);
    if (at == std::u16string_view::npos)
        return false;
    const size_t start = at + marker.size();
    const size_t end = link.find(u'&', start);
    value = UnicodeString(
        link.substr(start, end == std::u16string_view::npos ? link.size() - start : end - start));
    return true;
}

} // namespace

void TBaseGame::SetSiteIdsFromUrl(const UnicodeString& link)
{
    TBaseDebug* log = GlobalLogger.load();
    const UnicodeString id = GameIdToStr(key_);
    UnicodeString value;
    // Both markers are needed: a link with "_zmd=" but without "_zmp=1" leaves SiteLinkId as an
    // earlier link set it.
    if (link.find(u"_zmp=1") != UnicodeString::npos && MarkerValue(link, u"_zmd=", value)) {
        attribution_.SiteLinkId = value;
        LogDebug(log, u"SetSiteIdZumbel " + id + u" -> " + value);
    }
    if (MarkerValue(link, u"ql_link_id=", value)) {
        attribution_.TrackerLinkId = value;
        UnicodeString subs;
        for (size_t i = 0; i < attribution_.TrackerSubs.size(); ++i) {
            // Slots count from 0 but parameters from 1: slot 0 reads "ql_sub1=". The "=" in the
            // marker keeps 1 from matching "ql_sub10=".
            const UnicodeString number = IntToStr(static_cast<int32_t>(i + 1));
            attribution_.TrackerSubs[i].clear();
            if (MarkerValue(link, u"ql_sub" + number + u"=", attribution_.TrackerSubs[i]))
                subs += u";" + number + u"=" + attribution_.TrackerSubs[i];
        }
        MarkerValue(link, u"ql_adset=", attribution_.TrackerAdSet);
        LogDebug(log, u"SetSiteIdQuillonLink " + id + u" -> " + attribution_.TrackerLinkId + u" Subs=" +
                          subs + u" Adset=" + attribution_.TrackerAdSet);
    }
    // Unlike the two ids above, the UTM values are reset for each link, so a link without them
    // wipes those of the previous one. A parameter present with an empty value still sets HasUtms.
    attribution_.HasUtms = false;
    UnicodeString utms;
    for (size_t i = 0; i < attribution_.Utms.size(); ++i) {
        attribution_.Utms[i].clear();
        const UnicodeString name(kUtmNames[i]);
        if (MarkerValue(link, name + u"=", attribution_.Utms[i])) {
            attribution_.HasUtms = true;
            utms += u";" + name + u"=" + attribution_.Utms[i];
        }
    }
    if (!utms.empty())
        LogDebug(log, u"SetSiteIdGoogleUTM " + id + u" " + utms);
}

void TBaseGame::StoreSiteIds()
{
    TBaseAdClient* ads = GetAdClient();
    if (!ads)
        return;
    // One expiry shared by the three groups below: a clock value of 1000 gives 87400.
    const int64_t until = ProcessClockUnix() + kSiteIdLifetime;
    // A group is handed over when it is filled; a link that carried one kind of id makes no store
    // call for the others.
    if (!attribution_.SiteLinkId.empty())
        ads->StoreSiteLinkId(key_, attribution_.SiteLinkId, until);
    if (!attribution_.TrackerLinkId.empty())
        ads->StoreQLLink(key_, attribution_.TrackerLinkId, attribution_.TrackerSubs,
                         attribution_.TrackerAdSet, until);
    if (attribution_.HasUtms)
        ads->StoreGoogleUTMs(key_, attribution_.Utms, until);
}

UnicodeString TBaseGame::GetAttributionQuery()
{
    TBaseAdClient* ads = GetAdClient();
    return ads ? ads->GetAttributionQuery(key_, false) : UnicodeString();
}

UnicodeString TBaseGame::GetHomeUrl(bool decorate)
{
    return decorate ? DecorateUrl(homeUrl_) : homeUrl_;
}

UnicodeString TBaseGame::DecorateUrl(const UnicodeString& url)
{
    TUnicodeUrlData parts;
    ParseUrl(url, parts);
    // An address on a host containing "zumbel", or one that already carries these parameters, goes
    // back as it came, before the stored query or the Facebook and GA ids are added.
    if (parts.Host.find(u"zumbel") != UnicodeString::npos || FindUrlParam(url, u"_zmp") > 0 ||
        FindUrlParam(url, u"_zmd") > 0)
        return url;
    UnicodeString result = url;
    const UnicodeString query = GetAttributionQuery();
    if (!query.empty()) {
        TUnicodeStringKeyValues params;
        ParseQueryParams(u"?" + query, params);
        // SetUrlParam works on the result so far, so the pairs add up. Skipping "id" and "mcid"
        // keeps the game and user the address already names, even when the stored query holds the
        // same keys.
        for (const TUnicodeStringKeyValue& param : params)
            if (!IsLauncherParam(param.Key))
                result = SetUrlParam(result, param.Key, param.Value, true);
    }
    TBaseAdClient* ads = GetAdClient();
    // Without a client GetAttributionQuery gives an empty text too, so this is the address
    // unchanged.
    if (!ads)
        return result;
    UnicodeString fbc, fbp;
    ads->GetTempFacebookIds(fbc, fbp);
    // One id is enough to set both parameters; the absent one then goes out empty. Both are
    // encoded first so that a "&" inside an id cannot split the query.
    if (!fbc.empty() || !fbp.empty()) {
        result = SetUrlParam(result, u"_fbc", UrlEncodeForm(fbc, false), true);
        result = SetUrlParam(result, u"_fbp", UrlEncodeForm(fbp, false), true);
    }
    const UnicodeString ga = ads->GetTempGA();
    if (!ga.empty())
        result = SetUrlParam(result, u"_ga", UrlEncodeForm(ga, false), true);
    return result;
}
