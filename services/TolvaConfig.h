// Which edition of the launcher runs and which platform environment it talks
// to, and from these the host name and base URL of every kind of platform
// endpoint. The configuration derives from TBaseTolvaConfig and answers the
// few values the platform clients need from it.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <array>
#include <cstdint>

// Editions of the launcher: TLauncherPlatform (lpOrvel, lpSolvane).
// One domain per edition, indexed by edition.
using TLauncherPlatformDomains = std::array<UnicodeString, 2>;

class TBaseTolvaConfig : public TObject
{
    QS_CLASS(TBaseTolvaConfig, TObject)

    // Work mode 0 is production, 1 stage, 2 development with a separate
    // partner domain, 3 development with the catalogue store host; any other
    // value behaves as 0.
    TBaseTolvaConfig(int32_t edition, int32_t workMode);

    // A complete "User-Agent: " header line.
    virtual RawByteString GetUserAgentHeader(bool forDownloader) = 0;
    // A complete "Sec-Downloader: " header line.
    virtual RawByteString GetDownloaderHeader() = 0;
    virtual int32_t GetChannelId() = 0;
    virtual int32_t GetBuildId() = 0;
    virtual int32_t GetStatPer() = 0;
    virtual bool SendsPortalConfirm() { return false; }
    virtual bool IsCloudClient() { return false; }
    virtual bool UseLocalTermsFlag() { return false; }

    // The configured edition's base domain (base) or domain in the current
    // work mode.
    UnicodeString GetDomainEx(bool base) const;
    UnicodeString GetDomain() const { return GetDomainEx(false); }

    UnicodeString GetAuthDlHost() const;
    UnicodeString GetAuthAcHost() const { return GetAuthAcHost(edition_); }
    UnicodeString GetAuthAcHost(int32_t edition) const;
    UnicodeString GetOAuthExtHost() const { return GetOAuthExtHost(edition_); }
    UnicodeString GetOAuthExtHost(int32_t edition) const;
    UnicodeString GetOAuthHost() const { return GetOAuthHost(edition_); }
    UnicodeString GetOAuthHost(int32_t edition) const;
    UnicodeString GetApiHost() const { return GetApiHost(edition_); }
    UnicodeString GetApiHost(int32_t edition) const;
    UnicodeString GetDocumentationHost() const { return GetDocumentationHost(edition_); }
    UnicodeString GetDocumentationHost(int32_t edition) const;
    UnicodeString GetAccountHost() const { return GetAccountHost(edition_); }
    UnicodeString GetAccountHost(int32_t edition) const;
    UnicodeString GetStoreHost() const { return GetStoreHost(edition_); }
    UnicodeString GetStoreHost(int32_t edition) const;
    UnicodeString GetSupportHost() const { return GetSupportHost(edition_); }
    UnicodeString GetSupportHost(int32_t edition) const;
    UnicodeString GetCloudHost() const;

    // "https://" and the host, without a trailing "/".
    UnicodeString GetAuthDlUrl() const;
    UnicodeString GetAuthAcUrl() const;
    UnicodeString GetApiUrl() const;
    // The cloud build's id when IsCloudClient answers true.
    UnicodeString GetOAuthClientId();

    int32_t Edition() const { return edition_; }
    int32_t WorkMode() const { return workMode_; }
    const TLauncherPlatformDomains& Domains() const { return domains_; }
    const TLauncherPlatformDomains& EffectiveDomains() const { return effectiveDomains_; }

private:
    // The label, "." and the edition's effective domain.
    UnicodeString EffectiveHost(std::u16string_view label, int32_t edition) const;

    int32_t edition_;
    int32_t workMode_;
    TLauncherPlatformDomains domains_;
    TLauncherPlatformDomains effectiveDomains_;
};
