// The numbers that identify this machine to the platform's services:
// UserId, UserId2 (the same 64 bits unsigned) and DeviceId, derived from the
// operating system's machine id (the D-Bus or systemd machine-id file, or the
// host id as a fallback) and, for the device id, the processor signature.
//
// Stored data and server records depend on these values: the derivation
// must never change. The cached values are computed once per process behind
// a once-only guard and may then be read from any thread.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/system/CpuInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

// Where the machine id comes from; the default reads the real system.
struct TMachineIdSource
{
    // Tried in order; the first that gives 32 bytes wins.
    TUnicodeFileNameDynArray MachineIdFiles;
    // The operating system's 32-bit host id.
    std::function<int32_t()> HostId;
    // Processor identification leaf 1.
    std::function<TCPUIdRegs()> SignatureLeaf;
};

// "/var/lib/dbus/machine-id", then "/etc/machine-id", gethostid and the
// process-wide processor record.
TMachineIdSource DefaultMachineIdSource();

// The first 32 bytes of the file as text; empty when the file cannot be
// opened or one read gives fewer than 32 bytes.
UnicodeString ReadMachineIdFile(const TUnicodeFileName& fileName);
// The host id sign-extended to 64 bits, as 32 upper-case hexadecimal digits.
UnicodeString HostIdText(int32_t hostId);
// The machine-id text of a source: the first file that gives 32 bytes, else
// the host id text; a text of exactly 32 characters is written 8-4-4-4-12
// with dashes.
UnicodeString MachineIdTextOf(const TMachineIdSource& source);
// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hexadecimal digits of
// either case). Any other text gives the fallback GUID: D1 = 1, the rest 0.
TGUID MachineGuidFromText(const UnicodeString& text);
// The 16 bytes of the GUID record: D1, D2, D3 little-endian, then D4.
std::array<uint8_t, 16> GuidBytes(const TGUID& guid);
// The first and last 8 GUID bytes as little-endian numbers, exclusive-or'ed.
int64_t UserIdFromGuid(const TGUID& guid);
// CRC-64 of the 16 GUID bytes, EDX and then EAX of leaf 1 (little-endian).
uint64_t DeviceIdFromGuid(const TGUID& guid, const TCPUIdRegs& leaf1);

// The three numbers with their decimal texts (each written as unsigned, so
// the texts of UserId and UserId2 are equal) and UserId2 as 8 bytes,
// little-endian.
struct TMachineIds
{
    int64_t UserId = 0;
    uint64_t UserId2 = 0;
    uint64_t DeviceId = 0;
    UnicodeString UserIdStr;
    UnicodeString UserId2Str;
    UnicodeString DeviceIdStr;
    RawByteString UserId2Bytes;
};
TMachineIds ComputeMachineIds(const TMachineIdSource& source);

// Machine ids computed once, on the first Get, also when several threads
// ask at the same time.
class TMachineIdCache
{
public:
    explicit TMachineIdCache(TMachineIdSource source) : source_(std::move(source)) {}
    TMachineIdCache(const TMachineIdCache&) = delete;
    TMachineIdCache& operator=(const TMachineIdCache&) = delete;

    const TMachineIds& Get();

private:
    TMachineIdSource source_;
    std::once_flag once_;
    TMachineIds ids_;
};

// This machine, computed afresh on every call.
UnicodeString GetMachineIdText();
TGUID GetMachineGuid();
int64_t GetUserIdValue();
uint64_t GetUserId2Value();
uint64_t GetDeviceIdValue();

// This machine, from the process-wide cache.
uint64_t GetUserId2();
UnicodeString GetUserIdStr();
UnicodeString GetUserId2Str();
UnicodeString GetDeviceIdStr();
RawByteString GetUserId2Bytes();
