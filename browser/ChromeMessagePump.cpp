#include "browser/ChromeMessagePump.h"

#include "base/system/ProcessUtil.h"
#include "base/threads/Timers.h"
#include "browser/CEFUtil.h"
#include "ui/framework/app/Application.h"

#include <glib.h>

#include <algorithm>

std::atomic<TChromeExternalMessagePump*> ChromeExternalMessagePump{nullptr};

namespace {

// Runs in the main loop with the delay as its data. Answers G_SOURCE_REMOVE:
// the source is called once.
gboolean PumpCallback(gpointer data)
{
    const auto delayMs = static_cast<int32_t>(GPOINTER_TO_INT(data));
    if (CurrentThreadId() == MainThreadId())
        if (TChromeExternalMessagePump* pump = ChromeExternalMessagePump.load())
            pump->ScheduleWork(delayMs);
    return G_SOURCE_REMOVE;
}

} // namespace

TChromeExternalMessagePump::TChromeExternalMessagePump()
{
    timer_ = New<TTimer>(static_cast<uint32_t>(maxDelay_));
    timer_->SetOnTimer({this, &TChromeExternalMessagePump::TimerTick});
    mainContext_ = g_main_context_ref(g_main_context_default());
}

TChromeExternalMessagePump::~TChromeExternalMessagePump()
{
    timer_.reset();
    if (mainContext_)
        g_main_context_unref(std::exchange(mainContext_, nullptr));
}

bool TChromeExternalMessagePump::CanPump()
{
    return Application != nullptr && !Application->Terminated();
}

void TChromeExternalMessagePump::InvokeOnMainContext(int32_t delayMs)
{
    if (!mainContext_)
        return;
    // A one-shot source queued on the context, never a call at once: a step
    // that asks for more work returns before the follow-up runs, and the
    // follow-up waits for the next iteration of the main loop, so sustained
    // work neither nests steps nor starves the loop's other sources.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &PumpCallback, GINT_TO_POINTER(delayMs), nullptr);
    g_source_attach(source, mainContext_);
    g_source_unref(source);
}

void TChromeExternalMessagePump::ScheduleWork(int32_t delayMs)
{
    if (delayMs == TimerPendingDelay && timer_->Enabled())
        return;
    timer_->SetEnabled(false);
    if (delayMs <= 0) {
        DoWorkAndReschedule();
        return;
    }
    timer_->SetInterval(static_cast<uint32_t>(std::min(delayMs, maxDelay_)));
    timer_->SetEnabled(true);
}

bool TChromeExternalMessagePump::DoWork()
{
    if (IsCEFMessageLoopWorkRunning()) {
        moreWork_ = true;
        return false;
    }
    moreWork_ = false;
    DoCEFMessageLoopWork();
    return moreWork_;
}

void TChromeExternalMessagePump::DoWorkAndReschedule()
{
    if (DoWork())
        InvokeOnMainContext(0);
    else if (!timer_->Enabled())
        InvokeOnMainContext(TimerPendingDelay);
}

void TChromeExternalMessagePump::TimerTick(TTimer*)
{
    if (!CanPump())
        return;
    timer_->SetEnabled(false);
    DoWorkAndReschedule();
}
