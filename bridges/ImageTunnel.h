// The image tunnel of the local web service (LocalWebServer.h), for pages
// that cannot open a WebSocket to 127.0.0.1 but can load images from it.
//
// Plain GET requests under "/tun/": "init.png" opens a tunnel (a connect
// message of kind 1; the answer carries {"Name": ...}), "<name>/poll.png"
// fetches the oldest reply, "<name>/send.png?param=<hex>" sends a text (the
// hex digits of its UTF-16LE code units) and fetches the oldest reply. The
// sent text reaches the service as UTF-8 with each unpaired surrogate as
// U+FFFD, as a WebSocket would send it.
//
// Every 200 answer is a PNG carrier image without a Content-Type: 8-bit
// RGBA pixels whose red, green and blue hold the payload bytes, row by row,
// alpha 255; pixels past the payload are 0 in all channels. The payload is
// a 3-byte little-endian count n of UTF-16 code units, the code units
// (2 bytes little-endian each) and zero bytes up to the next multiple of 3
// at or above 2n + 4. The image is min(P, 255) pixels wide, P = payload / 3,
// and as high as P needs.
//
// Names are 38-character GUID texts from getrandom(): CORS is "*", so a name
// another site could guess would let it read the replies. Requests whose Host
// is not this server's (HostAllowed) get the 403 page. A tunnel keeps at most
// kMaxOutgoing replies (the oldest are dropped) and none over
// kMaxReplySize bytes. A tunnel answers only requests with the Origin that
// made it: a name that leaked to another site's page is of no use there.
#pragma once

#include "bridges/LocalWebServer.h"

#include <deque>

class TQuarrowWebSocketServer;

// One request under "/tun/".
class TWebSocketTunnelTask : public THttpServerTask
{
    QS_CLASS(TWebSocketTunnelTask, THttpServerTask)

    TWebSocketTunnelTask(TQuarrowWebSocketServer* server, const RawByteString& method,
                         const RawByteString& path, const RawByteString& version);

    // Keeps the Origin header's value.
    bool ParseHeader(const RawByteString& upperLine, const RawByteString& line) override;
    // The first call makes the answer; an answer without keep-alive closes
    // the connection once sent.
    int32_t Process() override;

    RawByteString Origin;

private:
    void Answer();
    void AnswerPage(const char* page, const RawByteString& statusText, int32_t code,
                    const TRawByteStringDynArray& lines);
    void AnswerPng(const RawByteString& text);

    TQuarrowWebSocketServer* server_;
    bool processed_ = false;
    bool keepAlive_ = false;
};

// One tunnel; every field is read and written under the server lock.
class TWebSocketTunnel : public TObject
{
    QS_CLASS(TWebSocketTunnel, TObject)

    static constexpr size_t kMaxOutgoing = 256;
    static constexpr size_t kMaxReplySize = 1048576;

    // A fresh random name; LastActivity is now.
    TWebSocketTunnel(TQuarrowWebSocketServer* server, TWebSocketId id, const RawByteString& origin);

    // Answers a "poll.png" or "send.png" request (rest: the path after the
    // name and its "/"); false refuses it, also when the request's Origin is
    // not the one that made the tunnel.
    bool HandleRequest(const RawByteString& rest, const RawByteString& origin, RawByteString& answer);
    // The oldest reply, removed; empty when there is none.
    RawByteString PopMessage();
    void QueueText(const RawByteString& text);
    size_t OutgoingCount() const { return outgoing_.size(); }

    // The text equals the prefix or continues with "?" right after it.
    static bool PathStartsWith(std::string_view prefix, std::string_view text);
    // The carrier image of the UTF-8 text as the task's response body
    // (rewound); false when the image cannot be encoded.
    static bool WriteTunnelPng(THttpServerTask* task, const RawByteString& text);
    // "{XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX}" from 16 random bytes.
    static RawByteString RandomName();

    TQuarrowWebSocketServer* Server;
    RawByteString Name;
    int64_t LastActivity;
    TWebSocketId ConnectionId;
    // The Origin of the request that made the tunnel.
    RawByteString Origin;

private:
    std::deque<RawByteString> outgoing_;
};
