// One large file downloaded through a THttpService as a chain of ranged GETs
// of a fixed block size, each block written to the output as it arrives, so
// that no single transfer carries the whole file and progress shows between
// blocks. A HEAD gives the size first; a file smaller than one block (or of
// unknown size) is fetched with one plain GET.
//
// A block is accepted only when it is a 206 answer whose Content-Range names
// exactly the requested bytes (and the HEAD's size, unless it says "*") and
// whose body has exactly that length, or a 200 answer while the first block
// is the whole file; anything else ends the download with error 5 and leaves
// the output as it was before that block. The plain GET must answer 200 with
// the HEAD's size when the HEAD (a 200) gave one, else error 4 and nothing
// written. A body longer than asked for is not received at all.
//
// The blocks arrive one after the other in one memory block of the object's,
// allocated for the first block and reused for the rest (and freed with the
// object), so a long download does not allocate and fault in a block's
// memory again for every request.
//
// OnProgress reports between requests as above; OnReceiving besides it
// while a GET runs, whenever the file's bytes received so far (the blocks
// done and what the running request has received, never past the HEAD's
// size) grew since the last report of either, so that a file of one block
// shows its progress too.
//
// Every request ends with CURLE_OPERATION_TIMEDOUT (and the error event)
// when it cannot connect within StallTime seconds or moves less than 1 byte
// per second for StallTime seconds. Freeing the object withdraws its
// requests from the service: no event comes after that. Main thread only:
// everything runs inside ProcessRequests.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "net/http/HttpService.h"

#include <cstdint>

class TEasyCurl;
class TStream;

using THttpBigGetProgressEvent = TMethodPtr<void(int64_t Done, int64_t Total)>;
using THttpBigGetErrorEvent =
    TMethodPtr<void(int32_t Code, const UnicodeString& Message, THttpReceiveContext& Result)>;
using THttpBigGetDoneEvent = TMethodPtr<void()>;

class THttpBigGet : public TObject
{
    QS_CLASS(THttpBigGet, TObject)

    // Error codes handed to OnError.
    static constexpr int32_t ErrorFile = 4;
    static constexpr int32_t ErrorBlock = 5;

    static constexpr int32_t DefaultStallTime = 30;

    // Neither the service nor the output is owned; the service must outlive
    // this object.
    THttpBigGet(const UnicodeString& url, THttpService* service, TStream* output, int32_t blockSize,
                bool gzip);
    THttpBigGet(const THttpBigGet&) = delete;
    THttpBigGet& operator=(const THttpBigGet&) = delete;
    void BeforeDestruction() override;

    // Queues the HEAD.
    void Start();
    // Seconds of the connect and low-speed limits of the requests queued
    // from now on.
    void SetStallTime(int32_t seconds) { stallTime_ = seconds; }

    THttpBigGetProgressEvent OnProgress;
    THttpBigGetProgressEvent OnReceiving;
    THttpBigGetErrorEvent OnError;
    THttpBigGetDoneEvent OnDone;

    int64_t Downloaded() const { return downloaded_; }
    int64_t Total() const { return total_; }
    int64_t CurrentBlock() const { return currentBlock_; }

private:
    void OnHeadDone(THttpReceiveContext& result);
    void OnFileDone(THttpReceiveContext& result);
    void OnBlockDone(THttpReceiveContext& result);
    void RequestNextBlock();
    // A request of the URL with the stall limits, reporting to the method.
    THttpRequestContext NewRequest(void (THttpBigGet::*onDone)(THttpReceiveContext&));
    bool BlockRangeFits(const THttpReceiveContext& result) const;
    void DoError(int32_t code, const UnicodeString& message, THttpReceiveContext& result);
    void Progress(int64_t done);
    // A step of a running GET: OnReceiving when more has come.
    bool OnTransferStep(TEasyCurl* easy);

    UnicodeString url_;
    int64_t downloaded_ = 0;
    int64_t currentBlock_ = 0;
    int64_t total_ = 0;
    // The most the progress events have reported.
    int64_t reported_ = 0;
    TStream* output_;
    THttpService* service_;
    // Receives every block; its memory is kept from block to block.
    TOwned<TMemoryStream> block_;
    int32_t blockSize_;
    int32_t stallTime_ = DefaultStallTime;
    bool gzip_;
    // The HEAD answered 200 with a Content-Length.
    bool sizeKnown_ = false;
};
