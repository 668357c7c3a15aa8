/*
 * Binds the tests to the browser library at run time: its entries are looked up by name in one
 * dlopen handle, and tasks, strings and counters cross the C boundary through them. Waiters are
 * woken here too. A Signal guards its flag with its own mutex, while pumping waiters share a
 * process-wide request counter under PumpMutex. Both Signal::Set and NotifyPumpWork raise that
 * counter, so a pumping Wait ends its sleep early for a set flag as well as for new work.
 */
#include "CefStandInHost.h"

#include <chrono>

namespace cefhost {

std::atomic<int> HostLive{0};

namespace {

std::mutex PumpMutex;
std::condition_variable PumpWork;
uint64_t PumpRequests = 0;

} // namespace

void* Library()
{
    static void* handle = dlopen(QS_CEF_STANDIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        ADD_FAILURE() << dlerror();
    return handle;
}

int Post(cef_thread_id_t thread, std::function<void()> run, int64_t delayMs)
{
    auto* task = new Task(std::move(run));
    // The task's only reference goes to the library.
    return delayMs ? CEFHOST_CALL(cef_post_delayed_task, thread, &task->C, delayMs)
                   : CEFHOST_CALL(cef_post_task, thread, &task->C);
}

std::string Utf8(const cef_string_t* text)
{
    if (!text || !text->length)
        return {};
    cef_string_utf8_t out{};
    CEFHOST_CALL(cef_string_utf16_to_utf8, text->str, text->length, &out);
    std::string result(out.str, out.length);
    CEFHOST_CALL(cef_string_utf8_clear, &out);
    return result;
}

std::string TakeUserFree(cef_string_userfree_t text)
{
    std::string result = Utf8(text);
    if (text)
        CEFHOST_CALL(cef_string_userfree_utf16_free, text);
    return result;
}

cef_string_t Text(const std::string& utf8)
{
    cef_string_t text{};
    CEFHOST_CALL(cef_string_utf8_to_utf16, utf8.data(), utf8.size(), &text);
    return text;
}

std::string EventLog()
{
    auto log = Entry<size_t (*)(char*, size_t)>("cefstub_event_log_json");
    // Called without a buffer, the entry answers the length without the terminator. The second
    // call is told one byte more, since the string keeps room for the null after its last
    // character.
    std::string json(log(nullptr, 0), '\0');
    log(json.data(), json.size() + 1);
    return json;
}

int HeldReferences()
{
    return Entry<int (*)()>("cefstub_held_references")();
}

int LiveObjects()
{
    return Entry<int (*)()>("cefstub_live_objects")();
}

void NotifyPumpWork()
{
    {
        std::lock_guard lock(PumpMutex);
        ++PumpRequests;
    }
    PumpWork.notify_all();
}

void Signal::Set()
{
    {
        // Notified under the lock: the waiter may free the signal once it wakes.
        std::lock_guard lock(Mutex);
        Value = true;
        Changed.notify_all();
    }
    // Pumping waiters sleep on PumpWork, not on Changed. This touches no member, so it holds even
    // if the waiter has already freed the signal.
    NotifyPumpWork();
}

bool Signal::IsSet()
{
    std::lock_guard lock(Mutex);
    return Value;
}

bool Signal::Wait(bool pump)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    if (!pump) {
        std::unique_lock lock(Mutex);
        return Changed.wait_until(lock, giveUp, [this] { return Value; });
    }
    while (std::chrono::steady_clock::now() < giveUp) {
        uint64_t seen;
        {
            // Read before the work step: a request made during the step then differs from this
            // value, and the wait below returns at once.
            std::lock_guard lock(PumpMutex);
            seen = PumpRequests;
        }
        CEFHOST_CALL(cef_do_message_loop_work);
        if (IsSet())
            return true;
        // Delayed work is asked for with its delay; a short wait covers it.
        std::unique_lock lock(PumpMutex);
        PumpWork.wait_for(lock, std::chrono::milliseconds(20), [&] { return PumpRequests != seen; });
    }
    return false;
}

} // namespace cefhost
