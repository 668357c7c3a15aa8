/*
 * Builds the text pieces that log lines and crash reports are put together from, and returns or
 * appends them without writing anywhere. The private templates take the output string type as a
 * parameter, so the UTF-16 and UTF-8 forms of the thread tag come from one body. State lives in
 * three places: a per-thread copy of the last formatted second, a process-wide atomic error size,
 * and the module handle worked out on first use. No call has to come before another.
 */
#include "base/debug/LogUtil.h"

#include "base/core/Exceptions.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <new>
#include <type_traits>

#include <link.h>

namespace {

// Appends `value` as decimal text with at least `width` digits.
template <class S, class T> void AppendDecimal(S& out, T value, int width = 0)
{
    // Large enough for every 64-bit integer: the longest text has 20 characters, so to_chars
    // cannot run out of room and its error code can be ignored.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad)
        out += '0';
    out.append(buf, end);
}

std::atomic<int64_t> g_memoryErrorSize{0};

// Finds the loaded object that holds a code address; remembers whether it is
// the program itself (always reported first) and its load address.
struct TModuleSearch
{
    uintptr_t address = 0;
    int index = 0;
    bool found = false;
    bool isProgram = false;
    uintptr_t base = 0;
};

int FindModule(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<TModuleSearch*>(data);
    const int index = search->index++;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // The end is exclusive, and p_memsz also covers the zero-filled tail that the module's
        // file does not hold.
        if (search->address >= start && search->address < start + ph.p_memsz) {
            search->found = true;
            search->isProgram = index == 0;
            search->base = info->dlpi_addr;
            // A non-zero result ends the walk of dl_iterate_phdr; 0 asks for the next object.
            return 1;
        }
    }
    return 0;
}

} // namespace

const char* LogTypeName(TLogType level)
{
    static const char* const names[] = {
        "Debug", "Message", "Error", "Exception", "Unhandled Exception", "Exception Stack", "StatEvent"};
    // Guards the index into names, whose order has to follow the values of TLogType.
    if (level < ltDebug || level > ltStatEvent)
        return "";
    return names[level];
}

namespace {

template <class S> void AppendLogTimeTo(S& s, TDateTime time)
{
    TDateTimeParts p;
    TryDecodeDateTime(time, p); // leaves every part 0 when out of range
    AppendDecimal(s, p.Day, 2);
    s += '.';
    AppendDecimal(s, p.Month, 2);
    s += '.';
    AppendDecimal(s, p.Year, 4);
    s += ' ';
    AppendDecimal(s, p.Hour, 2);
    s += ':';
    AppendDecimal(s, p.Minute, 2);
    s += ':';
    AppendDecimal(s, p.Second, 2);
    s += '.';
    AppendDecimal(s, p.MSec, 3);
}

} // namespace

RawByteString FormatLogTime(TDateTime time)
{
    RawByteString s;
    s.reserve(23);
    AppendLogTimeTo(s, time);
    return s;
}

namespace {

// "dd.MM.yyyy hh:mm:ss." of the second a thread last logged in.
constexpr size_t kSecondPrefixLength = 20;
// Text has no terminating zero, so it must be used together with kSecondPrefixLength.
struct TLogSecondPrefix
{
    int64_t Second = -1; // none yet
    char Text[kSecondPrefixLength] = {};
};
thread_local TLogSecondPrefix tLogSecondPrefix;

} // namespace

void AppendLogTime(RawByteString& out, TDateTime time)
{
    // From 1899-12-30 on the milliseconds count up from zero, so the text
    // up to the seconds depends on the whole seconds alone. Earlier and
    // invalid times take the full way.
    if (!(time >= 0 && time < MaxDateTime)) {
        // The test is negated so that a NaN, which fails both comparisons, comes here too and does
        // not reach llround.
        AppendLogTimeTo(out, time);
        return;
    }
    // Rounding once, before the split, keeps both parts in step: a time 0.4 ms short of second
    // 43200 gives 43200000 ms, so the prefix shows 12:00:00 and the rest is 000.
    const int64_t ms = std::llround(time * MSecsPerDay); // rounded as TryDecodeDateTime does
    const int64_t second = ms / MSecsPerSec;
    TLogSecondPrefix& prefix = tLogSecondPrefix;
    // second is at least 0 here, so the initial -1 makes the first such call of each thread fill
    // the prefix.
    if (prefix.Second != second) {
        RawByteString full;
        AppendLogTimeTo(full, time);
        full.copy(prefix.Text, kSecondPrefixLength);
        prefix.Second = second;
    }
    out.append(prefix.Text, kSecondPrefixLength);
    AppendDecimal(out, ms % MSecsPerSec, 3);
}

UnicodeString LogThreadTag(bool workerHasLogged)
{
    UnicodeString tag;
    AppendLogThreadTag(tag, workerHasLogged);
    return tag;
}

namespace {

template <class S> void AppendLogThreadTagTo(S& out, bool workerHasLogged)
{
    AppendDecimal(out, static_cast<uint64_t>(CurrentProcessId()));
    if (!workerHasLogged)
        return;
    out += '.';
    AppendDecimal(out, static_cast<uint64_t>(CurrentThreadId()));
    const RawByteString name = GetCurrentThreadNameBytes();
    if (name.empty())
        return;
    out += ' ';
    out += '[';
    if constexpr (std::is_same_v<S, RawByteString>)
        out += name;
    else
        AppendUtf16(out, name);
    out += ']';
}

} // namespace

void AppendLogThreadTag(UnicodeString& out, bool workerHasLogged)
{
    AppendLogThreadTagTo(out, workerHasLogged);
}

void AppendLogThreadTag(RawByteString& out, bool workerHasLogged)
{
    AppendLogThreadTagTo(out, workerHasLogged);
}

RawByteString HexAddress16(uint64_t value)
{
    return StrToUtf8(UInt64ToHex(value, 16));
}

RawByteString DescribeCodeAddress(void* address)
{
    RawByteString line = DescribeStack({address});
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

uint64_t ProgramInstanceHandle()
{
    // Worked out once; the initialisation of a local static is thread-safe. The function's own
    // address serves as the probe, and 0 also stands for an address that no loaded object covers.
    static const uint64_t handle = [] {
        TModuleSearch search;
        search.address = reinterpret_cast<uintptr_t>(&ProgramInstanceHandle);
        dl_iterate_phdr(&FindModule, &search);
        return (search.found && !search.isProgram) ? static_cast<uint64_t>(search.base) : uint64_t(0);
    }();
    return handle;
}

RawByteString CutUtf8(std::string_view text, size_t maxBytes)
{
    return RawByteString(text.substr(0, Utf8CutLength(text, maxBytes)));
}

RawByteString FormatUnhandledExceptionText(void* address, std::string_view className,
                                           const std::string* message, size_t maxBytes)
{
    RawByteString s = "Exception at ";
    s += HexAddress16(reinterpret_cast<uintptr_t>(address));
    s += ": ";
    s += className;
    if (message) {
        s += ":\n";
        s += *message;
    }
    // The stop is added before the cut, so a text longer than maxBytes can end without it.
    if (s.empty() || s.back() != '.')
        s += '.';
    return CutUtf8(s, maxBytes);
}

int64_t MemoryErrorSize()
{
    return g_memoryErrorSize.load();
}

void ResetMemoryErrorSize()
{
    g_memoryErrorSize.store(0);
}

void FillMemoryReport(TUnicodeStringList* list)
{
    if (!list)
        return;
    // The system allocator keeps no totals that the program could read.
    const int64_t allocated = 0, reserved = 0;
    list->Add(u"Memory manager: system allocator");
    list->Add(u"AllocatedSize=" + FormatByteSizeDetailedSigned(allocated) + u" ReservedSize=" +
              FormatByteSizeDetailedSigned(reserved));
    list->Add(u"MultiHeap:");
    // One heap serves every purpose here, so no per-heap lines follow.
    list->Add(u"ErrorSize=" + FormatByteSizeDetailedSigned(MemoryErrorSize()));
}

bool IsMemoryException(const std::exception* e)
{
    // Matches EOutOfMemory, std::bad_alloc and what derives from them; nil counts as no memory
    // failure.
    return e && (dynamic_cast<const EOutOfMemory*>(e) || dynamic_cast<const std::bad_alloc*>(e));
}
