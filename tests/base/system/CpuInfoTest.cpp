/*
 * Tests processor detection on CPUID leaves built by hand, fed in at two levels. Some tests hand a
 * filled leaf array and an XCR0 value straight to the decoder, which derives vendor, signature
 * fields, feature set and microarchitecture. Others supply reader callbacks, so they can also
 * check which leaves are read, in what order, and whether XCR0 is asked for. The last two work on
 * the real machine: one changes the floating-point control registers, the other compares the
 * detection with the compiler's own and with /proc/cpuinfo.
 */
#include "base/system/CpuInfo.h"

#include "base/system/CpuTables.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

uint32_t LE32(const char* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Leaf 0 for a 12-byte vendor id.
TCPUIdRegs VendorLeaf(const std::string& id, uint32_t maxLeaf = 7)
{
    // A shorter id is filled up with NUL, not blanks, so the 11-character "Virtual CPU" does not
    // equal the 12-byte id that ends in a blank.
    std::string padded = id;
    padded.resize(12, '\0');
    // CPUID spreads the id over EBX, EDX and ECX in that order, while the fields here run EAX,
    // EBX, ECX, EDX; hence offset 8 before 4. For GenuineIntel, EBX holds Genu, EDX ineI and ECX
    // ntel.
    return {maxLeaf, LE32(&padded[0]), LE32(&padded[8]), LE32(&padded[4])};
}

// Leaf 1 EAX with the base fields saturated and the rest in the extended ones.
uint32_t Signature(uint32_t family, uint32_t model, uint32_t stepping)
{
    // Family 0x19, model 0x21, stepping 0: the base family stops at 0xF and the remaining 0xA goes
    // to bit 20, model digit 1 goes to bit 4 and 2 to bit 16, which gives 0x00A20F10.
    const uint32_t baseFamily = family < 0xF ? family : 0xF;
    return stepping | (model & 0xF) << 4 | baseFamily << 8 | (model >> 4) << 16 | (family - baseFamily) << 20;
}

void SetBrand(TCPUIdLeaves& leaves, const std::string& brand)
{
    std::string b = brand;
    b.resize(48, '\0');
    const TCPUIdLeaf ids[] = {cil80000002, cil80000003, cil80000004};
    for (int i = 0; i < 3; ++i) {
        // Each leaf carries 16 bytes in EAX, EBX, ECX, EDX order, so leaf i starts at byte 16 * i
        // of the 48.
        const char* p = &b[16 * i];
        leaves[ids[i]] = {LE32(p), LE32(p + 4), LE32(p + 8), LE32(p + 12)};
    }
}

std::array<char, 48> Brand(const std::string& text)
{
    std::array<char, 48> b{};
    std::memcpy(b.data(), text.data(), std::min<size_t>(text.size(), 48));
    return b;
}

TCPUIdLeaves Leaves(const std::string& vendor, uint32_t family, uint32_t model, uint32_t stepping)
{
    TCPUIdLeaves leaves{};
    leaves[cil0] = VendorLeaf(vendor);
    leaves[cil1].EAX = Signature(family, model, stepping);
    return leaves;
}

// Leaf 1 ECX bit 26 is XSAVE, offered by the processor; bit 27 is OSXSAVE, set once the system has
// enabled it. The detection wants both before it trusts XCR0.
constexpr uint32_t kXSaveBits = (1u << 26) | (1u << 27);
constexpr uint32_t kAll = 0xFFFFFFFF;

// Every CPUID bit that this detection looks at set, for the given vendor.
TCPUIdLeaves AllBitsSet(const std::string& vendor, uint32_t ecx1)
{
    TCPUIdLeaves leaves = Leaves(vendor, 6, 0x8F, 4);
    leaves[cil1].ECX = ecx1;
    leaves[cil1].EDX = kAll;
    leaves[cil7] = {0, kAll, kAll, kAll};
    leaves[cil7_1] = {kAll, 0, 0, 0};
    leaves[cil80000001] = {0, 0, kAll, 0};
    leaves[cil80000021] = {kAll, 0, 0, 0};
    return leaves;
}

// A processor made of recorded leaves that remembers what was read.
struct FakeCpu
{
    std::map<std::pair<uint32_t, uint32_t>, TCPUIdRegs> leaves;
    std::vector<uint32_t> reads;

    // The reader keeps a pointer to this object, so the object must outlive it. A leaf that was
    // not recorded answers zeros, and the list of reads holds leaf numbers without their
    // sub-leaves.
    TCPUIdReader Reader()
    {
        return [this](uint32_t leaf, uint32_t subLeaf) {
            reads.push_back(leaf);
            auto it = leaves.find({leaf, subLeaf});
            return it == leaves.end() ? TCPUIdRegs{} : it->second;
        };
    }
};

} // namespace

TEST(CpuInfoTest, LeavesAreReadOnlyUpToTheHighestReported)
{
    FakeCpu cpu;
    // The highest basic leaf is 2, so the leaf 7 recorded below must stay unread, although it
    // would set many feature bits.
    cpu.leaves[{0, 0}] = VendorLeaf("GenuineIntel", 2);
    cpu.leaves[{1, 0}] = {Signature(6, 0x9E, 10), 0, 0, 0};
    cpu.leaves[{2, 0}] = {0x00FEFF01, 0, 0, 0};
    cpu.leaves[{7, 0}] = {0, kAll, kAll, kAll}; // beyond the highest leaf
    cpu.leaves[{0x40000000, 0}] = {1, 2, 3, 4}; // no hypervisor bit
    cpu.leaves[{0x80000000, 0}] = {0x80000004, 0, 0, 0};
    cpu.leaves[{0x80000001, 0}] = {0, 0, 1u << 5, 0};
    cpu.leaves[{0x80000021, 0}] = {kAll, 0, 0, 0}; // beyond the highest extended leaf
    bool xcrRead = false;
    // Leaf 1 ECX is 0, so OSXSAVE is clear and this callback must not run.
    const TCPUInfo info = DetectCPUWith(cpu.Reader(), [&](uint32_t) {
        xcrRead = true;
        return uint64_t(0xE7);
    });

    // The exact list also fixes the order: leaves 0 and 0x80000000 come first in their ranges
    // because they report how far each range goes.
    EXPECT_EQ(cpu.reads,
              (std::vector<uint32_t>{0, 1, 2, 0x80000000, 0x80000001, 0x80000002, 0x80000003, 0x80000004}));
    EXPECT_FALSE(xcrRead) << "XGETBV faults without OSXSAVE";
    EXPECT_EQ(info.Leaves[cil2].EAX, 0x00FEFF01u);
    EXPECT_EQ(info.Leaves[cil7], TCPUIdRegs{});
    EXPECT_EQ(info.Leaves[cil40000000], TCPUIdRegs{});
    EXPECT_EQ(info.Leaves[cil80000021], TCPUIdRegs{});
    EXPECT_TRUE(info.Features.Contains(cfLZCNT));
    EXPECT_FALSE(info.Features.Contains(cfAVX512F));
}

TEST(CpuInfoTest, HypervisorLeafAndExtendedLeaf21AreReadWhenReported)
{
    FakeCpu cpu;
    cpu.leaves[{0, 0}] = VendorLeaf("AuthenticAMD", 0x10);
    // Bit 31 of ECX tells of a hypervisor, which is what makes leaf 0x40000000 worth reading.
    cpu.leaves[{1, 0}] = {Signature(0x19, 0x21, 0), 0, (1u << 31) | kXSaveBits, 0};
    // Only sub-leaf 1 is recorded. Sub-leaf 0 answers zeros, and sub-leaf 1 must be read all the
    // same for LAM, bit 26 of its EAX, to be found.
    cpu.leaves[{7, 1}] = {1u << 26, 0, 0, 0};
    cpu.leaves[{0x40000000, 0}] = {0x40000001, 0x4B4D564B, 0x564B4D56, 0x4D};
    cpu.leaves[{0x80000000, 0}] = {0x80000021, 0, 0, 0};
    cpu.leaves[{0x80000021, 0}] = {1u << 7, 0, 0, 0};
    // 99 is not the index wanted, so the check for 0 proves that the callback ran and was asked
    // for XCR0.
    uint32_t xcrIndex = 99;
    const TCPUInfo info = DetectCPUWith(cpu.Reader(), [&](uint32_t index) {
        xcrIndex = index;
        return uint64_t(0x7);
    });

    EXPECT_EQ(xcrIndex, 0u);
    EXPECT_EQ(info.Leaves[cil40000000].EBX, 0x4B4D564Bu);
    EXPECT_EQ(info.Leaves[cil7_1].EAX, 1u << 26);
    EXPECT_TRUE(info.Features.Contains(cfUAI));
    EXPECT_TRUE(info.Features.Contains(cfLAM));
    EXPECT_EQ(info.Microarchitecture, cmAMD_ZEN3);
}

TEST(CpuInfoTest, VectorFeaturesFollowTheRegisterStateTheSystemEnabled)
{
    struct Case
    {
        uint32_t ecx1;
        uint64_t xcr0;
        bool sse, avx, avx512, amx;
    };
    // XCR0 bits 0 and 1 are the x87 and SSE state, bit 2 the AVX state, bits 5 to 7 the AVX-512
    // state and bits 17 and 18 the tiles. So 0x7 allows AVX, 0xE7 adds 0xE0 for AVX-512, and
    // 0x600E7 adds 0x60000 for AMX.
    const Case cases[] = {
        {kAll & ~(1u << 27), ~uint64_t(0), false, false, false, false}, // XSAVE without OSXSAVE
        {kAll & ~(1u << 26), ~uint64_t(0), false, false, false, false}, // OSXSAVE without XSAVE
        {kAll, 0x3, true, false, false, false},
        {kAll, 0x7, true, true, false, false},
        {kAll, 0xE7, true, true, true, false},
        {kAll, 0x600E7, true, true, true, true},
        {kAll, 0x60007, true, true, false, false}, // tiles without the AVX-512 state
        {kAll, 0x1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "ECX " << c.ecx1 << " XCR0 " << c.xcr0);
        // The feature bits themselves are set in each case, so a missing vector feature can only
        // come from the XSAVE bits or the given state.
        const TCPUInfo info = DecodeCPUInfo(AllBitsSet("GenuineIntel", c.ecx1), c.xcr0);
        const TCPUFeatures& f = info.Features;
        for (TCPUFeature x : {cfSSE, cfSSE2, cfSSE3, cfSSSE3, cfSSE4_1, cfSSE4_2})
            EXPECT_EQ(f.Contains(x), c.sse) << CPUFeatureNameText(x);
        for (TCPUFeature x : {cfAVX, cfFMA3, cfAVX2, cfAVX_VNNI})
            EXPECT_EQ(f.Contains(x), c.avx) << CPUFeatureNameText(x);
        for (TCPUFeature x :
             {cfAVX512F, cfAVX512VL, cfAVX512VPOPCNTDQ, cfAVX512_FP16, cfAVX512_BF16, cfAVX512_SECOND_FMA})
            EXPECT_EQ(f.Contains(x), c.avx512) << CPUFeatureNameText(x);
        for (TCPUFeature x : {cfAMX_BF16, cfAMX_TILE, cfAMX_INT8, cfAMX_FP16})
            EXPECT_EQ(f.Contains(x), c.amx) << CPUFeatureNameText(x);
        // Plain features never depend on the register state.
        for (TCPUFeature x :
             {cfCPU, cfFPU, cfTSC, cfAES, cfPOPCNT, cfBMI2, cfSHA, cfGFNI, cfVAES, cfLAM, cfLZCNT})
            EXPECT_TRUE(f.Contains(x)) << CPUFeatureNameText(x);
        // AMD-only bits are ignored on Intel.
        for (TCPUFeature x : {cfSSE4A, cfFMA4, cfUAI})
            EXPECT_FALSE(f.Contains(x)) << CPUFeatureNameText(x);
    }
}

TEST(CpuInfoTest, AmdOnlyFeaturesOnAmdAndHygon)
{
    for (const char* vendor : {"AuthenticAMD", "HygonGenuine"}) {
        SCOPED_TRACE(vendor);
        TCPUFeatures full = DecodeCPUInfo(AllBitsSet(vendor, kAll), 0x7).Features;
        EXPECT_TRUE(full.Contains(cfSSE4A));
        EXPECT_TRUE(full.Contains(cfFMA4));
        EXPECT_TRUE(full.Contains(cfUAI));
        // With leaf 1 ECX at 0 there is no XSAVE, so the 0x7 must not count; UAI needs no register
        // state and stays.
        TCPUFeatures noState = DecodeCPUInfo(AllBitsSet(vendor, 0), 0x7).Features;
        EXPECT_FALSE(noState.Contains(cfSSE4A));
        EXPECT_FALSE(noState.Contains(cfFMA4));
        EXPECT_TRUE(noState.Contains(cfUAI));
    }
}

TEST(CpuInfoTest, SignatureFieldsAndVendorCodes)
{
    struct Case
    {
        const char* vendor;
        uint32_t eax;
        TCPUVendor code;
        uint32_t family, model, stepping;
    };
    // In 0x000906EA the stepping is A, the model digit E joins extended model 9 to give 0x9E, and
    // the family is 6. In 0x00A20F10 base family 0xF plus extended family 0xA gives 0x19. The
    // vendor code needs all 12 bytes to match, so one wrong letter gives cvUnknown.
    const Case cases[] = {
        {"GenuineIntel", 0x000906EA, cvIntel, 6, 0x9E, 10},
        {"AuthenticAMD", 0x00A20F10, cvAMD, 0x19, 0x21, 0},
        {"HygonGenuine", 0x00900F02, cvHygon, 0x18, 0x00, 2},
        {"CentaurHauls", 0x000006F2, cvCentaur, 6, 0x0F, 2},
        {"  Shanghai  ", 0x000107B5, cvShanghai, 7, 0x1B, 5},
        {"Virtual CPU ", 0x00000000, cvVirtualCPU, 0, 0, 0},
        {"GenuineIotel", 0x000806EC, cvUnknown, 6, 0x8E, 12},
        {"Virtual CPU", 0x000806EC, cvUnknown, 6, 0x8E, 12}, // trailing blank missing
        // The extended fields are added whatever the base family.
        {"GenuineIntel", 0x00110512, cvIntel, 6, 0x11, 2},
        {"AuthenticAMD", 0x0FFF0FFF, cvAMD, 0x10E, 0xFF, 0xF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << std::hex << c.eax);
        TCPUIdLeaves leaves{};
        leaves[cil0] = VendorLeaf(c.vendor);
        leaves[cil1].EAX = c.eax;
        const TCPUInfo info = DecodeCPUInfo(leaves, 0);
        EXPECT_EQ(info.Vendor, c.code);
        EXPECT_EQ(info.Family, c.family);
        EXPECT_EQ(info.Model, c.model);
        EXPECT_EQ(info.Stepping, c.stepping);
    }
}

TEST(CpuInfoTest, MicroarchitectureTable)
{
    struct Case
    {
        const char* vendor;
        uint32_t family, model, stepping;
        TCPUMicroarchitecture expected;
    };
    // The key is vendor, family and model, and for some Intel models the stepping too: model 0x55
    // is CCL at steppings 6 and 7 but SKL at 4, 5 and 11, and 0x8E changes with each stepping from
    // 9 to 12. The AMD rows for family 0x1A sit on both sides of range ends, such as 0x4F and
    // 0x50. A key known for one vendor need not match under another, as family 0x17 on Intel
    // shows.
    const Case cases[] = {
        {"GenuineIntel", 4, 5, 0, cmINTEL_80486},
        {"GenuineIntel", 4, 6, 0, cmUNKNOWN},
        {"GenuineIntel", 5, 0xA, 0, cmINTEL_LAKEMONT},
        {"GenuineIntel", 6, 0x2A, 7, cmINTEL_SNB},
        {"GenuineIntel", 6, 0x3C, 3, cmINTEL_HSW},
        {"GenuineIntel", 6, 0x5E, 3, cmINTEL_SKL},
        {"GenuineIntel", 6, 0x55, 4, cmINTEL_SKL},
        {"GenuineIntel", 6, 0x55, 5, cmINTEL_SKL},
        {"GenuineIntel", 6, 0x55, 6, cmINTEL_CCL},
        {"GenuineIntel", 6, 0x55, 7, cmINTEL_CCL},
        {"GenuineIntel", 6, 0x55, 11, cmINTEL_SKL},
        {"GenuineIntel", 6, 0x8E, 8, cmUNKNOWN},
        {"GenuineIntel", 6, 0x8E, 9, cmINTEL_KBL},
        {"GenuineIntel", 6, 0x8E, 10, cmINTEL_CFL},
        {"GenuineIntel", 6, 0x8E, 11, cmINTEL_WHL},
        {"GenuineIntel", 6, 0x8E, 12, cmINTEL_CML},
        {"GenuineIntel", 6, 0x8E, 13, cmUNKNOWN},
        {"GenuineIntel", 6, 0x9E, 0, cmINTEL_KBL},
        {"GenuineIntel", 6, 0x9E, 9, cmINTEL_KBL},
        {"GenuineIntel", 6, 0x9E, 10, cmINTEL_CFL},
        {"GenuineIntel", 6, 0x9E, 13, cmINTEL_CFL},
        {"GenuineIntel", 6, 0xA5, 5, cmINTEL_CML},
        {"GenuineIntel", 6, 0x8F, 8, cmINTEL_SPR},
        {"GenuineIntel", 6, 0x97, 2, cmINTEL_ADL},
        {"GenuineIntel", 6, 0xB7, 1, cmINTEL_RPL},
        {"GenuineIntel", 6, 0xBD, 1, cmINTEL_LNL},
        {"GenuineIntel", 6, 0xC6, 2, cmINTEL_ARL},
        {"GenuineIntel", 6, 0x57, 1, cmINTEL_KNIGHTS_L},
        {"GenuineIntel", 0xB, 1, 0, cmINTEL_KNIGHTS_C},
        {"GenuineIntel", 0xF, 6, 5, cmINTEL_NETBURST},
        {"GenuineIntel", 0xF, 5, 0, cmUNKNOWN},
        {"GenuineIntel", 0x17, 0x71, 0, cmUNKNOWN}, // an AMD key on Intel
        {"AuthenticAMD", 0xF, 0x6B, 2, cmAMD_HAMMER},
        {"AuthenticAMD", 0x10, 0x7, 0, cmUNKNOWN},
        {"AuthenticAMD", 0x10, 0xA, 0, cmAMD_K10},
        {"AuthenticAMD", 0x15, 0x02, 0, cmAMD_PILEDRIVER},
        {"AuthenticAMD", 0x16, 0x30, 1, cmAMD_PUMA},
        {"AuthenticAMD", 0x17, 0x01, 1, cmAMD_ZEN},
        {"AuthenticAMD", 0x17, 0x08, 2, cmAMD_ZEN_PLUS},
        {"AuthenticAMD", 0x17, 0x71, 0, cmAMD_ZEN2},
        {"AuthenticAMD", 0x17, 0xA0, 0, cmAMD_ZEN2},
        {"AuthenticAMD", 0x17, 0x02, 0, cmUNKNOWN},
        {"AuthenticAMD", 0x19, 0x21, 0, cmAMD_ZEN3},
        {"AuthenticAMD", 0x19, 0x61, 2, cmAMD_ZEN4},
        {"AuthenticAMD", 0x19, 0x62, 0, cmUNKNOWN},
        {"AuthenticAMD", 0x1A, 0x00, 0, cmAMD_ZEN5},
        {"AuthenticAMD", 0x1A, 0x4F, 0, cmAMD_ZEN5},
        {"AuthenticAMD", 0x1A, 0x50, 0, cmUNKNOWN},
        {"AuthenticAMD", 0x1A, 0x60, 0, cmAMD_ZEN5},
        {"AuthenticAMD", 0x1A, 0x77, 0, cmAMD_ZEN5},
        {"AuthenticAMD", 0x1A, 0x78, 0, cmUNKNOWN},
        {"AuthenticAMD", 0x1A, 0xD7, 0, cmAMD_ZEN5},
        {"AuthenticAMD", 0x1A, 0xD8, 0, cmUNKNOWN},
        {"AuthenticAMD", 0x18, 0x00, 0, cmUNKNOWN},
        {"HygonGenuine", 0x18, 0x01, 0, cmAMD_ZEN},
        {"HygonGenuine", 0x17, 0x01, 0, cmUNKNOWN},
        {"CentaurHauls", 6, 0x0F, 0, cmZHAOXIN_ZHANGJIANG},
        {"  Shanghai  ", 7, 0x1B, 0, cmZHAOXIN_WUDAOKOU},
        {"  Shanghai  ", 7, 0x5B, 0, cmZHAOXIN_YONGFENG},
        {"CentaurHauls", 6, 0x0E, 0, cmUNKNOWN},
        {"Virtual CPU ", 0x3, 0x42, 9, cmVirtualCPU},
        {"VIA VIA VIA ", 6, 0x0F, 0, cmUNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << std::hex << " family " << c.family << " model "
                                        << c.model << " stepping " << c.stepping);
        EXPECT_EQ(DecodeCPUInfo(Leaves(c.vendor, c.family, c.model, c.stepping), 0).Microarchitecture,
                  c.expected);
    }
}

TEST(CpuInfoTest, SecondFmaRule)
{
    struct Case
    {
        uint32_t model;
        const char* brand;
        bool expected;
    };
    // For model 0x55 the brand text decides: Bronze, Silver, Gold 5120 but not 5122, W-2104 and
    // D-2123IT answer False, while an empty brand answers True. Models 0x66, 0x7D and 0x7E are
    // False here, and 0x6A is True even with a Silver brand.
    const Case cases[] = {
        {0x55, "Intel(R) Xeon(R) Silver 4114 CPU @ 2.20GHz", false},
        {0x55, "Intel(R) Xeon(R) Bronze 3106 CPU @ 1.70GHz", false},
        {0x55, "Intel(R) Xeon(R) Gold 5120 CPU @ 2.20GHz", false},
        {0x55, "Intel(R) Xeon(R) Gold 5122 CPU @ 3.60GHz", true},
        {0x55, "Intel(R) Xeon(R) Gold 5318Y CPU @ 2.10GHz", true},
        {0x55, "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz", true},
        {0x55, "Intel(R) Xeon(R) Platinum 8180 CPU @ 2.50GHz", true},
        {0x55, "Intel(R) Xeon(R) W-2104 CPU @ 3.20GHz", false},
        {0x55, "Intel(R) Xeon(R) W-2155 CPU @ 3.30GHz", true},
        {0x55, "Intel(R) Xeon(R) D-2123IT CPU @ 2.20GHz", false},
        {0x55, "Intel(R) Xeon(R) D-1541 CPU @ 2.10GHz", true},
        {0x55, "Intel(R) Core(TM) i9-7900X CPU @ 3.30GHz", true},
        {0x55, "", true},
        {0x66, "Intel(R) Core(TM) i3-8121U CPU @ 2.20GHz", false},
        {0x7D, "Intel(R) Core(TM) i7-1065G7 CPU @ 1.30GHz", false},
        {0x7E, "Intel(R) Core(TM) i7-1065G7 CPU @ 1.30GHz", false},
        {0x6A, "Intel(R) Xeon(R) Silver 4314 CPU @ 2.40GHz", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " " << c.brand);
        EXPECT_EQ(HasSecondFMA(c.model, Brand(c.brand)), c.expected);
        // Through the whole decoding, with the AVX-512 state enabled.
        TCPUIdLeaves leaves = AllBitsSet("GenuineIntel", kAll);
        leaves[cil1].EAX = Signature(6, c.model, 4);
        SetBrand(leaves, c.brand);
        // 0xE7 is needed: without the AVX-512 state the feature would be absent in every case.
        EXPECT_EQ(DecodeCPUInfo(leaves, 0xE7).Features.Contains(cfAVX512_SECOND_FMA), c.expected);
    }
}

TEST(CpuInfoTest, FeatureNamesInValueOrderWithoutTheDetectionMark)
{
    TCPUIdLeaves leaves = Leaves("GenuineIntel", 6, 0x9E, 10);
    leaves[cil1].EDX = (1u << 0) | (1u << 4);
    const TCPUInfo info = DecodeCPUInfo(leaves, 0);
    // cfCPU stands for no CPUID bit: it is in the set after decoding but is left out of the text.
    EXPECT_TRUE(info.Features.Contains(cfCPU));
    EXPECT_EQ(CPUFeatureNames(info.Features), u"FPU,TSC");

    TCPUFeatures f;
    EXPECT_EQ(CPUFeatureNames(f), u"");
    for (TCPUFeature x : {cfUAI, cfCPU, cfAVX512_4VNNIW, cfFPU, cfSSE4_1})
        f.Include(x);
    EXPECT_EQ(CPUFeatureNames(f), u"FPU,SSE4_1,AVX512_4VNNIW,UAI");
    f.Exclude(cfSSE4_1);
    EXPECT_EQ(CPUFeatureNames(f), u"FPU,AVX512_4VNNIW,UAI");

    EXPECT_EQ(CPUMicroarchitectureName(cmUNKNOWN), u"UNKNOWN");
    EXPECT_EQ(CPUMicroarchitectureName(cmINTEL_SKL), u"INTEL_SKL");
    EXPECT_EQ(CPUMicroarchitectureName(cmVirtualCPU), u"VIRTUAL_CPU");
    EXPECT_EQ(CPUMicroarchitectureName(cmINTEL_ARL), u"INTEL_ARL");
}

TEST(CpuInfoTest, VendorIdAndBrandStringAreCutAtNul)
{
    TCPUIdLeaves leaves{};
    // The length 12 is needed, since a plain literal would end at the embedded NUL and lose
    // neIntel.
    leaves[cil0] = VendorLeaf(std::string("Genu\0neIntel", 12));
    SetBrand(leaves, "   Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    const TCPUInfo info = DecodeCPUInfo(leaves, 0);
    EXPECT_EQ(info.VendorIdText(false), "Genu");
    // With True all 12 bytes come back, the NUL included; with False the text ends before it.
    EXPECT_EQ(info.VendorIdText(true), std::string("Genu\0neIntel", 12));
    EXPECT_EQ(info.Vendor, cvUnknown);
    EXPECT_EQ(info.BrandText(), "   Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");

    // A brand string that fills all 48 bytes has no #0 to stop at.
    const std::string full(48, 'x');
    SetBrand(leaves, full);
    EXPECT_EQ(DecodeCPUInfo(leaves, 0).BrandText(), full);
}

TEST(CpuInfoTest, BitHelpers)
{
    // The arguments are value, high bit and low bit, both ends included: bits 11 to 8 of
    // 0x000906EA are the digit 6.
    EXPECT_EQ(ExtractBitField(0x000906EA, 11, 8), 6u);
    EXPECT_EQ(ExtractBitField(0x0FF00000, 27, 20), 0xFFu);
    EXPECT_EQ(ExtractBitField(0x80000001, 31, 0), 0x80000001u);
    EXPECT_TRUE(IsBitSet(0x80000000, 31));
    EXPECT_FALSE(IsBitSet(0x7FFFFFFF, 31));
    // A bit number past the last one answers False rather than wrapping round to bit 0.
    EXPECT_FALSE(IsBitSet(kAll, 32));
}

TEST(CpuInfoTest, DetectionRunsOnceWhenTwoThreadsAskAtOnce)
{
    std::atomic<int> leafZeroReads{0};
    std::atomic<int> xcrReads{0};
    TCPUInfoCache cache(
        [&](uint32_t leaf, uint32_t) {
            // A detection reads leaf 0 once, so this count is the number of detections. The sleep
            // keeps the first one running long enough for the second thread to arrive in the
            // middle of it.
            if (leaf == 0) {
                ++leafZeroReads;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return VendorLeaf("GenuineIntel", 1);
            }
            // Without both XSAVE bits in leaf 1 the XCR0 callback would not run and its count
            // would stay 0.
            return leaf == 1 ? TCPUIdRegs{Signature(6, 0x8C, 1), 0, kXSaveBits, 0} : TCPUIdRegs{};
        },
        [&](uint32_t) {
            ++xcrReads;
            return uint64_t(0x7);
        });
    const TCPUInfo* seen[2] = {};
    qs_test::RunOnTwoThreadsAtOnce([&](int i) { seen[i] = &cache.Get(); });
    EXPECT_EQ(leafZeroReads.load(), 1);
    EXPECT_EQ(xcrReads.load(), 1);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->Microarchitecture, cmINTEL_TGL);
    cache.Get();
    EXPECT_EQ(leafZeroReads.load(), 1);
}

TEST(CpuInfoTest, ResetFPUSetsTheStandardControlState)
{
    TFPUStateGuard guard;
    // Single precision, round toward zero; SSE round toward zero with the
    // invalid, zero-divide and overflow exceptions unmasked.
    SetX87ControlWord(0x0C7F);
    // 0x6000 is round toward zero; 0x1000, 0x0800 and 0x0100 mask precision, underflow and
    // denormal, which leaves the other three exceptions unmasked.
    SetMXCSR(0x6000 | 0x1000 | 0x0800 | 0x0100);
    const UnicodeString text = ResetFPUAndDescribe();
    // 0x27F is double precision, round to nearest, all exceptions masked, so unlike MXCSR the x87
    // unit does lose its old rounding mode.
    EXPECT_EQ(GetX87ControlWord(), 0x27F);
    EXPECT_EQ(GetMXCSR(), 0x6000u | 0x1F80u) << "the rounding mode is kept, every mask is set";
    EXPECT_NE(text.find(u"0C7F"), UnicodeString::npos) << StrToUtf8(text);
    EXPECT_NE(text.find(u"027F"), UnicodeString::npos) << StrToUtf8(text);

    // Floating-point errors now give infinities and NaNs.
    volatile double zero = 0.0;
    // volatile keeps the compiler from working out the divisions in advance, so they run under the
    // new control state.
    volatile double one = 1.0;
    EXPECT_TRUE(std::isinf(one / zero));
    EXPECT_TRUE(std::isnan(zero / zero));
}

TEST(CpuInfoTest, RealProcessorSmoke)
{
    const TCPUInfo& info = GetCPUInfo();
    const TCPUFeatures f = GetCPUFeatures();
    EXPECT_EQ(&info, &GetCPUInfo());
    EXPECT_TRUE(f.Contains(cfCPU));
    // The x86-64 baseline.
    for (TCPUFeature x : {cfFPU, cfTSC, cfCX8, cfMMX, cfSSE, cfSSE2})
        EXPECT_TRUE(f.Contains(x)) << CPUFeatureNameText(x);
    // Leaf 1 would not do for this comparison, as its EBX holds the id of the core that runs the
    // instruction.
    EXPECT_EQ(GetCPUIdLeaf(cil0), ReadCPUIDLeaf(0, 0));
    EXPECT_EQ(GetCPUVendorId(true).size(), 12u);
    EXPECT_FALSE(GetCPUVendorId().empty());
    EXPECT_FALSE(GetCPUMicroarchitectureName().empty());

    const RawByteString names = StrToUtf8(GetCPUFeatureNames());
    // The added commas make the search match whole names only, also at the start and end of the
    // list, so SSE2 is not found inside a longer name.
    EXPECT_EQ(("," + names + ",").find(",CPU,"), std::string::npos) << names;
    EXPECT_NE(("," + names + ",").find(",SSE2,"), std::string::npos) << names;

    // The compiler's own run-time detection also checks the enabled state.
    __builtin_cpu_init();
    EXPECT_EQ(f.Contains(cfAVX), bool(__builtin_cpu_supports("avx")));
    EXPECT_EQ(f.Contains(cfAVX2), bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(f.Contains(cfFMA3), bool(__builtin_cpu_supports("fma")));
    EXPECT_EQ(f.Contains(cfAVX512F), bool(__builtin_cpu_supports("avx512f")));
    EXPECT_EQ(f.Contains(cfSSE4_2), bool(__builtin_cpu_supports("sse4.2")));
    EXPECT_EQ(f.Contains(cfPOPCNT), bool(__builtin_cpu_supports("popcnt")));
    EXPECT_EQ(f.Contains(cfBMI2), bool(__builtin_cpu_supports("bmi2")));

    // The kernel reads the same signature and brand string.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::map<std::string, std::string> fields;
    // An empty line ends the first processor's block, so the fields describe that one only.
    for (std::string line; std::getline(cpuinfo, line) && !line.empty();) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Keys are padded with tabs before the colon: "cpu family", a tab and ": 6" become the key
        // "cpu family" and the value 6.
        key.erase(key.find_last_not_of(" \t") + 1);
        // A line may end at its colon; substr past the end would throw, so the value is then
        // empty.
        fields[key] = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    }
    if (!fields.count("model name"))
        GTEST_SKIP() << "no /proc/cpuinfo";
    EXPECT_EQ(fields["cpu family"], std::to_string(info.Family));
    EXPECT_EQ(fields["model"], std::to_string(info.Model));
    EXPECT_EQ(fields["stepping"], std::to_string(info.Stepping));
    // The kernel reads the brand string once, at boot; a virtual machine
    // moved to another host since then answers CPUID with the new host's
    // brand, so only its presence is checked.
    std::string brand = GetCPUBrandString();
    // For a string of blanks only, find_first_not_of gives npos and everything is erased; the next
    // line then gets npos + 1, which is 0, and erases nothing more.
    brand.erase(0, brand.find_first_not_of(' '));
    brand.erase(brand.find_last_not_of(' ') + 1);
    EXPECT_FALSE(brand.empty());
    if (fields["model name"] != brand)
        std::cout << "kernel brand \"" << fields["model name"] << "\", CPUID brand \"" << brand << "\"\n";
}
