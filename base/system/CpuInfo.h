// Processor identification through CPUID and XGETBV: the raw results of a
// fixed set of leaves, vendor, family, model and stepping, the instruction
// set features that the operating system has enabled, the micro-architecture
// class and the brand string. Also the routine that puts the floating-point
// control registers into the program's standard state.
//
// Detection runs once per process, behind a once-only guard, on the first
// call of any getter; afterwards every thread only reads the record. The
// decoding is a pure function of the raw CPUID words and XCR0, so it can be
// fed recorded values.
#pragma once

#include "base/core/CoreTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

// The four results of one CPUID call.
struct TCPUIdRegs
{
    uint32_t EAX = 0;
    uint32_t EBX = 0;
    uint32_t ECX = 0;
    uint32_t EDX = 0;
    bool operator==(const TCPUIdRegs&) const = default;
};

// The leaves read at detection, in reading order. A leaf that is not read
// keeps four zero registers.
enum TCPUIdLeaf : int32_t {
    cil0,
    cil1,
    cil2,
    cil7,   // leaf 7, sub-leaf 0
    cil7_1, // leaf 7, sub-leaf 1
    cil40000000,
    cil80000000,
    cil80000001,
    cil80000002,
    cil80000003,
    cil80000004,
    cil80000021,
};
constexpr int kCPUIdLeafCount = 12;
using TCPUIdLeaves = std::array<TCPUIdRegs, kCPUIdLeafCount>;

// Instruction-set features. cfCPU is not a processor feature: it marks a
// record that detection has filled.
// clang-format off
enum TCPUFeature : uint8_t {
    cfCPU, cfFPU, cfTSC, cfCX8, cfCLFSH, cfMMX, cfAES, cfERMS, cfF16C, cfFMA4,
    cfFMA3, cfVAES, cfVPCLMULQDQ, cfBMI1, cfHLE, cfBMI2, cfRTM, cfRDSEED,
    cfCLFLUSHOPT, cfCLWB, cfSSE, cfSSE2, cfSSE3, cfSSSE3, cfSSE4_1, cfSSE4_2,
    cfSSE4A, cfAVX, cfAVX_VNNI, cfAVX2, cfAVX512F, cfAVX512CD, cfAVX512ER,
    cfAVX512PF, cfAVX512BW, cfAVX512DQ, cfAVX512VL, cfAVX512IFMA, cfAVX512VBMI,
    cfAVX512VBMI2, cfAVX512VNNI, cfAVX512BITALG, cfAVX512VPOPCNTDQ,
    cfAVX512_4VNNIW, cfAVX512_SECOND_FMA, cfAVX512_4FMAPS, cfAVX512_BF16,
    cfAVX512_VP2INTERSECT, cfAVX512_FP16, cfAMX_BF16, cfAMX_TILE, cfAMX_INT8,
    cfAMX_FP16, cfPCLMULQDQ, cfSMX, cfSGX, cfCX16, cfSHA, cfPOPCNT, cfMOVBE,
    cfRDRND, cfDCA, cfSS, cfADX, cfLZCNT, cfGFNI, cfMOVDIRI, cfMOVDIR64B,
    cfFS_REP_MOV, cfFZ_REP_MOVSB, cfFS_REP_STOSB, cfFS_REP_CMPSB_SCASB, cfLAM,
    cfUAI,
};
// clang-format on
constexpr int kCPUFeatureCount = cfUAI + 1;

// A 256-bit set of features: bit n stands for the n-th TCPUFeature value.
struct TCPUFeatures
{
    std::array<uint64_t, 4> Bits{};

    bool Contains(TCPUFeature f) const { return (Bits[f >> 6] >> (f & 63)) & 1; }
    void Include(TCPUFeature f) { Bits[f >> 6] |= uint64_t(1) << (f & 63); }
    void Exclude(TCPUFeature f) { Bits[f >> 6] &= ~(uint64_t(1) << (f & 63)); }
    bool operator==(const TCPUFeatures&) const = default;
};

// clang-format off
enum TCPUMicroarchitecture : uint8_t {
    cmUNKNOWN, cmZHAOXIN_ZHANGJIANG, cmZHAOXIN_WUDAOKOU, cmZHAOXIN_LUJIAZUI,
    cmZHAOXIN_YONGFENG, cmINTEL_80486, cmINTEL_P5, cmINTEL_LAKEMONT, cmINTEL_CORE,
    cmINTEL_PNR, cmINTEL_NHM, cmINTEL_ATOM_BNL, cmINTEL_WSM, cmINTEL_SNB,
    cmINTEL_IVB, cmINTEL_ATOM_SMT, cmINTEL_HSW, cmINTEL_BDW, cmINTEL_SKL,
    cmINTEL_CCL, cmINTEL_ATOM_GMT, cmINTEL_ATOM_GMT_PLUS, cmINTEL_ATOM_TMT,
    cmINTEL_KBL, cmINTEL_CFL, cmINTEL_WHL, cmINTEL_CML, cmINTEL_CNL, cmINTEL_ICL,
    cmINTEL_TGL, cmINTEL_SPR, cmINTEL_ADL, cmINTEL_RCL, cmINTEL_RPL,
    cmINTEL_KNIGHTS_M, cmINTEL_KNIGHTS_L, cmINTEL_KNIGHTS_F, cmINTEL_KNIGHTS_C,
    cmINTEL_NETBURST, cmAMD_HAMMER, cmAMD_K10, cmAMD_K11, cmAMD_K12,
    cmAMD_BOBCAT, cmAMD_PILEDRIVER, cmAMD_STREAMROLLER, cmAMD_EXCAVATOR,
    cmAMD_BULLDOZER, cmAMD_JAGUAR, cmAMD_PUMA, cmAMD_ZEN, cmAMD_ZEN_PLUS,
    cmAMD_ZEN2, cmAMD_ZEN3, cmAMD_ZEN4, cmVirtualCPU, cmAMD_ZEN5, cmINTEL_LNL,
    cmINTEL_ARL,
};
// clang-format on
constexpr int kCPUMicroarchitectureCount = cmINTEL_ARL + 1;

// Vendor codes from the vendor id of leaf 0.
enum TCPUVendor : int32_t {
    cvUnknown = 0,
    cvIntel = 1,     // "GenuineIntel"
    cvAMD = 2,       // "AuthenticAMD"
    cvHygon = 3,     // "HygonGenuine"
    cvCentaur = 4,   // "CentaurHauls"
    cvShanghai = 5,  // "  Shanghai  "
    cvVirtualCPU = 6 // "Virtual CPU "
};

// The detection record.
struct TCPUInfo
{
    TCPUIdLeaves Leaves{};
    std::array<char, 12> VendorId{};
    std::array<char, 48> BrandString{};
    TCPUVendor Vendor = cvUnknown;
    uint32_t Family = 0;
    uint32_t Model = 0;
    uint32_t Stepping = 0;
    TCPUFeatures Features;
    TCPUMicroarchitecture Microarchitecture = cmUNKNOWN;

    // The 12-byte vendor id, cut at its first #0 unless keepNul.
    RawByteString VendorIdText(bool keepNul) const;
    // The 48-byte brand string cut at its first #0; leading blanks are kept.
    RawByteString BrandText() const;
};

using TCPUIdReader = std::function<TCPUIdRegs(uint32_t leaf, uint32_t subLeaf)>;
using TXCRReader = std::function<uint64_t(uint32_t index)>;

// Reads the leaves in order through `read`, each only when the highest
// standard or extended leaf reaches it; the hypervisor leaf only when leaf 1
// reports a hypervisor.
TCPUIdLeaves ReadCPUIdLeaves(const TCPUIdReader& read);
// True when leaf 1 reports both XSAVE and OSXSAVE, the only case in which
// XCR0 may be read.
bool HasOSXSaveState(const TCPUIdLeaves& leaves);
// Decodes a set of leaves. xcr0 is looked at only when HasOSXSaveState.
TCPUInfo DecodeCPUInfo(const TCPUIdLeaves& leaves, uint64_t xcr0);
// The whole detection through the given readers; readXcr is called (with
// index 0) only when HasOSXSaveState.
TCPUInfo DetectCPUWith(const TCPUIdReader& read, const TXCRReader& readXcr);
// The same with the processor's own CPUID and XGETBV.
TCPUInfo DetectCPU();

// Whether the processor has the second AVX-512 FMA unit, judged from the
// model and the 48-byte brand string (only Xeon model 55h parts differ
// among themselves; models 66h, 7Dh and 7Eh have one unit).
bool HasSecondFMA(uint32_t model, const std::array<char, 48>& brand);

// A detection record filled once, on the first Get, also when several
// threads ask at the same time.
class TCPUInfoCache
{
public:
    TCPUInfoCache(TCPUIdReader read, TXCRReader readXcr);
    TCPUInfoCache(const TCPUInfoCache&) = delete;
    TCPUInfoCache& operator=(const TCPUInfoCache&) = delete;

    const TCPUInfo& Get();

private:
    TCPUIdReader read_;
    TXCRReader readXcr_;
    std::once_flag once_;
    TCPUInfo info_;
};

// The process-wide record of this processor.
const TCPUInfo& GetCPUInfo();
TCPUFeatures GetCPUFeatures();
TCPUIdRegs GetCPUIdLeaf(TCPUIdLeaf leaf);
TCPUMicroarchitecture GetCPUMicroarchitecture();
UnicodeString GetCPUMicroarchitectureName();
RawByteString GetCPUVendorId(bool keepNul = false);
RawByteString GetCPUBrandString();
// The names of all set features except cfCPU, in value order, joined by ","
// with no blanks.
UnicodeString GetCPUFeatureNames();

// The value name without "cf" ("AVX512F").
UnicodeString CPUFeatureName(TCPUFeature feature);
// The names of the set features except cfCPU, joined by ",".
UnicodeString CPUFeatureNames(const TCPUFeatures& features);
// The value name without "cm" ("INTEL_SKL"); cmVirtualCPU is "VIRTUAL_CPU".
UnicodeString CPUMicroarchitectureName(TCPUMicroarchitecture value);

// The processor instructions.
TCPUIdRegs ReadCPUIDLeaf(uint32_t leaf, uint32_t subLeaf);
// XGETBV; only valid when the operating system has set CR4.OSXSAVE.
uint64_t ReadXCR(uint32_t index);
inline bool IsBitSet(uint32_t value, uint32_t bit)
{
    return bit < 32 && ((value >> bit) & 1) != 0;
}
// Bits low..high of value, shifted down to bit 0.
inline uint32_t ExtractBitField(uint32_t value, uint32_t high, uint32_t low)
{
    const uint32_t width = high - low + 1;
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1;
    return (value >> low) & mask;
}

// The calling thread's floating-point control registers.
uint16_t GetX87ControlWord();
void SetX87ControlWord(uint16_t value);
uint32_t GetMXCSR();
void SetMXCSR(uint32_t value);

// Puts the calling thread's x87 control word and SSE control register back,
// when it goes out of scope, as they were when it was made.
class TFPUStateGuard
{
public:
    TFPUStateGuard() : x87_(GetX87ControlWord()), mxcsr_(GetMXCSR()) {}
    ~TFPUStateGuard()
    {
        SetX87ControlWord(x87_);
        SetMXCSR(mxcsr_);
    }
    TFPUStateGuard(const TFPUStateGuard&) = delete;
    TFPUStateGuard& operator=(const TFPUStateGuard&) = delete;

private:
    const uint16_t x87_;
    const uint32_t mxcsr_;
};

// The standard control state: x87 control word 27Fh (all exceptions masked,
// 53-bit precision, round to nearest) and the SSE control register with all
// six exception masks (1F80h) added, so floating-point errors give
// infinities and NaNs instead of traps. Changes the calling thread only and
// answers a text with the register values before and after.
UnicodeString ResetFPUAndDescribe();
