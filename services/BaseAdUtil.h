// The logic of the ad-attribution store: taking attribution values in,
// keeping per-game values with their expiry moments, and building the
// attribution query that game pages and statistics requests carry. "Now" is
// the process clock; only the construction reads the system clock.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/threads/ThreadEvents.h"
#include "browser/CEFUtil.h"
#include "services/AdIniScheme.h"

#include <cstdint>

class TBaseAdClient : public TObject
{
    QS_CLASS(TBaseAdClient, TObject)

    // Makes a tracker link id of [ExtCfg] temporary, once: only while the
    // [Ad] copy differs from it, so a restart never extends its lifetime.
    void AfterConstruction() override;

    virtual bool IsDefaultLinkGame(const TGameId& game) = 0;
    virtual TAdSection* GetAdSection() = 0;
    virtual TAdExtCfgSection* GetExtCfgSection() = 0;
    virtual UnicodeString GetDefaultLinkId() { return u"7246699_2"; }
    virtual UnicodeString GetFallbackLinkId() { return u"3633221_8"; }

    // Takes in the values of a play request or a download ticket, each
    // bounded first (BoundAdValue); empty values change nothing. The log
    // line shows each value's first 256 bytes and its length.
    void ApplyAttribution(const UnicodeString& firstLink, const UnicodeString& firstLinkExt,
                          const UnicodeString& adId, const UnicodeString& fbc, const UnicodeString& fbp,
                          const UnicodeString& ga, const UnicodeString& cookieSync);
    // The query of the first stage that adds something: temporary values,
    // stored game values, permanent game values, the installation's
    // permanent values, the default link, the fallback (unless noFallback).
    // The moments are those of the site-link, tracker and UTM values used
    // from the temporary and stored game values, 0 for none. Expired game
    // values met on the way are erased. Values are kept as they came and
    // every one is percent-encoded in the query (all but A-Z, a-z, 0-9 and
    // "-._~"), so that a value can add no parameter of its own.
    UnicodeString BuildAttributionQuery(const TGameId& game, bool noFallback, int64_t& siteLinkMoment,
                                        int64_t& trackerMoment, int64_t& utmMoment);
    UnicodeString GetAttributionQuery(const TGameId& game, bool noFallback);
    // The query with fallback and "&dqzmad=" + StartZumbel (encoded) when
    // both are non-empty; vid receives the stored visitor cookie value.
    UnicodeString GetStatAttribution(const TGameId& game, UnicodeString& vid);
    // Both Facebook ids while either is set and their moment has not passed.
    // These and the analytics id are the stored texts, not encoded.
    void GetTempFacebookIds(UnicodeString& fbc, UnicodeString& fbp);
    UnicodeString GetTempGA();
    UnicodeString GetAdId();

    void SetVID(const UnicodeString& value) { vid_ = value; }
    void SetVornLvid(const UnicodeString& value) { vornLvid_ = value; }
    const UnicodeString& VID() const { return vid_; }
    const UnicodeString& VornLvid() const { return vornLvid_; }

    // Game values; an empty value deletes its key.
    void StoreSiteLinkId(const TGameId& game, const UnicodeString& link, int64_t moment);
    void StoreQLLink(const TGameId& game, const UnicodeString& link, const TQuillonSubs& subs,
                     const UnicodeString& adSet, int64_t moment);
    void StoreGoogleUTMs(const TGameId& game, const TGoogleUTMs& utms, int64_t moment);

protected:
    // The system clock in Unix seconds, read by AfterConstruction.
    virtual int64_t SystemUnixTime();

private:
    UnicodeString vid_;
    UnicodeString vornLvid_;
};

// Writes the platform's visitor cookies into the embedded browser once the
// browser library is loaded; posted once per download-ticket answer. A write
// the browser does not answer in time queues the event again: a later drain
// writes what is missing.
class TAdCookieThreadEvent : public TThreadEvent
{
    QS_CLASS(TAdCookieThreadEvent, TThreadEvent)

    using TCallback = void (*)();

    TAdCookieThreadEvent(TCallback callback, const UnicodeString& url, const UnicodeString& domain,
                         const UnicodeString& vid, const UnicodeString& visitorId,
                         const UnicodeString& visitorIdTimeStamp);

    // True once the browser library is loaded, and not while its loop work
    // runs (its cookie store cannot answer from inside it).
    bool CanFire() override;
    // Sets "VID" (HttpOnly, Secure) when VID is given, then "vorn_lvid" and
    // "vorn_lvidTS" when the visitor id is given, each expiring in 365 days;
    // then calls the callback. Without the browser's answer to a write the
    // event asks to be queued again (the callback waits for that drain), at
    // most twice.
    void Fire(int32_t& action) override;

    // How long each write waits for the browser's answer (ms).
    uint32_t WaitMs = kCEFPumpingWaitMs;

private:
    TCallback callback_;
    UnicodeString url_;
    UnicodeString domain_;
    UnicodeString vid_;
    UnicodeString visitorId_;
    UnicodeString visitorIdTimeStamp_;
    bool logged_ = false;
    static constexpr int32_t kAnswerTries = 3;
    int32_t noAnswers_ = 0;
};
