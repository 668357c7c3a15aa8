// The address space the calling process holds now, read from
// /proc/self/statm; 0 when it cannot be read. Used by the Skottie trial
// program and the fuzz target's drawing child to hold each frame to its
// budget. Any thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>

inline uint64_t ProcessAddressSpace()
{
    char text[64] = {};
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    uint64_t pages = 0;
    std::from_chars(text, text + (n > 0 ? n : 0), pages);
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}
