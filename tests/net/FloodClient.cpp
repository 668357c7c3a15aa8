/*
 * Plays a peer that writes much and reads late on one loopback TCP connection, and measures the
 * heap and descriptors of its own process. SendUntilHeld and FinishReading share the position kept
 * in unitsSent_ and unitOffset_, so the second resumes in the middle of a unit where the first
 * stopped; both need the same unit for that. Exchange stays outside this count and leaves whatever
 * follows its marker unread in the socket.
 */
#include "FloodClient.h"
#include "RawClient.h"
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's figure (sanitizer/allocator_interface.h, which
// GCC does not install).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qs_test {

namespace {
// One wait for the socket before the held test is asked again.
constexpr int kPollSliceMs = 10;
} // namespace

TFloodClient::TFloodClient(uint16_t port) : socket_(ConnectLoopback(port)) {}

TFloodClient::~TFloodClient()
{
    if (socket_ >= 0)
        close(socket_);
}

std::string TFloodClient::Exchange(const std::string& data, const std::string& marker)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return {};
        done += static_cast<size_t>(n);
    }
    std::string answer;
    // The limit applies to each byte, not to the whole answer. On a timeout or a closed stream the
    // text so far is returned without the marker.
    while (answer.find(marker) == std::string::npos) {
        pollfd item{socket_, POLLIN, 0};
        if (poll(&item, 1, static_cast<int>(std::chrono::milliseconds(kSocketWaitLimit).count())) <= 0)
            break;
        // One byte at a time: nothing after the marker is taken.
        char byte;
        if (recv(socket_, &byte, 1, 0) <= 0)
            break;
        answer.push_back(byte);
    }
    return answer;
}

bool TFloodClient::SendSome(const std::string& unit, int64_t count)
{
    bool any = false;
    while (unitsSent_ < count) {
        // MSG_DONTWAIT makes a full socket end the loop instead of blocking it. If 4 of a unit's
        // 10 bytes go, unitOffset_ becomes 4 and the next send starts there; unitsSent_ grows only
        // at byte 10.
        ssize_t n =
            send(socket_, unit.data() + unitOffset_, unit.size() - unitOffset_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return any;
        any = true;
        unitOffset_ += static_cast<size_t>(n);
        if (unitOffset_ == unit.size()) {
            unitOffset_ = 0;
            ++unitsSent_;
        }
    }
    return any;
}

bool TFloodClient::SendUntilHeld(const std::string& unit, int64_t count, const std::function<bool()>& held)
{
    auto end = std::chrono::steady_clock::now() + kSocketWaitLimit;
    while (unitsSent_ < count && std::chrono::steady_clock::now() < end) {
        if (SendSome(unit, count))
            continue;
        pollfd item{socket_, POLLOUT, 0};
        // The server may have drained the socket since the refused send, so held() counts only if
        // a poll without waiting still finds no room.
        if (held() && poll(&item, 1, 0) == 0)
            return true;
        poll(&item, 1, kPollSliceMs);
    }
    return unitsSent_ == count;
}

bool TFloodClient::FinishReading(const std::string& unit, int64_t count, const std::string& marker)
{
    auto end = std::chrono::steady_clock::now() + kSocketWaitLimit;
    int64_t seen = 0;
    std::string tail;
    char chunk[65536];
    while (seen < count && std::chrono::steady_clock::now() < end) {
        SendSome(unit, count);
        // POLLOUT is asked for only while units remain; a socket with room would otherwise end
        // each poll at once and make this a busy loop.
        pollfd item{socket_, static_cast<short>(POLLIN | (unitsSent_ < count ? POLLOUT : 0)), 0};
        if (poll(&item, 1, kPollSliceMs) <= 0 || (item.revents & POLLIN) == 0)
            continue;
        ssize_t n = recv(socket_, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return false;
        // Markers are counted across reads: the tail keeps a partial one.
        tail.append(chunk, static_cast<size_t>(n));
        size_t at = 0;
        size_t counted = 0;
        while ((at = tail.find(marker, at)) != std::string::npos) {
            ++seen;
            at += marker.size();
            counted = at;
        }
        // Keeps at most marker.size() - 1 bytes, and none of a marker already counted. With a
        // 4-byte marker and a 10-byte tail, a match ending at 5 erases 7 bytes and one ending at 9
        // erases 9.
        tail.erase(0, std::max(counted, tail.size() - std::min(tail.size(), marker.size() - 1)));
    }
    return seen == count;
}

int64_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks leaves out the blocks malloc mapped on their own; hblkhd adds them, so large
    // buffers count too.
    struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

int32_t OpenDescriptorCount()
{
    int32_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    // The folder's own descriptor was open while it was read.
    return count - 1;
}

int64_t RaiseDescriptorLimit(int64_t count)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (static_cast<int64_t>(limit.rlim_cur) < count) {
        // A soft limit above the hard one would be refused, so the request is cut to the hard
        // limit.
        limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(count), limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<int64_t>(limit.rlim_cur);
}

} // namespace qs_test
