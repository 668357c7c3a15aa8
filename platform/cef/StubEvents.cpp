// The event log, the counters of objects and references, the text helpers
// and the test hooks that read them.
#include "StubThreads.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

std::atomic<int> cefstub::LiveObjects{0};
std::atomic<int> cefstub::HeldReferences{0};

namespace cefstub {

namespace {

// A long-running program (the launcher showing animated pages) records
// every frame and input call, and a script's entry holds its whole code
// (answers to a page carry their data): past either limit the oldest
// entries go until the log is within half of both. The newest entry always
// stays.
constexpr size_t LogLimit = 20000;
constexpr size_t LogByteLimit = size_t{4} << 20;

std::mutex LogMutex;
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}
// The text the log's entries hold, under LogMutex.
size_t LogBytes = 0;

void TrimLog(std::vector<std::string>& log)
{
    if (log.size() <= LogLimit && LogBytes <= LogByteLimit)
        return;
    size_t cut = 0;
    while (cut + 1 < log.size() && (log.size() - cut > LogLimit / 2 || LogBytes > LogByteLimit / 2))
        LogBytes -= log[cut++].size();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut));
}

} // namespace

std::string Utf8(const cef_string_t* text)
{
    if (!text || !text->str || text->length == 0)
        return {};
    cef_string_utf8_t out{};
    cef_string_utf16_to_utf8(text->str, text->length, &out);
    std::string result(out.str ? out.str : "", out.length);
    cef_string_utf8_clear(&out);
    return result;
}

void SetText(const std::string& text, cef_string_t* output)
{
    cef_string_utf8_to_utf16(text.data(), text.size(), output);
}

cef_string_userfree_t UserFreeText(const std::string& text)
{
    cef_string_userfree_t result = cef_string_userfree_utf16_alloc();
    SetText(text, result);
    return result;
}

std::string JsonQuoted(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Num(long long v)
{
    return std::to_string(v);
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

void Record(const std::string& event, const std::string& fields)
{
    std::string entry = "{\"event\":" + JsonQuoted(event) + ",\"thread\":" + JsonQuoted(CurrentThreadName());
    if (!fields.empty())
        entry += "," + fields;
    entry += "}";
    std::lock_guard lock(LogMutex);
    std::vector<std::string>& log = Log();
    LogBytes += entry.size();
    log.push_back(std::move(entry));
    TrimLog(log);
}

} // namespace cefstub

using namespace cefstub;

extern "C" {

size_t cefstub_event_log_json(char* buffer, size_t capacity)
{
    std::string json = "[";
    {
        std::lock_guard lock(LogMutex);
        for (size_t i = 0; i < Log().size(); ++i)
            json += (i ? "," : "") + Log()[i];
    }
    json += "]";
    if (buffer && capacity > 0) {
        const size_t n = json.size() < capacity - 1 ? json.size() : capacity - 1;
        std::memcpy(buffer, json.data(), n);
        buffer[n] = 0;
    }
    return json.size();
}

void cefstub_clear_event_log()
{
    std::lock_guard lock(LogMutex);
    Log().clear();
    LogBytes = 0;
}

int cefstub_held_references()
{
    return HeldReferences;
}

int cefstub_live_objects()
{
    return LiveObjects;
}

} // extern "C"
