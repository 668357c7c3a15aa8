// Helpers of the browser-layer tests: the stand-in builds of the browser
// library, a fixture with the stand-in loaded, its inspection hooks, and a
// guard that puts a counting routine into one entry of the entry-point table.
#pragma once

#include "browser/CEFAPI.h"
#include "browser/CEFInterfaces.h"
#include "browser/CEFUtil.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qs_test {

// The stand-in in the program's "Chrome" folder and its test builds.
inline const std::string kCefStandIn = QS_CEF_STANDIN_PATH;
inline const std::string kCefCommit2718 = QS_CEF_COMMIT2718_PATH;
inline const std::string kCefWithoutLast = QS_CEF_WITHOUT_LAST_PATH;
inline const std::string kCefWithoutTwo = QS_CEF_WITHOUT_TWO_PATH;

// Copies a build to <folder>/Chrome/libcef.so; answers the "Chrome" folder.
std::string CopyStandIn(const std::string& build, const std::string& folder);
// Whether the file is mapped into the process.
bool IsMapped(const std::string& file);

// A calendar time record with the given fields (day of week left 0).
inline cef_time_t CefTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int ms = 0)
{
    cef_time_t t{};
    t.year = year;
    t.month = month;
    t.day_of_month = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = ms;
    return t;
}

// The times the part occurs in the text.
inline int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The host calls of that name in a stand-in event log, each from its call
// name to the end of its entry.
inline std::vector<std::string> HostCalls(const std::string& log, const std::string& call)
{
    const std::string head = "\"call\":\"" + call + "\"";
    std::vector<std::string> found;
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1))
        found.push_back(log.substr(at + head.size(), log.find('}', at) - at - head.size()));
    return found;
}

// The loaded stand-in's event log (JSON).
inline std::string StandInEventLog()
{
    auto log = reinterpret_cast<size_t (*)(char*, size_t)>(
        GetLibProc(CefContainer()->Handle(), "cefstub_event_log_json"));
    std::string json(log(nullptr, 0), '\0');
    log(json.data(), json.size() + 1);
    return json;
}

// Right after the stand-in's shutdown: its report says that no browser was
// left open, no reference to a program object is still held and no library
// object is still alive, so a wrapper that forgets a release fails the test.
inline void ExpectStandInBooksBalanced()
{
    const std::string log = StandInEventLog();
    const size_t at = log.rfind("{\"event\":\"shutdown\"");
    ASSERT_NE(at, std::string::npos) << "the stand-in reported no shutdown";
    const std::string report = log.substr(at, log.find('}', at) + 1 - at);
    EXPECT_NE(report.find("\"result\":1,\"open_browsers\":0,\"held_references\":0,\"live_objects\":0}"),
              std::string::npos)
        << report;
}

// The stand-in loaded from the program's "Chrome" folder for each test, and
// unloaded afterwards.
class TCefLoadedTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The stand-in's counts of live library strings, lists and multimaps.
    static int LiveStrings();
    static int LiveLists();
    static int LiveMultimaps();
    // Makes cef_string_list_value fail for that index of the list.
    static void SetUnreadableListIndex(cef_string_list_t list, size_t index);
};

// The stand-in loaded and initialised for offscreen browsers, its UI thread
// its own (multi-threaded loop) or the test's main thread (driven by
// cef_do_message_loop_work); shut down and unloaded afterwards.
class TCefStartedTest : public TCefLoadedTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override;
    void TearDown() override;

    bool MultiThreaded() const { return GetParam(); }
    // The stand-in's event log (JSON) and the times an event name occurs in it.
    static std::string EventLog() { return StandInEventLog(); }
    static void ClearEventLog();
    static int CountEvents(const std::string& name) { return Occurrences(EventLog(), "\"" + name + "\""); }
    static int CountInLog(const std::string& text) { return Occurrences(EventLog(), text); }
    // Runs the library's work (on this thread when it is the UI thread) and
    // the turn until the condition holds; false after a bound meant only to
    // end a hang.
    template <class F> bool LoopUntil(F done, void (*turn)() = nullptr)
    {
        return WaitUntil(done, [this, turn] {
            if (MultiThreaded())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                CefDoMessageLoopWork();
            if (turn)
                turn();
        });
    }
    // Calls the stand-in hook with that name and signature.
    template <class F> static F StandInHook(const char* name)
    {
        return reinterpret_cast<F>(GetLibProc(CefContainer()->Handle(), name));
    }
};

// The library structure of an implemented object, as the library is handed
// it (no reference added).
template <class T> auto StructOf(const TIntf<T>& own)
{
    return own->Struct_();
}

// Replaces one entry point for the guard's life.
template <class F> class TEntryPointSwap
{
public:
    TEntryPointSwap(F& entry, F replacement) : entry_(entry), saved_(entry) { entry_ = replacement; }
    ~TEntryPointSwap() { entry_ = saved_; }
    TEntryPointSwap(const TEntryPointSwap&) = delete;
    TEntryPointSwap& operator=(const TEntryPointSwap&) = delete;
    F Saved() const { return saved_; }

private:
    F& entry_;
    F saved_;
};

} // namespace qs_test
