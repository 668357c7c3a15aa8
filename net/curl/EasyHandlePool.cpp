#include "net/curl/EasyHandlePool.h"

TEasyHandlePool::TEasyHandlePool(int32_t capacity) : capacity_(capacity) {}

void TEasyHandlePool::BeforeDestruction()
{
    for (CURL* handle : idle_)
        TEasyCurl::CleanupHandle(handle);
    idle_.clear();
    TObject::BeforeDestruction();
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
    if (!easy || IdleCount() >= capacity_)
        return false;
    CURL* handle = easy->DetachHandle();
    if (!handle)
        return false;
    idle_.push_back(handle);
    return true;
}
