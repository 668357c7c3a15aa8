// An EGL vendor for GL's vendor-neutral dispatch (libglvnd) that offers
// displays and nothing to draw with: a display on any platform initializes
// (EGL 1.5, no display extensions), has no configurations, and every
// context or surface asked of it fails with EGL_BAD_CONFIG.
//
// WebKit's web process sets up an EGL display at its start whether or not
// anything is drawn with GL; with Mesa's vendor that loads the software GL
// driver and LLVM (about 50 MiB resident) into a process that, with the
// views' hardware acceleration policy "never", paints in software only.
// The web-process extension (webext/) names this vendor's file in
// __EGL_VENDOR_LIBRARY_FILENAMES before the first EGL call, for that
// process alone.
//
// Loaded by libglvnd through cefstub-egl.json beside it; only __egl_Main is
// exported. Thread rule: every entry may be called from any thread; the
// error is kept per thread, as EGL's is.
#include <EGL/egl.h>
#include <glvnd/libeglabi.h>

#include <cstring>
#include <string_view>

namespace {

// The one display: its address is the handle.
char TheDisplay;

thread_local EGLint LastError = EGL_SUCCESS;

constexpr const char* kClientExtensions =
    "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_platform_x11 EGL_EXT_platform_x11 "
    "EGL_MESA_platform_surfaceless EGL_KHR_platform_gbm EGL_MESA_platform_gbm";

EGLBoolean Fail(EGLint error)
{
    LastError = error;
    return EGL_FALSE;
}

// True for our display, with the error cleared; otherwise EGL_BAD_DISPLAY.
bool Known(EGLDisplay display)
{
    if (display != static_cast<EGLDisplay>(&TheDisplay))
        return Fail(EGL_BAD_DISPLAY);
    LastError = EGL_SUCCESS;
    return true;
}

EGLBoolean EGLAPIENTRY Initialize(EGLDisplay display, EGLint* major, EGLint* minor)
{
    if (!Known(display))
        return EGL_FALSE;
    if (major)
        *major = 1;
    if (minor)
        *minor = 5;
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY Terminate(EGLDisplay display)
{
    return Known(display) ? EGL_TRUE : EGL_FALSE;
}

const char* EGLAPIENTRY QueryString(EGLDisplay display, EGLint name)
{
    if (display == EGL_NO_DISPLAY && name == EGL_EXTENSIONS) {
        LastError = EGL_SUCCESS;
        return kClientExtensions;
    }
    if (!Known(display))
        return nullptr;
    switch (name) {
    case EGL_VENDOR:
        return "QuarrowShowcase no-GL";
    case EGL_VERSION:
        return "1.5";
    case EGL_EXTENSIONS:
        return "";
    case EGL_CLIENT_APIS:
        return "OpenGL_ES OpenGL";
    default:
        Fail(EGL_BAD_PARAMETER);
        return nullptr;
    }
}

EGLBoolean EGLAPIENTRY GetConfigs(EGLDisplay display, EGLConfig*, EGLint, EGLint* count)
{
    if (!Known(display))
        return EGL_FALSE;
    if (!count)
        return Fail(EGL_BAD_PARAMETER);
    *count = 0;
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY ChooseConfig(EGLDisplay display, const EGLint*, EGLConfig* configs, EGLint size,
                                    EGLint* count)
{
    return GetConfigs(display, configs, size, count);
}

EGLBoolean EGLAPIENTRY GetConfigAttrib(EGLDisplay display, EGLConfig, EGLint, EGLint*)
{
    return Known(display) ? Fail(EGL_BAD_CONFIG) : EGL_FALSE;
}

EGLContext EGLAPIENTRY CreateContext(EGLDisplay display, EGLConfig, EGLContext, const EGLint*)
{
    if (Known(display))
        Fail(EGL_BAD_CONFIG);
    return EGL_NO_CONTEXT;
}

EGLSurface EGLAPIENTRY CreateWindowSurface(EGLDisplay display, EGLConfig, EGLNativeWindowType, const EGLint*)
{
    if (Known(display))
        Fail(EGL_BAD_CONFIG);
    return EGL_NO_SURFACE;
}

EGLSurface EGLAPIENTRY CreatePbufferSurface(EGLDisplay display, EGLConfig config, const EGLint* attributes)
{
    return CreateWindowSurface(display, config, 0, attributes);
}

EGLSurface EGLAPIENTRY CreatePixmapSurface(EGLDisplay display, EGLConfig config, EGLNativePixmapType,
                                           const EGLint* attributes)
{
    return CreateWindowSurface(display, config, 0, attributes);
}

EGLSurface EGLAPIENTRY CreatePlatformSurface(EGLDisplay display, EGLConfig config, void*, const EGLAttrib*)
{
    return CreateWindowSurface(display, config, 0, nullptr);
}

EGLSurface EGLAPIENTRY CreatePbufferFromClientBuffer(EGLDisplay display, EGLenum, EGLClientBuffer,
                                                     EGLConfig config, const EGLint* attributes)
{
    return CreateWindowSurface(display, config, 0, attributes);
}

// Only "nothing current" can be made current.
EGLBoolean EGLAPIENTRY MakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context)
{
    if (!Known(display))
        return EGL_FALSE;
    if (context != EGL_NO_CONTEXT)
        return Fail(EGL_BAD_CONTEXT);
    if (draw != EGL_NO_SURFACE || read != EGL_NO_SURFACE)
        return Fail(EGL_BAD_SURFACE);
    return EGL_TRUE;
}

// A context or surface handle: none was ever made.
EGLBoolean EGLAPIENTRY NoContext(EGLDisplay display, EGLContext)
{
    return Known(display) ? Fail(EGL_BAD_CONTEXT) : EGL_FALSE;
}

EGLBoolean EGLAPIENTRY QueryContext(EGLDisplay display, EGLContext context, EGLint, EGLint*)
{
    return NoContext(display, context);
}

EGLBoolean EGLAPIENTRY NoSurface(EGLDisplay display, EGLSurface)
{
    return Known(display) ? Fail(EGL_BAD_SURFACE) : EGL_FALSE;
}

EGLBoolean EGLAPIENTRY SurfaceValue(EGLDisplay display, EGLSurface surface, EGLint, EGLint)
{
    return NoSurface(display, surface);
}

EGLBoolean EGLAPIENTRY QuerySurface(EGLDisplay display, EGLSurface surface, EGLint, EGLint*)
{
    return NoSurface(display, surface);
}

EGLBoolean EGLAPIENTRY CopyBuffers(EGLDisplay display, EGLSurface surface, EGLNativePixmapType)
{
    return NoSurface(display, surface);
}

EGLBoolean EGLAPIENTRY SwapInterval(EGLDisplay display, EGLint)
{
    return Known(display) ? Fail(EGL_BAD_SURFACE) : EGL_FALSE;
}

EGLint EGLAPIENTRY GetError()
{
    const EGLint error = LastError;
    LastError = EGL_SUCCESS;
    return error;
}

EGLBoolean EGLAPIENTRY BindAPI(EGLenum api)
{
    if (api != EGL_OPENGL_ES_API && api != EGL_OPENGL_API)
        return Fail(EGL_BAD_PARAMETER);
    LastError = EGL_SUCCESS;
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY Done()
{
    LastError = EGL_SUCCESS;
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY WaitNative(EGLint)
{
    return Done();
}

// No GL functions to give.
__eglMustCastToProperFunctionPointerType EGLAPIENTRY GetProcAddress(const char*)
{
    return nullptr;
}

template <typename F> void* Entry(F* function)
{
    return reinterpret_cast<void*>(function);
}

struct TEntry
{
    std::string_view Name;
    void* Function;
};

// EGL 1.5's functions that libglvnd dispatches to a vendor; the ones it
// answers itself (the current context, display and surface, the platform
// display) are not here.
const TEntry kEntries[] = {
    {"eglInitialize", Entry(&Initialize)},
    {"eglTerminate", Entry(&Terminate)},
    {"eglQueryString", Entry(&QueryString)},
    {"eglGetConfigs", Entry(&GetConfigs)},
    {"eglChooseConfig", Entry(&ChooseConfig)},
    {"eglGetConfigAttrib", Entry(&GetConfigAttrib)},
    {"eglCreateContext", Entry(&CreateContext)},
    {"eglCreateWindowSurface", Entry(&CreateWindowSurface)},
    {"eglCreatePbufferSurface", Entry(&CreatePbufferSurface)},
    {"eglCreatePixmapSurface", Entry(&CreatePixmapSurface)},
    {"eglCreatePlatformWindowSurface", Entry(&CreatePlatformSurface)},
    {"eglCreatePlatformPixmapSurface", Entry(&CreatePlatformSurface)},
    {"eglCreatePbufferFromClientBuffer", Entry(&CreatePbufferFromClientBuffer)},
    {"eglMakeCurrent", Entry(&MakeCurrent)},
    {"eglDestroyContext", Entry(&NoContext)},
    {"eglQueryContext", Entry(&QueryContext)},
    {"eglDestroySurface", Entry(&NoSurface)},
    {"eglQuerySurface", Entry(&QuerySurface)},
    {"eglSurfaceAttrib", Entry(&SurfaceValue)},
    {"eglBindTexImage", Entry(&SurfaceValue)},
    {"eglReleaseTexImage", Entry(&SurfaceValue)},
    {"eglSwapBuffers", Entry(&NoSurface)},
    {"eglCopyBuffers", Entry(&CopyBuffers)},
    {"eglSwapInterval", Entry(&SwapInterval)},
    {"eglGetError", Entry(&GetError)},
    {"eglBindAPI", Entry(&BindAPI)},
    {"eglReleaseThread", Entry(&Done)},
    {"eglWaitClient", Entry(&Done)},
    {"eglWaitGL", Entry(&Done)},
    {"eglWaitNative", Entry(&WaitNative)},
    {"eglGetProcAddress", Entry(&GetProcAddress)},
};

EGLDisplay PlatformDisplay(EGLenum, void*, const EGLAttrib*)
{
    return static_cast<EGLDisplay>(&TheDisplay);
}

EGLBoolean SupportsApi(EGLenum api)
{
    return api == EGL_OPENGL_ES_API || api == EGL_OPENGL_API;
}

const char* VendorString(int name)
{
    return name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS ? kClientExtensions : nullptr;
}

void* VendorEntry(const char* name)
{
    for (const TEntry& entry : kEntries)
        if (entry.Name == name)
            return entry.Function;
    return nullptr;
}

void* NoDispatchEntry(const char*)
{
    return nullptr;
}

void SetDispatchIndex(const char*, int) {}

} // namespace

extern "C" __attribute__((visibility("default"))) EGLBoolean
__egl_Main(uint32_t version, const __EGLapiExports*, __EGLvendorInfo*, __EGLapiImports* imports)
{
    if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION)
        return EGL_FALSE;
    imports->getPlatformDisplay = PlatformDisplay;
    imports->getSupportsAPI = SupportsApi;
    imports->getVendorString = VendorString;
    imports->getProcAddress = VendorEntry;
    imports->getDispatchAddress = NoDispatchEntry;
    imports->setDispatchIndex = SetDispatchIndex;
    return EGL_TRUE;
}
