// The pictures of the file caches, decoded off the window's thread.
//
// TCachePictureDecoder is the image decoder of the caches attached to it.
// Asked for an item's picture (TCacheFileDesc::LoadImage, on the main
// thread, while a panel draws), it answers nil at once and hands the bytes
// to a worker thread of its own (at most MaxWorkers decode at a time; the
// others wait their turn in the order asked): drawing never waits for a
// decode, and the panel draws what it draws for a missing picture
// meanwhile. The decoded picture comes back as a thread event: it becomes
// the image of the URL's item in each attached cache whose item has none,
// and that cache notifies its listeners, so the panels that drew without
// it repaint.
//
// Bytes already waiting or being decoded for a URL are not queued again;
// other bytes for the URL (a new download) replace the waiting job, and a
// decode of the old bytes under way is then thrown away when it ends. A
// decode that gave no picture (no picture, a refused one, or one the
// drawing library gave up on within its time) is remembered for the URL's
// bytes for FailureKeptMs: asking meanwhile starts nothing, asking later
// decodes the bytes again.
//
// Freeing the decoder takes it off its caches; a decode under way is
// waited for up to DestroyTimeoutMs and its worker then killed (TThreadEx).
// Its caches must outlive it.
//
// Main thread only; the workers only decode.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "net/cache/FileCache.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class TCachePictureThread;
class TNotifiedFileCache;
struct TCachePictureJob;

// Which bytes a job decodes: their length and a hash of them.
struct TCachePictureStamp
{
    int64_t Size = -1;
    size_t Hash = 0;
    bool operator==(const TCachePictureStamp&) const = default;
};

class TCachePictureDecoder : public TObject
{
    QS_CLASS(TCachePictureDecoder, TObject)

    static constexpr int32_t MaxWorkers = 2;
    // How long a failed decode of the same bytes is not tried again (ms of
    // the process clock).
    static constexpr int64_t FailureKeptMs = 60000;
    // How long freeing waits for a decode under way before its worker is
    // killed.
    static constexpr uint32_t DestroyTimeoutMs = 30000;

    TCachePictureDecoder() = default;
    TCachePictureDecoder(const TCachePictureDecoder&) = delete;
    TCachePictureDecoder& operator=(const TCachePictureDecoder&) = delete;
    // Becomes the decoder the attached caches' items reach (the one made
    // last, while it lives).
    void AfterConstruction() override;
    // Detaches the caches and stops the workers; results still queued as
    // thread events then do nothing.
    void BeforeDestruction() override;

    // Makes this the cache's image decoder.
    void Attach(TNotifiedFileCache* cache);
    // The function the workers decode with: DecodeImageFile unless set
    // (tests slow it down or count it). Taken by the jobs queued later.
    void SetDecodeFunction(TCacheImageDecoder decode) { decode_ = decode; }

    // A worker's result, on the main thread.
    void Decoded(TCachePictureJob& job);

    // Jobs waiting and under way.
    int32_t QueuedCount() const { return static_cast<int32_t>(queued_.size()); }
    int32_t RunningCount() const { return static_cast<int32_t>(running_.size()); }
    // Whether a failed decode of the URL is remembered now.
    bool RemembersFailure(const UnicodeString& url) const;

private:
    struct TRunning
    {
        std::shared_ptr<TCachePictureJob> Job;
        TCachePictureThread* Thread; // owned
    };
    struct TFailure
    {
        TCachePictureStamp Stamp;
        int64_t AtMs;
    };

    // The attached caches' TCacheImageDecoder: hands the bytes to the
    // decoder made last (Request) and answers nil.
    static TIntf<IInterface> DecodeLater(TOwned<TMemoryStream> data, const UnicodeString& url);
    // Queues the bytes unless they wait, are decoded or failed lately.
    void Request(TOwned<TMemoryStream> data, const UnicodeString& url);
    // Whether those bytes of the URL are waiting or being decoded.
    bool Pending(const UnicodeString& url, const TCachePictureStamp& stamp) const;
    // Whether those bytes failed within FailureKeptMs.
    bool FailedLately(const UnicodeString& url, const TCachePictureStamp& stamp) const;
    // Drops the waiting jobs of the URL and marks those under way stale.
    void Supersede(const UnicodeString& url);
    void StartWorkers();
    void Deliver(const TCachePictureJob& job);
    void RememberFailure(const TCachePictureJob& job);

    std::vector<TNotifiedFileCache*> caches_;
    std::deque<std::shared_ptr<TCachePictureJob>> queued_;
    std::vector<TRunning> running_;
    std::map<UnicodeString, TFailure> failures_;
    TCacheImageDecoder decode_ = nullptr;
};
