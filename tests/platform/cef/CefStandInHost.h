// A small host of the browser-library stand-in written against the C
// declarations only: the library loaded by path, its entries looked up by
// name, and counted host objects whose references the tests balance.
#pragma once

#include "interfaces/cef/cef_capi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>

namespace cefhost {

// The loaded stand-in (once per test program; it stays loaded).
void* Library();

template <class F> F Entry(const char* name)
{
    return reinterpret_cast<F>(dlsym(Library(), name));
}
// The library's entries as function-pointer types, name_fn each.
namespace fn {
#define CEFHOST_ENTRY_TYPE(family, name, result, params) using name##_fn = result(*) params;
QS_CEF_EXPORTS(CEFHOST_ENTRY_TYPE)
#undef CEFHOST_ENTRY_TYPE
} // namespace fn
#define CEFHOST_CALL(name, ...) (::cefhost::Entry<::cefhost::fn::name##_fn>(#name)(__VA_ARGS__))

// Host objects alive now.
extern std::atomic<int> HostLive;

// A counted host structure S inside D, which starts with it (member C).
template <class D, class S> struct THost
{
    S C{};
    std::atomic<int> Refs{1};

    THost()
    {
        C.base.size = sizeof(S);
        C.base.add_ref = [](cef_base_ref_counted_t* self) { ++Of(self)->Refs; };
        C.base.release = [](cef_base_ref_counted_t* self) {
            D* d = Of(self);
            if (--d->Refs != 0)
                return 0;
            delete d;
            return 1;
        };
        C.base.has_one_ref = [](cef_base_ref_counted_t* self) { return Of(self)->Refs == 1 ? 1 : 0; };
        C.base.has_at_least_one_ref = [](cef_base_ref_counted_t* self) {
            return Of(self)->Refs >= 1 ? 1 : 0;
        };
        ++HostLive;
    }
    ~THost() { --HostLive; }
    static D* Of(void* self) { return reinterpret_cast<D*>(self); }
    // A reference for a callee that takes one over.
    S* Give()
    {
        ++Refs;
        return &C;
    }
    void Release() { C.base.release(&C.base); }
};

// A task that runs a function.
struct Task : THost<Task, cef_task_t>
{
    std::function<void()> Run;
    explicit Task(std::function<void()> run) : Run(std::move(run))
    {
        C.execute = [](cef_task_t* self) { Of(self)->Run(); };
    }
};

// Posts the function to the thread; answers the entry's result.
int Post(cef_thread_id_t thread, std::function<void()> run, int64_t delayMs = 0);

// Text between the library's strings and UTF-8, through the library.
std::string Utf8(const cef_string_t* text);
std::string TakeUserFree(cef_string_userfree_t text);
cef_string_t Text(const std::string& utf8);

// The stand-in's event log as JSON, and its counters: references it holds
// on host objects, and its own objects not yet freed.
std::string EventLog();
int HeldReferences();
int LiveObjects();

// A flag set on one thread and awaited on another; the host pumps the UI
// work while it waits when `pump` is set.
class Signal
{
public:
    void Set();
    bool IsSet();
    // Waits until set; with `pump`, runs cef_do_message_loop_work meanwhile.
    // Answers false only after a very long time (a hang).
    bool Wait(bool pump);

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Value = false;
};

// Wakes pumping waiters when the stand-in asks for pump work.
void NotifyPumpWork();

} // namespace cefhost
