// Handing work to the main thread: four producers post 100,000 small events
// while one consumer drains them, through the thread-event manager, GLib's
// asynchronous queue and a mutex-guarded deque. The manager's run also
// reports, once warm, the heap blocks it took per event beyond the event
// object itself (queue nodes made past the manager's spares come from small
// blocks, not the heap).
#include "BenchHeapCount.h"
#include "BenchSupport.h"
#include "base/core/BaseLibrary.h"
#include "base/threads/ThreadEvents.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kProducers = 4;
constexpr int kPerProducer = 25000;
constexpr int kTotal = kProducers * kPerProducer;

// The same work item for every queue: a heap object that bumps a counter.
struct TWork
{
    int* fired;
    void Run() { ++*fired; }
};

class TWorkEvent : public TThreadEvent
{
    QS_CLASS(TWorkEvent, TThreadEvent)
    explicit TWorkEvent(int* fired) : work_{fired} {}
    void Fire(int32_t&) override { work_.Run(); }

private:
    TWork work_;
};

template <class Post> void RunProducers(std::vector<std::thread>& threads, Post post)
{
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([post] {
            for (int i = 0; i < kPerProducer; ++i)
                post();
        });
}

void JoinAll(std::vector<std::thread>& threads)
{
    for (auto& t : threads)
        t.join();
    threads.clear();
}

void OneRoundThreadEvents(TThreadEventManager* manager)
{
    int fired = 0;
    std::vector<std::thread> threads;
    RunProducers(threads, [manager, &fired] { manager->Post(New<TWorkEvent>(&fired)); });
    while (fired < kTotal)
        manager->ProcessEvents();
    JoinAll(threads);
}

void BM_ThreadEventManager(benchmark::State& state)
{
    TOwned<TThreadEventManager> manager = New<TThreadEventManager>();
    OneRoundThreadEvents(manager.get()); // warm-up
    for (auto _ : state)
        OneRoundThreadEvents(manager.get());
    state.SetItemsProcessed(state.iterations() * kTotal);
    // One more warm round, counted outside the timing: the event objects and
    // the round's four threads are the posting code's.
    const int64_t before = gHeapBlocks.load();
    gCounting = true;
    OneRoundThreadEvents(manager.get());
    gCounting = false;
    state.counters["nodeHeapAllocsPerEvent"] =
        static_cast<double>(gHeapBlocks.load() - before - kTotal - kProducers) / kTotal;
}

void BM_GAsyncQueue(benchmark::State& state)
{
    GAsyncQueue* queue = g_async_queue_new();
    for (auto _ : state) {
        int fired = 0;
        std::vector<std::thread> threads;
        RunProducers(threads, [queue, &fired] { g_async_queue_push(queue, new TWork{&fired}); });
        while (fired < kTotal) {
            auto* w = static_cast<TWork*>(g_async_queue_pop(queue));
            w->Run();
            delete w;
        }
        JoinAll(threads);
    }
    g_async_queue_unref(queue);
    state.SetItemsProcessed(state.iterations() * kTotal);
}

void BM_MutexDeque(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<std::unique_ptr<TWork>> queue;
    for (auto _ : state) {
        int fired = 0;
        std::vector<std::thread> threads;
        RunProducers(threads, [&mutex, &queue, &fired] {
            auto w = std::make_unique<TWork>(TWork{&fired});
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(w));
        });
        std::deque<std::unique_ptr<TWork>> batch;
        while (fired < kTotal) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                batch.swap(queue);
            }
            for (auto& w : batch)
                w->Run();
            batch.clear();
        }
        JoinAll(threads);
    }
    state.SetItemsProcessed(state.iterations() * kTotal);
}

} // namespace

BENCHMARK(BM_ThreadEventManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GAsyncQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutexDeque)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    AddBenchRatio("thread events, 4 producers", "BM_ThreadEventManager/real_time", "BM_GAsyncQueue/real_time",
                  "GAsyncQueue", kRealTime);
    return RunBenchmarksWithBaseLibrary(argc, argv);
}
