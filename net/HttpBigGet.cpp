/*
 * Chains HTTP service callbacks into one download. OnHeadDone learns the size and picks either a
 * plain GET, finished in OnFileDone, or the block chain. There RequestNextBlock fixes
 * currentBlock_, and OnBlockDone checks the answer against it, advances downloaded_ and asks for
 * the next block until total_ is reached. Request and answer share these counters, so one block is
 * outstanding at a time.
 */
#include "net/HttpBigGet.h"

#include "base/io/Streams.h"

#include "base/text/Format.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/CurlUtil.h"
#include <algorithm>

namespace {

constexpr int32_t kOk = 200;
constexpr int32_t kPartialContent = 206;

// The body's bytes appended to the output.
void WriteBody(TStream* output, TMemoryStream* body)
{
    if (output && body->GetSize() > 0)
        output->WriteBuffer(body->Memory(), static_cast<int32_t>(body->GetSize()));
}

} // namespace

THttpBigGet::THttpBigGet(const UnicodeString& url, THttpService* service, TStream* output, int32_t blockSize,
                         bool gzip)
    : url_(url), output_(output), service_(service), blockSize_(blockSize), gzip_(gzip)
{
}

void THttpBigGet::Start()
{
    service_->Head(url_, gzip_, THttpDoneEvent(this, &THttpBigGet::OnHeadDone));
}

void THttpBigGet::Progress(int64_t done)
{
    if (OnProgress)
        OnProgress(done, total_);
}

void THttpBigGet::DoError(int32_t code, const UnicodeString& message, THttpReceiveContext& result)
{
    if (OnError)
        OnError(code, message, result);
}

void THttpBigGet::OnHeadDone(THttpReceiveContext& result)
{
    total_ = 0;
    // A missing or unreadable length leaves total_ at 0, which is below a positive blockSize_ and
    // so leads to the plain GET. If several lines carry a readable length, the last one counts.
    for (const RawByteString& line : result.Headers) {
        RawByteString value;
        int64_t size = 0;
        if (TryGetHeaderValue(line, "Content-Length:", value) && TryStrToInt64(Trim(Utf8ToStr(value)), size))
            total_ = size;
    }
    Progress(0);
    if (total_ < blockSize_) {
        service_->Get(url_, 0, THttpDoneEvent(this, &THttpBigGet::OnFileDone), nullptr, true, 0, true);
        return;
    }
    downloaded_ = 0;
    RequestNextBlock();
}

void THttpBigGet::RequestNextBlock()
{
    // Range ends are inclusive, hence the - 1 below. With total_ 2500 and blockSize_ 1000 the
    // requests are 0-999, 1000-1999 and 2000-2499, the last cut to the 500 bytes left.
    currentBlock_ = std::min<int64_t>(total_ - downloaded_, blockSize_);
    service_->GetRange(url_, gzip_, downloaded_, downloaded_ + currentBlock_ - 1,
                       THttpDoneEvent(this, &THttpBigGet::OnBlockDone));
}

void THttpBigGet::OnFileDone(THttpReceiveContext& result)
{
    if (!result.Body) {
        DoError(ErrorFile, u"Error: download file", result);
        return;
    }
    Progress(total_);
    WriteBody(output_, result.Body);
    // Held in a local so that no member is touched after OnDone, when the owner may already have
    // released this object.
    TMemoryStream* body = result.Body;
    if (OnDone)
        OnDone();
    body->Clear();
}

void THttpBigGet::OnBlockDone(THttpReceiveContext& result)
{
    TMemoryStream* body = result.Body;
    // A server that ignores the range answers 200 with the whole file; only
    // a first block that is the whole file may come that way.
    const bool wholeFile = downloaded_ == 0 && currentBlock_ == total_;
    const bool statusFits = result.Code == kPartialContent || (result.Code == kOk && wholeFile);
    if (!body || !statusFits || body->GetSize() != currentBlock_ || currentBlock_ <= 0) {
        DoError(ErrorBlock, u"Error: download file block", result);
        return;
    }
    downloaded_ += body->GetSize();
    WriteBody(output_, body);
    Progress(downloaded_);
    body->SetSize(0);
    if (downloaded_ < total_)
        RequestNextBlock();
    else if (OnDone)
        OnDone();
}
