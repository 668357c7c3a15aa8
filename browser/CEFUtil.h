// Loading the browser library, its version test, the version placeholders of
// user-agent texts and the process-role test.
//
// The single TCefContainer exists exactly while the library is loaded
// (CefLoaded); it holds the handle, the version numbers and API hashes read
// at load, and the browser layer's two event queues with the main-thread
// wait event. Loading, freeing and expanding run on the main thread.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/system/ProcessUtil.h"
#include "base/threads/SyncObjs.h"
#include "base/threads/ThreadEvents.h"

#include <array>
#include <cstdint>
#include <string_view>

// Called with the library handle once the library is loaded and accepted.
using TCefLibraryLoadedProc = void (*)(TLibHandle handle);

// The browser-process parameters.
struct TAppParams
{
    // Folder of "libcef.so" and of the library's resources and locales;
    // empty: the executable's folder.
    UnicodeString ChromePath;
    TCefLibraryLoadedProc OnLibraryLoaded = nullptr;
};

// The one build of the library that the program accepts: CEF major, minor,
// patch and commit number, Chrome major, minor, build and patch.
inline constexpr std::array<int32_t, 8> kCefRequiredVersion{109, 1, 18, 2719, 109, 0, 5414, 120};

class TCefContainer : public TObject
{
    QS_CLASS(TCefContainer, TObject)

    TCefContainer();
    ~TCefContainer() override;
    TCefContainer(const TCefContainer&) = delete;
    TCefContainer& operator=(const TCefContainer&) = delete;

    // Loads "libcef.so" from the parameters' folder, binds every export and
    // accepts only the required build; on failure the library is unloaded
    // again and the answer is False. The x87 exception masks are set first
    // and stay set.
    bool LoadLibrary(const TAppParams& params);
    // Replaces "%CEF_VERSION_INFO<i>%" (i 0 to 7) by version number i and
    // "%CEF_API_HASH<i>%" (i 0 to 2) by API hash i.
    UnicodeString ExpandVersionPlaceholders(std::u16string_view text) const;

    // Set only once the load has fully succeeded.
    TLibHandle Handle() const { return handle_; }
    const std::array<int32_t, 8>& Version() const { return version_; }
    const std::array<RawByteString, 3>& ApiHashes() const { return apiHashes_; }
    TThreadEventManager* MainThreadEvents() const { return mainThreadEvents_.get(); }
    TThreadEventManager* UIThreadEvents() const { return uiThreadEvents_.get(); }
    TEvent* MainThreadWaitEvent() const { return mainThreadWaitEvent_.get(); }

private:
    TLibHandle handle_ = nullptr;
    std::array<int32_t, 8> version_{};
    std::array<RawByteString, 3> apiHashes_;
    TOwned<TThreadEventManager> mainThreadEvents_;
    TOwned<TThreadEventManager> uiThreadEvents_;
    TOwned<TEvent> mainThreadWaitEvent_;
};

// The container while the library is loaded; nil otherwise.
TCefContainer* CefContainer();
// Makes the container and loads the library through it. False when a
// container already exists (it is left alone) or the load failed (nothing is
// kept).
bool LoadCEF(const TAppParams& params);
// Frees the container; with `unload` the library is unloaded too and the
// entry points are cleared, otherwise it stays mapped for the rest of the
// process.
void FreeCEF(bool unload);
bool CefLoaded();

// The version placeholders of a user-agent text: those of the loaded
// library (only while it is loaded), then the compiled-in ones. Every
// replacement is case-sensitive and replaces all occurrences.
UnicodeString ExpandCEFVersionTemplate(std::u16string_view text);

// The value of the first parameter starting with "--type=" (case-sensitive);
// empty when there is none. `params` are the parameters after the program.
UnicodeString GetCEFProcessTypeOf(const TUnicodeStringDynArray& params);
// The same for the process's own parameters.
UnicodeString GetCEFProcessType();
// Whether the library started this process as one of its sub-processes.
bool IsCEFSubProcess();
