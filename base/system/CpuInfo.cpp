/*
 * Turns raw CPUID words into one processor record and serves it to the whole process.
 * ReadCPUIdLeaves collects the words, DetectCPUWith adds XCR0 where it can be read, and
 * DecodeCPUInfo derives vendor, model, features and micro-architecture from them. The getters
 * share a single TCPUInfoCache, whose first Get runs this chain; the readers are passed in, so
 * other sources can drive the same path. The x87 and MXCSR routines at the end stand apart from
 * the record and act on the calling thread.
 */
#include "base/system/CpuInfo.h"

#include "base/system/CpuTables.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <cpuid.h>

#include <cstring>
#include <string_view>

namespace {

// The order is tied to TCPUVendor: VendorOf answers position plus one, so "AuthenticAMD" at
// position 1 becomes cvAMD (2). The blanks belong to the ids and take part in the comparison.
constexpr std::string_view kVendorIds[] = {
    "GenuineIntel", "AuthenticAMD", "HygonGenuine", "CentaurHauls", "  Shanghai  ", "Virtual CPU ",
};

uint32_t RegOf(const TCPUIdRegs& regs, TCPUIdReg reg)
{
    switch (reg) {
    case crEAX:
        return regs.EAX;
    case crEBX:
        return regs.EBX;
    case crECX:
        return regs.ECX;
    default:
        return regs.EDX;
    }
}

// Writes the lowest byte first, whatever the host order: 0x756E6547 becomes the text "Genu".
void PutLE32(char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
}

RawByteString CutAtNul(const char* data, size_t size)
{
    // A field filled to its last byte has no terminator; it is then taken whole.
    const void* nul = std::memchr(data, 0, size);
    return RawByteString(data, nul ? static_cast<const char*>(nul) - data : size);
}

TCPUVendor VendorOf(const std::array<char, 12>& vendorId)
{
    const RawByteString id = CutAtNul(vendorId.data(), vendorId.size());
    for (size_t i = 0; i < std::size(kVendorIds); ++i)
        if (id == kVendorIds[i])
            return TCPUVendor(i + 1);
    return cvUnknown;
}

TCPUInfoCache& ProcessCPUInfo()
{
    // Construction only stores the readers; CPUID is not executed until Get.
    static TCPUInfoCache cache(ReadCPUIDLeaf, ReadXCR);
    return cache;
}

} // namespace

RawByteString TCPUInfo::VendorIdText(bool keepNul) const
{
    if (keepNul)
        return RawByteString(VendorId.data(), VendorId.size());
    return CutAtNul(VendorId.data(), VendorId.size());
}

RawByteString TCPUInfo::BrandText() const
{
    return CutAtNul(BrandString.data(), BrandString.size());
}

TCPUIdLeaves ReadCPUIdLeaves(const TCPUIdReader& read)
{
    // Leaves skipped below stay zero, so later bit tests on them simply answer false.
    TCPUIdLeaves leaves{};
    leaves[cil0] = read(0, 0);
    const uint32_t maxLeaf = leaves[cil0].EAX;
    if (maxLeaf >= 1)
        leaves[cil1] = read(1, 0);
    if (maxLeaf >= 2)
        leaves[cil2] = read(2, 0);
    if (maxLeaf >= 7) {
        leaves[cil7] = read(7, 0);
        leaves[cil7_1] = read(7, 1);
    }
    if (IsBitSet(leaves[cil1].ECX, 31))
        leaves[cil40000000] = read(0x40000000, 0);
    leaves[cil80000000] = read(0x80000000, 0);
    // The highest extended leaf. 0x80000004 admits the four leaves of the loop but not 0x80000021;
    // a value below 0x80000001 admits none.
    const uint32_t maxExtended = leaves[cil80000000].EAX;
    const TCPUIdLeaf extended[] = {cil80000001, cil80000002, cil80000003, cil80000004};
    for (uint32_t i = 0; i < 4; ++i)
        if (maxExtended >= 0x80000001 + i)
            leaves[extended[i]] = read(0x80000001 + i, 0);
    if (maxExtended >= 0x80000021)
        leaves[cil80000021] = read(0x80000021, 0);
    return leaves;
}

bool HasOSXSaveState(const TCPUIdLeaves& leaves)
{
    return IsBitSet(leaves[cil1].ECX, 26) && IsBitSet(leaves[cil1].ECX, 27);
}

// Presumes a processor with AVX-512: models it does not know answer true, so the caller checks the
// AVX-512 state first.
bool HasSecondFMA(uint32_t model, const std::array<char, 48>& brand)
{
    if (model == 0x66 || model == 0x7D || model == 0x7E)
        return false;
    // The fixed positions fit brand strings that start with "Intel(R) Xeon(R) ": the X is at 9,
    // the class letter at 17 and a Gold part's number at 22.
    if (model != 0x55 || brand[9] != 'X')
        return true;
    // Xeon Scalable: Silver and Bronze have one unit; so do Gold 5xxx parts
    // except 53xx and 5122; Xeon W-210x and Xeon D-21xx have one as well.
    const char c17 = brand[17];
    if (c17 == 'S' || c17 == 'B')
        return false;
    // Gold 5122 passes by its last two digits and Gold 5318 by the 3; Gold 5120 fails both tests
    // and has one unit.
    if (c17 == 'G' && brand[22] == '5')
        return brand[23] == '3' || (brand[24] == '2' && brand[25] == '2');
    if (c17 == 'W' && brand[21] == '0')
        return false;
    if (c17 == 'D' && brand[19] == '2' && brand[20] == '1')
        return false;
    return true;
}

TCPUInfo DecodeCPUInfo(const TCPUIdLeaves& leaves, uint64_t xcr0)
{
    TCPUInfo info;
    info.Leaves = leaves;
    info.Features.Include(cfCPU);

    const TCPUIdRegs& l0 = leaves[cil0];
    // The id is spread over the registers in the order EBX, EDX, ECX, not in alphabetical order.
    PutLE32(&info.VendorId[0], l0.EBX);
    PutLE32(&info.VendorId[4], l0.EDX);
    PutLE32(&info.VendorId[8], l0.ECX);
    info.Vendor = VendorOf(info.VendorId);

    // The extended fields are added whatever the base family.
    const uint32_t signature = leaves[cil1].EAX;
    // Example: signature 0x000506E3 gives family 6, model 0x5E (0xE + 5 * 16) and stepping 3;
    // 0x00870F10 gives family 0x17 (0xF + 8) and model 0x71.
    info.Family = ExtractBitField(signature, 11, 8) + ExtractBitField(signature, 27, 20);
    info.Model = ExtractBitField(signature, 7, 4) + ExtractBitField(signature, 19, 16) * 16;
    info.Stepping = ExtractBitField(signature, 3, 0);

    const TCPUIdLeaf brandLeaves[] = {cil80000002, cil80000003, cil80000004};
    for (int i = 0; i < 3; ++i) {
        const TCPUIdRegs& r = leaves[brandLeaves[i]];
        char* out = &info.BrandString[16 * i];
        PutLE32(out, r.EAX);
        PutLE32(out + 4, r.EBX);
        PutLE32(out + 8, r.ECX);
        PutLE32(out + 12, r.EDX);
    }

    // XCR0 tells which register state the operating system saves; without
    // XSAVE and OSXSAVE it cannot be read and no vector feature counts.
    bool state[5] = {true, false, false, false, false};
    // Slot 0 stays true for features that need no saved vector state. The masks build on each
    // other: XCR0 = 7 enables SSE and AVX, but not AVX-512, which also needs bits 5 to 7; AMX adds
    // bits 17 and 18.
    if (HasOSXSaveState(leaves)) {
        state[csnSSE] = (xcr0 & 0x2) == 0x2;
        state[csnAVX] = (xcr0 & 0x6) == 0x6;
        state[csnAVX512] = (xcr0 & 0xE6) == 0xE6;
        state[csnAMX] = (xcr0 & 0x600E6) == 0x600E6;
    }
    const bool amdLike = info.Vendor == cvAMD || info.Vendor == cvHygon;
    // A CPUID bit alone is not enough: the system must save the state the feature needs, and
    // entries marked AmdOnly count for AMD and Hygon only.
    for (const TCPUFeatureBit& fb : CPUFeatureBits())
        if (state[fb.Need] && (!fb.AmdOnly || amdLike) && IsBitSet(RegOf(leaves[fb.Leaf], fb.Reg), fb.Bit))
            info.Features.Include(fb.Feature);
    // Derived from model and brand string rather than from a CPUID bit, so both must be decoded
    // before this step.
    if (state[csnAVX512] && HasSecondFMA(info.Model, info.BrandString))
        info.Features.Include(cfAVX512_SECOND_FMA);

    info.Microarchitecture = LookupCPUMicroarchitecture(info.Vendor, info.Family, info.Model, info.Stepping);
    return info;
}

TCPUInfo DetectCPUWith(const TCPUIdReader& read, const TXCRReader& readXcr)
{
    const TCPUIdLeaves leaves = ReadCPUIdLeaves(read);
    // XGETBV raises an invalid-opcode fault when OSXSAVE is off, hence the test before the call.
    const uint64_t xcr0 = HasOSXSaveState(leaves) ? readXcr(0) : 0;
    return DecodeCPUInfo(leaves, xcr0);
}

TCPUInfo DetectCPU()
{
    return DetectCPUWith(ReadCPUIDLeaf, ReadXCR);
}

TCPUInfoCache::TCPUInfoCache(TCPUIdReader read, TXCRReader readXcr)
    : read_(std::move(read)), readXcr_(std::move(readXcr))
{
}

const TCPUInfo& TCPUInfoCache::Get()
{
    // Threads arriving during detection wait here until the record is complete. If detection
    // throws, the guard stays open and the next Get tries again.
    std::call_once(once_, [this] { info_ = DetectCPUWith(read_, readXcr_); });
    return info_;
}

const TCPUInfo& GetCPUInfo()
{
    return ProcessCPUInfo().Get();
}
TCPUFeatures GetCPUFeatures()
{
    return GetCPUInfo().Features;
}

TCPUIdRegs GetCPUIdLeaf(TCPUIdLeaf leaf)
{
    // An out-of-range code answers zero registers, the same as a leaf that was not read.
    if (leaf < 0 || leaf >= kCPUIdLeafCount)
        return {};
    return GetCPUInfo().Leaves[leaf];
}

TCPUMicroarchitecture GetCPUMicroarchitecture()
{
    return GetCPUInfo().Microarchitecture;
}
UnicodeString GetCPUMicroarchitectureName()
{
    return CPUMicroarchitectureName(GetCPUMicroarchitecture());
}
RawByteString GetCPUVendorId(bool keepNul)
{
    return GetCPUInfo().VendorIdText(keepNul);
}
RawByteString GetCPUBrandString()
{
    return GetCPUInfo().BrandText();
}
UnicodeString GetCPUFeatureNames()
{
    return CPUFeatureNames(GetCPUFeatures());
}

UnicodeString CPUFeatureName(TCPUFeature feature)
{
    return U(CPUFeatureNameText(feature));
}

UnicodeString CPUFeatureNames(const TCPUFeatures& features)
{
    UnicodeString names;
    // Starting behind cfCPU keeps the marker out of the text: cfCPU, cfFPU and cfSSE2 give
    // "FPU,SSE2".
    for (int f = cfCPU + 1; f < kCPUFeatureCount; ++f)
        if (features.Contains(TCPUFeature(f))) {
            if (!names.empty())
                names += u',';
            names += CPUFeatureName(TCPUFeature(f));
        }
    return names;
}

UnicodeString CPUMicroarchitectureName(TCPUMicroarchitecture value)
{
    return U(CPUMicroarchitectureNameText(value));
}

TCPUIdRegs ReadCPUIDLeaf(uint32_t leaf, uint32_t subLeaf)
{
    // The raw instruction: __get_cpuid_count refuses the hypervisor range,
    // and the caller already checks each leaf against the highest one.
    TCPUIdRegs r;
    __cpuid_count(leaf, subLeaf, r.EAX, r.EBX, r.ECX, r.EDX);
    return r;
}

uint64_t ReadXCR(uint32_t index)
{
    uint32_t low = 0;
    uint32_t high = 0;
    // ECX selects the register; the result comes back split, with the high half in EDX.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
    return (uint64_t(high) << 32) | low;
}

uint16_t GetX87ControlWord()
{
    uint16_t cw = 0;
    // The form without a wait stores the word without first raising pending x87 exceptions.
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void SetX87ControlWord(uint16_t value)
{
    asm volatile("fldcw %0" : : "m"(value));
}

uint32_t GetMXCSR()
{
    uint32_t value = 0;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}

void SetMXCSR(uint32_t value)
{
    // Setting a reserved bit raises a protection fault, so build new values from what GetMXCSR
    // returned.
    asm volatile("ldmxcsr %0" : : "m"(value));
}

UnicodeString ResetFPUAndDescribe()
{
    constexpr uint16_t kStandardControlWord = 0x27F;
    constexpr uint32_t kAllExceptionMasks = 0x1F80;
    const uint16_t oldCW = GetX87ControlWord();
    const uint32_t oldMXCSR = GetMXCSR();
    SetX87ControlWord(kStandardControlWord);
    // The x87 word is replaced outright, but here only mask bits are added; rounding and flush
    // modes survive: 0x8000 becomes 0x9F80.
    SetMXCSR(oldMXCSR | kAllExceptionMasks);
    // The new values are read back from the registers, so the text shows what they really hold.
    return u"FPU CW " + IntToHex(oldCW, 4) + u"->" + IntToHex(GetX87ControlWord(), 4) + u", MXCSR " +
           IntToHex(oldMXCSR, 4) + u"->" + IntToHex(GetMXCSR(), 4);
}
