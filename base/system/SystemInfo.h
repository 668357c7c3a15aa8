// Short descriptions of the machine for the start-up log, the statistics
// event and the support report: the operating system, the kernel version,
// the mounted file systems and the running processes.
//
// Everything is read afresh on each call except the kernel version, which is
// read once per process. Nothing here raises.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TUnicodeStringList;

// One mounted disk image. This platform never reports any.
struct TImageInfo
{
    bool Removable = false;
    bool Writeable = false;
    UnicodeString ImagePath;
};

// The system name, "Release=" + release, "Version=" + version and
// "Machine=" + machine, joined by single blanks and each left out when
// empty; "Unknown Linux OS" when the identification call fails or every part
// is empty.
UnicodeString GetOSInfo();
// The same text from given parts (the parts of the identification call).
UnicodeString FormatOSInfo(std::string_view sysName, std::string_view release, std::string_view version,
                           std::string_view machine);

// The kernel version of the running system, read once; 0.0.0 when unknown.
void GetKernelVersion(int32_t& major, int32_t& minor, int32_t& patch);
// Reads a kernel release text such as "5.15.0-91-generic": the part before
// the first "-" split at "."; each field is read only when the previous one
// was, and a field that is missing or not a number leaves it and the
// following ones at 0.
void ParseKernelRelease(std::string_view release, int32_t& major, int32_t& minor, int32_t& patch);
// The operating-system kind: always 1 on this platform.
int32_t GetOSKind();

// Appends "Name: ", "Dir: ", "Type: " and "Opts: " lines for every mounted
// file system of "/proc/mounts", in table order, with an empty line before
// each group when the list is not empty.
void GetMountsInfo(TUnicodeStringList* list);
// The same over another mount table file.
void GetMountsInfoFrom(TUnicodeStringList* list, const char* mountTable);

// Which processes a process list shows, and how.
struct TProcessListOptions
{
    // Only processes whose real user id ("Uid:" of "status") is this one;
    // -1: every process.
    int64_t OnlyUid = -1;
    // Every process is shown with its program only: arguments may hold what
    // their owner keeps to itself (a sign-in code, a session, a password).
    bool ProgramsOnly = false;
};

// Appends, for every process folder of "/proc" (a folder whose name is an
// integer) that the options admit: an empty line when the list is not
// empty, "PID: " + the name and, when its command line can be read,
// "Cmdline: " + the first 2,048 bytes of "cmdline" with every NUL turned
// into a blank. With ProgramsOnly the line holds the program and a blank
// instead: the executable (the "exe" link; a script shows as its
// interpreter), or when that link cannot be read the command line's first
// word (up to its first NUL or blank), or nothing for an empty one.
void GetProcessesInfo(TUnicodeStringList* list, const TProcessListOptions& options = {});
// The same over another process folder (for tests).
void GetProcessesInfoFrom(TUnicodeStringList* list, const RawByteString& procRoot,
                          const TProcessListOptions& options = {});

// Adds nothing on this platform.
void GetServicesInfo(TUnicodeStringList* list);
// The path of the disk image the program was started from; this platform
// has none, so always "".
UnicodeString GetMountedImagePath();
