/*
 * Decodes cached pictures on worker threads, so that a cache asking for an image gets an empty
 * answer at once and the picture later. DecodeLater is the hook set on attached caches; it passes
 * the bytes to Request, which queues a job unless the same bytes are pending or failed lately.
 * StartWorkers gives each job its own thread, whose event brings the result back to Decoded, and
 * that delivers it, notes a failure or drops it. The lists belong to the main thread; a worker
 * touches only its job, which thread, event and lists share.
 */
#include "app/CachePictureDecoder.h"

#include "base/io/Streams.h"
#include "base/threads/ThreadEvents.h"
#include "base/threads/Threads.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/app/Application.h"
#include "ui/gfx/images/ImageFileDecoder.h"

#include <algorithm>
#include <string_view>
#include <utility>

// One decode: the bytes of a URL and, once the thread event arrives, the
// picture. Owner is the main thread's: cleared when the decoder goes first.
struct TCachePictureJob
{
    TCachePictureDecoder* Owner = nullptr;
    UnicodeString Url;
    // Identifies the bytes even after Data has been moved into the decoder.
    TCachePictureStamp Stamp;
    TOwned<TMemoryStream> Data;
    TCacheImageDecoder Decode = nullptr;
    // Newer bytes of the URL were asked for meanwhile: the result is
    // thrown away. Main thread.
    bool Stale = false;
    TIntf<IInterface> Picture; // written by the worker before it posts
};

namespace {

// The decoder the attached caches reach (main thread).
TCachePictureDecoder* current = nullptr;

// Size and hash stand in for the bytes when requests are compared. The hash is fit only for use
// within one run, since std::hash promises no stable values between runs.
TCachePictureStamp StampOf(TMemoryStream& data)
{
    const int64_t size = data.GetSize();
    const std::string_view bytes(static_cast<const char*>(data.Memory()), static_cast<size_t>(size));
    return TCachePictureStamp{size, std::hash<std::string_view>{}(bytes)};
}

// Hands a finished decode to its decoder, when the decoder is still there.
class TCachePictureDecodedEvent : public TThreadEvent
{
    QS_CLASS(TCachePictureDecodedEvent, TThreadEvent)

public:
    explicit TCachePictureDecodedEvent(std::shared_ptr<TCachePictureJob> job) : job_(std::move(job)) {}

    void Fire(int32_t&) override
    {
        // Read when the event fires, not when it is posted: a decoder destroyed in between has
        // already cleared it.
        if (TCachePictureDecoder* owner = job_->Owner)
            owner->Decoded(*job_);
    }

private:
    std::shared_ptr<TCachePictureJob> job_;
};

} // namespace

// Decodes one job's bytes, then posts its event.
class TCachePictureThread : public TThreadEx
{
    QS_CLASS(TCachePictureThread, TThreadEx)

public:
    explicit TCachePictureThread(std::shared_ptr<TCachePictureJob> job)
        : TThreadEx(false, TCachePictureDecoder::DestroyTimeoutMs), job_(std::move(job))
    {
    }

protected:
    void Execute() override
    {
        TCachePictureJob& job = *job_;
        job.Picture = job.Decode(std::move(job.Data), job.Url);
        // Posting comes last, after Picture is written, because Decoded frees this thread in
        // response. The event takes its own share of the job.
        if (Application && Application->ThreadEventManager())
            Application->ThreadEventManager()->Post(New<TCachePictureDecodedEvent>(job_));
    }

private:
    std::shared_ptr<TCachePictureJob> job_;
};

void TCachePictureDecoder::AfterConstruction()
{
    TObject::AfterConstruction();
    current = this;
}

void TCachePictureDecoder::BeforeDestruction()
{
    // A decoder created later may have taken over as the current one; it must stay reachable.
    if (current == this)
        current = nullptr;
    // The caches are held as plain pointers, so they must still exist here. A hook that someone
    // else has set since is left in place.
    for (TNotifiedFileCache* cache : caches_)
        if (cache->ImageDecoder() == &DecodeLater)
            cache->SetImageDecoder(nullptr);
    caches_.clear();
    queued_.clear();
    std::vector<TThreadEx*> threads;
    for (TRunning& running : running_) {
        // Cleared before the threads are stopped, so events already posted find no owner and do
        // nothing.
        running.Job->Owner = nullptr;
        threads.push_back(running.Thread);
    }
    TThreadEx::StopTogether(threads);
    for (TThreadEx* thread : threads)
        Free(thread);
    running_.clear();
    TObject::BeforeDestruction();
}

void TCachePictureDecoder::Attach(TNotifiedFileCache* cache)
{
    // Listed once however often it is attached, so Deliver visits each cache a single time.
    if (std::find(caches_.begin(), caches_.end(), cache) == caches_.end())
        caches_.push_back(cache);
    cache->SetImageDecoder(&DecodeLater);
}

TIntf<IInterface> TCachePictureDecoder::DecodeLater(TOwned<TMemoryStream> data, const UnicodeString& url)
{
    if (current && data)
        current->Request(std::move(data), url);
    return {};
}

bool TCachePictureDecoder::RemembersFailure(const UnicodeString& url) const
{
    const auto found = failures_.find(url);
    // Asks about the URL whatever its bytes were, whereas FailedLately also requires the same
    // stamp.
    return found != failures_.end() && ProcessClockMs() - found->second.AtMs < FailureKeptMs;
}

void TCachePictureDecoder::Request(TOwned<TMemoryStream> data, const UnicodeString& url)
{
    // Taken before the data is moved into the job.
    const TCachePictureStamp stamp = StampOf(*data);
    if (Pending(url, stamp) || FailedLately(url, stamp))
        return;
    failures_.erase(url);
    // Must precede queuing the new job, since it removes every queued job of this URL.
    Supersede(url);
    auto job = std::make_shared<TCachePictureJob>();
    job->Owner = this;
    job->Url = url;
    job->Stamp = stamp;
    job->Data = std::move(data);
    job->Decode = decode_ ? decode_ : &DecodeImageFile;
    queued_.push_back(std::move(job));
    StartWorkers();
}

bool TCachePictureDecoder::Pending(const UnicodeString& url, const TCachePictureStamp& stamp) const
{
    const auto same = [&](const TCachePictureJob& job) {
        // Stale jobs do not count, as their results are thrown away. If bytes A are decoding, B
        // arrives and then A again, A needs a new job.
        return !job.Stale && job.Url == url && job.Stamp == stamp;
    };
    return std::any_of(queued_.begin(), queued_.end(), [&](const auto& job) { return same(*job); }) ||
           std::any_of(running_.begin(), running_.end(), [&](const TRunning& r) { return same(*r.Job); });
}

bool TCachePictureDecoder::FailedLately(const UnicodeString& url, const TCachePictureStamp& stamp) const
{
    const auto found = failures_.find(url);
    return found != failures_.end() && found->second.Stamp == stamp &&
           ProcessClockMs() - found->second.AtMs < FailureKeptMs;
}

void TCachePictureDecoder::Supersede(const UnicodeString& url)
{
    // Waiting jobs can simply be dropped, but a running decode is left to finish and only marked.
    std::erase_if(queued_, [&](const auto& job) { return job->Url == url; });
    for (TRunning& running : running_)
        if (running.Job->Url == url)
            running.Job->Stale = true;
}

void TCachePictureDecoder::StartWorkers()
{
    while (!queued_.empty() && static_cast<int32_t>(running_.size()) < MaxWorkers) {
        std::shared_ptr<TCachePictureJob> job = std::move(queued_.front());
        queued_.pop_front();
        // The thread may finish before the entry below is added; that does no harm, because its
        // event is handled on the main thread, after this loop.
        TOwned<TCachePictureThread> thread = New<TCachePictureThread>(job);
        running_.push_back(TRunning{std::move(job), thread.release()});
    }
}

void TCachePictureDecoder::Decoded(TCachePictureJob& job)
{
    const auto found = std::find_if(running_.begin(), running_.end(),
                                    [&](const TRunning& running) { return running.Job.get() == &job; });
    if (found == running_.end())
        return;
    // Keeps the job alive past its entry; the worker has posted its last.
    const std::shared_ptr<TCachePictureJob> kept = found->Job;
    // Copied out because erasing the entry invalidates the iterator.
    TCachePictureThread* thread = found->Thread;
    running_.erase(found);
    Free(thread);
    if (!job.Stale) {
        if (job.Picture)
            Deliver(job);
        else
            RememberFailure(job);
    }
    // Drops the job's reference here on the main thread, stale results included, rather than
    // whenever the last share of the job goes.
    job.Picture.Reset();
    // The finished job has left running_, so a waiting one can take its place.
    StartWorkers();
}

void TCachePictureDecoder::Deliver(const TCachePictureJob& job)
{
    for (TNotifiedFileCache* cache : caches_) {
        TCacheFileDesc* item = cache->GetFileDesc(job.Url, false);
        // An item that already has an image keeps it and causes no notification.
        if (!item || item->Image())
            continue;
        item->SetImage(job.Picture);
        cache->NotifyChanged(item, true);
    }
}

void TCachePictureDecoder::RememberFailure(const TCachePictureJob& job)
{
    const int64_t now = ProcessClockMs();
    // Expired entries of all URLs are removed here, which keeps the map to recent failures. An
    // entry exactly FailureKeptMs old counts as expired, as in the lookups.
    std::erase_if(failures_, [now](const auto& entry) { return now - entry.second.AtMs >= FailureKeptMs; });
    failures_[job.Url] = TFailure{job.Stamp, now};
}
