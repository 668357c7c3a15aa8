/*
 * Carries the server side of a WebSocket connection on top of the HTTP task: it checks the upgrade
 * headers, answers the handshake, then turns received bytes into messages and queued frames into
 * response bytes. Process moves the connection from hsNew to hsOpen or hsRefused, and from hsOpen
 * to hsClosing once a close frame is written. In the open state a pass reads whole frames into
 * incoming_, hands them to HandleFrame, and writes what was queued in outgoing_. Two marks are
 * shared by the methods: requestOffset_ is the end of the consumed request bytes, and the position
 * of ResponseStream is the first byte not yet sent.
 */
#include "net/server/WebSocketServer.h"
#include "base/hash/Hashers.h"
#include "base/text/EncodingUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include <cstring>

namespace {

// The fixed text that RFC 6455 has the server append to the client's key before hashing.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kBadRequestPage[] = "<html><head></head><body><h1>400 Bad Request</h1></body></html>";

void FreeFrames(TFIFOContainer* queue)
{
    if (queue)
        queue->Clear();
}

// Well-formed UTF-8 (RFC 3629): no overlong forms, surrogates or code
// points above U+10FFFF.
bool IsWellFormedUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        // ASCII runs, the usual case, are skipped sixteen bytes at a time.
        while (end - p >= 16) {
            uint64_t a;
            uint64_t b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            // A set top bit in any of the sixteen bytes ends the skip; the code below then takes
            // one character, and the skip is tried again.
            if (((a | b) & 0x8080808080808080ULL) != 0)
                break;
            p += 16;
        }
        if (p == end)
            break;
        uint8_t lead = *p++;
        if (lead < 0x80)
            continue;
        // Count of continuation bytes after the lead. The range low to high applies to the first
        // of them only; the later ones need just the 10xxxxxx pattern.
        int32_t more;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        // C0 and C1 could only start overlong forms, so they fall through to the refusal, as do
        // stray continuation bytes and leads above F4.
        if (lead >= 0xC2 && lead <= 0xDF)
            more = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            // The narrowed ranges drop what the lead alone cannot: E0 80 80 would be overlong, ED
            // A0 80 the surrogate U+D800, and F4 90 80 80 the value U+110000.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else
            return false;
        // The length is compared first, so a sequence cut off at the end is refused without
        // reading past the text.
        if (end - p < more || *p < low || *p > high)
            return false;
        ++p;
        for (int32_t i = 1; i < more; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

// Close codes a peer may send (RFC 6455 section 7.4 and the IANA registry).
bool ValidCloseCode(int32_t code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Unmasks the payload where it lies, eight bytes at a time with the key
// repeated into one word.
void UnmaskPayload(uint8_t* payload, const uint8_t* key, size_t length)
{
    uint8_t repeated[8];
    // Eight is a multiple of the key's four bytes, so each word starts at key byte 0. Key and data
    // are both loaded with memcpy, which makes the result independent of byte order and alignment.
    for (size_t i = 0; i < 8; ++i)
        repeated[i] = key[i % 4];
    uint64_t word;
    std::memcpy(&word, repeated, 8);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, payload + i, 8);
        chunk ^= word;
        std::memcpy(payload + i, &chunk, 8);
    }
    // Here i is a multiple of 8, so the key stays in step: of 13 bytes, the first 8 go as a word
    // and bytes 8 to 12 take key bytes 0, 1, 2, 3, 0.
    for (; i < length; ++i)
        payload[i] = static_cast<uint8_t>(payload[i] ^ key[i % 4]);
}

bool ReservedOpcode(int32_t opcode)
{
    return (opcode >= 3 && opcode <= 7) || opcode >= 11;
}

} // namespace

void TWebSocketFrame::Append(const void* data, int32_t length)
{
    // A negative length would become a huge size_t in the cast.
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

// Keeps the WebSocket headers and then passes the line on to the HTTP task, which therefore sees
// these headers too. Only a bad version number stops the line here.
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
        // Only plain digits reach the conversion: "13" passes, while an empty value or "+13" fails
        // the request.
        bool digits = !value.empty() && value.find_first_not_of("0123456789") == RawByteString::npos;
        if (!digits || !TryStrToInt(value, WebSocketVersion))
            return false;
    } else if (MatchHeader("SEC-WEBSOCKET-EXTENSIONS: ", upperLine, line, value) && !value.empty())
        WebSocketExtensions += (WebSocketExtensions.empty() ? "" : ", ") + value;
    return THttpServerTask::ParseHeader(upperLine, line);
}

// Evaluated twice per request, by HeadersDone and again by Process, so AcceptConnection can be
// asked twice and has to give the same answer both times. It stands last in the condition and is
// asked only when the headers already fit.
bool TWebSocketServerTask::UpgradeOk()
{
    if (AsciiUpperCaseRaw(Upgrade) != "WEBSOCKET")
        return false;
    bool upgradeToken = false;
    for (const RawByteString& token : ConnectionTokens)
        if (AsciiUpperCaseRaw(token) == "UPGRADE")
            upgradeToken = true;
    return upgradeToken && Method == "GET" && Version == "HTTP/1.1" && !Host.empty() &&
           WebSocketVersion == 13 && Base64Decode(WebSocketKey).size() == 16 && AcceptConnection();
}

bool TWebSocketServerTask::HeadersDone()
{
    if (!THttpServerTask::HeadersDone())
        return false;
    // A request that is not a valid upgrade keeps its body mode and still answers true, so that
    // Process can reply with the 400 page.
    if (UpgradeOk())
        BodyMode = bmRaw;
    return true;
}

int64_t TWebSocketServerTask::MaxRawPending() const
{
    // Room for one whole frame and the next read.
    return maxMessageSize_ + kMaxRawPending - kMaxMessageSize;
}

// Tells whether ReadOneFrame could act on the unread bytes, without consuming any. A masked frame
// needs 2 header bytes, the extended length, 4 key bytes and the payload: for 300 bytes of payload
// that is 2 + 2 + 4 + 300 = 308.
bool TWebSocketServerTask::InputWaiting() const
{
    int64_t size = RequestStream->GetSize() - requestOffset_;
    const auto* data = static_cast<const uint8_t*>(RequestStream->Memory()) + requestOffset_;
    if (handshakeState_ != hsOpen || size < 2)
        return false;
    uint64_t length = data[1] & 0x7F;
    int32_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (size < 2 + extra)
        return false;
    if (extra > 0) {
        length = 0;
        for (int32_t i = 0; i < extra; ++i)
            length = (length << 8) | data[2 + i];
    }
    // A frame the reader refuses is acted on (by closing) at once.
    if (length > static_cast<uint64_t>(maxMessageSize_) || (data[1] & 0x80) == 0)
        return true;
    return static_cast<uint64_t>(size) >= 2 + static_cast<uint64_t>(extra) + 4 + length;
}

bool TWebSocketServerTask::AcceptConnection()
{
    return true;
}

// Called after the received frames were handled and before outgoing_ is written, so a frame queued
// here leaves in the same pass.
void TWebSocketServerTask::BeforeSend() {}

// A close is echoed with its payload, which CheckPayload has already accepted, and a ping is
// answered by a pong with the same data. Other opcodes get no reply here.
void TWebSocketServerTask::HandleFrame(TOwned<TWebSocketFrame>& frame)
{
    if (frame->Opcode == 8)
        QueueFrame(New<TWebSocketFrame>(8, frame->Data));
    else if (frame->Opcode == 9)
        QueueFrame(New<TWebSocketFrame>(10, frame->Data));
}

// Hands the frame over to the queue as a raw pointer; ProcessOpen takes ownership again when it
// pops it. Nothing reaches ResponseStream before that.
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
            TSHA1Digest digest = hasher->CalcRawString(WebSocketKey + kAcceptGuid);
            // The 20 digest bytes become 28 Base64 characters.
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
        // The position counts as sent bytes, so it must go back to the start or the page would
        // look sent already.
        ResponseStream->Seek(0, soFromBeginning);
        // A client that named another version, such as 8, is told the accepted one.
        if (WebSocketVersion != 0 && WebSocketVersion != 13)
            lines.push_back("Sec-WebSocket-Version: 13");
        Respond("Bad Request", 400, lines, false);
        return 2;
    }
    if (handshakeState_ == hsOpen)
        return ProcessOpen();
    if (handshakeState_ == hsClosing) {
        // What the peer sends after the close is not read.
        RequestStream->Clear();
        requestOffset_ = 0;
        // Answers 1 only when the close frame and all before it have been sent.
        return ResponseStream->GetPosition() >= ResponseStream->GetSize() ? 1 : 2;
    }
    return 2;
}

// One pass over an open connection. Answers 1 when it failed without a close code, 2 while
// response bytes are unsent, and 0 when there are none.
int32_t TWebSocketServerTask::ProcessOpen()
{
    DropSentResponse();
    bool failed = false;
    for (;;) {
        TOwned<TWebSocketFrame> frame;
        if (!ReadFrame(frame)) {
            failed = true;
            break;
        }
        // Success without a frame means that the rest of the next one has not arrived yet.
        if (!frame)
            break;
        incoming_->Push(frame.release());
    }
    // The messages that came before a protocol error are delivered.
    while (TObject* item = incoming_->Pop()) {
        TOwned<TWebSocketFrame> frame(static_cast<TWebSocketFrame*>(item));
        HandleFrame(frame);
    }
    // Without a close code the connection ends at once: replies queued in this pass are not
    // written.
    if (failed && failCode_ == 0)
        return 1;
    BeforeSend();
    // After the frames read before the error, the close frame ends the
    // connection.
    if (failCode_ != 0) {
        // The code goes high byte first: 1002 is 0x03EA and becomes the bytes 03 EA.
        RawByteString code{static_cast<char>(failCode_ >> 8), static_cast<char>(failCode_ & 0xFF)};
        QueueFrame(New<TWebSocketFrame>(8, code));
    }
    while (TObject* item = outgoing_->Pop()) {
        TOwned<TWebSocketFrame> frame(static_cast<TWebSocketFrame*>(item));
        WriteFrame(frame.get());
        // No frame may follow a close, so the rest of the queue stays unwritten. If a peer's close
        // was echoed earlier in the queue, the one queued for a later error is not sent.
        if (frame->Opcode == 8) {
            handshakeState_ = hsClosing;
            break;
        }
    }
    return ResponseStream->GetPosition() >= ResponseStream->GetSize() ? 0 : 2;
}

namespace {

// Both the largest block kept for reuse and the number of sent bytes from which DropSentResponse
// moves the unsent rest forward.
constexpr int64_t kKeptStreamCapacity = 1024 * 1024;

} // namespace

void TWebSocketServerTask::DropSentResponse()
{
    int64_t size = ResponseStream->GetSize();
    int64_t sent = ResponseStream->GetPosition();
    if (size > 0 && sent >= size) {
        // As for the request: up to 1 MiB the block stays for the next
        // frames.
        if (ResponseStream->Capacity() <= kKeptStreamCapacity)
            ResponseStream->ShrinkKeepingCapacity(0);
        else
            ResponseStream->Clear();
        return;
    }
    // A peer that reads while it keeps sending may never let the stream run
    // empty: the sent bytes are dropped once they are many.
    if (sent < kKeptStreamCapacity)
        return;
    auto* memory = static_cast<uint8_t*>(ResponseStream->Memory());
    // The ranges may overlap, hence memmove, and the move must precede SetSize, which cuts off the
    // tail. With 3 MiB in the stream and 2 MiB sent, the last 1 MiB moves to the front and the
    // position returns to 0.
    std::memmove(memory, memory + sent, static_cast<size_t>(size - sent));
    ResponseStream->SetSize(size - sent);
    ResponseStream->Seek(0, soFromBeginning);
}

// Moves the unread bytes to the front of the request stream. ReadFrame calls it only when it runs
// out of whole frames or fails, so many small frames in one read cost a single move. Pointers into
// the stream's memory do not survive it.
void TWebSocketServerTask::CompactRequest()
{
    if (requestOffset_ == 0)
        return;
    int64_t size = RequestStream->GetSize();
    auto* memory = static_cast<uint8_t*>(RequestStream->Memory());
    int64_t rest = size - requestOffset_;
    if (rest > 0)
        std::memmove(memory, memory + requestOffset_, static_cast<size_t>(rest));
    requestOffset_ = 0;
    // Up to 1 MiB the block stays for the next frames, which would otherwise
    // grow it again step by step; a larger one is given back.
    if (RequestStream->Capacity() <= kKeptStreamCapacity)
        RequestStream->ShrinkKeepingCapacity(rest);
    else
        RequestStream->SetSize(rest);
    RequestStream->Seek(rest, soFromBeginning);
}

// Always answers false so that a check can return it directly. The code makes ProcessOpen send a
// close frame; a plain false from the reader ends the connection without one.
bool TWebSocketServerTask::Fail(int32_t code)
{
    failCode_ = code;
    return false;
}

// Runs on whole messages, after fragments are joined, so a UTF-8 character split between two
// fragments is accepted.
bool TWebSocketServerTask::CheckPayload(const TWebSocketFrame* frame)
{
    if (frame->Opcode == 1 && !IsWellFormedUtf8(frame->Data))
        return Fail(kCloseInvalidData);
    if (frame->Opcode != 8 || frame->Data.empty())
        return true;
    // A close payload may be empty, but otherwise it starts with a two-byte code; a single byte
    // cannot hold one.
    if (frame->Data.size() < 2)
        return Fail(kCloseProtocolError);
    int32_t code = (static_cast<uint8_t>(frame->Data[0]) << 8) | static_cast<uint8_t>(frame->Data[1]);
    if (!ValidCloseCode(code))
        return Fail(kCloseProtocolError);
    if (!IsWellFormedUtf8(std::string_view(frame->Data).substr(2)))
        return Fail(kCloseInvalidData);
    return true;
}

// False means a refused frame. True with a frame delivers a control frame or a complete message;
// true without one means that more bytes are needed.
bool TWebSocketServerTask::ReadFrame(TOwned<TWebSocketFrame>& frame)
{
    frame.reset();
    // A fragment that leaves its message incomplete is consumed and the next
    // frame read at once.
    for (;;) {
        bool more = false;
        if (!ReadOneFrame(frame, more)) {
            frame.reset();
            CompactRequest();
            return false;
        }
        if (frame && !CheckPayload(frame.get())) {
            frame.reset();
            CompactRequest();
            return false;
        }
        if (frame)
            return true;
        if (!more) {
            CompactRequest();
            return true;
        }
    }
}

// Parses at most one frame at requestOffset_. When bytes are missing it answers true with consumed
// still false and nothing changed, so the next call parses the same header again.
bool TWebSocketServerTask::ReadOneFrame(TOwned<TWebSocketFrame>& frame, bool& consumed)
{
    int64_t size = RequestStream->GetSize() - requestOffset_;
    const auto* data = static_cast<const uint8_t*>(RequestStream->Memory()) + requestOffset_;
    if (size < 2)
        return true;
    bool fin = (data[0] & 0x80) != 0;
    int32_t opcode = data[0] & 0x0F;
    bool control = opcode >= 8;
    // Refuses an unmasked frame, any reserved bit, and a fragmented control frame.
    if ((data[1] & 0x80) == 0 || (data[0] & 0x70) != 0 || (control && !fin))
        return false;
    if (ReservedOpcode(opcode))
        return Fail(kCloseProtocolError);
    // A continuation needs a message begun before it, and a new data frame must not start inside
    // an unfinished one. Control frames are exempt and may come between fragments.
    if (!control && opcode == 0 && !pending_)
        return false;
    if (!control && opcode != 0 && pending_)
        return false;
    int64_t offset = 2;
    uint64_t length = data[1] & 0x7F;
    int32_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (size < offset + extra)
        return true;
    if (extra > 0) {
        length = 0;
        // High byte first: 01 2C gives 1 * 256 + 44 = 300.
        for (int32_t i = 0; i < extra; ++i)
            length = (length << 8) | data[offset + i];
        offset += extra;
    }
    if (control && length > static_cast<uint64_t>(kMaxControlPayload))
        return Fail(kCloseProtocolError);
    // Checked before waiting for the payload, so an oversized frame is refused from its header
    // alone. The limit also keeps the sums and the signed cast below from overflowing.
    if (length > static_cast<uint64_t>(maxMessageSize_))
        return false;
    // The limit holds for the joined message, not just for each fragment.
    if (!control && pending_ &&
        static_cast<uint64_t>(pending_->Length()) + length > static_cast<uint64_t>(maxMessageSize_))
        return false;
    if (size < offset + 4 + static_cast<int64_t>(length))
        return true;
    const uint8_t* key = data + offset;
    offset += 4;
    // The frame is consumed here: its bytes in the request stream are
    // unmasked in place and copied once into the message.
    auto* masked = static_cast<uint8_t*>(RequestStream->Memory()) + requestOffset_ + offset;
    // Unmasking twice would restore the masked bytes, so it happens only once the frame is
    // complete, and requestOffset_ moves past it right after.
    UnmaskPayload(masked, key, static_cast<size_t>(length));
    RawByteString payload(reinterpret_cast<const char*>(masked), static_cast<size_t>(length));
    requestOffset_ += offset + static_cast<int64_t>(length);
    consumed = true;
    if (!control && opcode == 0) {
        pending_->Append(payload.data(), static_cast<int32_t>(payload.size()));
        // The joined message keeps the opcode of its first fragment.
        if (fin)
            frame = std::move(pending_);
        return true;
    }
    TOwned<TWebSocketFrame> made = New<TWebSocketFrame>(opcode, std::move(payload));
    // A first fragment waits in pending_; frame stays empty and consumed is set, which makes
    // ReadFrame go on to the next frame.
    if (!control && !fin)
        pending_ = std::move(made);
    else
        frame = std::move(made);
    return true;
}

// Appends the frame behind any unsent bytes, always as a single final fragment and without a mask,
// as a server sends them.
void TWebSocketServerTask::WriteFrame(const TWebSocketFrame* frame)
{
    RawByteString head;
    head.push_back(static_cast<char>(0x80 | (frame->Opcode & 0x0F)));
    uint64_t length = frame->Data.size();
    // The shortest length form is used: 125 fits in one byte, 300 becomes 126, 01, 2C, and 65536
    // becomes 127 followed by eight bytes.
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
    int64_t position = ResponseStream->GetPosition();
    // An empty stream grows once for the whole frame; further frames of a
    // pass grow it as writes do.
    const auto frameSize = static_cast<int64_t>(head.size() + length);
    if (ResponseStream->GetSize() == 0 && ResponseStream->Capacity() < frameSize)
        ResponseStream->SetCapacity(frameSize);
    ResponseStream->Seek(0, soFromEnd);
    ResponseStream->Write(head.data(), static_cast<int32_t>(head.size()));
    ResponseStream->Write(frame->Data.data(), static_cast<int32_t>(frame->Data.size()));
    // Writing moved the position to the end; putting it back keeps it at the first unsent byte.
    ResponseStream->Seek(position, soFromBeginning);
}

// Every request gets a WebSocket task, whatever its headers; one that is no valid upgrade is
// answered with 400 by Process.
TOwned<THttpServerTask> TWebSocketServer::CreateTask(const RawByteString& method, const RawByteString& path,
                                                     const RawByteString& version)
{
    return New<TWebSocketServerTask>(method, path, version);
}
