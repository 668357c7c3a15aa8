// One large file downloaded through a THttpService as a chain of ranged GETs
// of a fixed block size, each block written to the output as it arrives, so
// that no single transfer carries the whole file and progress shows between
// blocks. A HEAD gives the size first; a file smaller than one block (or of
// unknown size) is fetched with one plain GET.
//
// A block is accepted only when it is a 206 answer (or a 200 answer while the
// first block is the whole file) of exactly the requested length; anything
// else ends the download with error 5 and leaves the output as it was before
// that block. Main thread only: everything runs inside ProcessRequests.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "net/TransportUtil.h"

#include <cstdint>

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

    // Neither the service nor the output is owned. The owner must keep this
    // object until OnDone or OnError has been called.
    THttpBigGet(const UnicodeString& url, THttpService* service, TStream* output, int32_t blockSize,
                bool gzip);
    THttpBigGet(const THttpBigGet&) = delete;
    THttpBigGet& operator=(const THttpBigGet&) = delete;

    // Queues the HEAD.
    void Start();

    THttpBigGetProgressEvent OnProgress;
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
    void DoError(int32_t code, const UnicodeString& message, THttpReceiveContext& result);
    void Progress(int64_t done);

    UnicodeString url_;
    int64_t downloaded_ = 0;
    int64_t currentBlock_ = 0;
    int64_t total_ = 0;
    TStream* output_;
    THttpService* service_;
    int32_t blockSize_;
    bool gzip_;
};
