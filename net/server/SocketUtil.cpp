#include "net/server/SocketUtil.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::u16string_view kPrefix = u"SocketError:";

bool SetIntOption(int socket, int level, int name, int value)
{
    return setsockopt(socket, level, name, &value, sizeof(value)) == 0;
}

} // namespace

int32_t CheckSocketError(std::u16string_view prefix)
{
    int error = errno;
    if (error != EAGAIN)
        LogDebug(GlobalLogger, u"SocketLastError=" + IntToStr(error), prefix);
    errno = error;
    if (error == EINTR)
        return 2;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS)
        return 1;
    return 0;
}

void CloseSocketHandle(int& socket)
{
    if (socket < 0)
        return;
    shutdown(socket, SHUT_RDWR);
    close(socket);
    socket = -1;
}

bool CreateServerSocket(int& socket, bool reuseAddress)
{
    // Close-on-exec from the start: a child started by another thread in the
    // meantime must not inherit the socket.
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0) {
        CheckSocketError();
        return false;
    }
    if (!SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1) ||
        !SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1)) {
        CheckSocketError();
        CloseSocketHandle(socket);
        return false;
    }
    if (reuseAddress && !SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1))
        LogDebug(GlobalLogger, u"Unable to set reuseaddr", kPrefix);
    if (!SetSocketNonBlocking(socket, true)) {
        CheckSocketError();
        CloseSocketHandle(socket);
        return false;
    }
    return true;
}

bool BindAndListen(uint16_t port, int& socket)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc;
    do
        rc = bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (rc != 0 && CheckSocketError() == 2);
    if (rc == 0) {
        do
            rc = listen(socket, 4096);
        while (rc != 0 && CheckSocketError() == 2);
    }
    if (rc != 0) {
        CloseSocketHandle(socket);
        return false;
    }
    return true;
}

int32_t SocketSend(int& socket, const void* data, int32_t length, std::u16string_view prefix)
{
    if (socket < 0)
        return -1;
    for (;;) {
        ssize_t sent = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int32_t>(sent);
        int32_t kind = CheckSocketError(prefix);
        if (kind == 2)
            continue;
        if (kind == 0)
            CloseSocketHandle(socket);
        return -1;
    }
}

bool SetSocketNonBlocking(int socket, bool on)
{
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) == 0;
}

bool SetSocketCloseOnExec(int socket)
{
    int flags = fcntl(socket, F_GETFD);
    return flags >= 0 && fcntl(socket, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool SocketReadable(int socket)
{
    pollfd item{socket, POLLIN, 0};
    int rc;
    do
        rc = poll(&item, 1, 0);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (item.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

in_addr_t InetAddr(const RawByteString& text)
{
    return inet_addr(text.c_str());
}

RawByteString InetNtoa(in_addr_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    if (!inet_ntop(AF_INET, &value, text, sizeof(text)))
        return {};
    return text;
}

hostent* GetHostByName(const RawByteString& name)
{
    return gethostbyname(name.c_str());
}
