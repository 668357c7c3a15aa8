/*
 * Queues detached handles first in, first out; a queued handle has no other owner until Take or
 * Clear removes it.
 */
#include "net/curl/EasyHandlePool.h"

TEasyHandlePool::TEasyHandlePool(int32_t capacity) : capacity_(capacity) {}

void TEasyHandlePool::BeforeDestruction()
{
    Clear();
    TObject::BeforeDestruction();
}

void TEasyHandlePool::Clear()
{
    while (!idle_.empty()) {
        CURL* handle = idle_.front();
        idle_.pop_front();
        TEasyCurl::CleanupHandle(handle);
    }
}

CURL* TEasyHandlePool::Take()
{
    if (idle_.empty())
        return nullptr;
    CURL* handle = idle_.front();
    idle_.pop_front();
    return handle;
}

bool TEasyHandlePool::Keep(TEasyCurl* easy)
{
    // Room is checked before detaching: a handle detached and then refused would have no owner
    // left.
    if (!easy || IdleCount() >= capacity_)
        return false;
    CURL* handle = easy->DetachHandle();
    if (!handle)
        return false;
    idle_.push_back(handle);
    return true;
}
