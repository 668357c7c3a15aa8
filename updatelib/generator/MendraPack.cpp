// mendra-pack: the producer side of the update library's formats, for tests
// and benchmarks.
//   blob IN OUT            LZMA-alone blob of IN
//   unblob IN OUT          decoded blob
//   delta OLD NEW OUT      uncompressed "DIFFDIFF" delta from OLD to NEW
//   patch OLD DELTA OUT    NEW rebuilt from OLD and a "DIFFDIFF" delta
//   dd2bsdiff IN OUT       "DIFFDIFF" delta to a BSDIFF40 patch
//   bsdiff2dd IN OUT       BSDIFF40 patch to a "DIFFDIFF" delta
#include "updatelib/DeltaDiff.h"
#include "updatelib/DeltaPatch.h"
#include "updatelib/LzmaBlob.h"
#include "updatelib/generator/BsdiffFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

CBytes ReadWholeFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    CBytes data;
    uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            throw std::runtime_error("cannot read " + path);
        }
        if (got == 0)
            break;
        data.insert(data.end(), chunk, chunk + got);
    }
    ::close(fd);
    if (data.size() >= UINT32_MAX)
        throw std::runtime_error(path + " is 4 GiB or more");
    return data;
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += size_t(put);
    }
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write " + path);
}

// Writes a block from the library and frees it.
void WriteBlock(const std::string& path, uint8_t* block, uint32_t length)
{
    try {
        WriteWholeFile(path, block, length);
    } catch (...) {
        std::free(block);
        throw;
    }
    std::free(block);
}

int Fail(const std::string& what, int32_t code)
{
    std::cerr << "mendra-pack: " << what << " failed with code " << code << "\n";
    return 1;
}

int Usage()
{
    std::cerr << "usage: mendra-pack blob IN OUT | unblob IN OUT | delta OLD NEW OUT | patch OLD DELTA OUT |\n"
                 "                   dd2bsdiff IN OUT | bsdiff2dd IN OUT\n";
    return 2;
}

int Run(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if ((command == "blob" || command == "unblob" || command == "dd2bsdiff" || command == "bsdiff2dd") && argc == 4) {
        CBytes in = ReadWholeFile(argv[2]);
        if (command == "dd2bsdiff" || command == "bsdiff2dd") {
            CBytes out = command == "dd2bsdiff" ? DiffDiffToBsdiff(in) : BsdiffToDiffDiff(in);
            WriteWholeFile(argv[3], out.data(), out.size());
            return 0;
        }
        int32_t rc = command == "blob" ? lzmaCompress(in.data(), uint32_t(in.size()), &block, &length)
                                       : lzmaDecompress(in.data(), uint32_t(in.size()), &block, &length);
        if (rc != 0)
            return Fail(command, rc);
        WriteBlock(argv[3], block, length);
        return 0;
    }
    if ((command == "delta" || command == "patch") && argc == 5) {
        CBytes old = ReadWholeFile(argv[2]);
        CBytes second = ReadWholeFile(argv[3]);
        int32_t rc = command == "delta"
                         ? Diff(old.data(), uint32_t(old.size()), second.data(), uint32_t(second.size()), &block,
                                &length)
                         : Patch(second.data(), uint32_t(second.size()), old.data(), uint32_t(old.size()), &block,
                                 &length);
        if (rc != 0)
            return Fail(command, rc);
        WriteBlock(argv[4], block, length);
        return 0;
    }
    return Usage();
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "mendra-pack: " << e.what() << "\n";
        return 1;
    }
}
