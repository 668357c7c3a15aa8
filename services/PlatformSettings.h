// The platform's domains, host-name labels and OAuth client ids, fixed when
// the program is built. The values here are neutral placeholders under the
// reserved ".invalid" top-level domain; a release build replaces them.
#pragma once

#include <cstdint>
#include <string_view>

// The production domain of each edition: the platform's own edition and the
// partner edition.
inline constexpr std::u16string_view kPlatformDomain = u"orvel.invalid";
inline constexpr std::u16string_view kPartnerDomain = u"solvane.invalid";
// The development form of a domain is this prefix followed by the domain.
inline constexpr std::u16string_view kDevelopmentPrefix = u"dev.";
// The partner edition's domain in the development environment with a
// separate partner domain.
inline constexpr std::u16string_view kPartnerDevelopmentDomain = u"solvane-dev.invalid";

// Host-name labels, one per kind of endpoint.
inline constexpr std::u16string_view kAuthDlHostLabel = u"authdl";
inline constexpr std::u16string_view kAuthAcHostLabel = u"auth";
inline constexpr std::u16string_view kOAuthExtHostLabel = u"oauth-ext";
inline constexpr std::u16string_view kOAuthHostLabel = u"oauth";
inline constexpr std::u16string_view kApiHostLabel = u"api";
inline constexpr std::u16string_view kDocumentationHostLabel = u"docs";
inline constexpr std::u16string_view kAccountHostLabel = u"account";
inline constexpr std::u16string_view kStoreHostLabel = u"store";
inline constexpr std::u16string_view kCatalogueStoreHostLabel = u"catalogue";
inline constexpr std::u16string_view kSupportHostLabel = u"support";
inline constexpr std::u16string_view kCloudHostLabel = u"cloud";
// The static image server (under the main edition's production domain).
inline constexpr std::u16string_view kStaticImageHostLabel = u"static";
// The attribution service's click-tracking host (its pixels count the
// starts of cloud play).
inline constexpr std::u16string_view kClickTrackingHost = u"click.orvel.invalid";

// The partner edition's own documentation and support hosts.
inline constexpr std::u16string_view kPartnerDocumentationHost = u"docs.partner.invalid";
inline constexpr std::u16string_view kPartnerSupportHost = u"support.partner.invalid";

// OAuth client ids of the launcher build and of the cloud build.
inline constexpr std::u16string_view kOAuthClientId = u"launcher.orvel.invalid";
inline constexpr std::u16string_view kCloudOAuthClientId = u"cloud.orvel.invalid";

// The statistics and download-log hosts are these labels under the main
// edition's production domain; the self-update host is a fixed host.
inline constexpr std::u16string_view kStatHostLabel = u"stat";
inline constexpr std::u16string_view kDownloadLogHostLabel = u"sl";
inline constexpr std::u16string_view kSelfUpdateHost = u"update.orvel.invalid";

// The starting value of the CRC-32C register with which the game gate's
// handshake proves the territory's challenge data.
inline constexpr uint32_t kGateProofSeed = 0xFFFFFFFFu;
