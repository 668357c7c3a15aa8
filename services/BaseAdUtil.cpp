/*
 * Takes attribution values in, keeps them in the [Ad] section with their expiry moments, and turns
 * them back into a URL query. ApplyAttribution bounds and stores the values of the installation,
 * and the Store methods keep those of one game. BuildAttributionQuery reads both and falls through
 * to permanent and default links, moving to the next stage only while nothing has been added.
 * Apart from the visitor cookie values the state lives in the section, so the next query sees a
 * change. The cookie event at the end does not use the store: it carries its own copies and may
 * run several times.
 */
#include "services/BaseAdUtil.h"

#include "base/debug/BaseDebug.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"
#include "base/time/ProcessClock.h"
#include "browser/CEFCookies.h"
#include "browser/CEFUtil.h"
#include "services/WebServiceUtil.h"

namespace {

// Bytes of each value that the log line of ApplyAttribution holds (as the
// local web service logs a refused page text).
constexpr size_t kLoggedAdValueBytes = 256;

// Temporary values taken in by ApplyAttribution live 48 hours.
constexpr int64_t kTemporaryLifetime = 172800;

// Values are stored as they came and percent-encoded only here, where the
// query is written: a value holding "&", "=" or "#" stays one value and
// can add no parameter of its own to a game's address.
UnicodeString QueryValue(const UnicodeString& value)
{
    // For example "a&b=c" becomes "a%26b%3Dc".
    return UrlEncodeForm(value, false);
}

// "_zmp=" kind "&_zmd=" link, and the extension when there is one.
UnicodeString SiteLinkPart(char16_t kind, const UnicodeString& link, const UnicodeString& extension)
{
    // The kind goes in unencoded, so it must be a plain digit. Kind '1', link "77" and extension
    // "x" give "_zmp=1&_zmd=77&dqzmext=x".
    UnicodeString part = u"_zmp=" + UnicodeString(1, kind) + u"&_zmd=" + QueryValue(link);
    if (!extension.empty())
        part += u"&dqzmext=" + QueryValue(extension);
    return part;
}

// The link key is written even for an empty link, so callers test the link first. Empty subs and
// an empty ad set leave no key behind.
UnicodeString TrackerPart(const UnicodeString& link, const TQuillonSubs& subs, const UnicodeString& adSet)
{
    UnicodeString part = u"ql_link_id=" + QueryValue(link);
    // The number in the key is the position in the array plus one, and an empty sub does not shift
    // the later ones: subs[0] = "a" and subs[2] = "c" give "&ql_sub1=a&ql_sub3=c".
    for (size_t i = 0; i < subs.size(); ++i)
        if (!subs[i].empty())
            part +=
                u"&ql_sub" + UnicodeString(1, static_cast<char16_t>(u'1' + i)) + u"=" + QueryValue(subs[i]);
    if (!adSet.empty())
        part += u"&ql_adset=" + QueryValue(adSet);
    return part;
}

// The parts of one stage, joined with "&".
class TStage
{
public:
    void Add(const UnicodeString& part)
    {
        // An empty part adds no separator either, so an empty Text() means that nothing was found.
        // BuildAttributionQuery decides by this whether to try the next stage.
        if (part.empty())
            return;
        if (!text_.empty())
            text_ += u'&';
        text_ += part;
    }
    const UnicodeString& Text() const { return text_; }

private:
    UnicodeString text_;
};

} // namespace

int64_t TBaseAdClient::SystemUnixTime()
{
    return GetUnixTime();
}

void TBaseAdClient::AfterConstruction()
{
    // The sections come from pure virtual methods, which the constructor of this class could not
    // call; here the derived class is complete.
    TObject::AfterConstruction();
    TAdExtCfgSection* ext = GetExtCfgSection();
    TAdSection* ad = GetAdSection();
    const UnicodeString link = ext->GetTempQLLink();
    const int64_t ttl = ext->GetTempQLLinkTTL();
    // The comparison does not look at the stored moment, so a link that has expired is not revived
    // by the same id. A lifetime of 0 or less counts as no link.
    if (link.empty() || ttl <= 0 || ad->Cached().TempQLLink == link)
        return;
    LogDebug(GlobalLogger, u"SetTemporaryQLLink to " + link);
    ad->SetTempQLLink(link);
    ad->SetTempQLLinkOutdateMoment(SystemUnixTime() + ttl);
}

void TBaseAdClient::ApplyAttribution(const UnicodeString& firstLinkText,
                                     const UnicodeString& firstLinkExtText, const UnicodeString& adIdText,
                                     const UnicodeString& fbcText, const UnicodeString& fbpText,
                                     const UnicodeString& gaText, const UnicodeString& cookieSyncText)
{
    // Everything below uses these bounded copies, so a line break inside a value cannot start a
    // log line of its own.
    const UnicodeString firstLink = BoundAdValue(firstLinkText);
    const UnicodeString firstLinkExt = BoundAdValue(firstLinkExtText);
    const UnicodeString adId = BoundAdValue(adIdText);
    const UnicodeString fbc = BoundAdValue(fbcText);
    const UnicodeString fbp = BoundAdValue(fbpText);
    const UnicodeString ga = BoundAdValue(gaText);
    const UnicodeString cookieSync = BoundAdValue(cookieSyncText);
    TAdSection* ad = GetAdSection();
    // Read once, so that all values of one call expire at the same moment.
    const int64_t now = ProcessClockUnix();
    // The bound counts UTF-16 units but the log counts UTF-8 bytes: 512 Cyrillic letters pass the
    // bound whole, take 1024 bytes, and show only their first 256 here.
    const auto logged = [](const UnicodeString& value) {
        return Utf8StartForLog(StrToUtf8(value), kLoggedAdValueBytes);
    };
    LogMessage(GlobalLogger, u"FirstLink=" + logged(firstLink) + u" FirstLinkExt=" + logged(firstLinkExt) +
                                 u" AdId=" + logged(adId) + u" FBC=" + logged(fbc) + u" FBP=" + logged(fbp) +
                                 u" GA=" + logged(ga) + u" Cookiesync=" + logged(cookieSync));
    // Only the start link is kept from the first time on. The same first link still goes on to the
    // temporary values below, whether or not it was stored here.
    if (!firstLink.empty()) {
        if (!ad->Cached().StartZumbel.empty())
            LogMessage(GlobalLogger, u"Skip due StartZumbel=" + ad->Cached().StartZumbel);
        else
            ad->SetStartZumbel(firstLink);
    }
    // The link id is the fourth part, or the third when the fourth is missing or empty:
    // "a-b-77-88" gives "88", "a-b-77" and "a-b-77-" give "77", and "a-b" gives none.
    const TUnicodeStringDynArray parts = SplitString(firstLink, u"-");
    UnicodeString linkId;
    if (parts.size() > 3 && !parts[3].empty())
        linkId = parts[3];
    else if (parts.size() > 2 && !parts[2].empty())
        linkId = parts[2];
    if (!linkId.empty() || !firstLinkExt.empty()) {
        LogDebug(GlobalLogger, u"SetTemporaryZumbel to " + linkId + u" " + firstLinkExt);
        // Link id and extension share one moment, so they are replaced as a pair. A new link
        // without an extension clears the old extension, which would otherwise live on under the
        // new moment.
        ad->SetTempZumbel(linkId);
        ad->SetTempZumbelExt(firstLinkExt);
        ad->SetTempZumbelOutdateMoment(now + kTemporaryLifetime);
    }
    // The ad id has no expiry moment, so it stays until another one arrives.
    if (!adId.empty())
        ad->SetAdId(adId);
    if (!fbc.empty() || !fbp.empty()) {
        LogDebug(GlobalLogger, u"SetTemporary FB to " + fbc + u" " + fbp);
        // Both ids share one moment as well: when only one of them came, the other is cleared.
        ad->SetTempFBC(fbc);
        ad->SetTempFBP(fbp);
        ad->SetTempFBOutdateMoment(now + kTemporaryLifetime);
    }
    if (!ga.empty()) {
        LogDebug(GlobalLogger, u"SetTemporary GA to " + ga);
        ad->SetTempGA(ga);
        ad->SetTempGAOutdateMoment(now + kTemporaryLifetime);
    }
    if (!cookieSync.empty())
        ad->SetCookiesync(cookieSync);
}

UnicodeString TBaseAdClient::BuildAttributionQuery(const TGameId& game, bool noFallback,
                                                   int64_t& siteLinkMoment, int64_t& trackerMoment,
                                                   int64_t& utmMoment)
{
    // The permanent, default and fallback stages never touch the moments, so 0 must be in place
    // before the first stage.
    siteLinkMoment = 0;
    trackerMoment = 0;
    utmMoment = 0;
    TAdSection* ad = GetAdSection();
    TAdExtCfgSection* ext = GetExtCfgSection();
    const int64_t now = ProcessClockUnix();

    // The extension shares the moment of the temporary link but may stand without a link id. It
    // then goes along with a permanent, default or fallback link further down; a stored game link
    // does not take it.
    UnicodeString extension = ad->GetTempZumbelExt();
    if (extension.empty() || ad->GetTempZumbelOutdateMoment() < now)
        extension.clear();

    // Temporary values.
    TStage stage;
    // A default-link game skips the temporary links, so that its own values or the default link
    // are used.
    if (!IsDefaultLinkGame(game)) {
        const UnicodeString link = ad->GetTempZumbel();
        const int64_t linkMoment = ad->GetTempZumbelOutdateMoment();
        // The moment itself still counts: with a moment of 1000 the link is used at 1000 and no
        // longer at 1001.
        if (!link.empty() && linkMoment >= now) {
            stage.Add(SiteLinkPart(u'1', link, extension) + u"&_zmnh=1");
            siteLinkMoment = linkMoment;
        }
        // The tracker is tested apart from the site link and with its own moment, so this stage
        // may hold either one or both.
        const UnicodeString tracker = ad->GetTempQLLink();
        const int64_t trackerLinkMoment = ad->GetTempQLLinkOutdateMoment();
        if (!tracker.empty() && trackerLinkMoment >= now) {
            stage.Add(TrackerPart(tracker, {}, u""));
            trackerMoment = trackerLinkMoment;
        }
    }

    // Stored game values; expired ones are erased.
    if (stage.Text().empty() && game.Id != 0) {
        // This stage is reached only when the temporary values added nothing, so expired game
        // values stay in the file while a temporary link is in use.
        const UnicodeString link = ad->GetGameText(u"IdZumbel", game);
        if (!link.empty()) {
            // A missing moment reads as 0 and so counts as expired; the link is then erased
            // together with its moment.
            const int64_t moment = ad->GetGameInt64(u"IdZumbelTS", game);
            if (moment < now)
                StoreSiteLinkId(game, u"", 0);
            else {
                stage.Add(SiteLinkPart(u'1', link, u""));
                siteLinkMoment = moment;
            }
        }
        const UnicodeString tracker = ad->GetGameText(u"IdQLLink", game);
        if (!tracker.empty()) {
            const int64_t moment = ad->GetGameInt64(u"IdQLLinkTS", game);
            if (moment < now)
                StoreQLLink(game, u"", {}, u"", 0);
            else {
                TQuillonSubs subs;
                for (size_t i = 0; i < subs.size(); ++i)
                    subs[i] = ad->GetGameText(u"IdQLSub", game, static_cast<int32_t>(i + 1));
                stage.Add(TrackerPart(tracker, subs, ad->GetGameText(u"IdQLAdset", game)));
                trackerMoment = moment;
            }
        }
        // The nine UTM values have one moment and no leading value to test, so the moment is
        // checked first and a missing one leads to the erasing branch.
        const int64_t utmValidUntil = ad->GetGameInt64(u"IdUTMTS", game);
        if (utmValidUntil >= now) {
            // Collected in a stage of their own, so that utmMoment is set only when at least one
            // value was found.
            TStage utms;
            for (size_t i = 0; i < kUtmNames.size(); ++i) {
                const UnicodeString value = ad->GetGameText(u"IdUTM", game, static_cast<int32_t>(i + 1));
                if (!value.empty())
                    utms.Add(UnicodeString(kUtmNames[i]) + u"=" + QueryValue(value));
            }
            if (!utms.Text().empty()) {
                stage.Add(utms.Text());
                utmMoment = utmValidUntil;
            }
        } else
            StoreGoogleUTMs(game, {}, 0);
    }

    // Permanent values of the game, then of the installation.
    if (stage.Text().empty() && game.Id != 0) {
        // Links without an expiry moment use kind '0' where the expiring ones above use '1'. A
        // game that has only one of the two permanent links does not get the other from the
        // installation.
        const UnicodeString link = ad->GetGameText(u"PersistZumbel", game);
        if (!link.empty())
            stage.Add(SiteLinkPart(u'0', link, extension));
        const UnicodeString tracker = ad->GetGameText(u"PersistQLLink", game);
        if (!tracker.empty())
            stage.Add(TrackerPart(tracker, {}, u""));
    }
    // A game id of 0 skips both game stages and comes here directly when no temporary value was
    // added.
    if (stage.Text().empty()) {
        if (!ext->PersistRef().empty())
            stage.Add(SiteLinkPart(u'0', ext->PersistRef(), extension));
        if (!ext->PersistTRef().empty())
            stage.Add(TrackerPart(ext->PersistTRef(), {}, u""));
    }
    if (stage.Text().empty() && IsDefaultLinkGame(game))
        stage.Add(SiteLinkPart(u'0', GetDefaultLinkId(), extension));
    // A site-link part is never empty, so the result can be empty only when noFallback is set.
    if (stage.Text().empty() && !noFallback)
        stage.Add(SiteLinkPart(u'0', GetFallbackLinkId(), extension));
    return stage.Text();
}

UnicodeString TBaseAdClient::GetAttributionQuery(const TGameId& game, bool noFallback)
{
    // Left unset because BuildAttributionQuery clears all three before anything else.
    int64_t siteLinkMoment, trackerMoment, utmMoment;
    return BuildAttributionQuery(game, noFallback, siteLinkMoment, trackerMoment, utmMoment);
}

UnicodeString TBaseAdClient::GetStatAttribution(const TGameId& game, UnicodeString& vid)
{
    UnicodeString query = GetAttributionQuery(game, false);
    const UnicodeString start = GetAdSection()->GetStartZumbel();
    if (!query.empty() && !start.empty())
        query += u"&dqzmad=" + QueryValue(start);
    vid = vid_;
    return query;
}

void TBaseAdClient::GetTempFacebookIds(UnicodeString& fbc, UnicodeString& fbp)
{
    TAdSection* ad = GetAdSection();
    fbc = ad->GetTempFBC();
    fbp = ad->GetTempFBP();
    // An expired pair is only hidden from the caller; the stored keys stay as they are.
    if ((fbc.empty() && fbp.empty()) || ad->GetTempFBOutdateMoment() < ProcessClockUnix()) {
        fbc.clear();
        fbp.clear();
    }
}

UnicodeString TBaseAdClient::GetTempGA()
{
    TAdSection* ad = GetAdSection();
    const UnicodeString ga = ad->GetTempGA();
    if (ga.empty() || ad->GetTempGAOutdateMoment() < ProcessClockUnix())
        return UnicodeString();
    return ga;
}

UnicodeString TBaseAdClient::GetAdId()
{
    return GetAdSection()->GetAdId();
}

void TBaseAdClient::StoreSiteLinkId(const TGameId& game, const UnicodeString& link, int64_t moment)
{
    // The link needs its moment: BuildAttributionQuery takes a link without one as expired and
    // erases it.
    TAdSection* ad = GetAdSection();
    ad->SetGameText(u"IdZumbel", game, link);
    ad->SetGameInt64(u"IdZumbelTS", game, moment);
}

void TBaseAdClient::StoreQLLink(const TGameId& game, const UnicodeString& link, const TQuillonSubs& subs,
                                const UnicodeString& adSet, int64_t moment)
{
    TAdSection* ad = GetAdSection();
    ad->SetGameText(u"IdQLLink", game, link);
    // All five subs are written each time, so an empty one deletes what an earlier link left under
    // that number.
    for (size_t i = 0; i < subs.size(); ++i)
        ad->SetGameText(u"IdQLSub", game, subs[i], static_cast<int32_t>(i + 1));
    ad->SetGameText(u"IdQLAdset", game, adSet);
    ad->SetGameInt64(u"IdQLLinkTS", game, moment);
}

void TBaseAdClient::StoreGoogleUTMs(const TGameId& game, const TGoogleUTMs& utms, int64_t moment)
{
    TAdSection* ad = GetAdSection();
    // The key holds the position in kUtmNames plus one, not the name. Reordering that table would
    // bring stored values back under other names.
    for (size_t i = 0; i < utms.size(); ++i)
        ad->SetGameText(u"IdUTM", game, utms[i], static_cast<int32_t>(i + 1));
    ad->SetGameInt64(u"IdUTMTS", game, moment);
}

// ---------------------------------------------------------------------------
// TAdCookieThreadEvent

namespace {

constexpr int kAdCookieLifetimeDays = 365;

// Visitor ids are cookie values: the log tells only whether one was given.
UnicodeString MaskedValue(const UnicodeString& value)
{
    return value.empty() ? UnicodeString() : UnicodeString(u"*");
}

} // namespace

TAdCookieThreadEvent::TAdCookieThreadEvent(TCallback callback, const UnicodeString& url,
                                           const UnicodeString& domain, const UnicodeString& vid,
                                           const UnicodeString& visitorId,
                                           const UnicodeString& visitorIdTimeStamp)
    : callback_(callback), url_(url), domain_(domain), vid_(vid), visitorId_(visitorId),
      visitorIdTimeStamp_(visitorIdTimeStamp)
{
}

bool TAdCookieThreadEvent::CanFire()
{
    return CefLoaded() && !IsCEFMessageLoopWorkRunning();
}

void TAdCookieThreadEvent::Fire(int32_t& action)
{
    // A repeated round does not log the same line again.
    if (!logged_)
        LogMessage(GlobalLogger.load(), u"VID=" + MaskedValue(vid_) + u" VornLvid=" +
                                            MaskedValue(visitorId_) + u" VornLvidTS=" + visitorIdTimeStamp_);
    logged_ = true;
    const TDateTime expires = Now() + kAdCookieLifetimeDays;
    // After the first unanswered write the rest of the round is skipped, so one round waits in
    // vain at most once.
    bool answered = true;
    auto set = [&](const char* name, const UnicodeString& value, bool secret) {
        if (!answered)
            return;
        TCookieData cookie;
        cookie.Name = name;
        cookie.Value = StrToUtf8(value);
        cookie.Domain = StrToUtf8(domain_);
        cookie.Expires = expires;
        cookie.HttpOnly = secret;
        cookie.Secure = secret;
        // Only a missing answer counts as a failure here; any other result lets the next cookie go
        // on.
        answered = SetCefCookie(url_, cookie, false, WaitMs) != TCefCookieWrite::NoAnswer;
    };
    // A repeated round starts from the first cookie again, so one that was already written is
    // written once more with the same value.
    if (!vid_.empty())
        set("VID", vid_, true);
    if (!visitorId_.empty()) {
        set("vorn_lvid", visitorId_, false);
        set("vorn_lvidTS", visitorIdTimeStamp_, false);
    }
    // At most three rounds: a browser that never answers must not stop the
    // program for the wait on every drain.
    if (!answered && ++noAnswers_ < kAnswerTries) {
        // The first and second unanswered rounds end here (1 and 2 are below 3); the third goes on
        // to the callback.
        action = 1;
        return;
    }
    // The callback also runs after the last unanswered round, so whatever waits for it is not held
    // up for good.
    if (callback_)
        callback_();
}
