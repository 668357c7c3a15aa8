// Text pieces of the process log: level names, the line header (time and
// thread tag), code-address lines of a stack dump, the unhandled-exception
// message and the memory report. All of it is plain text work; nothing here
// touches the log file.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Level of a log line.
enum TLogType : int32_t {
    ltDebug = 0,
    ltMessage = 1,
    ltError = 2,
    ltException = 3,
    ltUnhandledException = 4,
    ltExceptionStack = 5,
    ltStatEvent = 6,
};

// The name printed at the start of a line ("Debug", "Message", ...); "" for
// a value outside the enumeration.
const char* LogTypeName(TLogType level);

// "dd.MM.yyyy hh:mm:ss.zzz" of a local date-time, independent of any locale;
// all fields 0 for a value outside the date range.
RawByteString FormatLogTime(TDateTime time);
// The same appended to UTF-8 bytes. Each thread keeps the text up to the
// seconds and formats it again only when the second changes.
void AppendLogTime(RawByteString& out, TDateTime time);

// The thread tag of a line: the process id alone, or (once another thread
// than the main thread has logged) "pid.tid" and " [name]" for a named thread.
UnicodeString LogThreadTag(bool workerHasLogged);
// The same appended to a text. The UTF-8 form holds the name's bytes as the system keeps
// them, which is what the UTF-16 form gives back through AppendUtf8.
void AppendLogThreadTag(UnicodeString& out, bool workerHasLogged);
void AppendLogThreadTag(RawByteString& out, bool workerHasLogged);

// 16 upper-case hexadecimal digits.
RawByteString HexAddress16(uint64_t value);
// One back-trace line for a code address: the address in hexadecimal and,
// where known, its symbol or module.
RawByteString DescribeCodeAddress(void* address);
// The load address of the module this code is linked into; 0 when that is
// the program itself.
uint64_t ProgramInstanceHandle();

// The unhandled-exception text "Exception at <address>: <class name>",
// continued by ":", a line feed and the message when one is given, with a
// final "." added when missing, and cut to `maxBytes` at a character
// boundary.
RawByteString FormatUnhandledExceptionText(void* address, std::string_view className,
                                           const std::string* message, size_t maxBytes = 1024);
// The longest head of UTF-8 text of at most maxBytes that does not split a
// character.
RawByteString CutUtf8(std::string_view text, size_t maxBytes);

// The process-wide size of failed allocations shown in the memory report;
// this platform's allocator reports none, so it only goes back to 0.
int64_t MemoryErrorSize();
void ResetMemoryErrorSize();
// Adds the four lines of the memory report to the list.
void FillMemoryReport(TUnicodeStringList* list);

// True for the exceptions that mean the memory manager failed (out of
// memory, invalid pointer).
bool IsMemoryException(const std::exception* e);
