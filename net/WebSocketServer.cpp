/*
 * Speaks the server side of the WebSocket protocol on top of an HTTP task. Headers are noted
 * during parsing, and the first Process call answers them with 101 and an accept key or with a 400
 * page. Later calls cut masked client frames out of RequestStream, pass them through incoming_ to
 * HandleFrame, and serialise what lies in outgoing_ into ResponseStream. handshakeState_ picks the
 * branch, while pending_ carries a fragmented message from one call to the next.
 */
#include "net/WebSocketServer.h"
#include "base/hash/Hashers.h"
#include "base/text/EncodingUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include <cstring>

namespace {

// RFC 6455 fixes this text. The client hashes its key with the same one, so a change here makes
// the handshake fail.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kBadRequestPage[] = "<html><head></head><body><h1>400 Bad Request</h1></body></html>";

void FreeFrames(TFIFOContainer* queue)
{
    if (queue)
        queue->Clear();
}

} // namespace

void TWebSocketFrame::Append(const void* data, int32_t length)
{
    // A negative length would become a huge size_t, so it is dropped along with zero.
    if (length > 0)
        Data.append(static_cast<const char*>(data), static_cast<size_t>(length));
}

void TWebSocketServerTask::AfterConstruction()
{
    THttpServerTask::AfterConstruction();
    incoming_ = New<TFIFOContainer>(TFIFOItemClass::Of<TFIFOItem>(), 1000);
    outgoing_ = New<TFIFOContainer>(TFIFOItemClass::Of<TFIFOItem>(), 1000);
}

void TWebSocketServerTask::BeforeDestruction()
{
    pending_.reset();
    FreeFrames(incoming_.get());
    FreeFrames(outgoing_.get());
    THttpServerTask::BeforeDestruction();
}

// Values are noted here and judged later by UpgradeOk. Repeated extension headers are joined: "a"
// and then "b" give "a, b".
bool TWebSocketServerTask::ParseHeader(const RawByteString& upperLine, const RawByteString& line)
{
    RawByteString value;
    if (MatchHeader("ORIGIN: ", upperLine, line, value))
        Origin = value;
    else if (MatchHeader("UPGRADE: ", upperLine, line, value))
        Upgrade = value;
    else if (MatchHeader("SEC-WEBSOCKET-KEY: ", upperLine, line, value))
        WebSocketKey = value;
    else if (MatchHeader("SEC-WEBSOCKET-VERSION: ", upperLine, line, value)) {
        // An empty value or a list such as "13, 8" fails the parse here; just a plain run of
        // digits reaches the conversion.
        bool digits = !value.empty() && value.find_first_not_of("0123456789") == RawByteString::npos;
        if (!digits || !TryStrToInt(value, WebSocketVersion))
            return false;
    } else if (MatchHeader("SEC-WEBSOCKET-EXTENSIONS: ", upperLine, line, value) && !value.empty())
        WebSocketExtensions += (WebSocketExtensions.empty() ? "" : ", ") + value;
    return THttpServerTask::ParseHeader(upperLine, line);
}

bool TWebSocketServerTask::UpgradeOk()
{
    if (AsciiUpperCaseRaw(Upgrade) != "WEBSOCKET")
        return false;
    bool upgradeToken = false;
    for (const RawByteString& token : ConnectionTokens)
        if (AsciiUpperCaseRaw(token) == "UPGRADE")
            upgradeToken = true;
    // AcceptConnection comes last, so it is asked only after the protocol checks have passed.
    // HeadersDone and Process both get here, so it can run twice for one request and must give the
    // same answer.
    return upgradeToken && WebSocketVersion == 13 && Base64Decode(WebSocketKey).size() == 16 &&
           AcceptConnection();
}

bool TWebSocketServerTask::HeadersDone()
{
    if (!THttpServerTask::HeadersDone())
        return false;
    // Frames follow the headers without a declared length, hence the raw body. A refused upgrade
    // still returns true, which leaves the 400 answer to Process.
    if (UpgradeOk())
        BodyMode = bmRaw;
    return true;
}

bool TWebSocketServerTask::AcceptConnection()
{
    return true;
}

// Called after the incoming frames are handled and before outgoing_ is drained, so frames queued
// here leave in the same pass.
void TWebSocketServerTask::BeforeSend() {}

// A close is echoed and a ping answered by a pong, both with the payload received. The frame comes
// by reference: what is not moved out of it is freed by ProcessOpen after the call.
void TWebSocketServerTask::HandleFrame(TOwned<TWebSocketFrame>& frame)
{
    if (frame->Opcode == 8)
        QueueFrame(New<TWebSocketFrame>(8, frame->Data));
    else if (frame->Opcode == 9)
        QueueFrame(New<TWebSocketFrame>(10, frame->Data));
}

void TWebSocketServerTask::QueueFrame(TOwned<TWebSocketFrame> frame)
{
    outgoing_->Push(frame.release());
}

int32_t TWebSocketServerTask::Process()
{
    if (handshakeState_ == hsNew) {
        TRawByteStringDynArray lines;
        if (UpgradeOk()) {
            handshakeState_ = hsOpen;
            TOwned<TSHA1BaseHasher> hasher = CreateSHA1Hasher();
            // The key is hashed as the text received, not decoded. The digest's 20 bytes become 28
            // Base64 characters.
            TSHA1Digest digest = hasher->CalcRawString(WebSocketKey + kAcceptGuid);
            RawByteString accept =
                Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 20));
            lines = {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Accept: " + accept};
            AddDateHeader(lines);
            AddServerHeader(lines);
            SetResponse("Web Socket Protocol Handshake", 101, lines);
            return 2;
        }
        handshakeState_ = hsRefused;
        ResponseStream->Write(kBadRequestPage, static_cast<int32_t>(sizeof(kBadRequestPage) - 1));
        ResponseStream->Seek(0, soFromBeginning);
        // A client that asked for version 8, say, learns that 13 is spoken here. With 13 the
        // refusal has another cause.
        if (WebSocketVersion != 0 && WebSocketVersion != 13)
            lines.push_back("Sec-WebSocket-Version: 13");
        Respond("Bad Request", 400, lines, false);
        return 2;
    }
    if (handshakeState_ == hsOpen)
        return ProcessOpen();
    // The close frame must get out first, so 1 is returned only once the position has reached the
    // end.
    if (handshakeState_ == hsClosing)
        return ResponseStream->GetPosition() >= ResponseStream->GetSize() ? 1 : 2;
    return 2;
}

int32_t TWebSocketServerTask::ProcessOpen()
{
    // Cleared only when all of it has been sent; earlier, the unsent tail would be lost.
    if (ResponseStream->GetSize() > 0 && ResponseStream->GetPosition() >= ResponseStream->GetSize())
        ResponseStream->Clear();
    for (;;) {
        TOwned<TWebSocketFrame> frame;
        if (!ReadFrame(frame))
            return 1;
        if (!frame)
            break;
        incoming_->Push(frame.release());
    }
    while (TObject* item = incoming_->Pop()) {
        TOwned<TWebSocketFrame> frame(static_cast<TWebSocketFrame*>(item));
        HandleFrame(frame);
    }
    BeforeSend();
    while (TObject* item = outgoing_->Pop()) {
        TOwned<TWebSocketFrame> frame(static_cast<TWebSocketFrame*>(item));
        WriteFrame(frame.get());
        // Nothing may follow a close frame, so frames queued behind it stay unwritten.
        if (frame->Opcode == 8) {
            handshakeState_ = hsClosing;
            break;
        }
    }
    return ResponseStream->GetPosition() >= ResponseStream->GetSize() ? 0 : 2;
}

namespace {

constexpr int64_t kKeptRequestCapacity = 1024 * 1024;

} // namespace

// Drops the first `count` bytes, at most the stream's size. With 10 bytes held and 7 consumed, the
// last 3 move to the front and the position becomes 3, where new input is appended.
void TWebSocketServerTask::ConsumeRequest(int64_t count)
{
    int64_t size = RequestStream->GetSize();
    auto* memory = static_cast<uint8_t*>(RequestStream->Memory());
    int64_t rest = size - count;
    if (rest > 0)
        std::memmove(memory, memory + count, static_cast<size_t>(rest));
    // Up to 1 MiB the block stays for the next frames, which would otherwise
    // grow it again step by step; a larger one is given back.
    if (RequestStream->Capacity() <= kKeptRequestCapacity)
        RequestStream->ShrinkKeepingCapacity(rest);
    else
        RequestStream->SetSize(rest);
    RequestStream->Seek(rest, soFromBeginning);
}

// False means a protocol violation. True with an empty frame means that more input is needed.
bool TWebSocketServerTask::ReadFrame(TOwned<TWebSocketFrame>& frame)
{
    frame.reset();
    // A fragment that leaves its message incomplete is consumed and the next
    // frame read at once.
    for (;;) {
        bool more = false;
        if (!ReadOneFrame(frame, more))
            return false;
        if (frame || !more)
            return true;
    }
}

bool TWebSocketServerTask::ReadOneFrame(TOwned<TWebSocketFrame>& frame, bool& consumed)
{
    int64_t size = RequestStream->GetSize();
    const auto* data = static_cast<const uint8_t*>(RequestStream->Memory());
    if (size < 2)
        return true;
    bool fin = (data[0] & 0x80) != 0;
    int32_t opcode = data[0] & 0x0F;
    bool control = opcode >= 8;
    // Client frames must be masked, the reserved bits need an extension that the handshake never
    // grants, and control frames may not be fragmented.
    if ((data[1] & 0x80) == 0 || (data[0] & 0x70) != 0 || (control && !fin))
        return false;
    // A continuation needs a message already begun, and a new message may not start inside
    // another. Control frames may come between fragments, so both tests pass them by.
    if (!control && opcode == 0 && !pending_)
        return false;
    if (!control && opcode != 0 && pending_)
        return false;
    int64_t offset = 2;
    uint64_t length = data[1] & 0x7F;
    int32_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (size < offset + extra)
        return true;
    // The extended length is big-endian: the bytes 1 and 0 give 256.
    if (extra > 0) {
        length = 0;
        for (int32_t i = 0; i < extra; ++i)
            length = (length << 8) | data[offset + i];
        offset += extra;
    }
    // Checked before the signed cast below, which a length near 2^64 would overflow, and before
    // waiting for a payload that would be refused anyway.
    if (length > static_cast<uint64_t>(kMaxMessageSize))
        return false;
    if (!control && pending_ && static_cast<uint64_t>(pending_->Length()) + length > kMaxMessageSize)
        return false;
    // Nothing has been consumed yet, so the next call parses this header again from its first
    // byte.
    if (size < offset + 4 + static_cast<int64_t>(length))
        return true;
    const uint8_t* key = data + offset;
    offset += 4;
    // Unmasked into a copy first, because `data` and `key` point into the memory that
    // ConsumeRequest shifts.
    RawByteString payload(static_cast<size_t>(length), '\0');
    for (uint64_t i = 0; i < length; ++i)
        payload[i] = static_cast<char>(data[offset + static_cast<int64_t>(i)] ^ key[i % 4]);
    ConsumeRequest(offset + static_cast<int64_t>(length));
    consumed = true;
    if (!control && opcode == 0) {
        pending_->Append(payload.data(), static_cast<int32_t>(payload.size()));
        // The message keeps the opcode of its first fragment. Moving it out empties pending_, so
        // another message may begin.
        if (fin)
            frame = std::move(pending_);
        return true;
    }
    TOwned<TWebSocketFrame> made = New<TWebSocketFrame>(opcode, std::move(payload));
    if (!control && !fin)
        pending_ = std::move(made);
    else
        frame = std::move(made);
    return true;
}

// Each message goes out as one unmasked final frame with the shortest length form: 5 takes one
// byte, 300 is written as 126, 1, 44, and 65536 as 127 and eight bytes.
void TWebSocketServerTask::WriteFrame(const TWebSocketFrame* frame)
{
    RawByteString head;
    head.push_back(static_cast<char>(0x80 | (frame->Opcode & 0x0F)));
    uint64_t length = frame->Data.size();
    if (length < 126)
        head.push_back(static_cast<char>(length));
    else if (length < 65536) {
        head.push_back(static_cast<char>(126));
        head.push_back(static_cast<char>(length >> 8));
        head.push_back(static_cast<char>(length & 0xFF));
    } else {
        head.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            head.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    // The position marks how far the response has been sent, so it is put back after appending at
    // the end.
    int64_t position = ResponseStream->GetPosition();
    ResponseStream->Seek(0, soFromEnd);
    ResponseStream->Write(head.data(), static_cast<int32_t>(head.size()));
    ResponseStream->Write(frame->Data.data(), static_cast<int32_t>(frame->Data.size()));
    ResponseStream->Seek(position, soFromBeginning);
}

TOwned<THttpServerTask> TWebSocketServer::CreateTask(const RawByteString& method, const RawByteString& path,
                                                     const RawByteString& version)
{
    return New<TWebSocketServerTask>(method, path, version);
}
