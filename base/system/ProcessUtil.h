// Processes, threads, console output, shared libraries, millisecond time
// stamps and the purpose-tagged memory routines.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Exceptions.h"
#include "base/system/CommandLine.h"

#include <cstddef>
#include <cstdint>

// One program start for ExecProcess.
struct TExecParams
{
    // The program to run (a path; PATH is not searched).
    TUnicodeFileName FileName;
    // The argument text (see SplitExecArguments).
    UnicodeString Params;
    // Milliseconds to wait for the program's end; -1 waits without limit.
    int32_t Timeout = -1;
    // NAME=value entries; empty inherits the current environment.
    TUnicodeStringDynArray Environment;
    // Out: the exit status, -2 when the start or the wait failed, -3 when the
    // program ended abnormally (by a signal).
    int32_t ExitCode = 0;
    // Out: the child's id when it was left running at the time-out.
    int32_t ProcessId = 0;
};

void InitExecParams(TExecParams& params);

// Starts the program and waits for it. True when the program ended with an
// exit status below 127, or is still running at the time-out (ProcessId set,
// ExitCode 0; it is not waited for). A program that cannot be run ends with
// status 127. Never raises.
bool ExecProcess(TExecParams& params);

using TThreadID = uint64_t;

// The system's id of this process; a forked child answers its own.
int32_t CurrentProcessId();
// The threads library's handle of the calling thread (not the kernel number).
TThreadID CurrentThreadId();
// The thread that ran the module initialisation.
TThreadID MainThreadId();

// The calling thread's system name; "" when the system cannot tell.
UnicodeString GetCurrentThreadName();
// The same as the system keeps it (UTF-8 as set, possibly cut inside a
// character).
RawByteString GetCurrentThreadNameBytes();
// Names the calling thread; longer names are cut to their first 15 bytes (the
// system's limit). An empty name does nothing; failures are ignored.
void SetCurrentThreadName(const RawByteString& name);

// Writes Text as UTF-8 to standard error, with a line end when NewLine is
// set. The output is buffered and flushed after every write to a terminal,
// otherwise when the buffer fills and at exit. Raises EInOutError when the
// write fails.
void WriteConsoleLine(const UnicodeString& text, bool newLine = true);
// Writes out what WriteConsoleLine buffered; raises EInOutError on failure.
void FlushConsole();

// Shared libraries. Handles are 0 (nullptr) on failure; nothing raises.
using TLibHandle = void*;
// Flag bit 0 keeps the x87 control word and the SSE control/status register
// as they were before the load, whatever the library's initialisation does.
constexpr uint32_t slfKeepFPUState = 1;
TLibHandle LoadSharedLibrary(const TUnicodeFileName& name, uint32_t flags);
void* GetLibProc(TLibHandle handle, const char* name);
void UnloadSharedLibrary(TLibHandle handle);

// Millisecond time stamps: local wall-clock milliseconds since 1899-12-30,
// 0 replaced by 1 so that 0 means "unset".
uint64_t GetMillisecondStamp();
// Current stamp minus Stamp; negative after the clock was set back.
int64_t MillisecondsSince(uint64_t stamp);
// Milliseconds of a clock that never jumps (not wall time), for measuring
// durations.
int64_t MonotonicMilliseconds();
// True when Stamp is 0 or at least Timeout ms have passed since it.
bool IsTimeoutElapsed(uint64_t stamp, int64_t timeout);

// Purpose tags of large buffers. This platform has one heap; the tag is
// ignored.
enum class TMultiHeapPurpose { mhpMemoryStream, mhpImage, mhpBlob };
void* MultiHeapGetMem(TMultiHeapPurpose purpose, size_t size);
void MultiHeapReallocMem(TMultiHeapPurpose purpose, void*& p, size_t size);
void MultiHeapFreeMem(TMultiHeapPurpose purpose, void* p);
bool IsMultiHeapActive(TMultiHeapPurpose purpose);
