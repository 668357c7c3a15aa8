/*
 * Derives stable numbers for the machine in a chain: machine-id text, then a GUID, then its 16
 * bytes, then the user id and, with processor leaf 1 added, the device id. Each step takes its
 * input as an argument, so a different source can be run through the same derivation. The Value
 * functions repeat the work on each call, while the others share one process-wide cache filled on
 * first use.
 */
#include "base/system/MachineIdentity.h"

#include "base/hash/Hashers.h"
#include "base/io/FileUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kMachineIdLength = 32;

// Reads `digits` hexadecimal digits at s[pos]; false on any other character.
bool ParseHex(const RawByteString& s, size_t pos, int digits, uint64_t& value)
{
    // There is no bounds check here: the caller must ensure that pos + digits lies within the
    // text. TryParseGuid does so by testing for 36 characters first.
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigitValue(s[pos + i]);
        if (d < 0)
            return false;
        value = (value << 4) | uint64_t(d);
    }
    return true;
}

// The GUID text "8-4-4-4-12".
bool TryParseGuid(const RawByteString& s, TGUID& guid)
{
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    uint64_t d1 = 0, d2 = 0, d3 = 0, b = 0;
    if (!ParseHex(s, 0, 8, d1) || !ParseHex(s, 9, 4, d2) || !ParseHex(s, 14, 4, d3))
        return false;
    // Filled locally and copied out at the end, so a failed parse leaves the caller's GUID
    // untouched.
    TGUID g;
    g.D1 = uint32_t(d1);
    g.D2 = uint16_t(d2);
    g.D3 = uint16_t(d3);
    // Offsets of the digit pairs for D4; the steps from 21 to 24 skip the dash at 23.
    const size_t bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!ParseHex(s, bytePos[i], 2, b))
            return false;
        g.D4[i] = uint8_t(b);
    }
    guid = g;
    return true;
}

uint64_t ReadLE64(const uint8_t* p)
{
    uint64_t v = 0;
    // Starts at the highest byte, so p[0] ends in the low 8 bits whatever the byte order of the
    // processor.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void PutLE(uint8_t* out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

TMachineIdCache& ProcessMachineIds()
{
    // Initialisation of a local static is thread-safe, and it delays reading the system until an
    // id is first needed.
    static TMachineIdCache cache(DefaultMachineIdSource());
    return cache;
}

} // namespace

TMachineIdSource DefaultMachineIdSource()
{
    TMachineIdSource source;
    source.MachineIdFiles = {u"/var/lib/dbus/machine-id", u"/etc/machine-id"};
    // The host id is 32 bits wide whatever the width of long.
    source.HostId = [] { return static_cast<int32_t>(gethostid()); };
    source.SignatureLeaf = [] { return GetCPUIdLeaf(cil1); };
    return source;
}

UnicodeString ReadMachineIdFile(const TUnicodeFileName& fileName)
{
    TOwned<TUnicodeFileStream> stream = OpenFileStream(fileName, fomRead);
    if (!stream)
        return {};
    char buffer[kMachineIdLength];
    if (stream->Read(buffer, kMachineIdLength) < kMachineIdLength)
        return {};
    return Utf8ToStr(std::string_view(buffer, kMachineIdLength));
}

UnicodeString HostIdText(int32_t hostId)
{
    // The sign extension shows in the text: -2 gives sixteen zeros followed by FFFFFFFFFFFFFFFE,
    // not 00000000FFFFFFFE at the end.
    return UInt64ToHex(static_cast<uint64_t>(static_cast<int64_t>(hostId)), kMachineIdLength);
}

UnicodeString MachineIdTextOf(const TMachineIdSource& source)
{
    UnicodeString text;
    for (const TUnicodeFileName& name : source.MachineIdFiles) {
        text = ReadMachineIdFile(name);
        // Only emptiness moves on to the next source. A file with 32 characters that are not
        // hexadecimal still wins, and the GUID step then gives its fallback.
        if (!text.empty())
            break;
    }
    if (text.empty() && source.HostId)
        text = HostIdText(source.HostId());
    if (text.size() == kMachineIdLength)
        text = text.substr(0, 8) + u'-' + text.substr(8, 4) + u'-' + text.substr(12, 4) + u'-' +
               text.substr(16, 4) + u'-' + text.substr(20);
    return text;
}

TGUID MachineGuidFromText(const UnicodeString& text)
{
    TGUID guid;
    if (!TryParseGuid(StrToUtf8(text), guid)) {
        guid = TGUID{};
        guid.D1 = 1;
    }
    return guid;
}

std::array<uint8_t, 16> GuidBytes(const TGUID& guid)
{
    std::array<uint8_t, 16> bytes{};
    // Numbers go in low byte first: D1 = 0x00112233 is stored as 33 22 11 00.
    PutLE(&bytes[0], guid.D1, 4);
    PutLE(&bytes[4], guid.D2, 2);
    PutLE(&bytes[6], guid.D3, 2);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.D4[i];
    return bytes;
}

int64_t UserIdFromGuid(const TGUID& guid)
{
    const std::array<uint8_t, 16> bytes = GuidBytes(guid);
    // The fallback GUID has a first half of 1 and a second half of 0, so its user id is 1.
    return static_cast<int64_t>(ReadLE64(&bytes[0]) ^ ReadLE64(&bytes[8]));
}

uint64_t DeviceIdFromGuid(const TGUID& guid, const TCPUIdRegs& leaf1)
{
    uint8_t data[24];
    const std::array<uint8_t, 16> bytes = GuidBytes(guid);
    std::copy(bytes.begin(), bytes.end(), data);
    // EDX precedes EAX; the CRC depends on byte order, so swapping them would change every device
    // id.
    PutLE(&data[16], leaf1.EDX, 4);
    PutLE(&data[20], leaf1.EAX, 4);
    return CreateCRC64Hasher()->CalcBuffer(data, sizeof(data));
}

TMachineIds ComputeMachineIds(const TMachineIdSource& source)
{
    const TGUID guid = MachineGuidFromText(MachineIdTextOf(source));
    TMachineIds ids;
    ids.UserId = UserIdFromGuid(guid);
    ids.UserId2 = static_cast<uint64_t>(ids.UserId);
    // A source without a leaf function counts as default registers, so the calculation still
    // completes.
    ids.DeviceId = DeviceIdFromGuid(guid, source.SignatureLeaf ? source.SignatureLeaf() : TCPUIdRegs{});
    ids.UserIdStr = UInt64ToStr(ids.UserId2);
    ids.UserId2Str = UInt64ToStr(ids.UserId2);
    ids.DeviceIdStr = UInt64ToStr(ids.DeviceId);
    ids.UserId2Bytes.resize(8);
    PutLE(reinterpret_cast<uint8_t*>(ids.UserId2Bytes.data()), ids.UserId2, 8);
    return ids;
}

const TMachineIds& TMachineIdCache::Get()
{
    // If the computation throws, the guard stays open and the next call tries again.
    std::call_once(once_, [this] { ids_ = ComputeMachineIds(source_); });
    return ids_;
}

UnicodeString GetMachineIdText()
{
    return MachineIdTextOf(DefaultMachineIdSource());
}
TGUID GetMachineGuid()
{
    return MachineGuidFromText(GetMachineIdText());
}
int64_t GetUserIdValue()
{
    return UserIdFromGuid(GetMachineGuid());
}
uint64_t GetUserId2Value()
{
    return static_cast<uint64_t>(GetUserIdValue());
}
uint64_t GetDeviceIdValue()
{
    // Reads the same leaf as the default source, so it follows the same derivation as the cached
    // device id.
    return DeviceIdFromGuid(GetMachineGuid(), GetCPUIdLeaf(cil1));
}

uint64_t GetUserId2()
{
    return ProcessMachineIds().Get().UserId2;
}
UnicodeString GetUserIdStr()
{
    return ProcessMachineIds().Get().UserIdStr;
}
UnicodeString GetUserId2Str()
{
    return ProcessMachineIds().Get().UserId2Str;
}
UnicodeString GetDeviceIdStr()
{
    return ProcessMachineIds().Get().DeviceIdStr;
}
RawByteString GetUserId2Bytes()
{
    return ProcessMachineIds().Get().UserId2Bytes;
}
