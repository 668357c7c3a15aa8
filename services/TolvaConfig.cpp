/*
 * Edition and work mode are resolved once, in the constructor, into two pairs of domains: the
 * plain ones and the ones in effect for the environment. The host getters then pick an entry by
 * edition and put a label in front of it, and the URL getters add the scheme to a host. Nothing
 * here changes the pairs after construction, so answers for a given edition stay the same for the
 * life of the object.
 */
#include "services/TolvaConfig.h"

#include "services/PlatformSettings.h"

namespace {

// The index into a domain pair: the partner edition or else the platform's
// own, so that an unknown edition never reads outside the pair.
size_t EditionIndex(int32_t edition)
{
    return edition == lpSolvane ? 1 : 0;
}

// The prefix goes directly before the domain with no dot added, unlike the label in JoinHost.
UnicodeString DevelopmentForm(std::u16string_view domain)
{
    return UnicodeString(kDevelopmentPrefix) + UnicodeString(domain);
}

UnicodeString JoinHost(std::u16string_view label, const UnicodeString& domain)
{
    return UnicodeString(label) + u"." + domain;
}

} // namespace

TBaseTolvaConfig::TBaseTolvaConfig(int32_t edition, int32_t workMode) : edition_(edition), workMode_(workMode)
{
    domains_ = {UnicodeString(kPlatformDomain), UnicodeString(kPartnerDomain)};
    // Modes 1 and 3 get the same domains and differ only in GetStoreHost. Mode 2 keeps the
    // prefixed platform domain but takes a partner domain of its own instead of a prefixed one.
    switch (workMode) {
    case 1:
    case 3:
        effectiveDomains_ = {DevelopmentForm(domains_[0]), DevelopmentForm(domains_[1])};
        break;
    case 2:
        effectiveDomains_ = {DevelopmentForm(domains_[0]), UnicodeString(kPartnerDevelopmentDomain)};
        break;
    default:
        effectiveDomains_ = domains_;
        break;
    }
}

UnicodeString TBaseTolvaConfig::GetDomainEx(bool base) const
{
    const size_t index = EditionIndex(edition_);
    return base ? domains_[index] : effectiveDomains_[index];
}

UnicodeString TBaseTolvaConfig::EffectiveHost(std::u16string_view label, int32_t edition) const
{
    return JoinHost(label, effectiveDomains_[EditionIndex(edition)]);
}

UnicodeString TBaseTolvaConfig::GetAuthDlHost() const
{
    return EffectiveHost(kAuthDlHostLabel, edition_);
}

UnicodeString TBaseTolvaConfig::GetAuthAcHost(int32_t edition) const
{
    return EffectiveHost(kAuthAcHostLabel, edition);
}

UnicodeString TBaseTolvaConfig::GetOAuthExtHost(int32_t edition) const
{
    return EffectiveHost(kOAuthExtHostLabel, edition);
}

UnicodeString TBaseTolvaConfig::GetOAuthHost(int32_t edition) const
{
    return EffectiveHost(kOAuthHostLabel, edition);
}

UnicodeString TBaseTolvaConfig::GetApiHost(int32_t edition) const
{
    return EffectiveHost(kApiHostLabel, edition);
}

UnicodeString TBaseTolvaConfig::GetDocumentationHost(int32_t edition) const
{
    // The partner's documentation host is a complete name, so neither a label nor the work mode
    // affects it.
    if (edition == lpSolvane)
        return UnicodeString(kPartnerDocumentationHost);
    return EffectiveHost(kDocumentationHostLabel, edition);
}

UnicodeString TBaseTolvaConfig::GetAccountHost(int32_t edition) const
{
    return EffectiveHost(kAccountHostLabel, edition);
}

UnicodeString TBaseTolvaConfig::GetStoreHost(int32_t edition) const
{
    // Mode 3 has its own label, modes 1 and 2 share the plain store label, and mode 0 or an
    // unknown mode such as 7 gets no label at all.
    if (workMode_ == 3)
        return EffectiveHost(kCatalogueStoreHostLabel, edition);
    // Production, and every work mode that behaves as it: the domain itself.
    if (workMode_ != 1 && workMode_ != 2)
        return effectiveDomains_[EditionIndex(edition)];
    return EffectiveHost(kStoreHostLabel, edition);
}

UnicodeString TBaseTolvaConfig::GetSupportHost(int32_t edition) const
{
    if (edition == lpSolvane)
        return UnicodeString(kPartnerSupportHost);
    // Built from the base domains, not the effective ones, so the support host is the same in
    // every work mode.
    return JoinHost(kSupportHostLabel, domains_[EditionIndex(edition)]);
}

UnicodeString TBaseTolvaConfig::GetCloudHost() const
{
    return EffectiveHost(kCloudHostLabel, edition_);
}

UnicodeString TBaseTolvaConfig::GetAuthDlUrl() const
{
    return u"https://" + GetAuthDlHost();
}

UnicodeString TBaseTolvaConfig::GetAuthAcUrl() const
{
    return u"https://" + GetAuthAcHost();
}

UnicodeString TBaseTolvaConfig::GetApiUrl() const
{
    return u"https://" + GetApiHost();
}

UnicodeString TBaseTolvaConfig::GetOAuthClientId()
{
    return UnicodeString(IsCloudClient() ? kCloudOAuthClientId : kOAuthClientId);
}
