/*
 * Answers the "/tun/" requests that carry the message exchange of a page inside image loads.
 * Process makes the answer on its first call: Answer checks host, verb and path in that order,
 * opens a tunnel for "init.png" and hands other paths to the server's TunnelRequest, which finds
 * the tunnel by name and runs HandleRequest under the server lock. Sent text goes into the message
 * queue that the main thread drains, and replies wait in the tunnel's own queue until a later
 * request takes one. WriteTunnelPng turns that reply into pixels.
 */
#include "bridges/ImageTunnel.h"

#include "base/formats/JsonWriter.h"
#include "base/text/EncodingUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "net/http/QueryParams.h"
#include "ui/gfx/images/Images.h"

#include <stdexcept>
#include <sys/random.h>

namespace {

constexpr char kForbiddenPage[] = "<html><head></head><body><h1>403 Forbidden</h1></body></html>";
constexpr char kBadRequestPage[] = "<html><head></head><body><h1>400 Bad Request</h1></body></html>";
// Two braces, 32 hex digits and four hyphens, as RandomName writes them.
constexpr size_t kNameLength = 38;
constexpr int32_t kMaxRowPixels = 255;

// getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on until the
// buffer is full. Other failures raise, so no name is built from a partly filled buffer.
void FillRandom(uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::getrandom(bytes + done, count - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("getrandom failed");
        done += static_cast<size_t>(got);
    }
}

// Writes a fixed number of digits, highest first, with leading zeros: 0x1F with 4 digits gives
// "001F". Bits above the requested digits are dropped.
void AppendHex(RawByteString& text, uint64_t value, int32_t digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int32_t shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text.push_back(kDigits[(value >> shift) & 0x0F]);
}

// The sent code units as UTF-8, each unpaired surrogate as U+FFFD: what a
// browser's WebSocket makes of the same string, so the message is
// well-formed UTF-8 like a socket's text frame. (StrToUtf8 would write
// U+DC80..U+DCFF back as single bytes that no text frame may carry; its
// other lone surrogates already become U+FFFD.)
RawByteString SentUnitsToUtf8(std::u16string_view units)
{
    // At most 3 bytes a unit: a pair's 4 stand for two units.
    RawByteString text(units.size() * 3, '\0');
    char* out = text.data();
    for (size_t i = 0; i < units.size(); ++i)
        out = units[i] >= 0xDC80 && units[i] <= 0xDCFF ? PutUtf8(out, 0xFFFD) : PutUtf8Unit(out, units, i);
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

} // namespace

// TWebSocketTunnelTask

TWebSocketTunnelTask::TWebSocketTunnelTask(TQuarrowWebSocketServer* server, const RawByteString& method,
                                           const RawByteString& path, const RawByteString& version)
    : THttpServerTask(method, path, version), server_(server)
{
}

// The base class gets the line too, whether it matched or not. A repeated Origin header replaces
// the earlier value.
bool TWebSocketTunnelTask::ParseHeader(const RawByteString& upperLine, const RawByteString& line)
{
    RawByteString value;
    if (MatchHeader("ORIGIN: ", upperLine, line, value))
        Origin = value;
    return THttpServerTask::ParseHeader(upperLine, line);
}

int32_t TWebSocketTunnelTask::Process()
{
    // The flag is set before Answer runs, so a later call cannot make a second answer even when
    // Answer raised. Returning 2 leaves the connection up while the response is sent.
    if (!processed_) {
        processed_ = true;
        Answer();
        return 2;
    }
    // Without keep-alive the connection ends once the answer is out.
    if (!keepAlive_ && ResponseStream->GetPosition() >= ResponseStream->GetSize())
        return 1;
    return 2;
}

void TWebSocketTunnelTask::AnswerPage(const char* page, const RawByteString& statusText, int32_t code,
                                      const TRawByteStringDynArray& lines)
{
    ResponseStream->Clear();
    ResponseStream->Write(page, static_cast<int32_t>(std::char_traits<char>::length(page)));
    // Sending starts at the stream's position, and Process takes position at or past size as sent;
    // without the rewind the page would count as sent already.
    ResponseStream->Seek(0, soFromBeginning);
    keepAlive_ = false;
    Respond(statusText, code, lines, false);
}

void TWebSocketTunnelTask::AnswerPng(const RawByteString& text)
{
    // An empty text is a normal answer, not a failure: a poll with no reply waiting still gets a
    // 200 image, with a count of 0.
    if (!TWebSocketTunnel::WriteTunnelPng(this, text)) {
        ResponseStream->Clear();
        keepAlive_ = false;
        Respond("Internal Server Error", 500, {}, false);
        return;
    }
    keepAlive_ = true;
    Respond("OK", 200,
            {"Cache-Control: max-age=0, no-cache, no-store", "Pragma: no-cache",
             "Access-Control-Allow-Origin: *", "Expires: Fri, 29 Aug 1997 06:14:00 GMT"},
            true);
}

void TWebSocketTunnelTask::Answer()
{
    const TRawByteStringDynArray headers{"Cache-Control: max-age=0, no-cache, no-store", "Pragma: no-cache",
                                         "Access-Control-Allow-Origin: *",
                                         "Expires: Fri, 29 Aug 1997 06:14:00 GMT"};
    // A page whose host name was rebound to 127.0.0.1 is same-origin with
    // the tunnel; it gets nothing, whatever it sends.
    if (!server_->HostAllowed(Host)) {
        AnswerPage(kForbiddenPage, "Forbidden", 403, {});
        return;
    }
    // A preflight gets the same answer for every origin; the origin itself is checked on the GET
    // that follows.
    if (Method == "OPTIONS") {
        ResponseStream->Clear();
        keepAlive_ = false;
        Respond("No Content", 204,
                {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: GET",
                 "Access-Control-Max-Age: 86400", "Access-Control-Allow-Private-Network: true"},
                false);
        return;
    }
    if (Method != "GET") {
        ResponseStream->Clear();
        keepAlive_ = false;
        Respond("The request verb is invalid", 400, headers, false);
        return;
    }
    // CreateTask makes this task only for paths that begin with "/tun/", so the five characters
    // are there to skip. Decoding comes before the split because browsers may escape the braces of
    // a name: "%7B" must count as one character for the length test below.
    RawByteString rest = UrlDecode(std::string_view(Path).substr(5));
    if (TWebSocketTunnel::PathStartsWith("init.png", rest)) {
        RawByteString name;
        bool made = false;
        if (server_->CheckOriginCallback(Origin)) {
            // The server owns the tunnel and may sweep it once the lock is free, so the name and
            // id are read under the same hold. NewTunnel and PushMessage enter this lock again on
            // the same thread, so it must stay re-entrant.
            TCriticalSectionGuard hold(server_->Lock());
            if (TWebSocketTunnel* tunnel = server_->NewTunnel(Origin)) {
                name = tunnel->Name;
                server_->PushMessage(
                    New<TWebSocketMessage>(TWebSocketMessage::kConnect, tunnel->ConnectionId, Origin, ""));
                made = true;
            }
        }
        // A refused origin and a reached tunnel cap look the same to the page.
        if (!made) {
            AnswerPage(kForbiddenPage, "Forbidden", 403, {});
            return;
        }
        TOwned<TJSONWriter> writer = New<TJSONWriter>(true, jlbCRLF);
        writer->WriteRawString("Name", name);
        AnswerPng(writer->GetText());
        return;
    }
    RawByteString answer;
    // The first slash must sit right after a full-length name; without a slash, find gives npos
    // and the substr calls are not reached. Unknown names, foreign origins and unknown actions all
    // end in the 400 page.
    if (rest.find('/') == kNameLength &&
        server_->TunnelRequest(rest.substr(0, kNameLength), rest.substr(kNameLength + 1), Origin, answer)) {
        AnswerPng(answer);
        return;
    }
    AnswerPage(kBadRequestPage, "Bad Request", 400, headers);
}

// TWebSocketTunnel

TWebSocketTunnel::TWebSocketTunnel(TQuarrowWebSocketServer* server, TWebSocketId id,
                                   const RawByteString& origin)
    : Server(server), Name(RandomName()), LastActivity(ProcessMonotonicMs()), ConnectionId(id), Origin(origin)
{
}

RawByteString TWebSocketTunnel::RandomName()
{
    uint8_t bytes[16];
    FillRandom(bytes, sizeof(bytes));
    // The GUID record: D1, D2 and D3 little-endian, then the 8 bytes of D4.
    uint32_t d1 = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    uint32_t d2 = bytes[4] | (bytes[5] << 8);
    // The top digit becomes the version 4: bytes CD AB read as 0xABCD and become 0x4BCD.
    uint32_t d3 = ((bytes[6] | (bytes[7] << 8)) & 0x0FFF) | 0x4000;
    // The top two bits become binary 10, so 0x00 gives 80 and 0xFF gives BF. With the version
    // digit this leaves 122 random bits.
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    RawByteString name = "{";
    AppendHex(name, d1, 8);
    name += "-";
    AppendHex(name, d2, 4);
    name += "-";
    AppendHex(name, d3, 4);
    name += "-";
    for (int32_t i = 8; i < 16; ++i) {
        if (i == 10)
            name += "-";
        AppendHex(name, bytes[i], 2);
    }
    name += "}";
    return name;
}

bool TWebSocketTunnel::PathStartsWith(std::string_view prefix, std::string_view text)
{
    // The size test comes before the index, so the character after the prefix is read only when it
    // exists. "init.png?1" matches, "init.pngx" does not.
    return text.substr(0, prefix.size()) == prefix &&
           (text.size() == prefix.size() || text[prefix.size()] == '?');
}

bool TWebSocketTunnel::HandleRequest(const RawByteString& rest, const RawByteString& origin,
                                     RawByteString& answer)
{
    // A refused request takes no reply and leaves LastActivity alone, so it does not keep the
    // tunnel from the idle sweep.
    if (origin != Origin)
        return false;
    if (PathStartsWith("send.png", rest)) {
        TRawByteStringKeyValues pairs;
        ParseRawQueryParams(std::string_view(rest).substr(8), pairs);
        RawByteString hex;
        for (const TRawByteStringKeyValue& pair : pairs)
            if (pair.Key == "param") {
                hex = pair.Value;
                break;
            }
        // Fewer than four digits hold no whole code unit, so nothing is sent and the request acts
        // as a poll. Longer texts must be whole units of four digits.
        if (hex.size() >= 4) {
            if (hex.size() % 4 != 0)
                return false;
            std::vector<uint8_t> bytes(hex.size() / 2, 0);
            HexToBinRaw(hex, bytes.data(), bytes.size());
            UnicodeString text(hex.size() / 4, u'\0');
            // Low byte first: "AC20" gives the bytes AC 20 and the unit 0x20AC.
            for (size_t i = 0; i < text.size(); ++i)
                text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            Server->PushMessage(New<TWebSocketMessage>(TWebSocketMessage::kData, ConnectionId, origin,
                                                       SentUnitsToUtf8(text)));
        }
    } else if (!PathStartsWith("poll.png", rest))
        return false;
    // The lock has been held since TunnelRequest, so the main thread cannot have answered the text
    // just pushed; its reply comes with a later request.
    answer = PopMessage();
    LastActivity = ProcessMonotonicMs();
    return true;
}

RawByteString TWebSocketTunnel::PopMessage()
{
    if (outgoing_.empty())
        return {};
    RawByteString text = std::move(outgoing_.front());
    outgoing_.pop_front();
    return text;
}

void TWebSocketTunnel::QueueText(const RawByteString& text)
{
    // Tested before the queue's length, so that a text which is itself discarded does not push out
    // a waiting one.
    if (text.size() > kMaxReplySize)
        return;
    if (outgoing_.size() >= kMaxOutgoing)
        outgoing_.pop_front();
    outgoing_.push_back(text);
}

bool TWebSocketTunnel::WriteTunnelPng(THttpServerTask* task, const RawByteString& text)
{
    UnicodeString units = Utf8ToStr(text);
    size_t n = units.size();
    // Rounds 2n + 4 up to whole pixels of three bytes: n = 1 needs 5 bytes and gets 6, n = 0 gets
    // 6. At least one zero byte thus follows the last unit, and there are never fewer than two
    // pixels, so the width below is not 0.
    size_t size = (2 * n + 4 + 2) / 3 * 3;
    std::vector<uint8_t> payload(size, 0);
    payload[0] = static_cast<uint8_t>(n);
    payload[1] = static_cast<uint8_t>(n >> 8);
    payload[2] = static_cast<uint8_t>(n >> 16);
    for (size_t i = 0; i < n; ++i) {
        payload[3 + 2 * i] = static_cast<uint8_t>(units[i]);
        payload[4 + 2 * i] = static_cast<uint8_t>(units[i] >> 8);
    }
    int32_t pixels = static_cast<int32_t>(size / 3);
    int32_t width = std::min(pixels, kMaxRowPixels);
    // Rounds up to whole rows: 256 pixels make a width of 255 and a height of (256 + 254) / 255 =
    // 2.
    int32_t height = (pixels + width - 1) / width;
    TOwned<TImage> image = New<TImage>(width, height, u"tunnel", 0);
    // Pixel 256 lands at column 1 of row 1. Alpha stays 255 because a canvas may alter the colours
    // of translucent pixels, which would corrupt the bytes a page reads back.
    for (int32_t i = 0; i < pixels; ++i)
        *image->PixelAddress(i % width, i / width) =
            MakeColor(payload[3 * i + 2], payload[3 * i + 1], payload[3 * i], 255);
    task->ResponseStream->Clear();
    TImageSaveOptions options;
    InitImageSaveOptions(options);
    bool ok = image->SaveToStream(task->ResponseStream.get(), ifPng, options);
    task->ResponseStream->Seek(0, soFromBeginning);
    return ok;
}
