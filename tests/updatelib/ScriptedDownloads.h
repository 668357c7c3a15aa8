// The host's result and download side for the request tests. It answers
// StartDownload from a table of addresses (unknown addresses are refused),
// queues each accepted download and delivers the answers when pumped, or
// from inside StartDownload when asked to, and records every result and
// download callback as a line of text:
//   "download ADDRESS"  (accepted)    "refused ADDRESS"
//   "check R MAJOR.MINOR P"           "updated MAJOR.MINOR"    "finish R"
#pragma once

#include "TestHelpers.h"

#include <mendra/mendra_api.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mendra_test {

class ScriptedDownloads
{
public:
    // Becomes the current one; without one, downloads are refused and the
    // result callbacks do nothing.
    ScriptedDownloads();
    ~ScriptedDownloads();
    ScriptedDownloads(const ScriptedDownloads&) = delete;
    ScriptedDownloads& operator=(const ScriptedDownloads&) = delete;

    // Puts the four result and download callbacks into a start record.
    static void Fill(SStartParams& params);

    // The answer for an address: its bytes, or (nullopt) a failed download,
    // delivered as a null pointer with the length -1.
    void Serve(const std::string& address, std::optional<Bytes> answer);
    // Makes the host refuse the address again.
    void Unserve(const std::string& address) { FAnswers.erase(address); }
    // Answers every pending download, in order, through Deliver, including
    // those that the answers lead to.
    void Pump();
    // Answers the oldest pending download only; False when none is pending.
    bool PumpOne();

    // Where the answers go: the library's DownloadCallback.
    std::function<void(const void* data, int32_t length)> Deliver;
    // Called after each line is recorded, inside the callback.
    std::function<void(const std::string& line)> OnEvent;
    // Deliver the answer from inside StartDownload instead of queueing it.
    bool AnswerInside = false;
    // How many calls of StartDownload are running, the answers given from
    // inside them included.
    int StartDownloadDepth = 0;

    std::vector<std::string> Events;
    std::deque<std::string> Pending;

    // Callback bodies.
    bool StartDownload(const char* address);
    void Record(const std::string& line);

private:
    void Answer(const std::string& address);

    std::map<std::string, std::optional<Bytes>> FAnswers;
};

// "MAJOR.MINOR" of a version pair.
std::string VersionText(const SVerInfo* version);

} // namespace mendra_test
