/*
 * Builds the result text and puts the client's files into the current working folder. Files that
 * are replaced go through WriteFileWhole, which fills a temporary file and renames it, while the
 * log is appended to in place. Both send their bytes through WriteAllTo and report failure as
 * false.
 */
#include "platform/cloudclient/CloudClientFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace cloudclient {

namespace {

std::string JsonQuoted(const std::string& text)
{
    std::string out = "\"";
    // The bytes are taken as unsigned: as negative chars, UTF-8 bytes from 0x80 up would pass the
    // test below 0x20 and be escaped one by one.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

bool WriteAllTo(int fd, const std::string& text)
{
    size_t done = 0;
    // A single write may take fewer bytes than asked, so the loop goes on from what is done; an
    // interrupted call is repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string WorkingFolder()
{
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

} // namespace

std::string ResultText(const TOptions& options, int64_t durationMs)
{
    switch (options.Result) {
    case TResultKind::Ok:
        return "{\"session_id\": " + JsonQuoted(options.Session) +
               ", \"game_id\": " + JsonQuoted(options.Game) +
               ", \"duration_ms\": " + std::to_string(durationMs) + ", \"status\": \"finished\"}\n";
    case TResultKind::Invalid:
        // The text stops after the "status" key without a value or closing brace, which a JSON
        // parser has to reject.
        return "{\"session_id\": " + JsonQuoted(options.Session) + ", \"status\": ";
    case TResultKind::None:
        break;
    }
    return {};
}

bool WriteFileWhole(const std::string& name, const std::string& text)
{
    // The process id keeps clients running side by side off each other's temporary file:
    // "desktop.log.id" in process 42 gives ".desktop.log.id.42.tmp". The leading dot means the
    // name must be a bare file name without a folder.
    const std::string temporary = "." + name + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    // The bytes are synced before the rename, so the final name is not given to data still waiting
    // to reach the disk.
    const bool written = WriteAllTo(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), name.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", name.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteLog(const std::vector<std::string>& args, const std::string& session)
{
    std::string block = "start cwd=" + WorkingFolder() + "\n";
    // The arguments come without the program name, so args[0] is logged as argv[1].
    for (size_t i = 0; i < args.size(); ++i)
        block += "argv[" + std::to_string(i + 1) + "]=" + args[i] + "\n";
    const int fd = ::open(kLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool appended = WriteAllTo(fd, block);
    ::close(fd);
    // The id file is replaced only after the block was appended in full.
    return appended && WriteFileWhole(kLogIdFileName, session + "\n");
}

} // namespace cloudclient
