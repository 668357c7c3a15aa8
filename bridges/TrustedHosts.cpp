#include "bridges/TrustedHosts.h"

#include "services/PlatformSettings.h"

#include <string_view>

namespace {

// The maker's other portals and social networks, its video service and
// application store, game shops, payment providers, a game store, a chat
// service and a survey service.
constexpr std::u16string_view kPartnerHosts[] = {
    u"portal-one.invalid", u"portal-two.invalid", u"social-one.invalid",    u"social-two.invalid",
    u"video-one.invalid",  u"app-store.invalid",  u"game-shop-one.invalid", u"game-shop-two.invalid",
    u"pay-one.invalid",    u"pay-two.invalid",    u"pay-three.invalid",     u"game-store.invalid",
    u"chat-one.invalid",   u"survey-one.invalid",
};

// Further game sites and publishers, payment providers, video and social
// sites, link shorteners, help desks and image hosts.
constexpr std::u16string_view kKnownHosts[] = {
    u"game-site-one.invalid", u"game-site-two.invalid", u"game-site-three.invalid", u"publisher-one.invalid",
    u"publisher-two.invalid", u"pay-four.invalid",      u"pay-five.invalid",        u"video-two.invalid",
    u"social-three.invalid",  u"social-four.invalid",   u"short-link-one.invalid",  u"short-link-two.invalid",
    u"help-desk-one.invalid", u"help-desk-two.invalid", u"image-host-one.invalid",  u"image-host-two.invalid",
};

TTrustedHostDynArray MakeTable()
{
    TTrustedHostDynArray table;
    const UnicodeString dev(kDevelopmentPrefix);
    for (std::u16string_view domain : {kPlatformDomain, kPartnerDomain}) {
        table.push_back({UnicodeString(domain), kTrustPlatform});
        table.push_back({dev + UnicodeString(domain), kTrustPlatform});
    }
    table.push_back({UnicodeString(kPartnerDevelopmentDomain), kTrustPlatform});
    for (std::u16string_view host : kPartnerHosts)
        table.push_back({UnicodeString(host), kTrustPartner});
    for (std::u16string_view host : kKnownHosts)
        table.push_back({UnicodeString(host), kTrustKnown});
    return table;
}

} // namespace

const TTrustedHostDynArray& BuiltInTrustedHosts()
{
    static const TTrustedHostDynArray table = MakeTable();
    return table;
}
