// TEasyHandlePool: idle libcurl easy handles kept for the next transfers.
//
// A transfer on a fresh handle pays for the handle's state and for a fresh
// receive buffer (up to 512 KiB with libcurl 7.88) whose pages fault in
// again; a handle given back after its transfer keeps its buffer. Keep
// takes the handle of a finished TEasyCurl (TEasyCurl::DetachHandle: it
// leaves its share and every option is reset, so nothing of the last
// request carries over; the next owner sets all its options again); Take
// hands the oldest idle one out for TEasyCurl(CURL*), nil when there is
// none. At most `capacity` handles wait; a further one, or one of a running
// transfer, stays with its easy, which cleans it up as usual. The pool
// cleans up its idle handles when freed, so it goes before the library is
// cleaned up. One thread only: its owner's.
#pragma once
#include "base/core/RootObject.h"
#include "net/curl/EasyCurl.h"

#include <cstdint>
#include <deque>

class TEasyHandlePool : public TObject
{
    QS_CLASS(TEasyHandlePool, TObject)

    explicit TEasyHandlePool(int32_t capacity);
    TEasyHandlePool(const TEasyHandlePool&) = delete;
    TEasyHandlePool& operator=(const TEasyHandlePool&) = delete;
    void BeforeDestruction() override;

    // The oldest idle handle, reset; nil when none waits.
    CURL* Take();
    // Takes the easy's handle over when there is room and the easy has a
    // handle and is not running; true when it did.
    bool Keep(TEasyCurl* easy);
    // Cleans up every idle handle.
    void Clear();
    int32_t IdleCount() const { return static_cast<int32_t>(idle_.size()); }

private:
    std::deque<CURL*> idle_;
    int32_t capacity_;
};
