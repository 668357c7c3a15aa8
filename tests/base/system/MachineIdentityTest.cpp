/*
 * Checks the chain from a machine-id text through a GUID to the numeric user and device ids. Most
 * tests supply the id files, the host id and the processor signature themselves through a
 * TMachineIdSource, so the results are fixed and can be compared with known values. The first
 * usable file gives the text, the host id stands in when there is none, and text that does not
 * parse leads to a fixed fallback GUID. The last test asks the real machine, where only the
 * agreement between the getters can be checked.
 */
#include "base/system/MachineIdentity.h"

#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The second half runs downwards, so swapped halves or a wrong byte order change the results.
constexpr char kId[] = "0123456789abcdef0fedcba987654321";

// Two machine-id files in a temporary folder and a fixed host id.
class MachineIdentityTest : public qs_test::TTempFolderTest
{
protected:
    MachineIdentityTest() : TTempFolderTest("qs-machineid") {}

    // Neither file exists until a test writes it, so a source used as it comes falls through to
    // the host id. The values are captured by copy because the functions are called after this
    // method has returned.
    TMachineIdSource Source(int32_t hostId, TCPUIdRegs leaf1 = {}) const
    {
        TMachineIdSource s;
        s.MachineIdFiles = {Name("dbus"), Name("etc")};
        s.HostId = [hostId] { return hostId; };
        s.SignatureLeaf = [leaf1] { return leaf1; };
        return s;
    }
};

} // namespace

TEST_F(MachineIdentityTest, MachineIdTextFromFilesThenHostId)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> dbus, etc;
        int32_t hostId;
        const char* expected;
    };
    const std::string id(kId);
    // A file counts once it holds 32 bytes, and anything behind them is dropped; a shorter one is
    // passed over for the next. Letter case is kept as found. A host id is sign-extended to 64
    // bits, so 0x8BADF00D becomes FFFFFFFF8BADF00D in the last 16 digits.
    const Case cases[] = {
        {"33-byte file", id + "\n", std::nullopt, 0x123, "01234567-89ab-cdef-0fed-cba987654321"},
        {"32 bytes, no line end", id, "ffffffffffffffffffffffffffffffff", 0,
         "01234567-89ab-cdef-0fed-cba987654321"},
        {"31-byte file is ignored", id.substr(0, 31), "ABCDEF0123456789abcdef0123456789\n", 0,
         "ABCDEF01-2345-6789-abcd-ef0123456789"},
        {"empty files", "", "", 0xABCDEF, "00000000-0000-0000-0000-000000ABCDEF"},
        {"no files, negative host id", std::nullopt, std::nullopt, int32_t(0x8BADF00D),
         "00000000-0000-0000-FFFF-FFFF8BADF00D"},
        {"only 32 bytes count", "0123456789ABCDEF0123456789ABCDEF-and-more", std::nullopt, 0,
         "01234567-89AB-CDEF-0123-456789ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote; removing a file that is not there is no error.
        std::filesystem::remove(Raw("dbus"));
        std::filesystem::remove(Raw("etc"));
        if (c.dbus)
            WriteRaw("dbus", *c.dbus);
        if (c.etc)
            WriteRaw("etc", *c.etc);
        EXPECT_EQ(StrToUtf8(MachineIdTextOf(Source(c.hostId))), c.expected);
    }
    EXPECT_EQ(StrToUtf8(HostIdText(0xABCDEF)), "00000000000000000000000000ABCDEF");
    EXPECT_EQ(StrToUtf8(HostIdText(-1)), "0000000000000000FFFFFFFFFFFFFFFF");
}

TEST(MachineIdentity, GuidParsingAndFallback)
{
    const TGUID parsed = MachineGuidFromText(u"01234567-89ab-CDEF-0fed-cba987654321");
    EXPECT_EQ(parsed.D1, 0x01234567u);
    EXPECT_EQ(parsed.D2, 0x89ABu);
    EXPECT_EQ(parsed.D3, 0xCDEFu);
    const uint8_t d4[8] = {0x0F, 0xED, 0xCB, 0xA9, 0x87, 0x65, 0x43, 0x21};
    EXPECT_TRUE(std::equal(std::begin(d4), std::end(d4), parsed.D4));
    // D1, D2 and D3 are laid out little-endian and D4 in text order, so 01234567 becomes 67 45 23
    // 01 while 0fed stays 0F ED.
    const std::array<uint8_t, 16> bytes = GuidBytes(parsed);
    const std::array<uint8_t, 16> expected = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                              0x0F, 0xED, 0xCB, 0xA9, 0x87, 0x65, 0x43, 0x21};
    EXPECT_EQ(bytes, expected);

    // Every malformed text must give this same GUID, and with it user id 1.
    TGUID fallback;
    fallback.D1 = 1;
    for (const char16_t* text : {
             u"",
             u"0123456g-89ab-cdef-0fed-cba987654321", // non-hexadecimal
             u"01234567-89ab-cdef-0fed-cba98765432",  // one digit short
             u"0123456789abcdef0fedcba987654321",     // no dashes
             u"01234567-89ab-cdef-0fedc-ba987654321", // dash misplaced
             u"{01234567-89ab-cdef-0fed-cba987654321}",
             u"01234567-89ab-cdef-0fed-cba98765432\u00e9",
             u"-1234567-89ab-cdef-0fed-cba987654321",
         }) {
        SCOPED_TRACE(StrToUtf8(text));
        const TGUID g = MachineGuidFromText(text);
        EXPECT_EQ(g, fallback);
        EXPECT_EQ(UserIdFromGuid(g), 1);
    }
}

TEST_F(MachineIdentityTest, NonHexMachineIdGivesUserIdOne)
{
    // The text has the full 32 bytes, so the file is taken and the host id 0x1234 is not
    // consulted. Only the parsing fails, on the final z.
    WriteRaw("dbus", "0123456789abcdef0fedcba98765432z\n");
    const TMachineIds ids = ComputeMachineIds(Source(0x1234));
    EXPECT_EQ(ids.UserId, 1);
    EXPECT_EQ(ids.UserIdStr, u"1");
}

// Stored data and server records depend on these numbers: the expected
// values were computed once with an independent CRC-64 and GUID layout.
TEST_F(MachineIdentityTest, GoldenVector)
{
    WriteRaw("dbus", std::string(kId) + "\n");
    const TMachineIds ids =
        ComputeMachineIds(Source(0, TCPUIdRegs{0x000906EA, 0x00100800, 0x7FFAFBBF, 0xBFEBFBFF}));
    EXPECT_EQ(ids.UserId2, 17054265565501761640ull);
    // The same 64 bits as UserId2 read as signed: 17054265565501761640 - 2^64.
    EXPECT_EQ(ids.UserId, -1392478508207789976ll);
    EXPECT_EQ(ids.DeviceId, 4443277589281627239ull);
    // A top-bit value is written unsigned, above 9223372036854775807.
    EXPECT_EQ(ids.UserIdStr, u"17054265565501761640");
    EXPECT_EQ(ids.UserId2Str, ids.UserIdStr);
    EXPECT_EQ(ids.DeviceIdStr, u"4443277589281627239");
    // Least significant byte first. Each byte equals the exclusive-or of the two GUID halves at
    // that place: 0x67 ^ 0x0F = 0x68, 0x45 ^ 0xED = 0xA8.
    EXPECT_EQ(ids.UserId2Bytes, std::string("\x68\xA8\xE8\xA8\x2C\xEC\xAC\xEC", 8));
}

TEST_F(MachineIdentityTest, DeviceIdDependsOnSignatureWordsOnly)
{
    WriteRaw("dbus", std::string(kId) + "\n");
    // The id file stays the same throughout, so only the register values can move the result. The
    // two middle words may change freely; the first and the last may not.
    const uint64_t base = ComputeMachineIds(Source(0, {0x000906EA, 1, 2, 0xBFEBFBFF})).DeviceId;
    EXPECT_EQ(ComputeMachineIds(Source(0, {0x000906EA, 7, 9, 0xBFEBFBFF})).DeviceId, base);
    EXPECT_NE(ComputeMachineIds(Source(0, {0x000906EB, 1, 2, 0xBFEBFBFF})).DeviceId, base);
    EXPECT_NE(ComputeMachineIds(Source(0, {0x000906EA, 1, 2, 0xBFEBFBFE})).DeviceId, base);
    // EDX goes in before EAX.
    EXPECT_NE(ComputeMachineIds(Source(0, {0xBFEBFBFF, 1, 2, 0x000906EA})).DeviceId, base);
}

TEST_F(MachineIdentityTest, CacheComputesOnceWhenTwoThreadsAskAtOnce)
{
    std::atomic<int> hostIdCalls{0};
    TMachineIdSource source = Source(0);
    // No file is written, so computing the ids has to call this. The sleep widens the window in
    // which the second thread can arrive while the first is still computing.
    source.HostId = [&] {
        ++hostIdCalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return int32_t(0x00ABCDEF);
    };
    TMachineIdCache cache(source);
    const TMachineIds* seen[2] = {};
    qs_test::RunOnTwoThreadsAtOnce([&](int i) { seen[i] = &cache.Get(); });
    cache.Get();
    EXPECT_EQ(hostIdCalls.load(), 1);
    // Equal addresses show that both threads were given the one cached object and not equal
    // copies.
    EXPECT_EQ(seen[0], seen[1]);
    // GUID {00000000-0000-0000-0000-000000ABCDEF}: the last 8 bytes are
    // 00 00 00 00 00 AB CD EF, little-endian.
    EXPECT_EQ(seen[0]->UserId2, 0xEFCDAB0000000000ull);
}

TEST(MachineIdentity, ThisMachine)
{
    // 32 digits and four dashes.
    EXPECT_EQ(GetMachineIdText().size(), 36u);
    EXPECT_EQ(GetUserId2(), GetUserId2Value());
    EXPECT_EQ(GetUserId2(), static_cast<uint64_t>(GetUserIdValue()));
    EXPECT_EQ(GetUserIdStr(), GetUserId2Str());
    EXPECT_EQ(GetUserIdStr(), UInt64ToStr(GetUserId2()));
    EXPECT_EQ(GetDeviceIdStr(), UInt64ToStr(GetDeviceIdValue()));
    const RawByteString bytes = GetUserId2Bytes();
    ASSERT_EQ(bytes.size(), 8u);
    uint64_t value = 0;
    // Goes from the last byte to the first because the least significant one is stored first. The
    // cast to uint8_t keeps a byte of 0x80 or above from being sign-extended over the bits already
    // gathered.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[i]);
    EXPECT_EQ(value, GetUserId2());
}
