// Socket routines shared by the local HTTP server, InterCom and the pings.
//
// Sockets are plain descriptors; -1 means none. Every routine answers True
// on success unless said otherwise and never raises.
#pragma once
#include "base/core/CoreTypes.h"
#include <cstdint>
#include <netdb.h>
#include <netinet/in.h>
#include <string_view>
#include <sys/types.h>

// What the last socket error means: 2 retry (EINTR), 1 would block (EAGAIN
// or EINPROGRESS), 0 failure. Every error but EAGAIN is logged at Debug
// level with the module's prefix.
int32_t CheckSocketError(std::u16string_view prefix = u"SocketError:");
// Shutdown of both directions and close when the socket is open; the
// variable becomes -1.
void CloseSocketHandle(int& socket);
// A non-blocking, close-on-exec IPv4 TCP socket with TCP_NODELAY and
// SO_KEEPALIVE, and SO_REUSEADDR when asked.
bool CreateServerSocket(int& socket, bool reuseAddress);
// Binds 127.0.0.1 and the port and listens (backlog 4096); a failure
// closes the socket.
bool BindAndListen(uint16_t port, int& socket);
// Sends without raising SIGPIPE; an error other than would-block closes the
// socket. Answers the count sent or -1.
int32_t SocketSend(int& socket, const void* data, int32_t length,
                   std::u16string_view prefix = u"SocketError:");
bool SetSocketNonBlocking(int socket, bool on);
bool SetSocketCloseOnExec(int socket);
// Whether the socket has something to read (or an error or end) now; never
// waits.
bool SocketReadable(int socket);
// Dotted IPv4 text to an address in network byte order (INADDR_NONE for a
// bad text).
in_addr_t InetAddr(const RawByteString& text);
// An address in network byte order to dotted text.
RawByteString InetNtoa(in_addr_t address);
// The system's host record of the name, nil when none. Not thread-safe, as
// the system routine.
hostent* GetHostByName(const RawByteString& name);

// One end of a TCP connection as the kernel's tables show it: the address
// bytes in network order (4 for IPv4, 16 for IPv6) and the port.
struct TTcpEndpoint
{
    unsigned char Address[16] = {};
    size_t AddressSize = 0;
    uint16_t Port = 0;
};

// A table entry (or a kernel answer) is that of a live socket a process
// holds when its inode is not 0 and its state is ESTABLISHED, FIN_WAIT1 or
// FIN_WAIT2 (the kernel's TCP state numbers): a socket its process closed
// (an orphan still sending its FIN, or the time-wait entry that follows)
// has inode 0 and the uid of no one in particular (often 0).
bool IsHeldLiveTcpSocket(int32_t state, uint64_t inode);
// The uid of the live held socket (IsHeldLiveTcpSocket) whose local end is
// `local` and remote end `remote` in the text of /proc/net/tcp (4-byte
// addresses) or /proc/net/tcp6 (16-byte ones); False when no line matches
// or the matching line is not such a socket.
bool FindTcpSocketUid(std::string_view table, const TTcpEndpoint& local, const TTcpEndpoint& remote,
                      uid_t& uid);
// The uid of the process that holds the other end of an accepted loopback
// TCP connection: the kernel is asked for that one socket (NETLINK_SOCK_DIAG
// with the exact four ends, at the same cost whatever the number of sockets
// on the machine; an IPv6 peer socket with the IPv4-mapped address is found
// too). False when the peer's socket is gone, or closed by its process and
// so of no owner (IsHeldLiveTcpSocket), or when the question fails: such a
// connection is refused as one of an unknown owner. Only once the kernel
// has said that it has no socket diagnostics for TCP over IPv4 (no netlink
// family or protocol for them, a question it does not know, or a lookup
// that does not find even a listening socket of this process) are
// /proc/net/tcp and /proc/net/tcp6 read whole instead (FindTcpSocketUid),
// for the rest of the run ("No TCP socket diagnostics" at Debug level).
// Any thread; no lock.
bool LoopbackPeerUid(int socket, uid_t& uid);
// The same for the connection between the IPv4 ends `peer` (the other
// end's own address) and `server` (the accepted socket's).
bool LoopbackPeerUidOf(const TTcpEndpoint& peer, const TTcpEndpoint& server, uid_t& uid);
