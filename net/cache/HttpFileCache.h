// File caches filled from the network.
//
// THttpFileCache answers a request for a URL from disk while the cached copy
// is fresh and otherwise downloads it through a THttpService with
// If-Modified-Since; failures are kept as negative results that are retried
// after a shorter period, and every waiting request is notified when the
// download ends. TStrictImageFileCache serves decoded images for a fixed set
// of registered URLs (relative ones joined to a base URL) with its own
// freshness rules and a per-host limit on parallel downloads; its items
// decode through the image decoder the owner sets (SetImageDecoder).
//
// Both store only whole files: a 200 answer, or a 206 whose Content-Range is
// the whole body; any other part of a file counts as a failed download. A
// download above 64 MiB, or slower than 1 KiB/s for 60 s, fails without
// storing anything. Freeing a cache withdraws its downloads from the service.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/hash/Digests.h"
#include "net/cache/FileCache.h"
#include "net/http/HttpService.h"

#include <cstdint>

struct THttpFileCacheRequest
{
    UnicodeString Url;
    // Seconds after which a valid file is fetched again; 0 or less: the
    // cache's.
    int64_t RefreshPeriod = 0;
    // Minimum age in seconds before an item is examined again; 0 or less:
    // the cache's.
    int64_t RetryPeriod = 0;
    bool NoCache = false;
    // The file's expected digest; all zero means none.
    TMD5Digest MD5{};
    int32_t MaxRedirects = 1;
    TRawByteStringDynArray Headers;
    // A fresh item is not queued for notification.
    bool NoNotify = false;
    // No extra waiter on a running download; the notification is unique.
    bool NotifyOnce = false;
    // An item with another tag is downloaded again and takes this one.
    UnicodeString LocalTag;
    // Out: the request queued a download.
    bool Queued = false;
    RawByteString HostKey;
    int32_t HostLimit = 0;
    bool PipeWait = false;
};

void InitHttpFileCacheRequest(THttpFileCacheRequest& request);

class THttpFileCache : public TNotifiedFileCache
{
    QS_CLASS(THttpFileCache, TNotifiedFileCache)

    static constexpr int32_t DefaultRefreshPeriod = 86400;
    static constexpr int32_t DefaultRetryPeriod = 300;

    // A refresh or retry period of 0 takes the default.
    THttpFileCache(THttpService* service, const UnicodeString& folder, bool noSave,
                   TCacheFileDescClass itemClass, int64_t imageMaxAge, int64_t indexMaxAge,
                   int32_t refreshPeriod, int32_t retryPeriod);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Installed as the OnPrepareUrl of every download; does nothing here.
    virtual void PrepareUrl(UnicodeString& url, THttpService* service);

    // Answers from the cache or queues a download; never nil.
    TCacheFileDesc* Request(THttpFileCacheRequest& request);
    // Request with the defaults for the URL.
    TCacheFileDesc* Get(const UnicodeString& url);

    THttpService* Service() const { return service_; }
    int32_t RefreshPeriod() const { return refreshPeriod_; }
    int32_t RetryPeriod() const { return retryPeriod_; }
    // Entries of the item in the pending list (one per waiting request).
    int32_t PendingCount(TCacheFileDesc* item) const;

private:
    // The state of one Request call.
    struct TDecision
    {
        THttpFileCacheRequest* Request;
        TCacheFileDesc* Item;
        int8_t Valid; // -1 not computed yet
    };

    bool NeedsDownload(TDecision& decision);
    void NotifyRequest(TDecision& decision);
    bool IsItemValid(TDecision& decision);
    void OnDownloaded(THttpReceiveContext& result);
    void OnNetworkStateChanged(TObject* sender);

    TOwned<TList> pending_;
    THttpService* service_;
    int32_t refreshPeriod_;
    int32_t retryPeriod_;
};

class TStrictImageFileCache : public TNotifiedFileCache
{
    QS_CLASS(TStrictImageFileCache, TNotifiedFileCache)

    // Decoded images are dropped 180 s after decoding.
    static constexpr int64_t ImageMaxAge = 180000;
    // An item is downloaded again after this many seconds while its image is
    // decoded, after StaleNoImage seconds without.
    static constexpr int64_t StaleWithImage = 7200;
    static constexpr int64_t StaleNoImage = 300;
    // The per-host group of image downloads and its limit (the service runs
    // one more than the limit at once).
    static constexpr const char* HostKey = "Images";
    static constexpr int32_t HostLimit = 5;

    TStrictImageFileCache(THttpService* service, const UnicodeString& folder, bool noSave,
                          const UnicodeString& baseUrl, TCacheFileDescClass itemClass);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Stores the result of a download of the absolute URL into the item.
    virtual void StoreDownloadedImage(THttpReceiveContext& result, const UnicodeString& url,
                                      TCacheFileDesc* item);

    // Registers the URL; answers the stored text.
    UnicodeString AddAllowedUrl(const UnicodeString& url);
    UnicodeString MakeAbsoluteUrl(const UnicodeString& url) const;
    // The item of a registered URL (downloading it when stale); nil for a URL
    // that was never registered.
    TCacheFileDesc* GetImage(const UnicodeString& url);
    // Decodes the item when it has no image and queues it on success.
    void LoadImageIfNeeded(TCacheFileDesc* item);

    THttpService* Service() const { return service_; }
    int32_t PendingCount() const { return pending_ ? pending_->Count() : 0; }

private:
    void OnDownloaded(THttpReceiveContext& result);
    void OnNetworkStateChanged(TObject* sender);

    TOwned<TUnicodeStringList> allowed_;
    THttpService* service_;
    UnicodeString baseUrl_;
    UnicodeString baseUrlNoSlash_;
    TOwned<TUnicodeStringList> pending_; // objects: the request numbers
    int64_t requestCounter_ = 0;
};
