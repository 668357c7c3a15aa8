/*
 * Fetches the server's log for one id and cuts it into records, in log order. Each record is a
 * method line, a target line, header lines, a blank line and the body in hex, which is decoded
 * back to raw bytes.
 */
#include "UploadTestSupport.h"

namespace qs_test {

namespace {

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

std::vector<TRecorded> UploadRequests(const std::string& id)
{
    const std::string text = ServerGet("/upload-log?id=" + id);
    std::vector<TRecorded> requests;
    size_t start = 0;
    while (!text.empty()) {
        const size_t end = text.find("\n=====\n", start);
        const std::string one =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        TRecorded r;
        const size_t first = one.find('\n');
        const size_t second = one.find('\n', first + 1);
        const size_t blank = one.find("\n\n", second);
        r.Method = one.substr(0, first);
        r.Target = one.substr(first + 1, second - first - 1);
        // The length takes in the last header's newline, which HasHeader needs to match that line.
        r.Headers = one.substr(second + 1, blank - second);
        r.Body = FromHex(one.substr(blank + 2));
        requests.push_back(r);
        if (end == std::string::npos)
            break;
        // Skips the separator's 7 characters: five equals signs and two newlines.
        start = end + 7;
    }
    return requests;
}

} // namespace qs_test
