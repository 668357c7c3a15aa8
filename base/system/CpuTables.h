// The data tables of processor identification: feature bits, feature and
// micro-architecture names, and the micro-architecture table.
#pragma once

#include "base/system/CpuInfo.h"

#include <span>

// The register state that the operating system must have enabled for a
// feature to count.
enum TCPUStateNeed : uint8_t { csnNone, csnSSE, csnAVX, csnAVX512, csnAMX };

enum TCPUIdReg : uint8_t { crEAX, crEBX, crECX, crEDX };

// One feature bit: leaf, register and bit, the state it needs, and whether
// it only counts on AMD and Hygon processors.
struct TCPUFeatureBit
{
    TCPUIdLeaf Leaf;
    TCPUIdReg Reg;
    uint8_t Bit;
    TCPUFeature Feature;
    TCPUStateNeed Need;
    bool AmdOnly;
};

// Every feature read from a CPUID bit (the second AVX-512 FMA unit is not
// one: it is judged from the model and brand string).
std::span<const TCPUFeatureBit> CPUFeatureBits();

// Display names, indexed by value.
const char* CPUFeatureNameText(TCPUFeature feature);
const char* CPUMicroarchitectureNameText(TCPUMicroarchitecture value);

// The micro-architecture of a vendor code, family, model and stepping
// (family and model are taken modulo 256); cmUNKNOWN when no row matches.
TCPUMicroarchitecture LookupCPUMicroarchitecture(TCPUVendor vendor, uint32_t family, uint32_t model,
                                                 uint32_t stepping);
