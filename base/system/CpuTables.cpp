/*
 * Turns raw processor identification numbers into names the rest of the program can use. One
 * constant table says which CPUID register bit stands for which feature and under what conditions
 * it counts; two more give display texts, and the last maps vendor, family, model and stepping to
 * a micro-architecture. The name tables are indexed directly by enum value, so their order is part
 * of their meaning, while the rows of the other two carry their keys in their fields and are
 * scanned. Everything is constant data without shared mutable state, so the functions can be
 * called in any order and from any thread.
 */
#include "base/system/CpuTables.h"

#include <array>

namespace {

// clang-format off
constexpr TCPUFeatureBit kFeatureBits[] = {
    // Always counted.
    {cil1, crEDX, 0, cfFPU, csnNone, false},
    {cil1, crEDX, 4, cfTSC, csnNone, false},
    {cil1, crEDX, 8, cfCX8, csnNone, false},
    {cil1, crEDX, 19, cfCLFSH, csnNone, false},
    {cil1, crEDX, 23, cfMMX, csnNone, false},
    {cil1, crEDX, 27, cfSS, csnNone, false},
    {cil1, crECX, 1, cfPCLMULQDQ, csnNone, false},
    {cil1, crECX, 6, cfSMX, csnNone, false},
    {cil1, crECX, 13, cfCX16, csnNone, false},
    {cil1, crECX, 18, cfDCA, csnNone, false},
    {cil1, crECX, 22, cfMOVBE, csnNone, false},
    {cil1, crECX, 23, cfPOPCNT, csnNone, false},
    {cil1, crECX, 25, cfAES, csnNone, false},
    {cil1, crECX, 29, cfF16C, csnNone, false},
    {cil1, crECX, 30, cfRDRND, csnNone, false},
    {cil7, crEBX, 2, cfSGX, csnNone, false},
    {cil7, crEBX, 3, cfBMI1, csnNone, false},
    {cil7, crEBX, 4, cfHLE, csnNone, false},
    {cil7, crEBX, 8, cfBMI2, csnNone, false},
    {cil7, crEBX, 9, cfERMS, csnNone, false},
    {cil7, crEBX, 11, cfRTM, csnNone, false},
    {cil7, crEBX, 18, cfRDSEED, csnNone, false},
    {cil7, crEBX, 19, cfADX, csnNone, false},
    {cil7, crEBX, 23, cfCLFLUSHOPT, csnNone, false},
    {cil7, crEBX, 24, cfCLWB, csnNone, false},
    {cil7, crEBX, 29, cfSHA, csnNone, false},
    {cil7, crECX, 8, cfGFNI, csnNone, false},
    {cil7, crECX, 9, cfVAES, csnNone, false},
    {cil7, crECX, 10, cfVPCLMULQDQ, csnNone, false},
    {cil7, crECX, 27, cfMOVDIRI, csnNone, false},
    {cil7, crECX, 28, cfMOVDIR64B, csnNone, false},
    {cil7, crEDX, 4, cfFS_REP_MOV, csnNone, false},
    {cil7_1, crEAX, 10, cfFZ_REP_MOVSB, csnNone, false},
    {cil7_1, crEAX, 11, cfFS_REP_STOSB, csnNone, false},
    {cil7_1, crEAX, 12, cfFS_REP_CMPSB_SCASB, csnNone, false},
    {cil7_1, crEAX, 26, cfLAM, csnNone, false},
    {cil80000001, crECX, 5, cfLZCNT, csnNone, false},
    // SSE register state.
    {cil1, crEDX, 25, cfSSE, csnSSE, false},
    {cil1, crEDX, 26, cfSSE2, csnSSE, false},
    {cil1, crECX, 0, cfSSE3, csnSSE, false},
    {cil1, crECX, 9, cfSSSE3, csnSSE, false},
    {cil1, crECX, 19, cfSSE4_1, csnSSE, false},
    {cil1, crECX, 20, cfSSE4_2, csnSSE, false},
    // AVX register state.
    {cil1, crECX, 12, cfFMA3, csnAVX, false},
    {cil1, crECX, 28, cfAVX, csnAVX, false},
    {cil7_1, crEAX, 4, cfAVX_VNNI, csnAVX, false},
    {cil7, crEBX, 5, cfAVX2, csnAVX, false},
    // AVX-512 register state.
    {cil7, crEBX, 16, cfAVX512F, csnAVX512, false},
    {cil7, crEBX, 28, cfAVX512CD, csnAVX512, false},
    {cil7, crEBX, 27, cfAVX512ER, csnAVX512, false},
    {cil7, crEBX, 26, cfAVX512PF, csnAVX512, false},
    {cil7, crEBX, 30, cfAVX512BW, csnAVX512, false},
    {cil7, crEBX, 17, cfAVX512DQ, csnAVX512, false},
    {cil7, crEBX, 31, cfAVX512VL, csnAVX512, false},
    {cil7, crEBX, 21, cfAVX512IFMA, csnAVX512, false},
    {cil7, crECX, 1, cfAVX512VBMI, csnAVX512, false},
    {cil7, crECX, 6, cfAVX512VBMI2, csnAVX512, false},
    {cil7, crECX, 11, cfAVX512VNNI, csnAVX512, false},
    {cil7, crECX, 12, cfAVX512BITALG, csnAVX512, false},
    {cil7, crECX, 14, cfAVX512VPOPCNTDQ, csnAVX512, false},
    {cil7, crEDX, 2, cfAVX512_4VNNIW, csnAVX512, false},
    {cil7, crEDX, 3, cfAVX512_4FMAPS, csnAVX512, false},
    {cil7, crEDX, 8, cfAVX512_VP2INTERSECT, csnAVX512, false},
    {cil7, crEDX, 23, cfAVX512_FP16, csnAVX512, false},
    {cil7_1, crEAX, 5, cfAVX512_BF16, csnAVX512, false},
    // AMX register state.
    {cil7, crEDX, 22, cfAMX_BF16, csnAMX, false},
    {cil7, crEDX, 24, cfAMX_TILE, csnAMX, false},
    {cil7, crEDX, 25, cfAMX_INT8, csnAMX, false},
    {cil7_1, crEAX, 21, cfAMX_FP16, csnAMX, false},
    // AMD and Hygon only.
    {cil80000001, crECX, 6, cfSSE4A, csnSSE, true},
    {cil80000001, crECX, 16, cfFMA4, csnAVX, true},
    {cil80000021, crEAX, 7, cfUAI, csnNone, true},
};

// The text at index n must be the name of the feature whose enum value is n, because
// CPUFeatureNameText indexes this array directly. A new feature therefore needs its text at the
// matching position, not at the place where it reads best. AVX512_SECOND_FMA has a text although
// no row of kFeatureBits yields it, so the two tables differ in length.
constexpr const char* kFeatureNames[] = {
    "CPU", "FPU", "TSC", "CX8", "CLFSH", "MMX", "AES", "ERMS", "F16C", "FMA4",
    "FMA3", "VAES", "VPCLMULQDQ", "BMI1", "HLE", "BMI2", "RTM", "RDSEED",
    "CLFLUSHOPT", "CLWB", "SSE", "SSE2", "SSE3", "SSSE3", "SSE4_1", "SSE4_2",
    "SSE4A", "AVX", "AVX_VNNI", "AVX2", "AVX512F", "AVX512CD", "AVX512ER",
    "AVX512PF", "AVX512BW", "AVX512DQ", "AVX512VL", "AVX512IFMA", "AVX512VBMI",
    "AVX512VBMI2", "AVX512VNNI", "AVX512BITALG", "AVX512VPOPCNTDQ",
    "AVX512_4VNNIW", "AVX512_SECOND_FMA", "AVX512_4FMAPS", "AVX512_BF16",
    "AVX512_VP2INTERSECT", "AVX512_FP16", "AMX_BF16", "AMX_TILE", "AMX_INT8",
    "AMX_FP16", "PCLMULQDQ", "SMX", "SGX", "CX16", "SHA", "POPCNT", "MOVBE",
    "RDRND", "DCA", "SS", "ADX", "LZCNT", "GFNI", "MOVDIRI", "MOVDIR64B",
    "FS_REP_MOV", "FZ_REP_MOVSB", "FS_REP_STOSB", "FS_REP_CMPSB_SCASB", "LAM",
    "UAI",
};
// Stops the build when a feature is added without a text or the reverse. It compares counts only:
// two swapped texts would still compile and give wrong names.
static_assert(std::size(kFeatureNames) == kCPUFeatureCount);

// Ordered by enum value as well, not by vendor or age. That is why AMD_ZEN5, INTEL_LNL and
// INTEL_ARL stand after VIRTUAL_CPU instead of beside their relatives. Moving them up would shift
// the name of every value in between, and the count check below would not notice.
constexpr const char* kMicroarchitectureNames[] = {
    "UNKNOWN", "ZHAOXIN_ZHANGJIANG", "ZHAOXIN_WUDAOKOU", "ZHAOXIN_LUJIAZUI",
    "ZHAOXIN_YONGFENG", "INTEL_80486", "INTEL_P5", "INTEL_LAKEMONT", "INTEL_CORE",
    "INTEL_PNR", "INTEL_NHM", "INTEL_ATOM_BNL", "INTEL_WSM", "INTEL_SNB",
    "INTEL_IVB", "INTEL_ATOM_SMT", "INTEL_HSW", "INTEL_BDW", "INTEL_SKL",
    "INTEL_CCL", "INTEL_ATOM_GMT", "INTEL_ATOM_GMT_PLUS", "INTEL_ATOM_TMT",
    "INTEL_KBL", "INTEL_CFL", "INTEL_WHL", "INTEL_CML", "INTEL_CNL", "INTEL_ICL",
    "INTEL_TGL", "INTEL_SPR", "INTEL_ADL", "INTEL_RCL", "INTEL_RPL",
    "INTEL_KNIGHTS_M", "INTEL_KNIGHTS_L", "INTEL_KNIGHTS_F", "INTEL_KNIGHTS_C",
    "INTEL_NETBURST", "AMD_HAMMER", "AMD_K10", "AMD_K11", "AMD_K12",
    "AMD_BOBCAT", "AMD_PILEDRIVER", "AMD_STREAMROLLER", "AMD_EXCAVATOR",
    "AMD_BULLDOZER", "AMD_JAGUAR", "AMD_PUMA", "AMD_ZEN", "AMD_ZEN_PLUS",
    "AMD_ZEN2", "AMD_ZEN3", "AMD_ZEN4", "VIRTUAL_CPU", "AMD_ZEN5", "INTEL_LNL",
    "INTEL_ARL",
};
// clang-format on
static_assert(std::size(kMicroarchitectureNames) == kCPUMicroarchitectureCount);

// One row: vendors (bit per vendor code), family, an inclusive model range
// and an inclusive stepping range.
struct TRow
{
    // A mask rather than a single code, so one row can serve several vendors; a row applies when
    // it shares a bit with the vendor asked for. Eight bits limit this scheme to vendor codes 0 to
    // 7.
    uint8_t Vendors;
    // Compared for equality with the low 8 bits of the caller's family.
    uint8_t Family;
    // Both ends belong to the range; a row for a single model has the same value in both.
    uint8_t ModelLow, ModelHigh;
    // The range 0 to 255 means that the stepping does not matter. The look-up does not reduce the
    // caller's stepping to 8 bits as it does family and model, so a stepping above 255 would match
    // no row.
    uint8_t SteppingLow, SteppingHigh;
    TCPUMicroarchitecture Result;
};

// The vendor masks are built from the enum codes, so they follow when the codes are renumbered.
// LookupCPUMicroarchitecture builds its bit with the same shift, and the two must stay alike or no
// row would match.
constexpr uint8_t vIntel = 1 << cvIntel;
constexpr uint8_t vAMD = 1 << cvAMD;
// Kept apart from AMD because the rows are matched per vendor: Hygon family 0x18 has its own row,
// although its result is the AMD_ZEN value.
constexpr uint8_t vHygon = 1 << cvHygon;
// Two vendor codes share one set of rows. Family 6, model 0x0F gives ZHAOXIN_ZHANGJIANG for either
// of them, while the same numbers from Intel give INTEL_CORE.
constexpr uint8_t vZhaoxin = (1 << cvCentaur) | (1 << cvShanghai);

// A model range of every stepping.
constexpr TRow M(uint8_t vendors, uint8_t family, uint8_t low, uint8_t high, TCPUMicroarchitecture result)
{
    // The other row helpers for whole models go through here, so this is the one place that spells
    // "any stepping" as 0 to 255.
    return {vendors, family, low, high, 0, 255, result};
}
// One model and a stepping range.
constexpr TRow S(uint8_t family, uint8_t model, uint8_t low, uint8_t high, TCPUMicroarchitecture result)
{
    // Always an Intel row: the vendor is fixed here and not passed. S(0x6, 0x55, 6, 7,
    // cmINTEL_CCL) covers model 0x55 at steppings 6 and 7 only, so the remaining steppings of that
    // model need rows of their own.
    return {vIntel, family, model, model, low, high, result};
}
// One Intel model at any stepping. Use it only for a model whose steppings all belong to the same
// micro-architecture; otherwise split the model into stepping ranges.
constexpr TRow I(uint8_t family, uint8_t model, TCPUMicroarchitecture result)
{
    return M(vIntel, family, model, model, result);
}
// The AMD counterpart for one model. Neighbouring AMD models are often not listed, so a range
// should replace several of these only when every model inside it is meant to match.
constexpr TRow A(uint8_t family, uint8_t model, TCPUMicroarchitecture result)
{
    return M(vAMD, family, model, model, result);
}

// clang-format off
constexpr TRow kRows[] = {
    M(vIntel, 0x4, 0x1, 0x5, cmINTEL_80486), M(vIntel, 0x4, 0x7, 0x9, cmINTEL_80486),
    I(0x5, 0x1, cmINTEL_P5), I(0x5, 0x2, cmINTEL_P5), I(0x5, 0x4, cmINTEL_P5), I(0x5, 0x7, cmINTEL_P5),
    I(0x5, 0x8, cmINTEL_P5),
    I(0x5, 0x9, cmINTEL_LAKEMONT), I(0x5, 0xA, cmINTEL_LAKEMONT),
    I(0x6, 0x0E, cmINTEL_CORE), I(0x6, 0x0F, cmINTEL_CORE), I(0x6, 0x16, cmINTEL_CORE),
    I(0x6, 0x17, cmINTEL_PNR), I(0x6, 0x1D, cmINTEL_PNR),
    I(0x6, 0x1A, cmINTEL_NHM), I(0x6, 0x1E, cmINTEL_NHM), I(0x6, 0x1F, cmINTEL_NHM), I(0x6, 0x2E, cmINTEL_NHM),
    I(0x6, 0x1C, cmINTEL_ATOM_BNL), I(0x6, 0x35, cmINTEL_ATOM_BNL), I(0x6, 0x36, cmINTEL_ATOM_BNL),
    I(0x6, 0x70, cmINTEL_ATOM_BNL),
    I(0x6, 0x25, cmINTEL_WSM), I(0x6, 0x2C, cmINTEL_WSM), I(0x6, 0x2F, cmINTEL_WSM),
    I(0x6, 0x2A, cmINTEL_SNB), I(0x6, 0x2D, cmINTEL_SNB),
    I(0x6, 0x3A, cmINTEL_IVB), I(0x6, 0x3E, cmINTEL_IVB),
    I(0x6, 0x37, cmINTEL_ATOM_SMT), I(0x6, 0x4C, cmINTEL_ATOM_SMT),
    I(0x6, 0x3C, cmINTEL_HSW), I(0x6, 0x3F, cmINTEL_HSW), I(0x6, 0x45, cmINTEL_HSW), I(0x6, 0x46, cmINTEL_HSW),
    I(0x6, 0x3D, cmINTEL_BDW), I(0x6, 0x47, cmINTEL_BDW), I(0x6, 0x4F, cmINTEL_BDW), I(0x6, 0x56, cmINTEL_BDW),
    I(0x6, 0x4E, cmINTEL_SKL), I(0x6, 0x5E, cmINTEL_SKL),
    S(0x6, 0x55, 0, 5, cmINTEL_SKL), S(0x6, 0x55, 6, 7, cmINTEL_CCL), S(0x6, 0x55, 8, 255, cmINTEL_SKL),
    I(0x6, 0x5C, cmINTEL_ATOM_GMT),
    I(0x6, 0x7A, cmINTEL_ATOM_GMT_PLUS),
    I(0x6, 0x8A, cmINTEL_ATOM_TMT), I(0x6, 0x96, cmINTEL_ATOM_TMT), I(0x6, 0x9C, cmINTEL_ATOM_TMT),
    S(0x6, 0x8E, 9, 9, cmINTEL_KBL), S(0x6, 0x8E, 10, 10, cmINTEL_CFL), S(0x6, 0x8E, 11, 11, cmINTEL_WHL),
    S(0x6, 0x8E, 12, 12, cmINTEL_CML),
    S(0x6, 0x9E, 0, 9, cmINTEL_KBL), S(0x6, 0x9E, 10, 255, cmINTEL_CFL),
    I(0x6, 0xA5, cmINTEL_CML), I(0x6, 0xA6, cmINTEL_CML),
    I(0x6, 0x66, cmINTEL_CNL),
    I(0x6, 0x6A, cmINTEL_ICL), I(0x6, 0x6C, cmINTEL_ICL), I(0x6, 0x7D, cmINTEL_ICL), I(0x6, 0x7E, cmINTEL_ICL),
    I(0x6, 0x9D, cmINTEL_ICL),
    I(0x6, 0x8C, cmINTEL_TGL), I(0x6, 0x8D, cmINTEL_TGL),
    I(0x6, 0x8F, cmINTEL_SPR),
    I(0x6, 0x97, cmINTEL_ADL), I(0x6, 0x9A, cmINTEL_ADL), I(0x6, 0xBE, cmINTEL_ADL),
    I(0x6, 0xA7, cmINTEL_RCL),
    I(0x6, 0xB7, cmINTEL_RPL), I(0x6, 0xBA, cmINTEL_RPL), I(0x6, 0xBF, cmINTEL_RPL),
    I(0x6, 0xBD, cmINTEL_LNL),
    I(0x6, 0xB5, cmINTEL_ARL), I(0x6, 0xC5, cmINTEL_ARL), I(0x6, 0xC6, cmINTEL_ARL),
    I(0x6, 0x85, cmINTEL_KNIGHTS_M),
    I(0x6, 0x57, cmINTEL_KNIGHTS_L),
    I(0xB, 0x0, cmINTEL_KNIGHTS_F),
    I(0xB, 0x1, cmINTEL_KNIGHTS_C),
    M(vIntel, 0xF, 0x1, 0x4, cmINTEL_NETBURST), I(0xF, 0x6, cmINTEL_NETBURST),

    A(0xF, 0x04, cmAMD_HAMMER), A(0xF, 0x05, cmAMD_HAMMER), A(0xF, 0x07, cmAMD_HAMMER), A(0xF, 0x08, cmAMD_HAMMER),
    A(0xF, 0x0C, cmAMD_HAMMER), A(0xF, 0x0E, cmAMD_HAMMER), A(0xF, 0x0F, cmAMD_HAMMER), A(0xF, 0x14, cmAMD_HAMMER),
    A(0xF, 0x15, cmAMD_HAMMER), A(0xF, 0x17, cmAMD_HAMMER), A(0xF, 0x18, cmAMD_HAMMER), A(0xF, 0x1B, cmAMD_HAMMER),
    A(0xF, 0x1C, cmAMD_HAMMER), A(0xF, 0x1F, cmAMD_HAMMER), A(0xF, 0x21, cmAMD_HAMMER),
    M(vAMD, 0xF, 0x23, 0x25, cmAMD_HAMMER), A(0xF, 0x27, cmAMD_HAMMER), A(0xF, 0x2B, cmAMD_HAMMER),
    A(0xF, 0x2C, cmAMD_HAMMER), A(0xF, 0x2F, cmAMD_HAMMER), A(0xF, 0x41, cmAMD_HAMMER), A(0xF, 0x43, cmAMD_HAMMER),
    A(0xF, 0x48, cmAMD_HAMMER), A(0xF, 0x4B, cmAMD_HAMMER), A(0xF, 0x4C, cmAMD_HAMMER), A(0xF, 0x4F, cmAMD_HAMMER),
    A(0xF, 0x5D, cmAMD_HAMMER), A(0xF, 0x5F, cmAMD_HAMMER), A(0xF, 0x68, cmAMD_HAMMER), A(0xF, 0x6B, cmAMD_HAMMER),
    A(0xF, 0x6F, cmAMD_HAMMER), A(0xF, 0x7F, cmAMD_HAMMER), A(0xF, 0xC1, cmAMD_HAMMER),
    A(0x10, 0x2, cmAMD_K10), M(vAMD, 0x10, 0x4, 0x6, cmAMD_K10), M(vAMD, 0x10, 0x8, 0xA, cmAMD_K10),
    A(0x11, 0x3, cmAMD_K11),
    A(0x12, 0x0, cmAMD_K12), A(0x12, 0x1, cmAMD_K12),
    M(vAMD, 0x14, 0x0, 0x2, cmAMD_BOBCAT),
    A(0x15, 0x01, cmAMD_BULLDOZER),
    A(0x15, 0x02, cmAMD_PILEDRIVER), A(0x15, 0x10, cmAMD_PILEDRIVER), A(0x15, 0x11, cmAMD_PILEDRIVER),
    A(0x15, 0x13, cmAMD_PILEDRIVER),
    A(0x15, 0x30, cmAMD_STREAMROLLER), A(0x15, 0x38, cmAMD_STREAMROLLER),
    A(0x15, 0x60, cmAMD_EXCAVATOR), A(0x15, 0x65, cmAMD_EXCAVATOR), A(0x15, 0x70, cmAMD_EXCAVATOR),
    A(0x16, 0x00, cmAMD_JAGUAR), A(0x16, 0x26, cmAMD_JAGUAR),
    A(0x16, 0x30, cmAMD_PUMA),
    A(0x17, 0x01, cmAMD_ZEN), A(0x17, 0x11, cmAMD_ZEN), A(0x17, 0x18, cmAMD_ZEN), A(0x17, 0x20, cmAMD_ZEN),
    A(0x17, 0x08, cmAMD_ZEN_PLUS),
    A(0x17, 0x31, cmAMD_ZEN2), A(0x17, 0x47, cmAMD_ZEN2), A(0x17, 0x60, cmAMD_ZEN2), A(0x17, 0x68, cmAMD_ZEN2),
    A(0x17, 0x71, cmAMD_ZEN2), A(0x17, 0x84, cmAMD_ZEN2), A(0x17, 0x90, cmAMD_ZEN2), A(0x17, 0x98, cmAMD_ZEN2),
    A(0x17, 0xA0, cmAMD_ZEN2),
    A(0x19, 0x00, cmAMD_ZEN3), A(0x19, 0x01, cmAMD_ZEN3), A(0x19, 0x08, cmAMD_ZEN3), A(0x19, 0x21, cmAMD_ZEN3),
    A(0x19, 0x30, cmAMD_ZEN3), A(0x19, 0x40, cmAMD_ZEN3), A(0x19, 0x44, cmAMD_ZEN3), A(0x19, 0x50, cmAMD_ZEN3),
    A(0x19, 0x10, cmAMD_ZEN4), A(0x19, 0x11, cmAMD_ZEN4), A(0x19, 0x61, cmAMD_ZEN4), A(0x19, 0x74, cmAMD_ZEN4),
    M(vAMD, 0x1A, 0x00, 0x4F, cmAMD_ZEN5), M(vAMD, 0x1A, 0x60, 0x77, cmAMD_ZEN5),
    M(vAMD, 0x1A, 0xD0, 0xD7, cmAMD_ZEN5),

    M(vHygon, 0x18, 0x0, 0x1, cmAMD_ZEN),

    M(vZhaoxin, 0x6, 0x0F, 0x0F, cmZHAOXIN_ZHANGJIANG), M(vZhaoxin, 0x6, 0x19, 0x19, cmZHAOXIN_ZHANGJIANG),
    M(vZhaoxin, 0x7, 0x1B, 0x1B, cmZHAOXIN_WUDAOKOU),
    M(vZhaoxin, 0x7, 0x3B, 0x3B, cmZHAOXIN_LUJIAZUI),
    M(vZhaoxin, 0x7, 0x5B, 0x5B, cmZHAOXIN_YONGFENG),
};
// clang-format on

} // namespace

// The span views the constant array itself, so it stays valid for the whole process and nothing
// has to be freed. The rows only state the conditions: whoever walks them has to test the bit and
// also apply Need and AmdOnly before counting a feature.
std::span<const TCPUFeatureBit> CPUFeatureBits()
{
    // The span takes its length from the array, so a row added to the table is seen by callers
    // without another change.
    return kFeatureBits;
}

const char* CPUFeatureNameText(TCPUFeature feature)
{
    // The bound is tested before the array is read. A value at or beyond the count gives an empty
    // text, not a null pointer, so the result can be used as a C string without a check.
    return feature < kCPUFeatureCount ? kFeatureNames[feature] : "";
}

const char* CPUMicroarchitectureNameText(TCPUMicroarchitecture value)
{
    // Same contract as for feature names: a value past the end gives an empty text, while
    // cmUNKNOWN is meant to give a real entry of the table.
    return value < kCPUMicroarchitectureCount ? kMicroarchitectureNames[value] : "";
}

// Settles the virtual and unknown vendors first, then scans the rows for the first one whose
// vendor mask, family, model range and stepping range all fit.
TCPUMicroarchitecture LookupCPUMicroarchitecture(TCPUVendor vendor, uint32_t family, uint32_t model,
                                                 uint32_t stepping)
{
    // A virtual processor is decided by its vendor alone; family, model and stepping are ignored.
    // It has no rows in the table, so without this test it would end as unknown.
    if (vendor == cvVirtualCPU)
        return cmVirtualCPU;
    // Must come before the shift below: it rejects codes outside the known vendors, for which the
    // shift could be undefined or lose its bit in the 8-bit mask.
    if (vendor <= cvUnknown || vendor > cvVirtualCPU)
        return cmUNKNOWN;
    const uint8_t vendorBit = uint8_t(1 << vendor);
    // The row fields are 8 bits wide, so the family is reduced to the same width: 0x106 would be
    // looked up as 0x06.
    const uint32_t fam = family & 0xFF;
    const uint32_t mod = model & 0xFF;
    // The first match wins. No two rows overlap at present, so their order is free, but an
    // overlapping row would be decided by its position. Intel family 6, model 0x55, stepping 7
    // fails the 0 to 5 row and matches 6 to 7, giving INTEL_CCL; stepping 11 falls through to 8 to
    // 255 and gives INTEL_SKL.
    for (const TRow& row : kRows)
        if ((row.Vendors & vendorBit) && row.Family == fam && mod >= row.ModelLow && mod <= row.ModelHigh &&
            stepping >= row.SteppingLow && stepping <= row.SteppingHigh)
            return row.Result;
    // Gaps in the table end here on purpose of the ranges: Intel family 6, model 0x8E is listed
    // for steppings 9 to 12 only, so stepping 8 is unknown, and so is AMD family 0x1A, model 0x50.
    return cmUNKNOWN;
}
