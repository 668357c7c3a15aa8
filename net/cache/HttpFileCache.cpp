/*
 * Serves URLs from cached items and queues transfers with a THttpService when an item will not do.
 * A call finds or creates the item, judges its age and file, and returns it at once, so the caller
 * learns of new content through the notification queue. The done callback later stores the body or
 * records the failure and sets the validation time. In both caches a pending list joins the two
 * halves: an entry goes in before the transfer is queued and comes out in the callback, and while
 * it is there no second transfer starts for the same item.
 */
#include "net/cache/HttpFileCache.h"

#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"
#include "base/time/ProcessClock.h"
#include "net/curl/HeaderLines.h"
#include "net/http/HttpStatus.h"

#include <algorithm>
#include <atomic>

namespace {

// Digests are read in chunks of this many bytes.
constexpr int32_t kMD5ChunkSize = 4096;
// A transfer slower than kLowSpeedLimit bytes per second for kLowSpeedTime
// seconds is aborted.
constexpr int32_t kLowSpeedTime = 60;
constexpr int32_t kLowSpeedLimit = 1024;
// Cache downloads run ahead of other transfers.
constexpr int32_t kDownloadPriority = 1;
// A cached file holds at most this many bytes; a longer download fails.
constexpr int64_t kMaxItemBytes = 64 * 1024 * 1024;
// The error codes of failed transfers.
constexpr int32_t kNetworkFailure = -1;
constexpr int32_t kTlsConnectFailure = -2;
// "Not main thread" is logged at most this many times per run.
constexpr int32_t kMaxThreadWarnings = 5;

// Atomic because the threads that count here are by definition not the main one and may arrive
// together.
std::atomic<int32_t> threadWarnings{0};

// Only reports: the caller goes on in either case.
void CheckMainThread()
{
    if (CurrentThreadId() == MainThreadId())
        return;
    // fetch_add returns the count before adding, so the values 0 to 4 log and the sixth call is
    // the first silent one.
    if (threadWarnings.fetch_add(1) < kMaxThreadWarnings)
        LogErrorWithStack(u"Not main thread");
}

bool IsZeroDigest(const TMD5Digest& digest)
{
    for (uint8_t b : digest)
        if (b != 0)
            return false;
    return true;
}

// A body that is the whole file: a 200 answer, or a 206 whose range is all
// of the file. A part of a file is never stored as the file.
bool HasWholeBody(const THttpReceiveContext& result)
{
    // A 200 answer counts even with an empty body; only a missing body object is refused here.
    if (!result.Body)
        return false;
    if (result.Code == kHttpOk)
        return true;
    TContentRange range;
    // For a 500-byte body the range must be 0-499 of 500. The range 0-499 of 2000 fails on the
    // total, and 500-999 of 1000 fails on the first byte. FindContentRange has to succeed before
    // the fields of range are read.
    return result.Code == kHttpPartialContent && FindContentRange(result.Headers, range) &&
           range.First == 0 && range.Last + 1 == result.Body->GetSize() &&
           range.Total == result.Body->GetSize();
}

} // namespace

void InitHttpFileCacheRequest(THttpFileCacheRequest& request)
{
    request = THttpFileCacheRequest();
}

// ---- THttpFileCache ----

THttpFileCache::THttpFileCache(THttpService* service, const UnicodeString& folder, bool noSave,
                               TCacheFileDescClass itemClass, int64_t imageMaxAge, int64_t indexMaxAge,
                               int32_t refreshPeriod, int32_t retryPeriod)
    : TNotifiedFileCache(folder, noSave, itemClass, imageMaxAge, indexMaxAge), service_(service),
      refreshPeriod_(refreshPeriod != 0 ? refreshPeriod : DefaultRefreshPeriod),
      retryPeriod_(retryPeriod != 0 ? retryPeriod : DefaultRetryPeriod)
{
}

void THttpFileCache::AfterConstruction()
{
    // The base comes first, so the index is loaded before a network state change can walk the
    // items.
    TNotifiedFileCache::AfterConstruction();
    pending_ = New<TList>();
    if (service_)
        service_->NetworkStateListeners().Add(TNotifyEvent(this, &THttpFileCache::OnNetworkStateChanged));
}

void THttpFileCache::BeforeDestruction()
{
    if (service_) {
        // Downloads still queued or running would call back into freed memory.
        service_->CancelRequests(this);
        service_->NetworkStateListeners().Remove(TNotifyEvent(this, &THttpFileCache::OnNetworkStateChanged));
    }
    // The list holds plain pointers to items that the base class frees, so it goes before the base
    // is torn down.
    pending_.reset();
    TNotifiedFileCache::BeforeDestruction();
}

void THttpFileCache::PrepareUrl(UnicodeString&, THttpService*) {}

// Compares pointers, which works because the cache keeps a single item per URL.
int32_t THttpFileCache::PendingCount(TCacheFileDesc* item) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < pending_->Count(); ++i)
        if (pending_->Get(i) == item)
            ++n;
    return n;
}

TCacheFileDesc* THttpFileCache::Get(const UnicodeString& url)
{
    THttpFileCacheRequest request;
    InitHttpFileCacheRequest(request);
    request.Url = url;
    return Request(request);
}

TCacheFileDesc* THttpFileCache::Request(THttpFileCacheRequest& request)
{
    CheckMainThread();
    request.Queued = false;
    // Valid starts at -1, so the file is opened for checking only if some step asks for it.
    TDecision decision{&request, GetFileDesc(request.Url, true), -1};
    TCacheFileDesc* item = decision.Item;
    if (!NeedsDownload(decision))
        return item;
    // Entered before AddRequest so that OnDownloaded finds at least one waiter. This entry is made
    // whatever NoNotify says: that flag silences cache hits, not the end of a download.
    pending_->Add(item);
    // If-Modified-Since is sent only when a whole, non-empty file is on disk, since a 304 answer
    // brings no body to replace it. After a digest mismatch Valid is 0, which forces a full
    // download.
    const bool conditional = IsItemValid(decision) && item->FileTime > 1 && item->FileSize > 0;
    // Set before the result is known: if the download fails, the next request with this tag no
    // longer differs and waits out the retry period instead of downloading at once.
    item->LocalTag = request.LocalTag;
    THttpRequestContext http;
    service_->InitRequest(http);
    http.Url = request.Url;
    http.ModifiedSince = conditional ? item->FileTime : 0;
    http.OnDone = THttpDoneEvent(this, &THttpFileCache::OnDownloaded);
    http.Data = item;
    // The item belongs to the cache, so the service must not free it with the request.
    http.OwnsData = false;
    http.Priority = kDownloadPriority;
    http.NoCache = request.NoCache;
    http.MaxRedirects = request.MaxRedirects;
    http.Headers = request.Headers;
    http.HostKey = request.HostKey;
    http.HostLimit = request.HostLimit;
    http.PipeWait = request.PipeWait;
    http.LowSpeedTime = kLowSpeedTime;
    http.LowSpeedLimit = kLowSpeedLimit;
    http.MaxBodySize = kMaxItemBytes;
    http.OnPrepareUrl = THttpPrepareUrlEvent(this, &THttpFileCache::PrepareUrl);
    service_->AddRequest(http);
    request.Queued = true;
    return item;
}

// Remembers the answer in the decision, as NeedsDownload and Request may both ask. IsValid gets
// false, so an item that holds only a 403 or 404 is not valid.
bool THttpFileCache::IsItemValid(TDecision& decision)
{
    if (decision.Valid < 0)
        decision.Valid = decision.Item->IsValid(false) ? 1 : 0;
    return decision.Valid != 0;
}

void THttpFileCache::NotifyRequest(TDecision& decision)
{
    if (!decision.Request->NoNotify)
        NotifyChanged(decision.Item, decision.Request->NotifyOnce);
}

// The order of the tests matters: running download, never fetched, tag, age, digest, file. With
// the default periods of 86400 and 300 s the check age is 300. An item validated 100 s ago is
// answered without touching the disk; at 1000 s its file is checked and served; at 90000 s it is
// downloaded again.
bool THttpFileCache::NeedsDownload(TDecision& decision)
{
    THttpFileCacheRequest& request = *decision.Request;
    TCacheFileDesc* item = decision.Item;
    // A NotifyOnce request adds no entry, yet still gets a notification through the entry of the
    // request that started the download.
    if (pending_->IndexOf(item) >= 0) {
        // This request gets its own notification when the download ends.
        if (!request.NotifyOnce)
            pending_->Add(item);
        return false;
    }
    // An item without a file but with an error code passes on to the age test, which is what makes
    // a failure count as an answer until the check age is reached.
    if (item->FileSize < 0 && item->ErrorCode == 0)
        return true;
    if (item->LocalTag != request.LocalTag)
        return true;
    const int64_t refresh = request.RefreshPeriod > 0 ? request.RefreshPeriod : refreshPeriod_;
    const int64_t retry = request.RetryPeriod > 0 ? request.RetryPeriod : retryPeriod_;
    const int64_t check = refresh == 0 ? retry : std::min(retry, refresh);
    const int64_t now = ProcessClockUnix();
    const int64_t age = now - item->CacheTime;
    if (item->CacheTime != 0 && age < check) {
        // A validation time in the future gives a negative age, which would look fresh until the
        // clock caught up.
        if (item->CacheTime > now) {
            // The clock went back.
            item->ClearCacheTime();
            return true;
        }
        NotifyRequest(decision);
        return false;
    }
    if (!IsZeroDigest(request.MD5)) {
        // The digest decides: no If-Modified-Since for this request.
        decision.Valid = 0;
        TMD5Digest digest{};
        // Reached only past the check age, so a server file that does not match the digest is
        // fetched at most once per check period, not on every request. A match is served whatever
        // its age; the refresh period is not applied to it.
        if (!item->CalcMD5(digest, kMD5ChunkSize) || digest != request.MD5)
            return true;
        NotifyRequest(decision);
        return false;
    }
    if (!IsItemValid(decision))
        return true;
    // CacheTime is 0 here after OnNetworkStateChanged cleared it: the file is still whole but has
    // to be validated.
    if (item->CacheTime == 0 || age >= refresh)
        return true;
    NotifyRequest(decision);
    return false;
}

void THttpFileCache::OnDownloaded(THttpReceiveContext& result)
{
    const int64_t now = ProcessClockUnix();
    TCacheFileDesc* item = nullptr;
    int32_t errorCode = 0;
    if (HasWholeBody(result)) {
        item = StoreFile(result.Url, result.Body, result.FileTime, result.ContentType, now);
    } else {
        item = GetFileDesc(result.Url, true);
        // This branch changes the item's fields directly, so the index is marked for the next
        // save.
        SetModified();
        // Set for failures too; the retry period is counted from here.
        item->CacheTime = now;
        // Must be tested before the next case, because 304 also lies below the first error status.
        // The file stays and counts as fresh again from now.
        if (result.Code == kHttpNotModified)
            errorCode = 0;
        else if (result.Code < kHttpFirstError)
            errorCode = result.CurlResult == CURLE_SSL_CONNECT_ERROR ? kTlsConnectFailure : kNetworkFailure;
        else {
            errorCode = result.Code;
            // A 404 or 410 says the file is gone, so the copy is dropped. A 403, a server error
            // such as 503 or a broken transfer leaves the old file in place.
            if (result.Code < kHttpFirstServerError && result.Code != kHttpForbidden)
                item->DeleteFile();
        }
    }
    item->SetErrorCode(errorCode);
    // Every request that waited for this download is notified once.
    int32_t waiters = 0;
    // Runs backwards because Delete moves the later entries down.
    for (int32_t i = pending_->Count() - 1; i >= 0; --i) {
        if (pending_->Get(i) == item) {
            pending_->Delete(i);
            ++waiters;
        }
    }
    // Not unique, so three waiting requests put the item in the queue three times.
    for (int32_t i = 0; i < waiters; ++i)
        NotifyChanged(item, false);
}

void THttpFileCache::OnNetworkStateChanged(TObject* sender)
{
    auto* service = dynamic_cast<THttpService*>(sender);
    if (!service || service->Offline())
        return;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TCacheFileDesc* item = GetItem(i);
        // Only transport failures (negative codes) are made due again; HTTP errors such as 404
        // wait out their period. Nothing is downloaded here: the next request for the item does
        // that.
        if (item->ErrorCode < 0 && !item->Image())
            item->ClearCacheTime();
    }
}

// ---- TStrictImageFileCache ----

TStrictImageFileCache::TStrictImageFileCache(THttpService* service, const UnicodeString& folder, bool noSave,
                                             const UnicodeString& baseUrl, TCacheFileDescClass itemClass)
    : TNotifiedFileCache(folder, noSave, itemClass, ImageMaxAge, 0), service_(service), baseUrl_(baseUrl)
{
    // Lets MakeAbsoluteUrl join a base ending in "/" with a URL starting with "/" without doubling
    // the slash. A base of just "/" is left alone.
    if (baseUrl_.size() > 1 && baseUrl_.back() == u'/')
        baseUrlNoSlash_ = baseUrl_.substr(0, baseUrl_.size() - 1);
}

void TStrictImageFileCache::AfterConstruction()
{
    TNotifiedFileCache::AfterConstruction();
    allowed_ = New<TUnicodeStringList>();
    allowed_->SetSorted(true);
    pending_ = New<TUnicodeStringList>();
    pending_->SetSorted(true);
    if (service_)
        service_->NetworkStateListeners().Add(
            TNotifyEvent(this, &TStrictImageFileCache::OnNetworkStateChanged));
}

void TStrictImageFileCache::BeforeDestruction()
{
    if (service_) {
        // Withdrawn before the lists go, since OnDownloaded reads pending_.
        service_->CancelRequests(this);
        service_->NetworkStateListeners().Remove(
            TNotifyEvent(this, &TStrictImageFileCache::OnNetworkStateChanged));
    }
    allowed_.reset();
    pending_.reset();
    TNotifiedFileCache::BeforeDestruction();
}

// Registering the same URL twice keeps one entry. The text is stored as given, not made absolute,
// and GetImage looks it up in that form.
UnicodeString TStrictImageFileCache::AddAllowedUrl(const UnicodeString& url)
{
    int32_t index = 0;
    if (!allowed_->Find(url, index))
        index = allowed_->Add(url);
    return allowed_->Get(index);
}

UnicodeString TStrictImageFileCache::MakeAbsoluteUrl(const UnicodeString& url) const
{
    // Seven characters are enough to tell both schemes; a shorter URL gives a shorter head and
    // counts as relative.
    const UnicodeString head = url.substr(0, 7);
    if (head == u"http://" || head == u"https:/")
        return url;
    if (!baseUrlNoSlash_.empty() && !url.empty() && url.front() == u'/')
        return baseUrlNoSlash_ + url;
    // Plain joining: a URL without a leading slash needs a base that ends in one.
    return baseUrl_ + url;
}

void TStrictImageFileCache::LoadImageIfNeeded(TCacheFileDesc* item)
{
    if (!item->Image() && item->LoadImage())
        NotifyChanged(item, true);
}

TCacheFileDesc* TStrictImageFileCache::GetImage(const UnicodeString& url)
{
    int32_t index = 0;
    if (!allowed_->Find(url, index))
        return nullptr;
    const UnicodeString absolute = MakeAbsoluteUrl(url);
    TCacheFileDesc* item = GetFileDesc(absolute, true);
    const int64_t now = ProcessClockUnix();
    if (item->CacheTime > now)
        item->ClearCacheTime();
    // Decoding comes before the age test because the limit depends on its outcome. An item
    // validated 1000 s ago is returned if its file decodes (limit 7200) and downloaded again if
    // not (limit 300).
    LoadImageIfNeeded(item);
    const int64_t age = now - item->CacheTime;
    const bool hasImage = static_cast<bool>(item->Image());
    const int64_t stale = hasImage ? StaleWithImage : StaleNoImage;
    if (item->CacheTime != 0 && age < stale)
        return item;
    if (pending_->Find(absolute, index))
        return item;
    ++requestCounter_;
    // The request number travels as the request's object.
    auto* number = reinterpret_cast<TObject*>(static_cast<intptr_t>(requestCounter_));
    pending_->AddObject(absolute, number);
    THttpRequestContext http;
    service_->InitRequest(http);
    http.Url = absolute;
    // Without a decoded image the file is asked for in full: a 304 would leave the cache with the
    // bytes that gave no image.
    http.ModifiedSince = hasImage ? item->FileTime : 0;
    http.OnDone = THttpDoneEvent(this, &TStrictImageFileCache::OnDownloaded);
    http.Data = number;
    http.OwnsData = false;
    http.Priority = kDownloadPriority;
    http.HostKey = HostKey;
    http.HostLimit = HostLimit;
    http.LowSpeedTime = kLowSpeedTime;
    http.LowSpeedLimit = kLowSpeedLimit;
    http.MaxBodySize = kMaxItemBytes;
    service_->AddRequest(http);
    return item;
}

void TStrictImageFileCache::OnDownloaded(THttpReceiveContext& result)
{
    // Finds the request by its number, so the URL comes from the pending list and not from the
    // result. A number no longer listed is ignored.
    const int32_t index = pending_->IndexOfObject(result.Data);
    if (index < 0)
        return;
    // Copied before the entry that holds it is deleted.
    const UnicodeString url = pending_->Get(index);
    pending_->Delete(index);
    if (TCacheFileDesc* item = GetFileDesc(url, false))
        StoreDownloadedImage(result, url, item);
}

void TStrictImageFileCache::StoreDownloadedImage(THttpReceiveContext& result, const UnicodeString& url,
                                                 TCacheFileDesc* item)
{
    SetModified();
    const int64_t now = ProcessClockUnix();
    // Set whatever the result, so a failed download is not repeated on the next GetImage but after
    // the stale limit.
    item->CacheTime = now;
    // An empty body is not stored, so the previous file survives it.
    if (HasWholeBody(result) && result.Body->GetSize() > 0) {
        StoreFile(url, result.Body, result.FileTime, result.ContentType, now);
        LoadImageIfNeeded(item);
    }
}

void TStrictImageFileCache::OnNetworkStateChanged(TObject* sender)
{
    auto* service = dynamic_cast<THttpService*>(sender);
    if (!service || service->Offline())
        return;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TCacheFileDesc* item = GetItem(i);
        // Unlike THttpFileCache, this ignores the error code: StoreDownloadedImage records none,
        // so a missing image is the only sign of failure.
        if (!item->Image())
            item->ClearCacheTime();
    }
}
