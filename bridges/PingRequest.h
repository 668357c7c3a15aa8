// One ping request (module PingController): what TPingController measures
// for a page's StartPing command or a game's territory. A gate request
// (gate address, TTL and challenge data all set) is measured with the game
// gate's handshake and UDP echo, any other valid request with ICMP echo to
// the target. Plain record; copy freely.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <vector>

struct TRequestPingData
{
    // Host name or dotted address.
    UnicodeString IcmpTarget;
    // "host:port", optionally ";host:port": the handshake gate, then the
    // echo gate.
    UnicodeString GateAddress;
    // The seconds a gate handshake stays valid.
    int32_t GateTTL = 0;
    // The secret material the gate handshake proves.
    RawByteString ChallengeData;

    bool IsGateRequest() const { return !GateAddress.empty() && GateTTL != 0 && !ChallengeData.empty(); }
    bool IsValid() const { return !IcmpTarget.empty() || IsGateRequest(); }
};
using TRequestPingDataDynArray = std::vector<TRequestPingData>;
