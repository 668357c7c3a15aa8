#include "net/server/SocketUtil.h"
#include "base/debug/BaseDebug.h"
#include "base/io/SystemCalls.h"
#include "base/text/NumberUtil.h"
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::u16string_view kSocketLogPrefix = u"SocketError:";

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
        LogDebug(GlobalLogger, u"Unable to set reuseaddr", kSocketLogPrefix);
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

// Decimal digits of a value of at most `limit`.
bool ParseDecimal(std::string_view text, uint64_t limit, uint64_t& value)
{
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > limit)
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return !text.empty() && value <= limit;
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

// What the kernel's socket diagnostics say of one TCP socket.
struct TTcpSocketInfo
{
    uid_t Uid = 0;
    uint64_t Inode = 0;
    int32_t State = 0;
};

// Found; NotFound (ENOENT: no such socket, or a kernel without
// diagnostics for TCP over IPv4, which answers the same); Unsupported (the
// kernel says it does not know the question: IsUnsupportedAnswer); Failed
// (anything else, for now: out of descriptors or memory, no answer).
enum class TDiagAnswer { Found, NotFound, Unsupported, Failed };

// The errors with which the kernel says that it cannot answer socket
// diagnostics at all, whatever the socket asked for: no netlink or no
// sock_diag protocol (socket: EAFNOSUPPORT, EPROTONOSUPPORT), a question it
// does not understand (EINVAL, EOPNOTSUPP), or a system policy that forbids
// the netlink socket to this process (EACCES, EPERM). No peer can bring
// any of them about.
bool IsUnsupportedAnswer(int error)
{
    return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EINVAL || error == EOPNOTSUPP ||
           error == EACCES || error == EPERM;
}

// Whether the kernel answers socket diagnostics: not known until the first
// connection shows it.
constexpr int kDiagnosticsUnknown = 0;
constexpr int kDiagnosticsWork = 1;
constexpr int kDiagnosticsMissing = 2;
std::atomic<int> gDiagnostics{kDiagnosticsUnknown};

// The kernel answers within the request; the wait only guards against a
// kernel that would not.
constexpr int kDiagAnswerWaitMs = 1000;

// Whether the address of a diagnostics answer (4 bytes for IPv4, 16 for an
// IPv6 socket, whose IPv4 peer shows mapped) is the IPv4 endpoint's.
bool SameDiagAddress(uint8_t family, const __be32* address, const TTcpEndpoint& endpoint)
{
    if (family == AF_INET)
        return std::memcmp(address, endpoint.Address, 4) == 0;
    const TTcpEndpoint mapped = MappedEndpoint(endpoint);
    return family == AF_INET6 && std::memcmp(address, mapped.Address, 16) == 0;
}

// Checks one message of the kernel's answer to the question on the socket
// with the ends `local` and `remote`.
TDiagAnswer ReadDiagMessage(const nlmsghdr* message, const TTcpEndpoint& local, const TTcpEndpoint& remote,
                            TTcpSocketInfo& info)
{
    if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
            return TDiagAnswer::Failed;
        return error->error == -ENOENT              ? TDiagAnswer::NotFound
               : IsUnsupportedAnswer(-error->error) ? TDiagAnswer::Unsupported
                                                    : TDiagAnswer::Failed;
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return TDiagAnswer::Failed;
    const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // Only the socket of exactly these ends (a lookup that fell through to
    // a listener on the port would show other ones).
    if (ntohs(entry->id.idiag_sport) != local.Port || ntohs(entry->id.idiag_dport) != remote.Port ||
        !SameDiagAddress(entry->idiag_family, entry->id.idiag_src, local) ||
        !SameDiagAddress(entry->idiag_family, entry->id.idiag_dst, remote))
        return TDiagAnswer::NotFound;
    info.Uid = static_cast<uid_t>(entry->idiag_uid);
    info.Inode = entry->idiag_inode;
    info.State = entry->idiag_state;
    return TDiagAnswer::Found;
}

// Asks the kernel (NETLINK_SOCK_DIAG) for the TCP socket whose local end is
// `local` and remote end `remote` (IPv4 ends): one lookup in the kernel's
// socket hash, whatever the number of sockets.
TDiagAnswer AskTcpSocket(const TTcpEndpoint& local, const TTcpEndpoint& remote, TTcpSocketInfo& info)
{
    const int link = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0)
        return IsUnsupportedAnswer(errno) ? TDiagAnswer::Unsupported : TDiagAnswer::Failed;
    struct
    {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } question{};
    constexpr uint32_t kSequence = 1;
    question.Header.nlmsg_len = sizeof(question);
    question.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.Header.nlmsg_flags = NLM_F_REQUEST;
    question.Header.nlmsg_seq = kSequence;
    question.Request.sdiag_family = AF_INET;
    question.Request.sdiag_protocol = IPPROTO_TCP;
    question.Request.idiag_states = ~0u;
    question.Request.id.idiag_sport = htons(local.Port);
    question.Request.id.idiag_dport = htons(remote.Port);
    std::memcpy(question.Request.id.idiag_src, local.Address, 4);
    std::memcpy(question.Request.id.idiag_dst, remote.Address, 4);
    question.Request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    TDiagAnswer answer = TDiagAnswer::Failed;
    alignas(nlmsghdr) char buffer[8192];
    pollfd item{link, POLLIN, 0};
    if (RetryIfInterrupted([&] {
            return sendto(link, &question, sizeof(question), 0, reinterpret_cast<const sockaddr*>(&kernel),
                          sizeof(kernel));
        }) == static_cast<ssize_t>(sizeof(question)) &&
        RetryIfInterrupted([&] { return poll(&item, 1, kDiagAnswerWaitMs); }) == 1) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = RetryIfInterrupted([&] {
            return recvfrom(link, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                            &fromLength);
        });
        // Only the kernel's answer (port id 0) counts: another process could
        // send to this socket too.
        const auto* message = reinterpret_cast<const nlmsghdr*>(buffer);
        if (got > 0 && from.nl_pid == 0 && NLMSG_OK(message, static_cast<size_t>(got)) &&
            message->nlmsg_seq == kSequence)
            answer = ReadDiagMessage(message, local, remote, info);
    }
    close(link);
    return answer;
}

// Asks for a listening socket of this process on 127.0.0.1, which nothing
// but this process can take away: the kernel finds it when it answers
// diagnostics for TCP over IPv4.
TDiagAnswer AskOwnListener()
{
    int listener = -1;
    if (!CreateServerSocket(listener, false))
        return TDiagAnswer::Failed;
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    TDiagAnswer answer = TDiagAnswer::Failed;
    if (BindAndListen(0, listener) &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        // A listener's other end is all zeros.
        TTcpEndpoint any;
        any.AddressSize = 4;
        TTcpSocketInfo info;
        answer = AskTcpSocket(EndpointOf(bound), any, info);
    }
    CloseSocketHandle(listener);
    return answer;
}

// Whether the answer to a question on a connection is the kernel's word
// that it has no diagnostics for TCP over IPv4. Its ENOENT means that only
// when it does not find this process's own listener either: both ends of a
// connection may be gone by the time they are asked for (a peer that reset
// it), which says nothing of the kernel. A kernel that finds the listener
// is recorded as one that answers.
bool KernelLacksTcpDiagnostics(TDiagAnswer answer)
{
    if (answer == TDiagAnswer::Unsupported)
        return true;
    if (answer != TDiagAnswer::NotFound)
        return false;
    const TDiagAnswer probe = AskOwnListener();
    if (probe == TDiagAnswer::Found)
        gDiagnostics.store(kDiagnosticsWork);
    return probe == TDiagAnswer::NotFound || probe == TDiagAnswer::Unsupported;
}

} // namespace

bool IsHeldLiveTcpSocket(int32_t state, uint64_t inode)
{
    return inode != 0 && (state == TCP_ESTABLISHED || state == TCP_FIN_WAIT1 || state == TCP_FIN_WAIT2);
}

bool FindTcpSocketUid(std::string_view table, const TTcpEndpoint& local, const TTcpEndpoint& remote,
                      uid_t& uid)
{
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout
    // inode ..."
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos)
            end = table.size();
        const std::vector<std::string_view> fields = Fields(table.substr(start, end - start));
        start = end + 1;
        TTcpEndpoint lineLocal;
        TTcpEndpoint lineRemote;
        if (fields.size() < 10 || !ParseTableEndpoint(fields[1], local.AddressSize, lineLocal) ||
            !ParseTableEndpoint(fields[2], remote.AddressSize, lineRemote) ||
            !SameEndpoint(lineLocal, local) || !SameEndpoint(lineRemote, remote))
            continue;
        uint32_t state = 0;
        uint64_t value = 0;
        uint64_t inode = 0;
        if (!ParseHex(fields[3], state) || !ParseDecimal(fields[7], 0xFFFFFFFFull, value) ||
            !ParseDecimal(fields[9], UINT64_MAX / 10, inode) ||
            !IsHeldLiveTcpSocket(static_cast<int32_t>(state), inode))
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
    return LoopbackPeerUidOf(EndpointOf(theirs), EndpointOf(ours), uid);
}

bool LoopbackPeerUidOf(const TTcpEndpoint& peer, const TTcpEndpoint& server, uid_t& uid)
{
    if (gDiagnostics.load() != kDiagnosticsMissing) {
        TTcpSocketInfo info;
        const TDiagAnswer answer = AskTcpSocket(peer, server, info);
        if (answer == TDiagAnswer::Found) {
            gDiagnostics.store(kDiagnosticsWork);
            if (!IsHeldLiveTcpSocket(info.State, info.Inode))
                return false;
            uid = info.Uid;
            return true;
        }
        // A kernel that answered once answers again; anything but its word
        // that it has no diagnostics refuses this connection and decides
        // nothing.
        if (gDiagnostics.load() == kDiagnosticsWork || !KernelLacksTcpDiagnostics(answer))
            return false;
        gDiagnostics.store(kDiagnosticsMissing);
        LogDebug(GlobalLogger, u"No TCP socket diagnostics: the owners are read from /proc/net",
                 kSocketLogPrefix);
    }
    std::string table;
    if (ReadProcFile("/proc/net/tcp", table) && FindTcpSocketUid(table, peer, server, uid))
        return true;
    return ReadProcFile("/proc/net/tcp6", table) &&
           FindTcpSocketUid(table, MappedEndpoint(peer), MappedEndpoint(server), uid);
}
