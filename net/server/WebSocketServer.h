// The server side of the WebSocket protocol (RFC 6455, version 13) on the
// local HTTP server.
//
// A task checks the upgrade request and answers with the 101 handshake or a
// 400 page; then it reads client frames from the raw connection bytes, hands
// complete messages and control frames to HandleFrame and writes the frames
// of its outgoing queue. Everything runs on the connection's worker thread.
// An assembled message is capped like one frame, at 20,971,520 bytes unless
// CreateTask sets another cap (SetMaxMessageSize).
//
// Only a GET over HTTP/1.1 with a Host is upgraded. AcceptConnection accepts
// every origin in this class: a server that a web page can reach must
// override it and accept only the origins it trusts.
//
// Protocol errors close the connection, after the messages read before the
// error have been handled. Those of the frame layout (no mask, a reserved
// bit, a fragmented control frame, a continuation out of place, a frame over
// the cap) close it without a close frame; a control frame over 125 bytes, a
// reserved opcode and a bad close payload first send a close frame with
// 1002, a text message or close reason that is not UTF-8 one with 1007.
#pragma once
#include "base/threads/SyncObjs.h"
#include "net/server/HttpServer.h"
#include <cstdint>

// One frame or one assembled message.
class TWebSocketFrame : public TObject
{
    QS_CLASS(TWebSocketFrame, TObject)

    TWebSocketFrame(int32_t opcode, RawByteString data) : Opcode(opcode & 0x0F), Data(std::move(data)) {}

    // Appends the bytes (nothing for a length of 0 or less).
    void Append(const void* data, int32_t length);
    int32_t Length() const { return static_cast<int32_t>(Data.size()); }

    int32_t Opcode;
    RawByteString Data;
};

class TWebSocketServerTask : public THttpServerTask
{
    QS_CLASS(TWebSocketServerTask, THttpServerTask)

    static constexpr int64_t kMaxMessageSize = 20971520;
    // Handshake states.
    static constexpr int32_t hsNew = 0;
    static constexpr int32_t hsOpen = 1;
    static constexpr int32_t hsRefused = 2;
    static constexpr int32_t hsClosing = 3;

    using THttpServerTask::THttpServerTask;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Close codes sent on a protocol error.
    static constexpr int32_t kCloseProtocolError = 1002;
    static constexpr int32_t kCloseInvalidData = 1007;
    // Control frames carry at most this many bytes.
    static constexpr int64_t kMaxControlPayload = 125;

    bool ParseHeader(const RawByteString& upperLine, const RawByteString& line) override;
    int64_t MaxRawPending() const override;
    // A complete frame (or a broken one) is buffered.
    bool InputWaiting() const override;
    bool HeadersDone() override;
    int32_t Process() override;

    // A complete incoming message or control frame. The default answers a
    // close with a close and a ping with a pong, each with the same payload.
    // The frame is freed afterwards unless the override takes it.
    virtual void HandleFrame(TOwned<TWebSocketFrame>& frame);
    // Once per pass, before the outgoing queue is written.
    virtual void BeforeSend();
    // The last test of an upgrade request.
    virtual bool AcceptConnection();

    // The cap of one frame and of an assembled message; set in CreateTask.
    void SetMaxMessageSize(int64_t size) { maxMessageSize_ = size; }
    int64_t MaxMessageSize() const { return maxMessageSize_; }

    // False on a protocol error (FailCode tells the close code to send, 0 for
    // none); otherwise True with a frame, or nil when no complete message is
    // buffered yet.
    bool ReadFrame(TOwned<TWebSocketFrame>& frame);
    // Appends one frame (FIN set, unmasked) at the end of the response
    // stream; the send position is kept.
    void WriteFrame(const TWebSocketFrame* frame);
    // Queues a frame for sending; the task takes it.
    void QueueFrame(TOwned<TWebSocketFrame> frame);

    TFIFOContainer* Incoming() const { return incoming_.get(); }
    TFIFOContainer* Outgoing() const { return outgoing_.get(); }
    int32_t HandshakeState() const { return handshakeState_; }
    int32_t FailCode() const { return failCode_; }

    RawByteString Upgrade;
    int32_t WebSocketVersion = 0;
    RawByteString WebSocketKey;
    RawByteString WebSocketExtensions;
    RawByteString Origin;

private:
    bool UpgradeOk();
    int32_t ProcessOpen();
    void CompactRequest();
    void DropSentResponse();
    bool ReadOneFrame(TOwned<TWebSocketFrame>& frame, bool& consumed);
    bool Fail(int32_t code);
    // Checks a complete close frame or text message.
    bool CheckPayload(const TWebSocketFrame* frame);

    TOwned<TWebSocketFrame> pending_;
    TOwned<TFIFOContainer> incoming_;
    TOwned<TFIFOContainer> outgoing_;
    int32_t handshakeState_ = hsNew;
    int64_t maxMessageSize_ = kMaxMessageSize;
    // Request bytes read as frames but not yet removed from the stream.
    int64_t requestOffset_ = 0;
    int32_t failCode_ = 0;
};

class TWebSocketServer : public THttpServer
{
    QS_CLASS(TWebSocketServer, THttpServer)

    using THttpServer::THttpServer;
    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override;
};
