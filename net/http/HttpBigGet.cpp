/*
 * Downloads a file in a chain of requests, each sent from the completion of the one before. A head
 * request learns the size; a small or unsized file then comes in one request, a larger one as
 * successive ranges that share one block buffer. Bytes reach the output only after a response has
 * passed its checks, and downloaded_ marks where the next range starts. The first failure goes to
 * OnError and ends the chain without a retry.
 */
#include "net/http/HttpBigGet.h"

#include "base/io/Streams.h"

#include "base/text/Format.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/curl/EasyCurl.h"
#include "net/curl/HeaderLines.h"
#include "net/http/HttpStatus.h"
#include <algorithm>

namespace {

// The body's bytes appended to the output.
void WriteBody(TStream* output, TMemoryStream* body)
{
    if (output && body->GetSize() > 0)
        output->WriteBuffer(body->Memory(), static_cast<int32_t>(body->GetSize()));
}

} // namespace

THttpBigGet::THttpBigGet(const UnicodeString& url, THttpService* service, TStream* output, int32_t blockSize,
                         bool gzip)
    : url_(url), output_(output), service_(service), block_(New<TMemoryStream>()), blockSize_(blockSize),
      gzip_(gzip)
{
}

void THttpBigGet::BeforeDestruction()
{
    // Pending requests hold events bound to this object and may be filling block_, so they are
    // cancelled while both still exist.
    service_->CancelRequests(this);
    TObject::BeforeDestruction();
}

THttpRequestContext THttpBigGet::NewRequest(void (THttpBigGet::*onDone)(THttpReceiveContext&))
{
    THttpRequestContext request;
    service_->InitRequest(request);
    request.Url = url_;
    request.OnDone = THttpDoneEvent(this, onDone);
    request.NoCache = true;
    request.Priority = 0;
    // One stall time bounds both connecting and a transfer that has all but stopped, so slowness
    // alone is not the criterion.
    request.ConnectTimeout = stallTime_;
    request.LowSpeedTime = stallTime_;
    request.LowSpeedLimit = 1;
    return request;
}

void THttpBigGet::Start()
{
    THttpRequestContext request = NewRequest(&THttpBigGet::OnHeadDone);
    request.Gzip = gzip_;
    request.HeadOnly = true;
    service_->AddRequest(request);
}

// Sets reported_ even without a listener, because OnTransferStep measures growth from it.
void THttpBigGet::Progress(int64_t done)
{
    reported_ = done;
    if (OnProgress)
        OnProgress(done, total_);
}

bool THttpBigGet::OnTransferStep(TEasyCurl* easy)
{
    if (!OnReceiving || !easy)
        return true;
    int64_t received = easy->GetBytesReceived();
    // The easy counts only its own transfer, so finished blocks are added: with 2 MiB done and 1.5
    // MiB counted for a 1 MiB block, the cap gives 3 MiB.
    if (currentBlock_ > 0)
        received = downloaded_ + std::min(received, currentBlock_);
    if (sizeKnown_)
        received = std::min(received, total_);
    if (received > reported_) {
        reported_ = received;
        OnReceiving(received, total_);
    }
    return true;
}

void THttpBigGet::DoError(int32_t code, const UnicodeString& message, THttpReceiveContext& result)
{
    if (OnError)
        OnError(code, message, result);
}

void THttpBigGet::OnHeadDone(THttpReceiveContext& result)
{
    total_ = 0;
    sizeKnown_ = false;
    for (const RawByteString& line : result.Headers) {
        RawByteString value;
        int64_t size = 0;
        // A failed head is no error here: the size stays unknown and the whole-file request
        // decides. Of several valid lengths the last one counts.
        if (result.Code == kHttpOk && TryGetHeaderValue(line, "Content-Length:", value) &&
            TryStrToInt64(Trim(Utf8ToStr(value)), size) && size >= 0) {
            total_ = size;
            sizeKnown_ = true;
        }
    }
    Progress(0);
    // An unknown size is 0 and so lands here too; a file of exactly blockSize_ bytes goes the
    // block way, as a single block.
    if (total_ < blockSize_) {
        THttpRequestContext request = NewRequest(&THttpBigGet::OnFileDone);
        request.OnPerform = THttpPerformEvent(this, &THttpBigGet::OnTransferStep);
        // A longer body than announced is refused while it arrives.
        request.MaxBodySize = sizeKnown_ ? total_ : 0;
        service_->AddRequest(request);
        return;
    }
    downloaded_ = 0;
    RequestNextBlock();
}

void THttpBigGet::RequestNextBlock()
{
    currentBlock_ = std::min<int64_t>(total_ - downloaded_, blockSize_);
    THttpRequestContext request = NewRequest(&THttpBigGet::OnBlockDone);
    request.OnPerform = THttpPerformEvent(this, &THttpBigGet::OnTransferStep);
    request.Gzip = gzip_;
    request.RangeFrom = downloaded_;
    // Both range ends are inclusive: 2.5 MiB in 1 MiB blocks asks for 0-1048575, 1048576-2097151
    // and 2097152-2621439.
    request.RangeTo = downloaded_ + currentBlock_ - 1;
    request.MaxBodySize = currentBlock_;
    if (block_->Capacity() < currentBlock_)
        block_->SetCapacity(currentBlock_);
    request.ResponseBody = block_.get();
    service_->AddRequest(request);
}

void THttpBigGet::OnFileDone(THttpReceiveContext& result)
{
    if (!result.Body || result.Code != kHttpOk || (sizeKnown_ && result.Body->GetSize() != total_)) {
        DoError(ErrorFile, u"Error: download file", result);
        return;
    }
    Progress(total_);
    WriteBody(output_, result.Body);
    TMemoryStream* body = result.Body;
    if (OnDone)
        OnDone();
    body->Clear();
}

bool THttpBigGet::BlockRangeFits(const THttpReceiveContext& result) const
{
    TContentRange range;
    // A negative total, one the server did not state, is accepted; a different total means the
    // file is no longer the one the head described.
    return FindContentRange(result.Headers, range) && range.First == downloaded_ &&
           range.Last == downloaded_ + currentBlock_ - 1 && (range.Total < 0 || range.Total == total_);
}

void THttpBigGet::OnBlockDone(THttpReceiveContext& result)
{
    TMemoryStream* body = result.Body;
    // A server that ignores the range answers 200 with the whole file; only
    // a first block that is the whole file may come that way.
    const bool wholeFile = downloaded_ == 0 && currentBlock_ == total_;
    const bool statusFits = (result.Code == kHttpPartialContent && BlockRangeFits(result)) ||
                            (result.Code == kHttpOk && wholeFile);
    // Checked before downloaded_ moves or anything is written, so the output holds only complete
    // blocks in order.
    if (!body || !statusFits || body->GetSize() != currentBlock_ || currentBlock_ <= 0) {
        DoError(ErrorBlock, u"Error: download file block", result);
        return;
    }
    downloaded_ += body->GetSize();
    WriteBody(output_, body);
    Progress(downloaded_);
    // Emptied before the next request, which receives into this same stream; the kept capacity
    // spares a new allocation per block.
    body->ShrinkKeepingCapacity(0);
    if (downloaded_ < total_)
        RequestNextBlock();
    else if (OnDone)
        OnDone();
}
