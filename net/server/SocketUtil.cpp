#include "net/server/SocketUtil.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool ParseHex(std::string_view text, uint32_t& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

// "ADDRESS:PORT" of the tables: the address as 32-bit words, each printed
// as the number its bytes (in network order) make in this machine's order.
bool ParseTableEndpoint(std::string_view text, size_t addressSize, TTcpEndpoint& endpoint)
{
    const size_t colon = text.find(':');
    if (colon != addressSize * 2 || text.size() <= colon + 1)
        return false;
    endpoint.AddressSize = addressSize;
    for (size_t word = 0; word < addressSize / 4; ++word) {
        uint32_t value = 0;
        if (!ParseHex(text.substr(word * 8, 8), value))
            return false;
        std::memcpy(endpoint.Address + word * 4, &value, 4);
    }
    uint32_t port = 0;
    if (!ParseHex(text.substr(colon + 1), port) || port > 0xFFFF)
        return false;
    endpoint.Port = static_cast<uint16_t>(port);
    return true;
}

bool SameEndpoint(const TTcpEndpoint& a, const TTcpEndpoint& b)
{
    return a.AddressSize == b.AddressSize && a.Port == b.Port &&
           std::memcmp(a.Address, b.Address, a.AddressSize) == 0;
}

// The blank-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        const size_t start = p;
        while (p < line.size() && line[p] != ' ' && line[p] != '\t')
            ++p;
        if (p > start)
            fields.push_back(line.substr(start, p - start));
    }
    return fields;
}

bool ReadProcFile(const char* name, std::string& text)
{
    text.clear();
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

TTcpEndpoint EndpointOf(const sockaddr_in& address)
{
    TTcpEndpoint endpoint;
    endpoint.AddressSize = 4;
    std::memcpy(endpoint.Address, &address.sin_addr.s_addr, 4);
    endpoint.Port = ntohs(address.sin_port);
    return endpoint;
}

// The same endpoint as an IPv6 socket sees it: ::ffff:a.b.c.d.
TTcpEndpoint MappedEndpoint(const TTcpEndpoint& v4)
{
    TTcpEndpoint endpoint;
    endpoint.AddressSize = 16;
    endpoint.Address[10] = 0xFF;
    endpoint.Address[11] = 0xFF;
    std::memcpy(endpoint.Address + 12, v4.Address, 4);
    endpoint.Port = v4.Port;
    return endpoint;
}

} // namespace

bool FindTcpSocketUid(std::string_view table, const TTcpEndpoint& local, const TTcpEndpoint& remote,
                      uid_t& uid)
{
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid ..."
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos)
            end = table.size();
        const std::vector<std::string_view> fields = Fields(table.substr(start, end - start));
        start = end + 1;
        TTcpEndpoint lineLocal;
        TTcpEndpoint lineRemote;
        if (fields.size() < 8 || !ParseTableEndpoint(fields[1], local.AddressSize, lineLocal) ||
            !ParseTableEndpoint(fields[2], remote.AddressSize, lineRemote) ||
            !SameEndpoint(lineLocal, local) || !SameEndpoint(lineRemote, remote))
            continue;
        uint64_t value = 0;
        for (char c : fields[7]) {
            if (c < '0' || c > '9' || value > 0xFFFFFFFFull)
                return false;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (fields[7].empty() || value > 0xFFFFFFFFull)
            return false;
        uid = static_cast<uid_t>(value);
        return true;
    }
    return false;
}

bool LoopbackPeerUid(int socket, uid_t& uid)
{
    sockaddr_in ours{};
    sockaddr_in theirs{};
    socklen_t oursLength = sizeof(ours);
    socklen_t theirsLength = sizeof(theirs);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0 ||
        ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
        return false;
    // The peer's socket: its local end is our remote one.
    const TTcpEndpoint peer = EndpointOf(theirs);
    const TTcpEndpoint server = EndpointOf(ours);
    std::string table;
    if (ReadProcFile("/proc/net/tcp", table) && FindTcpSocketUid(table, peer, server, uid))
        return true;
    return ReadProcFile("/proc/net/tcp6", table) &&
           FindTcpSocketUid(table, MappedEndpoint(peer), MappedEndpoint(server), uid);
}
