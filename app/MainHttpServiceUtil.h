// The launcher's side of the HTTP layer: the process-wide singleton that
// prepares every curl handle (proxy, TLS options, the CA bundle it builds at
// start) and the service class that the application makes twice (ordinary
// and statistics traffic).
//
// Both are made and used on the main thread. The singleton keeps no state
// that changes after its construction.
#pragma once

#include "base/core/CoreTypes.h"
#include "net/http/CABundle.h"
#include "net/http/HttpService.h"

#include <cstdint>

// The built-in certificates appended to the system list, in order.
inline constexpr const char16_t* kCACertResource = u"cacert.pem";
inline constexpr const char16_t* kTrustedRootResource = u"russian_trusted_root_ca.cer";
// The bundle's file in the configuration folder.
inline constexpr const char16_t* kCABundleFileName = u"CABundle.pem";

class TMainHttpServiceSingleton : public THttpServiceSingleton
{
    QS_CLASS(TMainHttpServiceSingleton, THttpServiceSingleton)

    // Assembles the CA bundle (the system list, then the two built-in
    // certificates) and saves it as "CABundle.pem" in the configuration
    // folder when it is longer than 100 bytes. Failures are logged with
    // "InitCAInfo:" and leave CAInfoFlags (net/http/CABundle.h) for the
    // start statistics.
    TMainHttpServiceSingleton();

    // No proxy, unless the request allows one and [Main] Proxy is set; no
    // revocation checks; the bundle file as CA file while it exists.
    void PrepareEasyCurl(TEasyCurl* easy, bool useProxy) override;
};

class TMainHttpService : public THttpService
{
    QS_CLASS(TMainHttpService, THttpService)

    // Runs from the 45 ms pool; the traffic log is the full path given.
    explicit TMainHttpService(const UnicodeString& trafficLogPath);

    // [Main] LogHttpTraffic as the configuration last refreshed it: 1 and 2
    // as they are, anything else 0.
    int32_t GetTrafficLogLevel() override;
    // "User-Agent: " and the launcher's downloader user agent.
    RawByteString GetExtraHeaders() override;
    // Every URL passes the configuration's [RewriteUrls] rules, except a rule
    // that would turn an https URL into an http one. The result reports the
    // URL as queued.
    void AdjustRequest(UnicodeString& url, bool& noProxy) override;
};

// The configuration's [RewriteUrls] rules applied to the URL, unless the
// rule turns https into http (the URL is then kept).
UnicodeString RewritePlatformUrl(const UnicodeString& url);
