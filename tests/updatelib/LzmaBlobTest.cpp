/*
 * Checks the LZMA compressor and decompressor on whole blobs: a 13-byte header (properties byte,
 * 4-byte dictionary size, 8-byte decoded size) followed by the stream. Decode and Compress wrap
 * the two library routines and take ownership of the blocks they return. The fixture tests compare
 * the results with the lzma_alone and xz programs and are skipped where these are missing. The
 * plain tests need no tools; they cover round trips, damaged blobs, tolerated oddities and a
 * forged decoded size under a memory limit.
 */
#include "updatelib/LzmaBlob.h"
#include "updatelib/Patch.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mendra_test;

namespace {

// Owns the decoded block, so a test can look at the bytes through block.get() for as long as the
// result lives.
struct Decoded
{
    int32_t rc;
    CBlock block;
    uint32_t length;
};

// The outputs start with junk values, so a failing call that leaves them untouched is noticed:
// length would still be 12345, and the bogus pointer would end up in the owning CBlock.
Decoded Decode(const Bytes& blob)
{
    uint8_t* out = reinterpret_cast<uint8_t*>(1); // must be reset by the routine
    uint32_t length = 12345;
    int32_t rc = lzmaDecompress(blob.data(), uint32_t(blob.size()), &out, &length);
    return {rc, CBlock(out), length};
}

Bytes Compress(const Bytes& data)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(lzmaCompress(data.data(), uint32_t(data.size()), &out, &length), LZMA_RESULT_OK);
    // Frees the library's block on return, after the result has been copied out of it.
    CBlock owner(out);
    return ToBytes(out, length);
}

// Writes the size field at offsets 5 to 12, lowest byte first: 20001 is 0x4E21, so byte 5 becomes
// 0x21, byte 6 becomes 0x4E and the rest 0.
void SetDeclaredSize(Bytes& blob, uint64_t size)
{
    for (int i = 0; i < 8; ++i)
        blob[5 + i] = uint8_t(size >> (8 * i));
}

// 170000 bytes: text with 20000 bytes of noise inserted at offset 50000, so the coder meets both
// compressible and incompressible stretches.
Bytes SampleData()
{
    Bytes data = TextLike(150000);
    Bytes noise = PseudoRandom(20000, 7);
    data.insert(data.begin() + 50000, noise.begin(), noise.end());
    return data;
}

class LzmaWithTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on both
        // tools and on in.bin.
        for (const char* tool : {"lzma_alone", "xz"})
            if (!HaveProgram(tool))
                GTEST_SKIP() << tool << " is not installed (Debian packages lzma-alone and xz-utils)";
        WriteFile(Dir / "in.bin", Data);
    }

    // Every run writes the same out.lzma, so the bytes are read back before another run can
    // replace them.
    Bytes LzmaAlone(std::vector<std::string> options)
    {
        std::vector<std::string> argv{"lzma_alone", "e"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back((Dir / "in.bin").string());
        argv.push_back((Dir / "out.lzma").string());
        EXPECT_EQ(RunProgram(argv, (Dir / "log.txt").string()), 0);
        return ReadFile(Dir / "out.lzma");
    }

    TempDir Dir;
    Bytes Data = SampleData();
};

TEST_F(LzmaWithTools, BlobsOfLzmaAloneDecode)
{
    // The producer's settings, and the widest properties the SDK accepts.
    std::vector<std::vector<std::string>> settings = {
        {"-d23", "-fb128", "-mfbt4", "-mc80", "-lc3", "-lp0", "-pb2", "-a1"},
        {"-d16", "-lc8", "-lp4", "-pb4", "-a0"},
        {"-d20", "-eos"},
    };
    for (const auto& options : settings) {
        Bytes blob = LzmaAlone(options);
        Decoded d = Decode(blob);
        ASSERT_EQ(d.rc, LZMA_RESULT_OK) << options[0];
        EXPECT_EQ(ToBytes(d.block.get(), d.length), Data) << options[0];
    }
}

TEST_F(LzmaWithTools, XzBlobOfUnknownSizeDecodes)
{
    ASSERT_EQ(
        RunProgram({"xz", "--format=lzma", "-c", (Dir / "in.bin").string()}, (Dir / "xz.lzma").string()), 0);
    Bytes blob = ReadFile(Dir / "xz.lzma");
    // Eight 0xFF bytes in the size field mean that the size is unknown and that the stream ends
    // with a marker. The assertion makes sure xz really produced that form.
    ASSERT_EQ(std::memcmp(blob.data() + 5, "\xff\xff\xff\xff\xff\xff\xff\xff", 8), 0);
    Decoded d = Decode(blob);
    ASSERT_EQ(d.rc, LZMA_RESULT_OK);
    EXPECT_EQ(ToBytes(d.block.get(), d.length), Data);
}

TEST_F(LzmaWithTools, CompressMatchesLzmaAloneAndXzDecodesIt)
{
    Bytes ours = Compress(Data);
    Bytes reference = LzmaAlone({"-d23", "-fb128", "-mfbt4", "-mc80", "-lc3", "-lp0", "-pb2", "-a1"});
    // Equal to the byte, header included, so any change to the encoder's settings shows up here.
    // The option -d23 stands for a dictionary of 2^23 bytes, 8 MiB.
    EXPECT_EQ(ours, reference);

    WriteFile(Dir / "ours.lzma", ours);
    ASSERT_EQ(
        RunProgram({"xz", "--format=lzma", "-dc", (Dir / "ours.lzma").string()}, (Dir / "back.bin").string()),
        0);
    EXPECT_EQ(ReadFile(Dir / "back.bin"), Data);
}

TEST(LzmaBlob, CompressRoundTripsSmallInputs)
{
    // Size 0 matters most: an empty result must still come with a block that is not null, which
    // tells success apart from failure.
    for (size_t size : {size_t(0), size_t(1), size_t(4096)}) {
        Bytes data = PseudoRandom(size, 3);
        Decoded d = Decode(Compress(data));
        ASSERT_EQ(d.rc, LZMA_RESULT_OK) << size;
        ASSERT_NE(d.block, nullptr);
        EXPECT_EQ(ToBytes(d.block.get(), d.length), data);
    }
}

TEST(LzmaBlob, BadBlobsFailWithNothingReturned)
{
    const Bytes good = Compress(TextLike(20000));
    ASSERT_GT(good.size(), 100u);
    struct Case
    {
        const char* name;
        Bytes blob;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 12)});
    {
        Bytes b = good;
        // The properties byte packs (pb * 5 + lp) * 9 + lc. With the largest values, pb 4, lp 4
        // and lc 8, that is 24 * 9 + 8 = 224, so 225 is the first invalid byte.
        b[0] = 225;
        cases.push_back({"properties byte 225", b});
        b[0] = 255;
        cases.push_back({"properties byte 255", b});
    }
    cases.push_back({"truncated by one byte", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"truncated to half", Bytes(good.begin(), good.begin() + long(good.size() / 2))});
    {
        Bytes b = good;
        b[13] ^= 0x01; // the range coder's first byte is always 0
        cases.push_back({"flipped first stream byte", b});
        b = good;
        b[good.size() / 2] ^= 0x5A;
        cases.push_back({"flipped middle byte", b});
    }
    {
        Bytes b = good;
        // The real length is 20000, so a declared size that is off by one in either direction must
        // fail and not yield a longer or shorter result.
        SetDeclaredSize(b, 20001);
        cases.push_back({"declared size + 1", b});
        SetDeclaredSize(b, 19999);
        cases.push_back({"declared size - 1", b});
        SetDeclaredSize(b, 0xFFFFFFFFull);
        cases.push_back({"declared size 4 GiB - 1", b});
        SetDeclaredSize(b, 1ull << 40);
        cases.push_back({"declared size 1 TiB", b});
        // All ones asks the decoder to run until an end marker, which this stream does not
        // contain.
        SetDeclaredSize(b, ~0ull);
        cases.push_back({"unknown size without end marker", b});
    }
    for (const auto& c : cases) {
        Decoded d = Decode(c.blob);
        EXPECT_EQ(d.rc, LZMA_RESULT_FAILED) << c.name;
        EXPECT_EQ(d.block, nullptr) << c.name;
        EXPECT_EQ(d.length, 0u) << c.name;
    }
}

TEST(LzmaBlob, TrailingBytesAndHugeDictionaryFieldAreAccepted)
{
    const Bytes data = TextLike(5000);
    Bytes blob = Compress(data);
    // The declared size ends the decoding, so the nine extra bytes after the stream are left
    // unread and are no error.
    blob.insert(blob.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Decoded d = Decode(blob);
    ASSERT_EQ(d.rc, LZMA_RESULT_OK);
    EXPECT_EQ(ToBytes(d.block.get(), d.length), data);

    // The dictionary size only bounds match distances; nothing is allocated from it.
    blob[1] = blob[2] = blob[3] = blob[4] = 0xFF;
    d = Decode(blob);
    ASSERT_EQ(d.rc, LZMA_RESULT_OK);
    EXPECT_EQ(ToBytes(d.block.get(), d.length), data);
}

TEST(LzmaBlob, PatchDecompressMovesTheBlock)
{
    const Bytes data = TextLike(3000);
    Bytes blob = Compress(data);
    CByteBuffer in, out;
    EXPECT_FALSE(CPatch::Decompress(in, out)); // empty blob
    ASSERT_TRUE(in.SetSize(uint32_t(blob.size())));
    std::memcpy(in.Data(), blob.data(), blob.size());
    ASSERT_TRUE(CPatch::Decompress(in, out));
    EXPECT_EQ(ToBytes(out.Data(), out.Size()), data);

    // Offset 13 is the first stream byte, right behind the header. A failed decode must leave the
    // output buffer empty.
    in.Data()[13] ^= 1;
    CByteBuffer failed;
    EXPECT_FALSE(CPatch::Decompress(in, failed));
    EXPECT_TRUE(failed.IsEmpty());
}

// A 14-byte blob that declares just under 4 GiB: the decoder reserves what
// its input can fill, not the declared size, and fails as usual.
TEST(LzmaBlob, ForgedDecodedSizeFailsWithinSmallMemory)
{
    // Made here: the encoder alone takes more than the child may have.
    static Bytes blob;
    // Static, so that the lambda below can use the blob without capturing it.
    blob = Compress(Bytes(16, 'a'));
    // Keeps the header and a single stream byte, 14 bytes in all.
    blob.resize(LZMA_ALONE_HEADER_SIZE + 1);
    SetDeclaredSize(blob, 0xFFFFFFFE);
    // The limit is 64 MiB, far below the declared size, so reserving that size up front could not
    // succeed. The lambda's 0 or 1 comes back as the exit code, and 0 means that both entry points
    // refused the blob.
    int code = RunWithMemoryLimit(64u << 20, [] {
        CByteBuffer out;
        return Decode(blob).rc == LZMA_RESULT_FAILED &&
                       !CPatch::Decompress(blob.data(), uint32_t(blob.size()), out)
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
