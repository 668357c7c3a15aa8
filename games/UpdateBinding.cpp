// Module UpdateBinding: libmendra's binding and the host's file callbacks.
#include "games/UpdateBinding.h"

#include "base/debug/BaseDebug.h"
#include "base/io/UpdateFileOps.h"
#include "base/system/DynLoader.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>

// Binds the update library's entry points into one file-wide record, hands the library a start
// record full of file callbacks and forwards requests to it. Control runs both ways: a request
// goes out through Bound, and the library calls back into the Upd functions, which run the Utf8
// routines, note a refused change and log a line. LoadUpdateLibrary must succeed before
// StartUpdateLibrary, which also sets the root that failures are compared with. Binding, root and
// write fault are plain globals without a lock.
TExtLogHook ExtLogHook;

namespace {

// Handle doubles as the "bound" flag. It is filled in last, after the five names were found, so
// code that has tested Handle may call the pointers without testing them.
struct TBoundLibrary
{
    TLibHandle Handle = nullptr;
    TStart Start = nullptr;
    TGetAPIVer GetAPIVer = nullptr;
    TCheckVersion CheckVersion = nullptr;
    TUpdate Update = nullptr;
    TDownloadCallback DownloadCallback = nullptr;
};

TBoundLibrary Bound;
// The root of the last start record, ending in "/"; empty: no root.
RawByteString BoundRoot;
// Error 0 marks the slot as free; NoteFailure fills it once and then leaves it alone until it is
// cleared.
TUpdateWriteFault WriteFault;

// Compares text only; nothing is resolved. The "/" at the end of BoundRoot keeps neighbours out:
// with "/opt/x/" the path "/opt/x/a" matches and "/opt/xy/a" does not. A null path or an empty
// root matches nothing.
bool UnderRoot(const char* path)
{
    return path && !BoundRoot.empty() && std::string_view(path).starts_with(BoundRoot);
}

// Keeps the first failure under the root that says the folder cannot be
// changed there. error is the errno of the failed call.
void NoteFailure(const char* operation, const char* path, int error, bool rename = false)
{
    // EXDEV counts only for a rename. Other errors, such as ENOENT for a missing file, say nothing
    // about write permission and leave the slot free.
    const bool denied = error == EACCES || error == EPERM || error == EROFS || (rename && error == EXDEV);
    if (WriteFault.Error != 0 || !denied || !UnderRoot(path))
        return;
    WriteFault = {Utf8ToStr(operation), Utf8ToStr(path), error};
}

// A file operation of the library that changes the folder it works in.
constexpr bool kChanges = true;

void ExtLog(const UnicodeString& line)
{
    // Callers build the line before this test, so its text is put together even when no hook is
    // set.
    if (ExtLogHook.Proc)
        ExtLogHook.Proc(ExtLogHook.Context, line);
}

UnicodeString Path(const char* path)
{
    return Utf8ToStr(path ? path : "");
}

UnicodeString Res(bool value)
{
    return value ? u" Res: True" : u" Res: False";
}

// Runs the callback's body; an exception is logged and gives the failure
// value instead.
template <class R, class F> R Guarded(R failure, F body) noexcept
{
    // The function is noexcept, so an exception that got past both handlers would end the program.
    // The inner try is there because logging can itself throw, for example when memory runs out.
    try {
        return body();
    } catch (...) {
        try {
            LogException(GlobalLogger.load(), std::current_exception(), u"UpdateBinding:");
        } catch (...) {
        }
        return failure;
    }
}

// A handle is the stream's address as a number; UpdFileCreate makes it and 0 stands for no stream.
TUnicodeFileStream* Stream(TMendraHandle handle)
{
    return reinterpret_cast<TUnicodeFileStream*>(handle);
}

// A path callback that answers a flag; a failed change is noted.
template <class F> uint8_t FlagOp(const char* name, const char* path, F op, bool changes = false)
{
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        // A null path reaches op as an empty text, while NoteFailure gets the null itself and
        // ignores it. errno is read before the log line is built, since that work may overwrite
        // it.
        const bool result = op(path ? path : "");
        if (!result && changes)
            NoteFailure(name, path, errno);
        ExtLog(UnicodeString(Utf8ToStr(name)) + u" " + Path(path) + Res(result));
        return result ? 1 : 0;
    });
}

} // namespace

bool LoadUpdateLibrary(const UnicodeString& path, bool pathIsFolder)
{
    if (Bound.Handle)
        return false;
    TOwned<TDynLoader> loader = New<TDynLoader>(path, u"libmendra.so", pathIsFolder);
    if (!loader->Load(0, false))
        return false;
    // The names are collected in a local record, so a library that is refused halfway leaves Bound
    // untouched.
    TBoundLibrary next;
    // The lookups are not tested one by one: Failed is asked once after the last, and it is asked
    // before GetAPIVer is called, so a missing pointer is not used.
    loader->GetProc(next.Start, "Start", false);
    loader->GetProc(next.GetAPIVer, "GetAPIVer", false);
    loader->GetProc(next.CheckVersion, "CheckVersion", false);
    loader->GetProc(next.Update, "Update", false);
    loader->GetProc(next.DownloadCallback, "DownloadCallback", false);
    // A library whose interface version is wrong stays mapped but unbound.
    if (loader->Failed() || next.GetAPIVer() != MENDRA_API_VERSION)
        return false;
    // The handle outlives the loader object; UnloadUpdateLibrary gives it back.
    next.Handle = loader->Handle();
    Bound = next;
    return true;
}

bool IsUpdateLibraryLoaded()
{
    return Bound.Handle != nullptr;
}

void UnloadUpdateLibrary()
{
    const TLibHandle handle = Bound.Handle;
    // Cleared before the unload, so Bound does not point into code that is no longer mapped.
    Bound = TBoundLibrary();
    if (handle)
        UnloadSharedLibrary(handle);
}

bool StartUpdateLibrary(const UnicodeString& root, TOnCheckVersion onCheckVersion, TOnFinish onFinish,
                        TOnUpdated onUpdated, TStartDownload startDownload, TStartParamsAmendHook amend,
                        void* amendContext)
{
    if (!Bound.Handle)
        return false;
    const RawByteString rootText = StrToUtf8(root);
    // "/opt/x" becomes "/opt/x/" and "/opt/x/" stays as it is. The library gets the root as the
    // caller wrote it; only UnderRoot needs the slash.
    BoundRoot = rootText.empty() || rootText.ends_with('/') ? rootText : rootText + "/";
    // Must come before Start, whose own file work may already record a new fault.
    ClearUpdateWriteFault();
    SStartParams p{};
    p.Size = MENDRA_START_PARAMS_SIZE;
    // Points into rootText, which lives until this function returns and so covers the call of
    // Start.
    p.Root = rootText.c_str();
    p.OnCheckVersion = onCheckVersion;
    p.OnFinish = onFinish;
    p.OnUpdated = onUpdated;
    p.StartDownload = startDownload;
    p.FileCreate = UpdFileCreate;
    p.FileGetSize = UpdFileGetSize;
    p.FileRead = UpdFileRead;
    p.FileWrite = UpdFileWrite;
    p.FileClose = UpdFileClose;
    p.FileExists = UpdFileExists;
    p.RenameFile = UpdRenameFile;
    p.DeleteFile = UpdDeleteFile;
    p.DirectoryExists = UpdDirectoryExists;
    p.CreateDirectory = UpdCreateDirectory;
    p.RemoveDirectory = UpdRemoveDirectory;
    p.ForceDirectories = UpdForceDirectories;
    p.CompareFileName = UpdCompareFileName;
    // Runs after the fields are filled, so the hook can replace any of them, callbacks included.
    if (amend)
        amend(amendContext, &p);
    return Bound.Start(&p) != 0;
}

int32_t UpdateLibCheckVersion(const RawByteString& address)
{
    return Bound.Handle ? Bound.CheckVersion(address.c_str()) : MENDRA_REQUEST_REFUSED;
}

int32_t UpdateLibUpdate(const RawByteString& address)
{
    return Bound.Handle ? Bound.Update(address.c_str()) : MENDRA_REQUEST_REFUSED;
}

void UpdateLibDownloadCallback(const void* data, int32_t length)
{
    if (Bound.Handle)
        Bound.DownloadCallback(data, length);
}

TMendraHandle UpdFileCreate(const char* path, int32_t mode)
{
    return Guarded<TMendraHandle>(0, [&] {
        TOwned<TUnicodeFileStream> stream = Utf8FileCreate(path ? path : "", mode);
        if (!stream)
            NoteFailure("FileCreate", path, errno);
        // The number is taken for the log while stream still owns the object. If building the line
        // throws, the owner frees the stream and the library gets 0, not a dangling handle.
        const auto handle = reinterpret_cast<TMendraHandle>(stream.get());
        ExtLog(u"FileCreate " + Path(path) + u" Mode: " + IntToStr(mode) + u" Res: " +
               UInt64ToHex(handle, 16));
        // Handed over only once nothing can raise any more.
        return reinterpret_cast<TMendraHandle>(stream.release());
    });
}

int64_t UpdFileGetSize(TMendraHandle handle)
{
    return Guarded<int64_t>(0, [&] {
        const int64_t size = Utf8FileGetSize(Stream(handle));
        ExtLog(u"FileGetSize Res: " + Int64ToStr(size));
        return size;
    });
}

uint32_t UpdFileRead(TMendraHandle handle, void* buffer, uint32_t count)
{
    return Guarded<uint32_t>(0, [&] {
        const int32_t read = Utf8FileRead(Stream(handle), buffer, static_cast<int32_t>(count));
        ExtLog(u"FileRead Size: " + UIntToStr(count) + u" Res: " + IntToStr(read));
        // A negative result is logged as it came but answered as 0: -1 gives "Res: -1" in the log
        // and 0 to the library.
        return read > 0 ? static_cast<uint32_t>(read) : 0u;
    });
}

uint32_t UpdFileWrite(TMendraHandle handle, const void* buffer, uint32_t count)
{
    return Guarded<uint32_t>(0, [&] {
        // A failed write goes to the log only; it does not set the write fault.
        const int32_t written = Utf8FileWrite(Stream(handle), buffer, static_cast<int32_t>(count));
        ExtLog(u"FileWrite Size: " + UIntToStr(count) + u" Res: " + IntToStr(written));
        return written > 0 ? static_cast<uint32_t>(written) : 0u;
    });
}

void UpdFileClose(TMendraHandle handle)
{
    Guarded<int>(0, [&] {
        // Takes back the ownership that UpdFileCreate gave away, so the handle must not be used
        // again.
        Utf8FileClose(TOwned<TUnicodeFileStream>(Stream(handle)));
        ExtLog(u"FileClose");
        return 0;
    });
}

uint8_t UpdFileExists(const char* path)
{
    // Passes no kChanges: "not there" is an ordinary answer, not a refused change.
    return FlagOp("FileExists", path, Utf8FileExists);
}

uint8_t UpdRenameFile(const char* fromPath, const char* toPath)
{
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        const bool result = Utf8RenameFile(fromPath ? fromPath : "", toPath ? toPath : "");
        // The target is named when it is under the root, otherwise the source is tried. Moving
        // "/opt/x/tmpDir0/a.so" to "/opt/x/lib/a.so" under root "/opt/x" records the second path.
        if (!result)
            NoteFailure("RenameFile", UnderRoot(toPath) ? toPath : fromPath, errno, true);
        ExtLog(u"RenameFile " + Path(fromPath) + u"->" + Path(toPath) + Res(result));
        return result ? 1 : 0;
    });
}

uint8_t UpdDeleteFile(const char* path)
{
    return FlagOp("DeleteFile", path, Utf8DeleteFile, kChanges);
}
uint8_t UpdDirectoryExists(const char* path)
{
    return FlagOp("DirectoryExists", path, Utf8DirectoryExists);
}
uint8_t UpdCreateDirectory(const char* path)
{
    return FlagOp("CreateDirectory", path, Utf8CreateDirectory, kChanges);
}
uint8_t UpdRemoveDirectory(const char* path)
{
    return FlagOp("RemoveDirectory", path, Utf8RemoveDirectory, kChanges);
}
uint8_t UpdForceDirectories(const char* path)
{
    return FlagOp("ForceDirectories", path, Utf8ForceDirectories, kChanges);
}

int32_t UpdCompareFileName(const char* pathA, const char* pathB)
{
    return Guarded<int32_t>(-1, [&] {
        const int32_t result = Utf8CompareFileName(pathA ? pathA : "", pathB ? pathB : "");
        ExtLog(u"CompareFileName " + Path(pathA) + u" | " + Path(pathB) + u" Res: " + IntToStr(result));
        return result;
    });
}

const TUpdateWriteFault& UpdateWriteFault()
{
    // A reference to the live slot: a later clear or start changes what the caller sees, so copy
    // it to keep it.
    return WriteFault;
}

void ClearUpdateWriteFault()
{
    WriteFault = TUpdateWriteFault();
}

UnicodeString UpdateWriteFaultText()
{
    if (WriteFault.Error == 0)
        return {};
    // strerrorname_np gives null for an unknown number; NoteFailure stores only four known ones.
    return WriteFault.Operation + u" " + WriteFault.Path + u" (" +
           Utf8ToStr(strerrorname_np(WriteFault.Error)) + u")";
}
