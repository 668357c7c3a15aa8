/*
 * Checks how the config derives host names, URLs and the OAuth client id from its edition, work
 * mode and cloud switch. A table lists the expected domains and the hosts that do not follow the
 * common pattern; the first test builds one config per row and forms the regular hosts from the
 * row's domain. The other two tests cover the edition argument, which overrides the configured
 * edition, and the cloud switch.
 */
#include "services/TolvaConfig.h"

#include "PlatformTestSupport.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

namespace {

using qs_test::TTestTolvaConfig;

struct THostCase
{
    int32_t Edition;
    // Mode 7 expects the same hosts as mode 0 in both editions.
    int32_t WorkMode;
    const char* Domain; // effective domain of the configured edition
    const char* Base;   // base domain of the configured edition
    // The bare domain in modes 0 and 7, with "store." in front in modes 1 and 2, and "catalogue."
    // in mode 3.
    const char* Store;
    // Depends on the edition alone; the work mode does not change it.
    const char* Support;
    // Follows the work mode in edition 0 but is fixed in edition 1.
    const char* Documentation;
};

// clang-format off
const THostCase kHostCases[] = {
    {0, 0, "orvel.invalid",           "orvel.invalid",   "orvel.invalid",                     "support.orvel.invalid",   "docs.orvel.invalid"},
    {0, 1, "dev.orvel.invalid",       "orvel.invalid",   "store.dev.orvel.invalid",           "support.orvel.invalid",   "docs.dev.orvel.invalid"},
    {0, 2, "dev.orvel.invalid",       "orvel.invalid",   "store.dev.orvel.invalid",           "support.orvel.invalid",   "docs.dev.orvel.invalid"},
    {0, 3, "dev.orvel.invalid",       "orvel.invalid",   "catalogue.dev.orvel.invalid",       "support.orvel.invalid",   "docs.dev.orvel.invalid"},
    {0, 7, "orvel.invalid",           "orvel.invalid",   "orvel.invalid",                     "support.orvel.invalid",   "docs.orvel.invalid"},
    {1, 0, "solvane.invalid",         "solvane.invalid", "solvane.invalid",                   "support.partner.invalid", "docs.partner.invalid"},
    {1, 1, "dev.solvane.invalid",     "solvane.invalid", "store.dev.solvane.invalid",         "support.partner.invalid", "docs.partner.invalid"},
    {1, 2, "solvane-dev.invalid",     "solvane.invalid", "store.solvane-dev.invalid",         "support.partner.invalid", "docs.partner.invalid"},
    {1, 3, "dev.solvane.invalid",     "solvane.invalid", "catalogue.dev.solvane.invalid",     "support.partner.invalid", "docs.partner.invalid"},
    {1, 7, "solvane.invalid",         "solvane.invalid", "solvane.invalid",                   "support.partner.invalid", "docs.partner.invalid"},
};
// clang-format on

TEST(TolvaConfigTest, HostsOfEveryEditionAndWorkMode)
{
    for (const THostCase& c : kHostCases) {
        // The checks do not stop at a failure, so each message has to name its row.
        SCOPED_TRACE(testing::Message() << "edition " << c.Edition << " work mode " << c.WorkMode);
        TOwned<TTestTolvaConfig> config = New<TTestTolvaConfig>(c.Edition, c.WorkMode);
        const std::string domain = c.Domain;
        EXPECT_EQ(StrToUtf8(config->GetDomain()), domain);
        // Leaves the work mode out: edition 1 in mode 2 gives solvane.invalid here, while
        // GetDomain gives solvane-dev.invalid.
        EXPECT_EQ(StrToUtf8(config->GetDomainEx(true)), c.Base);
        // The regular hosts are a fixed prefix and the effective domain, so edition 0 in mode 1
        // gives authdl.dev.orvel.invalid.
        EXPECT_EQ(StrToUtf8(config->GetAuthDlHost()), "authdl." + domain);
        EXPECT_EQ(StrToUtf8(config->GetAuthAcHost()), "auth." + domain);
        EXPECT_EQ(StrToUtf8(config->GetOAuthExtHost()), "oauth-ext." + domain);
        EXPECT_EQ(StrToUtf8(config->GetOAuthHost()), "oauth." + domain);
        EXPECT_EQ(StrToUtf8(config->GetApiHost()), "api." + domain);
        EXPECT_EQ(StrToUtf8(config->GetAccountHost()), "account." + domain);
        EXPECT_EQ(StrToUtf8(config->GetCloudHost()), "cloud." + domain);
        EXPECT_EQ(StrToUtf8(config->GetStoreHost()), c.Store);
        EXPECT_EQ(StrToUtf8(config->GetSupportHost()), c.Support);
        EXPECT_EQ(StrToUtf8(config->GetDocumentationHost()), c.Documentation);
        EXPECT_EQ(StrToUtf8(config->GetAuthDlUrl()), "https://authdl." + domain);
        EXPECT_EQ(StrToUtf8(config->GetAuthAcUrl()), "https://auth." + domain);
        EXPECT_EQ(StrToUtf8(config->GetApiUrl()), "https://api." + domain);
    }
}

TEST(TolvaConfigTest, EditionArgumentPicksTheOtherEditionsDomain)
{
    TOwned<TTestTolvaConfig> config = New<TTestTolvaConfig>(0, 2);
    // The argument changes the edition but keeps the work mode: mode 2 of edition 1 is
    // solvane-dev.invalid, not the plain domain.
    EXPECT_EQ(config->GetApiHost(1), u"api.solvane-dev.invalid");
    EXPECT_EQ(config->GetSupportHost(1), u"support.partner.invalid");
    EXPECT_EQ(config->GetDocumentationHost(1), u"docs.partner.invalid");
    EXPECT_EQ(config->GetStoreHost(1), u"store.solvane-dev.invalid");
    EXPECT_EQ(config->GetSupportHost(0), u"support.orvel.invalid");
    // Both lists are indexed by edition; the effective one has the work mode applied, the other
    // holds the base domains.
    EXPECT_EQ(config->EffectiveDomains()[0], u"dev.orvel.invalid");
    EXPECT_EQ(config->Domains()[1], u"solvane.invalid");
}

TEST(TolvaConfigTest, OAuthClientIdFollowsTheCloudSwitch)
{
    TOwned<TTestTolvaConfig> config = New<TTestTolvaConfig>(0, 0);
    EXPECT_EQ(config->GetOAuthClientId(), u"launcher.orvel.invalid");
    // Set on a config that has already answered once: the id must follow the switch and not stay
    // at its first value.
    config->Cloud = true;
    EXPECT_EQ(config->GetOAuthClientId(), u"cloud.orvel.invalid");
    // Turning the cloud switch on does not turn these two on with it.
    EXPECT_FALSE(config->SendsPortalConfirm());
    EXPECT_FALSE(config->UseLocalTermsFlag());
}

} // namespace
