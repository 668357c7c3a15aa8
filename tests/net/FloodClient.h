// A loopback client that floods a server without reading its answers, and
// the process figures the flood tests compare: heap bytes in use and open
// descriptors. Every wait is bounded so that a fault fails the test instead
// of hanging it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qs_test {

class TFloodClient
{
public:
    explicit TFloodClient(uint16_t port);
    ~TFloodClient();
    TFloodClient(const TFloodClient&) = delete;
    TFloodClient& operator=(const TFloodClient&) = delete;

    bool Connected() const { return socket_ >= 0; }
    int Socket() const { return socket_; }
    // Blocking send of a prefix (a handshake) and a read of its answer up to
    // and including the marker.
    std::string Exchange(const std::string& data, const std::string& marker);
    // Sends the unit count times in all, never reading. Stops early once the
    // socket takes nothing more while held() answers true. Answers whether
    // it ended in one of those two ways before the wait limit.
    bool SendUntilHeld(const std::string& unit, int64_t count, const std::function<bool()>& held);
    // Sends what is left of the count units (a unit begun is finished only
    // when count is above the units sent) while reading every answer; ends
    // when the marker has been read count times (true) or at the wait limit
    // or the end of the stream (false).
    bool FinishReading(const std::string& unit, int64_t count, const std::string& marker);
    int64_t UnitsSent() const { return unitsSent_; }

private:
    // Sends what the socket takes now of the current unit and the next;
    // answers false when it takes nothing.
    bool SendSome(const std::string& unit, int64_t count);

    int socket_ = -1;
    int64_t unitsSent_ = 0;
    size_t unitOffset_ = 0;
};

// Growth of the heap a flood may cause: the connection's caps (16 tasks,
// 1 MiB of output) and the worker's buffers, with room to spare.
inline constexpr int64_t kFloodHeapSlack = 6 * 1024 * 1024;

// Bytes the allocator has handed out and not taken back (AddressSanitizer's
// figure under it: its quarantine of freed blocks does not count).
int64_t HeapInUse();
// Entries of /proc/self/fd.
int32_t OpenDescriptorCount();
// Raises the soft descriptor limit to at least count when the hard one
// allows; answers the soft limit then in force.
int64_t RaiseDescriptorLimit(int64_t count);

} // namespace qs_test
