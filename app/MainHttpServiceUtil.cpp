// The launcher's HTTP singleton and service.
#include "app/MainHttpServiceUtil.h"

#include "base/io/FileUtil.h"
#include "base/text/Utf.h"
#include "resources/ResourceData.h"
#include "services/Config.h"
#include "services/WebServiceUtil.h"

namespace {

// CURLSSLOPT_NO_REVOKE: no certificate revocation checks.
constexpr int32_t kSslNoRevoke = 2;

bool ReadBuiltInResource(const UnicodeString& name, RawByteString& data)
{
    // The resource is released on return, so its bytes are copied into data. When the name is not
    // found, data stays unchanged.
    TOwned<TResourceData> resource = LoadResourceData(name);
    if (!resource)
        return false;
    data.assign(static_cast<const char*>(resource->Memory()), static_cast<size_t>(resource->GetSize()));
    return true;
}

} // namespace

TMainHttpServiceSingleton::TMainHttpServiceSingleton()
{
    InitCAInfo({kCACertResource, kTrustedRootResource}, TConfig::GetConfigDir() + kCABundleFileName,
               &ReadBuiltInResource);
}

void TMainHttpServiceSingleton::PrepareEasyCurl(TEasyCurl* easy, bool useProxy)
{
    // For libcurl an empty proxy string means no proxy at all, even if the environment names one.
    // It is set first, so a handle that served a proxied request does not keep the old value.
    easy->SetProxy("");
    if (useProxy && GlobalConfig && !GlobalConfig->Main()->GetProxy().empty())
        easy->SetProxy(GlobalConfig->Main()->GetProxy());
    easy->SetSSLOptions(kSslNoRevoke);
    // The bundle from memory, each certificate read when a chain needs it;
    // the saved file where libcurl cannot take it so.
    if (CABundleLength > 0 && !CABundleFile.empty() && !UseCABundleInMemory(easy) &&
        UnicodeFileExists(CABundleFile))
        easy->SetCAInfo(StrToUtf8(CABundleFile));
}

TMainHttpService::TMainHttpService(const UnicodeString& trafficLogPath)
    : THttpService(true, trafficLogPath, true)
{
}

int32_t TMainHttpService::GetTrafficLogLevel()
{
    return HttpTrafficLogLevel == 1 || HttpTrafficLogLevel == 2 ? HttpTrafficLogLevel : 0;
}

RawByteString TMainHttpService::GetExtraHeaders()
{
    // Without a configuration there is no extra header.
    return GlobalConfig ? GlobalConfig->GetUserAgentHeader(0) : RawByteString();
}

// Changes just the URL; the proxy choice stays as the caller made it.
void TMainHttpService::AdjustRequest(UnicodeString& url, bool&)
{
    url = RewritePlatformUrl(url);
}

UnicodeString RewritePlatformUrl(const UnicodeString& url)
{
    // Without a configuration or its rules the URL is returned as it is, so requests can be made
    // before they are loaded.
    if (!GlobalConfig || !GlobalConfig->RewriteUrls())
        return url;
    return GlobalConfig->RewriteUrls()->ApplyKeepingTls(url);
}
