/*
 * Reads a whole file into memory and writes a whole buffer to a file with plain system calls,
 * closing the descriptor on each failure before raising.
 */
#include "updatelib/generator/FileIO.h"

// Header-only: the generator links nothing of the base library.
#include "base/io/SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

CBytes ReadWholeFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    CBytes data;
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = RetryIfInterrupted([&] { return ::read(fd, chunk, sizeof(chunk)); });
        if (got < 0) {
            ::close(fd);
            throw std::runtime_error("cannot read " + path);
        }
        // A read of 0 bytes is the end of the file; a short read just goes round again.
        if (got == 0)
            break;
        data.insert(data.end(), chunk, chunk + got);
    }
    ::close(fd);
    // Keeps every size that is returned within 32 bits, the width of the lengths in the container.
    if (data.size() >= UINT32_MAX)
        throw std::runtime_error(path + " is 4 GiB or more");
    return data;
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size)
{
    // An existing file is emptied at once, so a failed write leaves it cut short.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    if (!WriteAllToHandle(fd, data, size)) {
        ::close(fd);
        throw std::runtime_error("cannot write " + path);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write " + path);
}
