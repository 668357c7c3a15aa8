// The library's named threads: UI and IO, each a queue of tasks with the
// time they become due. IO always runs on a thread of its own; UI runs on a
// thread of its own (multi-threaded loop), on the initializing thread inside
// cef_run_message_loop, or on the initializing thread a step at a time when
// the application pumps it (external pump).
#pragma once

#include "StubObjects.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace cefstub {

class TaskThread
{
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    explicit TaskThread(const char* name) : Name(name) {}
    ~TaskThread() { Stop(); }

    // Starts a thread of its own that runs the jobs as they fall due.
    void Start();
    // Runs on the calling thread: the jobs are run by RunDue or RunUntilQuit.
    void Adopt();
    // Ends the thread (joined) or the adoption; jobs not run are dropped.
    void Stop();

    bool Exists() const;
    bool IsCurrent() const;
    // Queues the job; false when the thread does not exist.
    bool Post(Job job, int64_t delayMs = 0);
    // Runs the jobs that were due when it was called, in their order;
    // those queued meanwhile wait for the next call. Answers how many ran.
    int RunDue();
    // Milliseconds until the first queued job is due (0 when it is); -1
    // when none is queued.
    int64_t NextDueMs() const;
    // Runs jobs until Quit (the adopted thread only).
    void RunUntilQuit();
    void Quit();
    // Called after each job is queued, with its delay (the pump's signal).
    std::function<void(int64_t)> OnQueued;

    const char* const Name;

private:
    void Loop();
    // The first job when it is due at the time given.
    bool TakeDue(Job& job, Clock::time_point now);

    mutable std::mutex Mutex;
    std::condition_variable Wake;
    std::multimap<std::pair<Clock::time_point, uint64_t>, Job> Jobs;
    uint64_t Sequence = 0;
    bool Running = false;
    bool Stopping = false;
    bool Quitting = false;
    std::thread::id Owner;
    std::thread Thread;
};

TaskThread& UiThread();
TaskThread& IoThread();
// "UI", "IO" or "other" for the calling thread.
const char* CurrentThreadName();

} // namespace cefstub
