// Header-only helpers around POSIX calls. They use nothing else of the base
// library, so that tools which do not link it (the update library's
// generator) share them too.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Calls the system routine again while it fails with EINTR; answers its
// last result.
template <class F> auto RetryIfInterrupted(F call)
{
    auto rc = call();
    while (rc < 0 && errno == EINTR)
        rc = call();
    return rc;
}

// Writes the whole buffer to the descriptor, repeating short and interrupted
// writes. False when a write fails; errno tells why (EIO when a write wrote
// nothing).
inline bool WriteAllToHandle(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = RetryIfInterrupted([&] { return ::write(fd, p, size); });
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}
