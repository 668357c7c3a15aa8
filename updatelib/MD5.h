// MD5 message digest (RFC 1321).
#pragma once

#include <cstdint>

class CMD5
{
public:
    static constexpr unsigned DigestSize = 16;

    CMD5() noexcept;
    void Update(const void* data, uint32_t length) noexcept;
    // Pads the message, writes the 16-byte digest and leaves the state spent.
    void CalculateDigest(uint8_t* digest) noexcept;
    // The 16-byte digest of one whole message.
    static void Digest(const void* data, uint32_t length, uint8_t* digest) noexcept;

private:
    // Mixes one 64-byte block into the chaining words.
    void Process(const uint8_t* block) noexcept;

    uint32_t FState[4];
    uint32_t FCount[2]; // message length in bits, low word first
    uint8_t FBuffer[64];
};
