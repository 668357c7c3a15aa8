/*
 * Tests the delta format from both sides: Patch on deltas written by hand, and Diff by applying
 * what it makes. A delta is a 32-byte header, control triples, a diff block whose bytes are added
 * to old ones, and an extra block copied as it is. MakeDelta and PutInt build such bytes without
 * checking them, so broken deltas can be made too; Apply and MakeDiff wrap the library calls and
 * take over their blocks. The last group exchanges patches with bsdiff and bspatch through the
 * pack tool.
 */
#include "updatelib/DeltaDiff.h"
#include "updatelib/DeltaPatch.h"
#include "updatelib/Error.h"
#include "updatelib/LzmaBlob.h"
#include "updatelib/Patch.h"

#include "BpaBuilder.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace mendra_test;

namespace {

// One control step: x bytes of the diff block are added to old bytes, y bytes are copied from the
// extra block, then the old position, already moved on by x, moves by z more.
struct Triple
{
    int64_t x, y, z;
};

// Writes one format integer; `negativeZero` writes 0 with the sign bit set.
void PutInt(Bytes& out, int64_t v, bool negativeZero = false)
{
    uint8_t b[8];
    WriteDeltaInt(v, b);
    // The sign is the top bit of the last byte; WriteDeltaInt has no way to be asked for a
    // negative zero.
    if (negativeZero)
        b[7] |= 0x80;
    out.insert(out.end(), b, b + 8);
}

// The header holds the control size in bytes (24 a triple), the diff size and the new size. The
// extra block has no length field: it is whatever follows the diff block. The new size n is the
// caller's word and may contradict the triples.
Bytes MakeDelta(int64_t n, const std::vector<Triple>& triples, const Bytes& diff, const Bytes& extra)
{
    Bytes out(DELTA_MAGIC, DELTA_MAGIC + 8);
    PutInt(out, int64_t(triples.size() * 24));
    PutInt(out, int64_t(diff.size()));
    PutInt(out, n);
    for (const auto& t : triples) {
        PutInt(out, t.x);
        PutInt(out, t.y);
        PutInt(out, t.z);
    }
    out.insert(out.end(), diff.begin(), diff.end());
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

struct Applied
{
    int32_t rc;
    Bytes data;
    // Set when Patch left a block or a non-zero length behind; after a failure both have to be
    // cleared.
    bool returned;
};

Applied Apply(const Bytes& delta, const Bytes& old)
{
    uint8_t* out = reinterpret_cast<uint8_t*>(1); // must be reset by Patch
    // Any non-zero value will do: it shows whether a failing Patch clears the length.
    uint32_t length = 777;
    int32_t rc = Patch(delta.data(), uint32_t(delta.size()), old.data(), uint32_t(old.size()), &out, &length);
    CBlock owner(out);
    return {rc, out ? ToBytes(out, length) : Bytes(), out != nullptr || length != 0};
}

// A failed Diff gives empty bytes, so rc has to be checked before the result is used.
Bytes MakeDiff(const Bytes& old, const Bytes& nw, int32_t& rc)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    rc = Diff(old.data(), uint32_t(old.size()), nw.data(), uint32_t(nw.size()), &out, &length);
    CBlock owner(out);
    return out ? ToBytes(out, length) : Bytes();
}

// Long runs and short periods: the inputs on which a plain bsdiff scan slows
// down. `before` and `beforeExtra` are the delta size and extra-block length
// that the generator made before its search learnt to end on a whole match.
struct RepetitiveCase
{
    const char* name;
    Bytes old, nw;
    int64_t before, beforeExtra;
};

// The unit must not be empty, as the index is taken modulo its size. With a 7-byte unit, out[7] is
// unit[0] again.
Bytes Repeat(const Bytes& unit, size_t size)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = unit[i % unit.size()];
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<RepetitiveCase> RepetitiveCases()
{
    constexpr size_t K = 1024;
    std::vector<RepetitiveCase> cases;
    Bytes zeros(256 * K, 0);
    Bytes changed = zeros;
    changed[100 * K] = 1;
    changed[200 * K] = 2;
    // These sizes can be worked out: 262200 is the 32-byte header, one 24-byte triple and 262144
    // diff bytes. Diff and extra bytes together always make up the new file, so a poorer match
    // shows as a larger extra block or as more triples.
    cases.push_back({"zeros, two bytes changed", zeros, changed, 262200, 0});
    cases.push_back({"zeros, old one changed", Bytes(changed.begin(), changed.begin() + 128 * K),
                     Bytes(zeros.begin(), zeros.begin() + 128 * K), 131128, 0});
    Bytes ones(256 * K, 0xAA), shorter(200 * K, 0xAA);
    shorter[150 * K] = 0x55;
    cases.push_back({"one repeated byte, shorter", ones, shorter, 204856, 0});
    Bytes unit = {1, 2, 3, 4, 5, 6, 7};
    Bytes pattern = Repeat(unit, 256 * K);
    Bytes edited = pattern;
    edited[1000] = 9;
    edited[90 * K] = 9;
    // Three bytes of a 7-byte period put the rest of the file out of step with the old one. The
    // recorded extra length is that rest: 262147 new bytes less the 153600 before the insertion
    // give 108547.
    edited.insert(edited.begin() + 150 * K, unit.begin(), unit.begin() + 3);
    cases.push_back({"repeated 7-byte pattern", pattern, edited, 262203, 108547});
    Bytes random = PseudoRandom(128 * K, 21), randomEdited = random;
    for (size_t i = 500; i < randomEdited.size(); i += 4099)
        randomEdited[i] ^= 0x5A;
    // The new file ends in 32 KiB more zeros than the old one has, which is the recorded extra
    // length of 32768.
    cases.push_back({"zero padding after random bytes", Join({random, Bytes(128 * K, 0)}),
                     Join({randomEdited, Bytes(160 * K, 0)}), 294968, 32768});
    // Here the recorded size is 262144 + 32 + 2 * 24, so two triples: the leading run grows by 16
    // KiB and the old position has to be set back once.
    cases.push_back({"runs at the start and the end", Join({Bytes(64 * K, 0), random, Bytes(64 * K, 0xFF)}),
                     Join({Bytes(80 * K, 0), randomEdited, Bytes(48 * K, 0xFF)}), 262224, 0});
    return cases;
}

TEST(DeltaFormat, IntegersAreSignAndMagnitude)
{
    uint8_t b[8];
    // Written as 05, six zero bytes and 80. In two's complement the first byte would be FB.
    WriteDeltaInt(-5, b);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[7], 0x80);
    EXPECT_EQ(ReadDeltaInt(b), -5);
    WriteDeltaInt(0x0102030405060708, b);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(ReadDeltaInt(b), 0x0102030405060708);
    const uint8_t negativeZero[8] = {0, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(ReadDeltaInt(negativeZero), 0);
}

TEST(DeltaPatch, EmptyNewFile)
{
    // The delta is the header alone. With a new size of zero no triple is needed, and the old file
    // is not used.
    Applied a = Apply(MakeDelta(0, {}, {}, {}), Bytes{1, 2, 3});
    ASSERT_EQ(a.rc, DELTA_RESULT_OK);
    EXPECT_TRUE(a.data.empty());
}

TEST(DeltaPatch, ZeroDiffReproducesOld)
{
    Bytes old = PseudoRandom(1000, 1);
    Applied a = Apply(MakeDelta(1000, {{1000, 0, 0}}, Bytes(1000, 0), {}), old);
    ASSERT_EQ(a.rc, DELTA_RESULT_OK);
    EXPECT_EQ(a.data, old);
}

TEST(DeltaPatch, DiffExtraAndSeekCombine)
{
    const Bytes old = {10, 20, 30, 40, 50};
    // 2 bytes from old[0..2) + {1,1}; 3 extra bytes; seek z=+1 to old[3];
    // then 2 bytes from old[3..5) + {0,5}.
    Bytes delta = MakeDelta(7, {{2, 3, 1}, {2, 0, 0}}, {1, 1, 0, 5}, {7, 8, 9});
    Applied a = Apply(delta, old);
    ASSERT_EQ(a.rc, DELTA_RESULT_OK);
    // That is 10+1 and 20+1, the three extra bytes, then 40+0 and 50+5. After the first two bytes
    // the old position is 2, and the seek by 1 skips the 30.
    EXPECT_EQ(a.data, (Bytes{11, 21, 7, 8, 9, 40, 55}));
}

// Old bytes are added only inside the old file: positions before 0 or past
// its end leave the diff bytes as they are.
TEST(DeltaPatch, OldPositionsOutsideTheOldFileAddNothing)
{
    const Bytes old = {100, 100, 100, 100};
    // Seek to -2, then 4 diff bytes cover old[-2..2); then seek past the end.
    Bytes delta = MakeDelta(10, {{0, 0, -2}, {4, 0, 10}, {3, 0, -1000}, {3, 0, 0}},
                            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {});
    Applied a = Apply(delta, old);
    ASSERT_EQ(a.rc, DELTA_RESULT_OK);
    // Bytes 3 and 4 meet old[0] and old[1] and become 103 and 104. The position is then 2, the
    // seek by 10 takes it to 12, past the end, and after three more bytes the seek by -1000 takes
    // it to -985, so the rest stays plain.
    EXPECT_EQ(a.data, (Bytes{1, 2, 103, 104, 5, 6, 7, 8, 9, 10}));
}

TEST(DeltaPatch, NegativeZeroReadsAsZero)
{
    // Written field by field because MakeDelta has no negative zeros. With x and the diff size
    // zero, both new bytes come from the extra block, and the old file can be empty.
    Bytes delta(DELTA_MAGIC, DELTA_MAGIC + 8);
    PutInt(delta, 24);
    PutInt(delta, 0, true); // D = -0
    PutInt(delta, 2);
    PutInt(delta, 0, true); // x = -0
    PutInt(delta, 2);
    PutInt(delta, 0, true); // z = -0
    delta.push_back('h');
    delta.push_back('i');
    Applied a = Apply(delta, {});
    ASSERT_EQ(a.rc, DELTA_RESULT_OK);
    EXPECT_EQ(a.data, (Bytes{'h', 'i'}));
}

// Collects what a delta applier hands out.
class CCollectSink final : public CDeltaSink
{
public:
    void Begin(uint32_t newLength) override { Declared = newLength; }
    // The applier asks for room, fills it and then calls Put with the count to keep. The pointer
    // holds only until the next Room, since resizing may move the buffer.
    uint8_t* Room(uint32_t count) override
    {
        Piece.resize(count);
        return Piece.data();
    }
    void Put(uint32_t count) override { Data.insert(Data.end(), Piece.begin(), Piece.begin() + count); }

    uint32_t Declared = 0;
    Bytes Piece, Data;
};

TEST(DeltaPatch, MalformedDeltasFailWithNothingReturned)
{
    const Bytes old(64, 1);
    // Sets the three sizes freely and follows them with zero bytes, which read as (0, 0, 0)
    // triples where they fall into the control block.
    auto withHeader = [](int64_t k, int64_t d, int64_t n, size_t bodyBytes) {
        Bytes out(DELTA_MAGIC, DELTA_MAGIC + 8);
        PutInt(out, k);
        PutInt(out, d);
        PutInt(out, n);
        out.resize(out.size() + bodyBytes, 0);
        return out;
    };
    struct Case
    {
        const char* name;
        Bytes delta;
    };
    // Each case breaks one rule. "D past the end" needs 24 + 10 bytes where 30 follow the header.
    // In "huge y" the sum 2 + INT64_MAX - 1 does not fit 64 bits, so a check that adds before
    // comparing would be fooled. The zero triples are each valid but make no progress, so the
    // control block runs out with none of the 4 bytes made. In the last case the first seek starts
    // from position 1 and would already overflow.
    std::vector<Case> cases = {
        {"empty", {}},
        {"shorter than the header", Bytes(DELTA_MAGIC, DELTA_MAGIC + 8)},
        {"negative K", withHeader(-24, 0, 1, 48)},
        {"negative D", withHeader(24, -1, 1, 48)},
        {"negative N", withHeader(0, 0, -1, 0)},
        {"K past the end", withHeader(48, 0, 1, 24)},
        {"D past the end", withHeader(24, 10, 1, 30)},
        {"N of 4 GiB - 1", withHeader(0, 0, 0xFFFFFFFF, 0)},
        {"N of 2^40", withHeader(0, 0, int64_t(1) << 40, 0)},
        {"negative x", MakeDelta(4, {{-1, 4, 0}}, {}, {1, 2, 3, 4})},
        {"negative y", MakeDelta(4, {{4, -1, 0}}, {0, 0, 0, 0}, {})},
        {"x past N", MakeDelta(4, {{5, 0, 0}}, {0, 0, 0, 0, 0}, {})},
        {"huge x", MakeDelta(4, {{INT64_MAX, 0, 0}}, {0, 0, 0, 0}, {})},
        {"y past N", MakeDelta(4, {{2, 3, 0}}, {0, 0}, {1, 2, 3})},
        {"huge y", MakeDelta(4, {{2, INT64_MAX - 1, 0}}, {0, 0}, {1, 2})},
        {"control exhausted", MakeDelta(4, {{2, 0, 0}}, {0, 0, 0, 0}, {})},
        {"diff block exhausted", MakeDelta(4, {{4, 0, 0}}, {0, 0, 0}, {})},
        {"diff bytes past the diff block", MakeDelta(4, {{4, 0, 0}}, {0, 0}, {1, 2})},
        {"extra block exhausted", MakeDelta(4, {{0, 4, 0}}, {}, {1, 2, 3})},
        {"endless (0,0,0) triples", MakeDelta(4, std::vector<Triple>(50, Triple{0, 0, 0}), {}, {1, 2, 3, 4})},
        {"old position overflow",
         MakeDelta(4, {{1, 0, INT64_MAX}, {1, 0, INT64_MAX}, {2, 0, 0}}, {0, 0, 0, 0}, {})},
    };
    {
        Bytes shortHeader = MakeDelta(0, {}, {}, {});
        // One byte short of the header.
        shortHeader.resize(31);
        cases.push_back({"header of 31 bytes", shortHeader});
        Bytes wrongMagic = MakeDelta(0, {}, {}, {});
        wrongMagic[0] = 'X';
        cases.push_back({"wrong magic", wrongMagic});
    }
    for (const auto& c : cases) {
        Applied a = Apply(c.delta, old);
        EXPECT_EQ(a.rc, DELTA_RESULT_APPLY_FAILED) << c.name;
        EXPECT_FALSE(a.returned) << c.name;
        // Applied as it decodes from a blob, the same delta fails too.
        Bytes blob = Blob(c.delta);
        CCollectSink sink;
        // The same fault is told in another way here: Patch returns a code, the streaming form
        // throws.
        EXPECT_THROW(
            ApplyDeltaBlob(blob.data(), uint32_t(blob.size()), old.data(), uint32_t(old.size()), sink),
            CError)
            << c.name;
    }
}

TEST(DeltaDiff, RoundTrips)
{
    Bytes random = PseudoRandom(64 * 1024, 11);
    Bytes edited = random;
    // Single changed bytes, then 400 bytes repeated from elsewhere in the file and 1000 bytes cut
    // out, so the delta needs small differences, a move back to the right place and a skip. The
    // result is 64936 bytes long.
    for (size_t i = 100; i < edited.size(); i += 997)
        edited[i] = uint8_t(edited[i] + 1);
    edited.insert(edited.begin() + 30000, random.begin() + 5000, random.begin() + 5400);
    edited.erase(edited.begin() + 50000, edited.begin() + 51000);

    Bytes text = TextLike(5000);
    Bytes inserted = text;
    inserted.insert(inserted.begin() + 2500, 'X');
    Bytes appended = text;
    appended.insert(appended.end(), {'t', 'a', 'i', 'l'});

    // The members are references, and the empty entries bind to temporaries. Aggregate
    // initialisation keeps those alive as long as the array; a constructor in Case would leave
    // them dangling.
    struct Case
    {
        const char* name;
        const Bytes& old;
        const Bytes& nw;
    } cases[] = {
        {"identical", text, text},
        {"empty old", {}, text},
        {"empty new", text, {}},
        {"both empty", {}, {}},
        {"one inserted byte", text, inserted},
        {"appended tail", text, appended},
        {"64 KiB random, edited copy", random, edited},
    };
    for (const auto& c : cases) {
        int32_t rc = -1;
        Bytes delta = MakeDiff(c.old, c.nw, rc);
        ASSERT_EQ(rc, DELTA_RESULT_OK) << c.name;
        // Holds when both files are empty too: the header is still written.
        ASSERT_GE(delta.size(), DELTA_HEADER_SIZE) << c.name;
        EXPECT_EQ(std::memcmp(delta.data(), "DIFFDIFF", 8), 0) << c.name;
        Applied a = Apply(delta, c.old);
        ASSERT_EQ(a.rc, DELTA_RESULT_OK) << c.name;
        EXPECT_EQ(a.data, c.nw) << c.name;
    }
}

// One long run of equal bytes: neither the suffix sort nor the scan may
// take a step per byte (both once did, and this case took seconds).
TEST(DeltaDiff, MebibyteOfZerosWithOneByteChanged)
{
    Bytes zeros(1 << 20, 0);
    Bytes changed = zeros;
    changed[zeros.size() / 3] = 0x42;
    int32_t rc = -1;
    Bytes delta = MakeDiff(zeros, changed, rc);
    ASSERT_EQ(rc, DELTA_RESULT_OK);
    Applied a = Apply(delta, zeros);
    ASSERT_EQ(a.rc, DELTA_RESULT_OK);
    EXPECT_EQ(a.data, changed);
}

TEST(DeltaDiff, RepetitiveInputsRoundTripNoLarger)
{
    for (const RepetitiveCase& c : RepetitiveCases()) {
        int32_t rc = -1;
        Bytes delta = MakeDiff(c.old, c.nw, rc);
        ASSERT_EQ(rc, DELTA_RESULT_OK) << c.name;
        // A tenth more than the recorded size is allowed, so 262200 may grow to 288420.
        EXPECT_LE(double(delta.size()), 1.1 * double(c.before)) << c.name;
        // The extra length is not stored, so it is what remains after the header, the control
        // block (size at offset 8) and the diff block (size at offset 16). The fixed 64 bytes
        // below give some slack to cases recorded with no extra bytes.
        int64_t extra =
            int64_t(delta.size()) - 32 - ReadDeltaInt(delta.data() + 8) - ReadDeltaInt(delta.data() + 16);
        EXPECT_LE(double(extra), 1.1 * double(c.beforeExtra) + 64) << c.name;
        Applied a = Apply(delta, c.old);
        ASSERT_EQ(a.rc, DELTA_RESULT_OK) << c.name;
        EXPECT_EQ(a.data, c.nw) << c.name;
    }
}

// A delta blob applied while it decodes gives what Patch gives; a blob that
// breaks off, says another size or decodes to a broken delta fails; one
// that cannot be streamed is left to the caller.
TEST(DeltaPatch, BlobAppliesAsItDecodes)
{
    Bytes old = PseudoRandom(300000, 41), nw = old;
    // Changes five bytes, at 0, 70001 and so on to 280004; the insertion then brings the new file
    // to 303000 bytes, so the result is checked across a shift as well.
    for (size_t i = 0; i < nw.size(); i += 70001)
        nw[i] ^= 0x21;
    nw.insert(nw.begin() + 200000, 3000, 0x42);
    int32_t rc = -1;
    Bytes delta = MakeDiff(old, nw, rc);
    ASSERT_EQ(rc, DELTA_RESULT_OK);
    Bytes blob = Blob(delta);
    auto apply = [&](const Bytes& b, CCollectSink& sink) {
        return ApplyDeltaBlob(b.data(), uint32_t(b.size()), old.data(), uint32_t(old.size()), sink);
    };

    CCollectSink sink;
    ASSERT_TRUE(apply(blob, sink));
    EXPECT_EQ(sink.Declared, nw.size());
    EXPECT_EQ(sink.Data, nw);

    Bytes cut(blob.begin(), blob.begin() + long(blob.size() / 2));
    // The last one is a sound blob around a delta that lacks its final byte, so decoding succeeds
    // and the fault shows only when the delta is applied.
    Bytes longer = blob, shorter = blob, broken = Blob(Bytes(delta.begin(), delta.end() - 1));
    // An LZMA-alone blob begins with five property bytes and an 8-byte size, lowest byte first, so
    // byte 5 is the low end of the size. Should the byte wrap round, the size is still a wrong
    // one.
    longer[5] = uint8_t(longer[5] + 1); // declared size one more
    shorter[5] = uint8_t(shorter[5] - 1);
    for (const Bytes* bad : {&cut, &longer, &shorter, &broken}) {
        CCollectSink badSink;
        EXPECT_THROW(apply(*bad, badSink), CError);
    }

    Bytes unknown = blob;
    // Eight bytes of 0xFF mean that the size is not known. This is not treated as damage: the call
    // answers false before the sink has received data, and the caller can still decode the blob
    // another way.
    std::fill(unknown.begin() + 5, unknown.begin() + 13, 0xFF);
    CCollectSink untouched;
    EXPECT_FALSE(apply(unknown, untouched));
    EXPECT_TRUE(untouched.Data.empty());
}

// A header that declares a new size its blocks cannot hold fails before
// anything of that size is reserved.
TEST(DeltaPatch, ForgedNewSizeFailsWithinSmallMemory)
{
    // The declared size is nearly 4 GiB and the limit is 64 MiB, while the delta itself is 32
    // bytes. The expected code is the one for a delta that does not apply, so the contradiction
    // has to be found before memory is asked for.
    int code = RunWithMemoryLimit(64u << 20, [] {
        Bytes delta(DELTA_MAGIC, DELTA_MAGIC + 8);
        PutInt(delta, 0);
        PutInt(delta, 0);
        PutInt(delta, 0xFFFFFFFE);
        return Apply(delta, {}).rc == DELTA_RESULT_APPLY_FAILED ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(DeltaDiff, SmallEditGivesSmallExtraBlock)
{
    Bytes old = PseudoRandom(20000, 5);
    Bytes nw = old;
    nw[10000] ^= 0xFF;
    int32_t rc = -1;
    Bytes delta = MakeDiff(old, nw, rc);
    ASSERT_EQ(rc, DELTA_RESULT_OK);
    // The control size is at offset 8, the diff size at 16 and the new size at 24, each 8 bytes
    // long.
    int64_t k = ReadDeltaInt(delta.data() + 8);
    int64_t d = ReadDeltaInt(delta.data() + 16);
    EXPECT_EQ(ReadDeltaInt(delta.data() + 24), 20000);
    // The changed byte travels in the diff block, not as raw new bytes.
    EXPECT_LE(int64_t(delta.size()) - 32 - k - d, 16);
}

TEST(DeltaPatch, DoPatchMovesTheResult)
{
    Bytes oldBytes = TextLike(4000), newBytes = oldBytes;
    newBytes[17] = '#';
    int32_t rc = -1;
    Bytes deltaBytes = MakeDiff(oldBytes, newBytes, rc);
    ASSERT_EQ(rc, DELTA_RESULT_OK);
    CByteBuffer delta, old, out;
    ASSERT_TRUE(delta.SetSize(uint32_t(deltaBytes.size())) && old.SetSize(uint32_t(oldBytes.size())));
    std::memcpy(delta.Data(), deltaBytes.data(), deltaBytes.size());
    std::memcpy(old.Data(), oldBytes.data(), oldBytes.size());
    ASSERT_TRUE(CPatch::DoPatch(delta, old, out));
    EXPECT_EQ(ToBytes(out.Data(), out.Size()), newBytes);

    // Spoils the magic of a delta that has just worked, so the failure can have no other cause.
    // The output buffer has to stay empty then.
    delta.Data()[0] = 'X';
    CByteBuffer failed;
    EXPECT_FALSE(CPatch::DoPatch(delta, old, failed));
    EXPECT_TRUE(failed.IsEmpty());
}

// Writes an old and a new file to a temporary folder for the external programs. The new file lacks
// 500 bytes, repeats 700 bytes of the noise block further on and has a star at each 3001st byte,
// so a patch between them has to move, add and change bytes.
class DeltaInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp skips the test body too. It covers the whole fixture, including the
        // test that runs nothing but the pack tool.
        for (const char* tool : {"bsdiff", "bspatch"})
            if (!HaveProgram(tool))
                GTEST_SKIP() << tool << " is not installed (Debian package bsdiff)";
        Old = TextLike(60000);
        Bytes noise = PseudoRandom(3000, 9);
        Old.insert(Old.begin() + 20000, noise.begin(), noise.end());
        New = Old;
        New.erase(New.begin() + 1000, New.begin() + 1500);
        New.insert(New.begin() + 40000, noise.begin(), noise.begin() + 700);
        for (size_t i = 0; i < New.size(); i += 3001)
            New[i] = '*';
        WriteFile(Dir / "old", Old);
        WriteFile(Dir / "new", New);
    }

    // Runs the pack tool with the arguments put after its path; zero means success.
    int Pack(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MENDRA_PACK_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }

    std::string P(const char* name) { return (Dir / name).string(); }

    TempDir Dir;
    Bytes Old, New;
};

TEST_F(DeltaInterop, BsdiffPatchConvertedIsRebuiltByPatch)
{
    ASSERT_EQ(RunProgram({"bsdiff", P("old"), P("new"), P("patch.bsdiff")}), 0);
    // The conversion changes the packing and not the patch, so Patch is tested on control data
    // that Diff did not make.
    ASSERT_EQ(Pack({"bsdiff2dd", P("patch.bsdiff"), P("patch.dd")}), 0);
    Applied a = Apply(ReadFile(Dir / "patch.dd"), Old);
    ASSERT_EQ(a.rc, DELTA_RESULT_OK);
    EXPECT_EQ(a.data, New);
}

TEST_F(DeltaInterop, DiffConvertedIsRebuiltByBspatch)
{
    int32_t rc = -1;
    // MakeDiff sets rc while the argument is evaluated. After a failure an empty file is written,
    // but the check below ends the test before anything reads it.
    WriteFile(Dir / "delta.dd", MakeDiff(Old, New, rc));
    ASSERT_EQ(rc, DELTA_RESULT_OK);
    ASSERT_EQ(Pack({"dd2bsdiff", P("delta.dd"), P("delta.bsdiff")}), 0);
    ASSERT_EQ(RunProgram({"bspatch", P("old"), P("rebuilt"), P("delta.bsdiff")}), 0);
    EXPECT_EQ(ReadFile(Dir / "rebuilt"), New);
}

TEST_F(DeltaInterop, GeneratorDeltaAndPatchRoundTrip)
{
    ASSERT_EQ(Pack({"delta", P("old"), P("new"), P("d.dd")}), 0);
    ASSERT_EQ(Pack({"patch", P("old"), P("d.dd"), P("rebuilt")}), 0);
    EXPECT_EQ(ReadFile(Dir / "rebuilt"), New);
    ASSERT_EQ(Pack({"blob", P("new"), P("new.lzma")}), 0);
    ASSERT_EQ(Pack({"unblob", P("new.lzma"), P("back")}), 0);
    EXPECT_EQ(ReadFile(Dir / "back"), New);
    // The blob is given where a delta is expected, so the tool has to report failure through its
    // exit code.
    EXPECT_NE(Pack({"patch", P("new"), P("new.lzma"), P("bad")}), 0);
}

} // namespace
