// Task threads, posting of the application's tasks and the thread queries.
#include "StubThreads.h"

#include <vector>

namespace cefstub {

void TaskThread::Start()
{
    std::lock_guard lock(Mutex);
    Running = true;
    Stopping = false;
    Thread = std::thread([this] { Loop(); });
    Owner = Thread.get_id();
}

void TaskThread::Adopt()
{
    std::lock_guard lock(Mutex);
    Running = true;
    Stopping = false;
    Owner = std::this_thread::get_id();
}

void TaskThread::Stop()
{
    std::multimap<std::pair<Clock::time_point, uint64_t>, Job> dropped;
    {
        std::lock_guard lock(Mutex);
        if (!Running)
            return;
        Stopping = true;
    }
    Wake.notify_all();
    if (Thread.joinable())
        Thread.join();
    {
        std::lock_guard lock(Mutex);
        Running = false;
        Owner = {};
        dropped.swap(Jobs);
    }
    // Dropped jobs release what they hold outside the lock.
}

bool TaskThread::Exists() const
{
    std::lock_guard lock(Mutex);
    return Running && !Stopping;
}

bool TaskThread::IsCurrent() const
{
    std::lock_guard lock(Mutex);
    return Running && Owner == std::this_thread::get_id();
}

bool TaskThread::Post(Job job, int64_t delayMs)
{
    std::function<void(int64_t)> onQueued;
    {
        std::lock_guard lock(Mutex);
        if (!Running || Stopping)
            return false;
        Jobs.emplace(std::make_pair(Clock::now() + std::chrono::milliseconds(delayMs), Sequence++),
                     std::move(job));
        onQueued = OnQueued;
    }
    Wake.notify_all();
    if (onQueued)
        onQueued(delayMs);
    return true;
}

bool TaskThread::TakeDue(Job& job, Clock::time_point now)
{
    std::lock_guard lock(Mutex);
    if (Jobs.empty() || Jobs.begin()->first.first > now)
        return false;
    job = std::move(Jobs.begin()->second);
    Jobs.erase(Jobs.begin());
    return true;
}

int TaskThread::RunDue()
{
    // Only what was due when the pass began: a job queued meanwhile (by
    // another thread, or by a job of the pass) is later than that and waits
    // for the next pass, which its queueing asks the pump for, so that
    // threads that keep queueing cannot hold the caller's loop.
    const Clock::time_point begun = Clock::now();
    int ran = 0;
    Job job;
    while (TakeDue(job, begun)) {
        job();
        job = nullptr;
        ++ran;
    }
    return ran;
}

int64_t TaskThread::NextDueMs() const
{
    std::lock_guard lock(Mutex);
    if (Jobs.empty())
        return -1;
    const auto left = Jobs.begin()->first.first - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up: a wake-up at the time given finds the job due.
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

void TaskThread::Loop()
{
    std::unique_lock lock(Mutex);
    while (!Stopping && !Quitting) {
        if (Jobs.empty()) {
            Wake.wait(lock);
            continue;
        }
        const auto due = Jobs.begin()->first.first;
        if (due > Clock::now()) {
            Wake.wait_until(lock, due);
            continue;
        }
        Job job = std::move(Jobs.begin()->second);
        Jobs.erase(Jobs.begin());
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
    Quitting = false;
}

void TaskThread::RunUntilQuit()
{
    Loop();
}

void TaskThread::Quit()
{
    {
        std::lock_guard lock(Mutex);
        Quitting = true;
    }
    Wake.notify_all();
}

TaskThread& UiThread()
{
    static TaskThread thread("UI");
    return thread;
}

TaskThread& IoThread()
{
    static TaskThread thread("IO");
    return thread;
}

const char* CurrentThreadName()
{
    if (UiThread().IsCurrent())
        return "UI";
    if (IoThread().IsCurrent())
        return "IO";
    return "other";
}

namespace {

TaskThread* ThreadOf(cef_thread_id_t id)
{
    if (id == TID_UI)
        return &UiThread();
    if (id == TID_IO)
        return &IoThread();
    return nullptr;
}

} // namespace

} // namespace cefstub

using namespace cefstub;

extern "C" {

int cef_currently_on(cef_thread_id_t threadId)
{
    TaskThread* thread = ThreadOf(threadId);
    return thread && thread->IsCurrent() ? 1 : 0;
}

int cef_post_delayed_task(cef_thread_id_t threadId, cef_task_t* task, int64 delay_ms)
{
    auto held = std::make_shared<THeld<cef_task_t>>(task);
    TaskThread* thread = ThreadOf(threadId);
    if (!task || !thread)
        return 0;
    // The task is released once it has run, or when it is dropped unrun.
    return thread->Post(
               [held] {
                   if (cef_task_t* t = held->Get())
                       t->execute(t);
                   held->Reset();
               },
               delay_ms < 0 ? 0 : delay_ms)
               ? 1
               : 0;
}

int cef_post_task(cef_thread_id_t threadId, cef_task_t* task)
{
    return cef_post_delayed_task(threadId, task, 0);
}

// Task runners, threads of the application's own and tracing are not served.
cef_task_runner_t* cef_task_runner_get_for_current_thread()
{
    return nullptr;
}

cef_task_runner_t* cef_task_runner_get_for_thread(cef_thread_id_t)
{
    return nullptr;
}

cef_thread_t* cef_thread_create(const cef_string_t*, cef_thread_priority_t, cef_message_loop_type_t, int,
                                cef_com_init_mode_t)
{
    return nullptr;
}

int cef_begin_tracing(const cef_string_t*, cef_completion_callback_t* callback)
{
    THeld<cef_completion_callback_t> released(callback);
    return 0;
}

int cef_end_tracing(const cef_string_t*, cef_end_tracing_callback_t* callback)
{
    THeld<cef_end_tracing_callback_t> released(callback);
    return 0;
}

int64 cef_now_from_system_trace_time()
{
    return 0;
}

} // extern "C"
