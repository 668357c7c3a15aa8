// The plain WebSocket echo of the loopback benchmarks: a server whose tasks
// send every text message back, and the client's masked frame of a text
// (header-only: every bench/*.cpp is a program of its own).
#pragma once
#include "net/server/WebSocketServer.h"

#include <string>
#include <sys/socket.h>

namespace qs_bench {

class TEchoTask : public TWebSocketServerTask
{
    QS_CLASS(TEchoTask, TWebSocketServerTask)
    using TWebSocketServerTask::TWebSocketServerTask;
    void HandleFrame(TOwned<TWebSocketFrame>& frame) override
    {
        if (frame->Opcode == 1)
            QueueFrame(std::move(frame));
    }
};

class TEchoServer : public TWebSocketServer
{
    QS_CLASS(TEchoServer, TWebSocketServer)
    using TWebSocketServer::TWebSocketServer;
    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override
    {
        return New<TEchoTask>(method, path, version);
    }
};

std::string MaskedFrame(const std::string& payload)
{
    std::string frame("\x81", 1);
    size_t length = payload.size();
    if (length < 126)
        frame.push_back(static_cast<char>(0x80 | length));
    else if (length < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(length >> 8));
        frame.push_back(static_cast<char>(length & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (size_t i = 0; i < length; ++i)
        frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
    return frame;
}

size_t ServerFrameSize(size_t length)
{
    return length + (length < 126 ? 2 : length < 65536 ? 4 : 10);
}

// Reads an HTTP head byte by byte, up to and including its blank line;
// empty when the peer closes first.
inline std::string ReadHttpHead(int s)
{
    std::string head;
    char c;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(s, &c, 1, 0) != 1)
            return {};
        head.push_back(c);
    }
    return head;
}

} // namespace qs_bench
