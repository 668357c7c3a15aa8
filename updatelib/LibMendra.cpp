// Entry file of the shared library libmendra: the five exported functions
// and the single state object. The exported names are listed in
// exports.map; everything else stays inside the library. No exception
// leaves an exported function.
#include "updatelib/Container.h"
#include "updatelib/ConvertUTF.h"
#include "updatelib/Export.h"

#include <mendra/mendra_api.h>

extern "C" {

MENDRA_EXPORT CContainer container;

MENDRA_EXPORT int32_t GetAPIVer(void) noexcept
{
    return MENDRA_API_VERSION;
}

MENDRA_EXPORT int32_t Start(const SStartParams* params) noexcept
{
    try {
        return container.Start(params) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

MENDRA_EXPORT int32_t CheckVersion(const char* address) noexcept
{
    try {
        return container.CheckVersion(address);
    } catch (...) {
        return MENDRA_REQUEST_REFUSED;
    }
}

MENDRA_EXPORT int32_t Update(const char* address) noexcept
{
    try {
        return container.Update(address);
    } catch (...) {
        return MENDRA_REQUEST_REFUSED;
    }
}

MENDRA_EXPORT void DownloadCallback(const void* data, int32_t length) noexcept
{
    try {
        container.DownloadCallback(data, length);
    } catch (...) {
    }
}

} // extern "C"
